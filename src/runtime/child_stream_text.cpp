/*
 * Turns wait limits into steady-clock deadlines and converts a child's streams between raw bytes
 * and text. The decode and capture paths share one decoder in text mode, so encoding, error policy
 * and line ends are handled alike in both. Nothing is kept between calls: each buffer is decoded
 * from a fresh state.
 */
#include "runtime/child_stream_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <stdexcept>

namespace purlo {

ChildClock::time_point child_deadline_after(std::optional<double> timeout_s)
{
    if (!timeout_s)
        return ChildClock::time_point::max();
    // A limit of -5 becomes 0, so the deadline is the present moment.
    const double s = std::max(0.0, *timeout_s);
    return ChildClock::now() +
           std::chrono::duration_cast<ChildClock::duration>(std::chrono::duration<double>(s));
}

double child_seconds_left(ChildClock::time_point deadline)
{
    if (deadline == ChildClock::time_point::max())
        return 1e9;
    return std::chrono::duration<double>(deadline - ChildClock::now()).count();
}

std::optional<QStringConverter::Encoding> child_encoding_for(const QString &name)
{
    return QStringConverter::encodingForName(name.trimmed().toLatin1().constData());
}

QString decode_child_output(const QByteArray &bytes, const QString &encoding, const QString &errors)
{
    const auto enc = child_encoding_for(encoding.isEmpty() ? QStringLiteral("utf-8") : encoding);
    // An unknown encoding name falls back to UTF-8; a leading byte order mark stays in the text as
    // U+FEFF.
    QStringDecoder decoder(enc.value_or(QStringConverter::Utf8),
                           QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Under any other policy malformed bytes come out as replacement characters.
    if (decoder.hasError() && errors.trimmed() == QLatin1String("strict"))
        throw std::runtime_error("'" + encoding.toStdString() + "' codec can't decode the output");
    // Pairs go first: otherwise "a\r\nb" would become "a\n\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString ChildStreamText::decode(const QByteArray &bytes) const
{
    return text ? decode_child_output(bytes, encoding, errors) : QString::fromUtf8(bytes);
}

QByteArray ChildStreamText::encode_input(const QByteArray &data) const
{
    if (!text)
        return data;
    const auto enc = child_encoding_for(encoding);
    // The input is already UTF-8, so it passes through unchanged, as it does for an unknown
    // encoding.
    if (!enc || *enc == QStringConverter::Utf8)
        return data;
    QStringEncoder encoder(*enc);
    return encoder.encode(QString::fromUtf8(data));
}

CapturedOutput ChildStreamText::captured(bool piped, const QByteArray &bytes) const
{
    CapturedOutput c;
    if (!piped)
        return c;
    if (text)
        c.text = decode_child_output(bytes, encoding, errors);
    else
        c.bytes = bytes;
    return c;
}

} // namespace purlo

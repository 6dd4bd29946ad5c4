/*
 * Turns the bytes of a progress or done file into a number and a message, or into nothing. A file
 * is read whole, cleaned of its mark and invalid bytes, and cut down to one line that is split at
 * the bar. A text without its bar yet gives the same empty result as a missing file, so a caller
 * can simply ask again.
 */
#include "update/report_file.h"

#include "model/python_semantics.h"

#include <QFile>
#include <QRegularExpression>

namespace purlo {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0.
int valid_sequence_length(const QByteArray &b, qsizetype i)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(b[k]); };
    const unsigned char c = byte(i);
    int len = 0;
    // Bounds of the second byte, narrowed for four lead bytes to shut out overlong forms,
    // surrogates and values above U+10FFFF. For ED A0 80, `hi` is 0x9F, so A0 is refused and the
    // result is 0.
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    // Must come before the loop, which reads the following bytes.
    if (i + len > b.size())
        return 0;
    for (int k = 1; k < len; ++k) {
        const unsigned char n = byte(i + k);
        const unsigned first_lo = k == 1 ? lo : 0x80, first_hi = k == 1 ? hi : 0xBF;
        if (n < first_lo || n > first_hi)
            return 0;
    }
    return len;
}

} // namespace

QString _decode_utf8_dropping_invalid(const QByteArray &bytes)
{
    QByteArray kept;
    kept.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const int len = valid_sequence_length(bytes, i);
        if (len == 0) {
            // Skips one byte, not the length the lead byte promised: 41 E2 42 decodes to "AB".
            ++i;
            continue;
        }
        kept.append(bytes.constData() + i, len);
        i += len;
    }
    return QString::fromUtf8(kept);
}

std::optional<ReportLine> _parse_report_text(const QString &text)
{
    // Stripping the whole text first removes leading blank lines, so `lines.first()` has content.
    const QString stripped = py::strip(text);
    if (stripped.isEmpty())
        return std::nullopt;
    const QStringList lines = py::splitlines(stripped);
    const QString first = lines.isEmpty() ? QString() : py::strip(lines.first());
    const qsizetype bar = first.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return std::nullopt;
    const QString number_text = py::strip(first.left(bar));
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(number_text).hasMatch())
        return std::nullopt;
    ReportLine line;
    // The clamp works on the wide value before narrowing to int: 4294967296 gives 100 instead of
    // wrapping to 0.
    const std::optional<long long> value = py::parse_int(number_text);
    if (value)
        line.number = int(std::clamp<long long>(*value, 0, 100));
    else // too long for a machine integer: the clamp decides by the sign
        line.number = number_text.startsWith(QLatin1Char('-')) ? 0 : 100;
    line.exact_zero = value && *value == 0;
    line.message = py::strip(first.mid(bar + 1));
    return line;
}

std::optional<ReportLine> _parse_progress_file_line(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    try {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        return _parse_report_text(_decode_utf8_dropping_invalid(bytes));
    } catch (...) {
        return std::nullopt;
    }
}

QString _install_progress_status_text(const ReportLine &line)
{
    // The message goes in last, so a "%1" inside it is not replaced.
    return QStringLiteral("%1% - %2")
        .arg(line.number)
        .arg(line.message.isEmpty() ? QStringLiteral("Working...") : line.message);
}

} // namespace purlo

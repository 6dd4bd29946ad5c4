#include "helper_failure.h"

#include "report_write.h"

#include <QDir>
#include <QFileInfo>

namespace purlo::helper {

namespace {

#ifdef Q_OS_WIN
const char kLineEnd[] = "\r\n";
#else
const char kLineEnd[] = "\n";
#endif

QString rstrip(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

QByteArray encodable_utf8(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept += c;
            kept += text.at(++i);
        } else if (!c.isSurrogate()) {
            kept += c;
        }
    }
    return kept.toUtf8();
}

QByteArray _helper_log_line(const QString &message)
{
    return encodable_utf8(QStringLiteral("[HELPER] ") + rstrip(message)) + kLineEnd;
}

QByteArray _failure_done_line(const QString &message)
{
    return encodable_utf8(QStringLiteral("1|") + message.trimmed()) + kLineEnd;
}

void _append_log(const QString &path, const QString &message)
{
    if (path.isEmpty())
        return;
    try {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            return;
        _write_report_file(path, _helper_log_line(message), true);
    } catch (...) {
    }
}

void _write_done_file(const QString &path, const QString &message)
{
    if (path.isEmpty())
        return;
    try {
        _write_report_file(path, _failure_done_line(message), false);
    } catch (...) {
    }
}

} // namespace purlo::helper

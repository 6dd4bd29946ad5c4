/*
 * Writes a buffer to a Qt file in full and turns LF into CR LF where the platform wants it.
 */
#include "runtime/file_writes.h"

namespace purlo {

bool write_all(QFileDevice &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        // Zero counts as failure too; otherwise the loop would never end.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray crlf_line_ends(const QByteArray &text)
{
    QByteArray out;
    // One extra byte per LF: "a\nb\n" needs 4 + 2.
    out.reserve(text.size() + text.count('\n'));
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

QByteArray platform_line_ends(const QByteArray &text)
{
#ifdef Q_OS_WIN
    return crlf_line_ends(text);
#else
    return text;
#endif
}

} // namespace purlo

/*
 * Joins arguments into one Windows command line, quoted so that the usual C runtime rules split it
 * back into the same arguments, and builds the command that ends a process tree.
 */
#include "runtime/windows_command_line.h"

namespace purlo {

QString _list2cmdline(const QStringList &args)
{
    QStringList parts;
    for (const QString &arg : args) {
        const bool quote =
            arg.isEmpty() || arg.contains(QLatin1Char(' ')) || arg.contains(QLatin1Char('\t'));
        QString out;
        if (quote)
            out += QLatin1Char('"');
        // Backslashes are held back until the next character shows whether they need doubling.
        // Before a quote, one backslash becomes three: its double plus the one that escapes the
        // quote.
        int backslashes = 0;
        for (const QChar c : arg) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
            } else if (c == QLatin1Char('"')) {
                // Backslashes before a quote are doubled, and the quote escaped.
                out += QString(backslashes * 2 + 1, QLatin1Char('\\')) + QLatin1Char('"');
                backslashes = 0;
            } else {
                out += QString(backslashes, QLatin1Char('\\')) + c;
                backslashes = 0;
            }
        }
        if (quote)
            out += QString(backslashes * 2, QLatin1Char('\\')) + QLatin1Char('"');
        else
            out += QString(backslashes, QLatin1Char('\\'));
        parts.append(out);
    }
    return parts.join(QLatin1Char(' '));
}

QStringList _taskkill_tree_command(qint64 pid)
{
    return {QStringLiteral("taskkill"), QStringLiteral("/PID"), QString::number(pid),
            QStringLiteral("/T"), QStringLiteral("/F")};
}

} // namespace purlo

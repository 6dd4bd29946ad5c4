/*
 * Asks the system about a process by its id alone.
 */
#include "process_state.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QFile>
#include <QString>
#endif

namespace purlo::test {

bool process_ended(qint64 pid)
{
#ifdef Q_OS_WIN
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h)
        return true;
    const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
#else
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself hold ')' or spaces, so the last one counts: "7 (a) b) Z
    // 1" gives Z.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
#endif
}

} // namespace purlo::test

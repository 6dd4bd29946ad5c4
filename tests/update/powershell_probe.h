#pragma once

// The installer scripts run through PowerShell on Windows. Wine carries only
// a stand-in powershell.exe that runs nothing, so a case that runs a script
// there is skipped, with this reason, when PowerShell does not run.

#include <QProcess>
#include <QString>

namespace purlo::test {

inline const char *const kNoPowerShell = "no working PowerShell here (Wine has a stand-in only)";

// False where the scripts are POSIX shell scripts.
inline bool powershell_missing()
{
#ifdef Q_OS_WIN
    static const bool missing = [] {
        QProcess p;
        p.start(
            QStringLiteral("powershell.exe"),
            {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), QStringLiteral("exit 7")});
        return !p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit ||
               p.exitCode() != 7;
    }();
    return missing;
#else
    return false;
#endif
}

} // namespace purlo::test

#pragma once

#include <QtGlobal>

#include <gtest/gtest.h>

// The speech stand-ins are Python packages run by a real interpreter. A
// Windows build needs a Windows Python for them: the speech cases skip only
// where no working python.exe is found on the search path (as under Wine
// here: Debian and npm carry no Windows CPython); the parts that need no
// interpreter still run.
#ifdef Q_OS_WIN
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace purlo::test {

// A python.exe on the search path that runs, or empty.
inline QString windows_python()
{
    static const QString found = [] {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python.exe"));
        if (python.isEmpty())
            return QString();
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import sys; sys.exit(7)")});
        const bool works =
            p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 7;
        return works ? python : QString();
    }();
    return found;
}

} // namespace purlo::test

#define PURLO_NEEDS_STANDIN_PYTHON()                                                               \
    if (::purlo::test::windows_python().isEmpty())                                                 \
    GTEST_SKIP() << "needs a Windows Python interpreter for the speech stand-ins, and no working " \
                    "python.exe is on the search path (Debian and npm carry no Windows CPython)"
#else
#define PURLO_NEEDS_STANDIN_PYTHON()                                                               \
    do {                                                                                           \
    } while (false)
#endif

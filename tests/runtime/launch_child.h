#pragma once

// The command for the launch tests' child program (child/launch_child.cpp),
// which does the given steps in order on either platform.

#include <QCoreApplication>
#include <QStringList>

namespace purlo::test {

inline QString launch_child_program()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/purlo_launch_child.exe");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/purlo_launch_child");
#endif
}

inline QStringList launch_child(const QStringList &steps)
{
    return QStringList{launch_child_program()} + steps;
}

} // namespace purlo::test

#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QString>
#include <QThread>

#include <functional>

namespace purlo::test {

// A program of this build, by its name without the platform's suffix.
inline QString built_program(const QString &name)
{
#ifdef Q_OS_WIN
    return QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).filePath(name + ".exe");
#else
    return QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).filePath(name);
#endif
}

// Polls without running this thread's events: the programs watched are other processes.
inline bool wait_without_events(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace purlo::test

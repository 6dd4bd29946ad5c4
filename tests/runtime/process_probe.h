#pragma once

// Looks at processes from the outside, for the process tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#endif

namespace purlo::test {

#ifdef Q_OS_WIN
// True while the process runs.
inline bool process_alive(qint64 pid)
{
    const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h)
        return false;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

// Ends a process left behind by a test.
inline void kill_process(qint64 pid)
{
    if (const HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        TerminateProcess(h, 1);
        CloseHandle(h);
    }
}
#else
// True while the process exists and is not a zombie.
inline bool process_alive(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Ends a process left behind by a test.
inline void kill_process(qint64 pid)
{
    ::kill(pid_t(pid), SIGKILL);
}
#endif

// Waits (generously) for a condition instead of sleeping a fixed time.
inline bool wait_until(const std::function<bool()> &cond, int timeout_ms = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        QThread::msleep(10);
    }
    return cond();
}

// The pid a child wrote into `file`, once it is there.
inline qint64 read_pid_file(const QString &file)
{
    qint64 pid = 0;
    wait_until([&] {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = f.readAll().trimmed();
        bool ok = false;
        pid = text.toLongLong(&ok);
        return ok && pid > 0;
    });
    return pid;
}

} // namespace purlo::test

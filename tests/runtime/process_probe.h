#pragma once

// Looks at processes from the outside, for the process tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>

namespace purlo::test {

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

#pragma once

// How long the GUI thread's event loop stood still while a test ran.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace purlo::test {

// The longest time between two turns of the event loop while it runs, and
// the longest such time the thread was held rather than waiting for a busy
// machine to run it (the kernel's run-queue wait is taken off where it tells
// it: Linux's schedstat of the thread).
class StallWatch
{
public:
    StallWatch()
    {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 wall_ns = since_.nsecsElapsed();
            since_.restart();
            longest_ms_ = std::max(longest_ms_, wall_ns / 1000000);
            const std::optional<qint64> waited = run_queue_wait_ns();
            qint64 held_ns = wall_ns;
            if (waited && last_wait_ns_)
                held_ns = std::max<qint64>(0, wall_ns - (*waited - *last_wait_ns_));
            last_wait_ns_ = waited;
            longest_held_ms_ = std::max(longest_held_ms_, held_ns / 1000000);
        });
        last_wait_ns_ = run_queue_wait_ns();
        since_.start();
        timer_.start();
    }
    qint64 longest_ms() const { return longest_ms_; }
    qint64 longest_held_ms() const { return longest_held_ms_; }

private:
    // The time this thread has spent runnable but not running.
    static std::optional<qint64> run_queue_wait_ns()
    {
        QFile file(QStringLiteral("/proc/thread-self/schedstat"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        bool ok = false;
        const qint64 waited = fields.size() >= 2 ? fields[1].toLongLong(&ok) : 0;
        return ok ? std::optional<qint64>(waited) : std::nullopt;
    }

    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ms_ = 0;
    qint64 longest_held_ms_ = 0;
    std::optional<qint64> last_wait_ns_;
};

} // namespace purlo::test

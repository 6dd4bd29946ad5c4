#pragma once

// How long the GUI thread's event loop stood still while a test ran.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace purlo::test {

// The longest time between two turns of the event loop while it runs.
class StallWatch
{
public:
    StallWatch()
    {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ms_ = std::max(longest_ms_, since_.restart()); });
        since_.start();
        timer_.start();
    }
    qint64 longest_ms() const { return longest_ms_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ms_ = 0;
};

} // namespace purlo::test

#pragma once

// Running the GUI thread's events while a test waits on the window.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace purlo::test {

// Pumps events until `done` or the time is up; false when the time ran out.
inline bool pump_until(const std::function<bool()> &done, int timeout_ms = 30000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Pumps events for `ms`.
inline void pump_for(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

} // namespace purlo::test

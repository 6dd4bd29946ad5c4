#pragma once

// Running the GUI thread's events while a test waits on the window.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>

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

// Runs `work` in another thread while this one serves its events, as a second
// program would (a Windows pipe keeps no data of its own: a write there
// completes only once the listener in this thread reads it); its result.
inline bool run_meanwhile(const std::function<bool()> &work)
{
    auto done = std::async(std::launch::async, work);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done.get();
}

} // namespace purlo::test

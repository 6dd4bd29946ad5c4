#include "runtime/earlier_runs_cleanup.h"

#include "runtime/process_end.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace purlo {

namespace {

struct CleanupThread
{
    std::mutex m;
    std::condition_variable ended;
    bool running = false;
    // Given up on by the program's end: it reports nothing any more.
    bool abandoned = false;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Never destroyed: a thread still joinable at static destruction would end the process.
CleanupThread &state()
{
    static auto *s = new CleanupThread;
    return *s;
}

} // namespace

void _start_earlier_runs_cleanup(std::function<QStringList(const std::atomic<bool> &stop)> work,
                                 std::function<void(const QStringList &)> done)
{
    CleanupThread &s = state();
    std::lock_guard lock(s.m);
    if (s.running || s.thread.joinable())
        return;
    s.running = true;
    s.abandoned = false;
    s.stop = false;
    try {
        s.thread = std::thread([&s, work = std::move(work), done = std::move(done)] {
            QStringList steps;
            try {
                steps = work(s.stop);
            } catch (...) {
            }
            // Under the lock: the end either waits for the report or has given
            // up, after which what the report reaches may be gone.
            std::lock_guard lock(s.m);
            try {
                if (done && !s.abandoned)
                    done(steps);
            } catch (...) {
            }
            s.running = false;
            s.ended.notify_all();
        });
    } catch (...) {
        s.running = false;
    }
}

bool _wait_for_earlier_runs_cleanup(int timeout_ms)
{
    CleanupThread &s = state();
    std::unique_lock lock(s.m);
    return s.ended.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&s] { return !s.running; });
}

bool _end_earlier_runs_cleanup(int timeout_ms)
{
    CleanupThread &s = state();
    std::thread thread;
    bool ended = true;
    {
        std::unique_lock lock(s.m);
        s.stop = true;
        thread = std::move(s.thread);
        if (timeout_ms >= 0)
            ended = s.ended.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                     [&s] { return !s.running; });
        if (!ended)
            s.abandoned = true;
    }
    if (!thread.joinable())
        return ended;
    if (ended) {
        thread.join();
        return true;
    }
    // Held by a call that does not return (a share gone offline): left to
    // end with the process rather than holding its end.
    thread.detach();
    _note_thread_let_go();
    return false;
}

bool _cleanup_step_concerns_user(const QString &step)
{
    for (const char *start : {"Put back ", "Left ", "Kept ", "Could not "})
        if (step.startsWith(QLatin1String(start)))
            return true;
    return false;
}

} // namespace purlo

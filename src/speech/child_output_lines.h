#pragma once

// A child's merged output read line by line on a helper thread, so that the
// calling thread can wait in short slices and keep polling its cancel test.

#include "runtime/subprocess.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace purlo {

class ChildOutputLines
{
public:
    explicit ChildOutputLines(ChildProcessPtr child);
    // Closes our end of the output if the reader still waits, then joins it.
    ~ChildOutputLines();
    ChildOutputLines(const ChildOutputLines &) = delete;
    ChildOutputLines &operator=(const ChildOutputLines &) = delete;

    enum class Next { Line, Nothing, End };
    // Waits up to `timeout_s` for a line (kept with its line end). End: the
    // output has closed and every line was taken, or the child has ended and
    // what it started still holds the output after a short grace: the child's
    // whole group is then ended, and the output counts as closed.
    Next next(QString &line, double timeout_s);

private:
    void run();

    ChildProcessPtr child_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<QString> lines_;
    bool done_ = false;
    bool abandoned_ = false;
    std::optional<std::chrono::steady_clock::time_point> child_ended_;
    std::thread thread_;
};

// Waits up to `timeout_s` for the child to exit; its exit code or none.
std::optional<int> wait_briefly(const ChildProcessPtr &child, double timeout_s);

} // namespace purlo

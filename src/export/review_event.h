#pragma once

// A flag with a timed wait: the worker waits on it while the window reviews
// detected words, and cancel sets it to wake the worker.

#include <condition_variable>
#include <mutex>

namespace purlo {

class ReviewEvent
{
public:
    void set();
    void clear();
    bool is_set() const;
    // True when the flag is set within `timeout_s` seconds.
    bool wait(double timeout_s);

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool flag_ = false;
};

} // namespace purlo

/*
 * Guards one flag with a mutex and a condition variable, so that a set on one thread ends
 * another's timed wait.
 */
#include "export/review_event.h"

#include <chrono>

namespace purlo {

void ReviewEvent::set()
{
    {
        std::lock_guard lock(m_);
        flag_ = true;
    }
    cv_.notify_all();
}

void ReviewEvent::clear()
{
    std::lock_guard lock(m_);
    flag_ = false;
}

bool ReviewEvent::is_set() const
{
    std::lock_guard lock(m_);
    return flag_;
}

bool ReviewEvent::wait(double timeout_s)
{
    std::unique_lock lock(m_);
    // A negative or NaN timeout becomes 0, which only polls the flag.
    const auto limit = std::chrono::duration<double>(timeout_s > 0.0 ? timeout_s : 0.0);
    return cv_.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(limit),
                        [this] { return flag_; });
}

} // namespace purlo

#pragma once

// A replaceable function shared across threads: tests put their own in
// place while workers read it from their threads.

#include <mutex>
#include <utility>

namespace purlo {

template <typename Fn> class GuardedHook
{
public:
    void set(Fn fn)
    {
        std::lock_guard lock(mutex_);
        fn_ = std::move(fn);
    }
    Fn get() const
    {
        std::lock_guard lock(mutex_);
        return fn_;
    }

private:
    mutable std::mutex mutex_;
    Fn fn_;
};

} // namespace purlo

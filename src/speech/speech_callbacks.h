#pragma once

// The optional callbacks every long speech step takes from its caller.

#include "runtime/subprocess.h"

#include <QString>

#include <functional>

namespace purlo {

// One English text for the user's progress log.
using ProgressCallback = std::function<void(const QString &)>;
// Polled; true means stop.
using CancelCallback = std::function<bool()>;
// Told each child when it starts and a null handle once it has ended, so that a
// stop on another thread can end it. The handle is safe to use from any thread.
using ActiveProcessCallback = std::function<void(ChildProcessPtr)>;

// Errors raised by the active-process callback never change a run.
inline void notify_active_process(const ActiveProcessCallback &set_active_process,
                                  const ChildProcessPtr &child)
{
    if (!set_active_process)
        return;
    try {
        set_active_process(child);
    } catch (...) {
    }
}

inline void report(const ProgressCallback &progress_cb, const QString &text)
{
    if (progress_cb)
        progress_cb(text);
}

inline bool asks_to_cancel(const CancelCallback &should_cancel)
{
    return should_cancel && should_cancel();
}

} // namespace purlo

#pragma once

// The start-up's tidying up after earlier runs, on a thread of its own so that
// a share gone offline does not hold the window. It may be putting back a
// file that an export is about to replace, so an export waits for it; the
// program's end asks it to stop and waits a bounded time for it.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace purlo {

// Runs `work` on the clean-up thread; `stop` turns true when the program
// ends. Once it has returned, `done` gets its result on that thread, unless
// the program's end has given up on it: then it is never called, and
// `_end_earlier_runs_cleanup` waits while it runs. A second call while one
// runs does nothing.
void _start_earlier_runs_cleanup(std::function<QStringList(const std::atomic<bool> &stop)> work,
                                 std::function<void(const QStringList &)> done = {});

// Waits up to `timeout_ms` for the clean-up; true once it has ended (or never began).
bool _wait_for_earlier_runs_cleanup(int timeout_ms);

// Asks the clean-up to stop after its current step and waits for its thread:
// up to `timeout_ms` (none: for as long as it takes). False when it still runs;
// its thread is then let go (_threads_let_go), and reports nothing.
bool _end_earlier_runs_cleanup(int timeout_ms = -1);

// Whether a clean-up's line tells of a file it put back or left where the
// user should look (rather than of a temporary it removed).
bool _cleanup_step_concerns_user(const QString &step);

} // namespace purlo

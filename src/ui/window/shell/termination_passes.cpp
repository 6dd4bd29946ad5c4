/*
 * Runs the ending steps in a bounded loop and swallows what they throw, so a failing step cannot
 * stop the next one. The steps come in as functions, which keeps the loop apart from real
 * processes.
 */
#include "ui/window/shell/termination_passes.h"

#include "runtime/subprocess.h"

#include <QThread>

#include <algorithm>

namespace purlo {

TerminationSteps real_termination_steps()
{
    return {
        [] { _terminate_all_tracked_subprocesses(); },
        [] { _terminate_direct_child_processes_of_current_process(); },
        [] { return !_tracked_subprocess_snapshot(true).empty(); },
        [](int ms) { QThread::msleep(ulong(ms)); },
    };
}

int run_termination_passes(int rounds, const TerminationSteps &steps)
{
    const int passes = std::max(1, rounds);
    for (int pass = 1;; ++pass) {
        try {
            steps.terminate_tracked();
        } catch (...) {
        }
        try {
            steps.terminate_direct_children();
        } catch (...) {
        }
        // The last pass returns before the check and the pause: 3 rounds sleep at most twice, 160
        // ms, and 0 rounds still make one pass.
        if (pass >= passes)
            return pass;
        bool remaining = false;
        try {
            remaining = steps.tracked_still_running();
        } catch (...) {
            remaining = false;
        }
        if (!remaining)
            return pass;
        try {
            steps.sleep_ms(TERMINATION_PASS_PAUSE_MS);
        } catch (...) {
        }
    }
}

} // namespace purlo

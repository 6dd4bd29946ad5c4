#pragma once

// The passes that end the program's child processes at shutdown: each pass
// ends the registered children and then every direct child; a further pass
// follows, after a short pause, only while registered children still run.

#include <functional>

namespace purlo {

struct TerminationSteps
{
    std::function<void()> terminate_tracked;
    std::function<void()> terminate_direct_children;
    // Whether registered children still run; a throw counts as none.
    std::function<bool()> tracked_still_running;
    std::function<void(int ms)> sleep_ms;
};

inline constexpr int TERMINATION_PASS_PAUSE_MS = 80;

// The real steps over the runtime's subprocess layer.
TerminationSteps real_termination_steps();

// max(1, rounds) passes at most; returns the number of passes made.
int run_termination_passes(int rounds, const TerminationSteps &steps);

} // namespace purlo

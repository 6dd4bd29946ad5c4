#pragma once

// Runs one test case again in a child process of the test binary, for cases
// that must change what only a whole process can: its capabilities, its
// mounts, its limits.

#include <QProcess>
#include <QProcessEnvironment>

#include <functional>

namespace purlo::test {

// True in the child process that runs the current case for its parent.
bool in_child_case();

// Starts this binary on the current case alone, as its child case, with
// `extra` added to the environment. Output and error are merged.
void start_child_case(QProcess &child, const QProcessEnvironment &extra = {});

// In the parent: runs the current case in a child process of this binary and
// returns false; a failure there fails the case here, a skip there skips it.
// In that child: runs `prepare` first and returns true, so the case body runs
// there:
//     if (!case_runs_in_child(drop_file_privileges))
//         return;
bool case_runs_in_child(const std::function<void()> &prepare = {});

// Gives up what lets root read, write and list files regardless of their
// modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER), also for the
// programs it starts, so a case that depends on modes runs as a user would
// see it. Does nothing for a process that never had them.
void drop_file_privileges();

// Gives this process mounts of its own (as root, or in a user namespace), so
// it may mount a small file system; false when the system does not allow it.
bool own_mount_namespace();

} // namespace purlo::test

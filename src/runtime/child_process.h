#pragma once

// The concrete child-process handle behind the launch wrappers: started by
// spawn_child (one process group per child, ended with Purlo), output
// gathered on a helper thread.

#include "runtime/child_stream_text.h"
#include "runtime/subprocess.h"

#include <QString>

namespace purlo {

// Starts `cmd` with options that are already prepared (defaults laid over,
// text defaults applied); `input`, `timeout`, `capture_output` and `check`
// are ignored here. Throws ProcessStartError when the child cannot start.
ChildProcessPtr start_child_process(const QStringList &cmd, const StartOptions &options);

// The two argument checks every run makes before a child exists: `input`
// against `stdin`, `capture_output` against `stdout`/`stderr`.
void check_run_arguments(StartOptions &options);

#ifndef Q_OS_WIN
// Sends `signal_number` to the child's whole process group while the child is
// known to be unreaped; false when it has already been reaped.
bool signal_child_process_group(const ChildProcessPtr &process, int signal_number);
#endif

} // namespace purlo

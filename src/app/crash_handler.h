#pragma once

// Fatal signals leave a stack trace in app.log through a handle of its own.

namespace purlo {

// The crash-log descriptor (app.log opened for appending), or -1.
int _fault_log_handle();

// Opens app.log for appending as the crash-log descriptor (kept open for the
// whole process); false when it cannot be opened.
bool _open_fault_log_handle();

// On SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT: writes the signal and the
// faulting thread's stack to `fd`, then takes the default action.
void _enable_crash_handler(int fd);

} // namespace purlo

#pragma once

// How a program of this build ends once main's own work is done.
//
// Windows ends a process by killing every other thread wherever it is and
// then running the DLLs' detach code on the one left. In a mingw-w64 build
// that code includes libstdc++'s, which deletes its thread key and so waits
// for winpthread's key lock; a thread killed while it ran its end-of-thread
// destructors (a pipe reader or worker that was just finishing) still holds
// that lock, and the process then never ends. So on Windows the C library's
// end runs (exit hooks, static destructors, streams flushed) and the process
// is ended at once, without the detach code, which holds nothing the program
// needs. Elsewhere this is exit().

#include <QtGlobal>

#include <cstdlib>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"

#include <process.h>
#endif

namespace purlo {

[[noreturn]] inline void _end_process(int code)
{
#ifdef Q_OS_WIN
    _cexit();
    TerminateProcess(GetCurrentProcess(), UINT(code));
#endif
    std::exit(code);
}

} // namespace purlo

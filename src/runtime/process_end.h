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

#include <atomic>
#include <cstdio>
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

// A thread that did not end in time (held by a disk or share that does not
// answer) and was let go rather than destroyed or waited for without end.
inline std::atomic<bool> g_thread_let_go{false};
inline void _note_thread_let_go()
{
    g_thread_let_go.store(true);
}
inline bool _threads_let_go()
{
    return g_thread_let_go.load();
}

// Ends the process now, running no exit hook and no static destructor: a
// thread that was let go may still be using what they would tear down. Its
// files are as a kill at this moment leaves them, which the next start tidies.
[[noreturn]] inline void _end_process_now(int code)
{
    // What the streams still hold goes out first; nothing else is torn down.
    std::fflush(nullptr);
#ifdef Q_OS_WIN
    TerminateProcess(GetCurrentProcess(), UINT(code));
#endif
    std::_Exit(code);
}

} // namespace purlo

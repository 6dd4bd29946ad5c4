/*
 * Turns a fatal signal on non-Windows builds into a short report written straight to an open
 * descriptor, then lets the signal end the process. Opening the log and arming the handlers are
 * separate steps sharing one stored descriptor: main opens it first, then passes it back in to
 * arm.
 */
#include "app/crash_handler.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include "services/app_log.h"

#include <QFile>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>

namespace purlo {

namespace {

// Read from signal context, hence the type. At -1 the handler skips the report and only re-raises.
volatile sig_atomic_t _FAULT_LOG_HANDLE = -1;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Loops because write may take only part: if 4 of 10 bytes go out, the next pass sends 6 from text
// + 4. An error or zero return drops the rest.
void write_text(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

const char *signal_name(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV (access violation)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return "fatal signal";
    }
}

// Only async-signal-safe calls: write, backtrace_symbols_fd, signal, raise.
void on_fatal_signal(int sig, siginfo_t *, void *)
{
    const int fd = _FAULT_LOG_HANDLE;
    if (fd >= 0) {
        write_text(fd, "\nFatal error: ");
        write_text(fd, signal_name(sig));
        write_text(fd, "\nStack of the faulting thread (most recent call first):\n");
        void *frames[128];
        // Stacks deeper than 128 frames lose their outermost callers.
        const int count = backtrace(frames, 128);
        backtrace_symbols_fd(frames, count, fd);
        write_text(fd, "\n");
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

int _fault_log_handle()
{
    return _FAULT_LOG_HANDLE;
}

bool _open_fault_log_handle()
{
    if (_FAULT_LOG_HANDLE >= 0)
        return true;
    const QByteArray path = QFile::encodeName(app_log_file_path());
    // O_APPEND puts each write at the file's current end, so a report cannot overwrite lines added
    // through another handle.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    _FAULT_LOG_HANDLE = fd;
    return true;
}

void _enable_crash_handler(int fd)
{
    _FAULT_LOG_HANDLE = fd;
    // The first backtrace loads the unwinder; doing it now keeps the handler
    // free of that allocation.
    void *warm[4];
    backtrace(warm, 4);

    // Its own stack, so that a stack overflow can still be reported.
    static char *alt_stack = nullptr;
    // Allocated once and never freed, since the kernel keeps using it.
    if (!alt_stack) {
        const size_t size = 64 * 1024;
        alt_stack = static_cast<char *>(std::malloc(size));
        if (alt_stack) {
            stack_t ss{};
            ss.ss_sp = alt_stack;
            ss.ss_size = size;
            ::sigaltstack(&ss, nullptr);
        }
    }
    struct sigaction action
    {
    };
    action.sa_sigaction = on_fatal_signal;
    // SA_RESETHAND restores the default action on entry, so the same fault inside the handler
    // cannot re-enter it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals)
        ::sigaction(sig, &action, nullptr);
}

} // namespace purlo

#endif

#include "app/crash_handler.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

// The Windows form: an unhandled-exception filter that writes the exception
// code and the faulting thread's return addresses to the crash log.

#include "services/app_log.h"

#include <QDir>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace purlo {

namespace {

volatile long _FAULT_LOG_HANDLE = -1;

void write_text(int fd, const char *text)
{
    _write(fd, text, unsigned(std::strlen(text)));
}

// The log's own line ends (CR LF) are written directly: the handle is binary.
void write_report(int fd, const char *what)
{
    write_text(fd, "\r\nFatal error: ");
    write_text(fd, what);
    write_text(fd, "\r\nStack of the faulting thread (most recent call first):\r\n");
    void *frames[62];
    const USHORT count = ::CaptureStackBackTrace(0, 62, frames, nullptr);
    char line[64];
    for (USHORT i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "  %p\r\n", frames[i]);
        write_text(fd, line);
    }
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS *info)
{
    const int fd = int(_FAULT_LOG_HANDLE);
    if (fd >= 0) {
        char what[64];
        std::snprintf(what, sizeof what, "exception 0x%08lX",
                      info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0UL);
        write_report(fd, what);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// abort() (also the end of an uncaught C++ exception) raises no exception.
void on_abort(int)
{
    const int fd = int(_FAULT_LOG_HANDLE);
    if (fd >= 0)
        write_report(fd, "abort");
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

} // namespace

int _fault_log_handle()
{
    return int(_FAULT_LOG_HANDLE);
}

bool _open_fault_log_handle()
{
    if (_FAULT_LOG_HANDLE >= 0)
        return true;
    const QString path = QDir::toNativeSeparators(app_log_file_path());
    const int fd =
        _wopen(reinterpret_cast<const wchar_t *>(path.utf16()),
               _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return false;
    _FAULT_LOG_HANDLE = fd;
    return true;
}

void _enable_crash_handler(int fd)
{
    _FAULT_LOG_HANDLE = fd;
    ::SetUnhandledExceptionFilter(on_unhandled_exception);
    std::signal(SIGABRT, on_abort);
}

} // namespace purlo

#endif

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

#include <cstdio>
#include <cstring>

namespace purlo {

namespace {

volatile long _FAULT_LOG_HANDLE = -1;

void write_text(int fd, const char *text)
{
    _write(fd, text, unsigned(std::strlen(text)));
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS *info)
{
    const int fd = int(_FAULT_LOG_HANDLE);
    if (fd >= 0) {
        char line[64];
        std::snprintf(line, sizeof line, "\nFatal error: exception 0x%08lX\n",
                      info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0UL);
        write_text(fd, line);
        write_text(fd, "Stack of the faulting thread (most recent call first):\n");
        void *frames[62];
        const USHORT count = ::CaptureStackBackTrace(0, 62, frames, nullptr);
        for (USHORT i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, "  %p\n", frames[i]);
            write_text(fd, line);
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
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
}

} // namespace purlo

#endif

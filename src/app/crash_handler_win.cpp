#include "app/crash_handler.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

// The Windows form: an unhandled-exception filter that writes the exception
// code and the faulting thread's return addresses to the crash log, each as
// module + offset (a release build's addresses move with every start), and a
// minidump "crash.dmp" beside the log.

#include "services/app_log.h"

#include <QDir>
#include <QFileInfo>

#include "runtime/windows_api.h"

// Needs the types of windows.h first.
#include <dbghelp.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace purlo {

namespace {

volatile long _FAULT_LOG_HANDLE = -1;

// Made when the handler is enabled: a crash allocates nothing.
using MiniDumpWriteDumpFn = BOOL(WINAPI *)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                           PMINIDUMP_EXCEPTION_INFORMATION,
                                           PMINIDUMP_USER_STREAM_INFORMATION,
                                           PMINIDUMP_CALLBACK_INFORMATION);
MiniDumpWriteDumpFn _write_dump = nullptr;
wchar_t _dump_path[MAX_PATH * 2] = {};
char _dump_path_text[MAX_PATH * 6] = {};
volatile long _dump_written = 0;

void write_text(int fd, const char *text)
{
    _write(fd, text, unsigned(std::strlen(text)));
}

// The log's own line ends (CR LF) are written directly: the handle is binary.
// "  0x<address> <module>+0x<offset>", or the address alone outside any module.
void write_frame(int fd, void *address)
{
    char line[MAX_PATH * 3 + 64];
    HMODULE module = nullptr;
    wchar_t wide[MAX_PATH];
    char name[MAX_PATH * 3];
    DWORD length = 0;
    // A null address would be given the program's own module.
    if (address &&
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             static_cast<LPCWSTR>(address), &module) &&
        reinterpret_cast<uintptr_t>(address) >= reinterpret_cast<uintptr_t>(module))
        length = ::GetModuleFileNameW(module, wide, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        const wchar_t *base = wide;
        for (const wchar_t *c = wide; *c; ++c)
            if (*c == L'\\' || *c == L'/')
                base = c + 1;
        const int bytes =
            ::WideCharToMultiByte(CP_UTF8, 0, base, -1, name, sizeof name, nullptr, nullptr);
        if (bytes > 0) {
            std::snprintf(line, sizeof line, "  0x%016llX %s+0x%llx\r\n",
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)),
                          name,
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address) -
                                                          reinterpret_cast<uintptr_t>(module)));
            write_text(fd, line);
            return;
        }
    }
    std::snprintf(line, sizeof line, "  0x%016llX\r\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    write_text(fd, line);
}

// The first crash only: a second one (the abort that may follow) keeps it.
void write_dump(int fd, EXCEPTION_POINTERS *info)
{
    if (!_write_dump || !_dump_path[0] || ::InterlockedExchange(&_dump_written, 1) != 0)
        return;
    const HANDLE file = ::CreateFileW(_dump_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = ::GetCurrentThreadId();
    exception.ExceptionPointers = info;
    exception.ClientPointers = FALSE;
    const BOOL ok = _write_dump(::GetCurrentProcess(), ::GetCurrentProcessId(), file,
                                MINIDUMP_TYPE(MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules),
                                info ? &exception : nullptr, nullptr, nullptr);
    ::CloseHandle(file);
    if (ok) {
        write_text(fd, "Minidump: ");
        write_text(fd, _dump_path_text);
        write_text(fd, "\r\n");
    }
}

void write_report(int fd, const char *what, EXCEPTION_POINTERS *info)
{
    write_text(fd, "\r\nFatal error: ");
    write_text(fd, what);
    write_text(fd, "\r\nStack of the faulting thread (most recent call first):\r\n");
    void *frames[62];
    const USHORT count = ::CaptureStackBackTrace(0, 62, frames, nullptr);
    for (USHORT i = 0; i < count; ++i)
        write_frame(fd, frames[i]);
    write_dump(fd, info);
}

// The dump writer and the dump's path beside the log, made ahead of a crash.
void prepare_dump()
{
    if (!_write_dump) {
        if (HMODULE dbghelp =
                ::LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
            _write_dump = reinterpret_cast<MiniDumpWriteDumpFn>(
                reinterpret_cast<void (*)()>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
    }
    const QString path = QDir::toNativeSeparators(
        QFileInfo(app_log_file_path()).absoluteDir().filePath(QStringLiteral("crash.dmp")));
    const std::wstring wide = path.toStdWString();
    const QByteArray text = path.toUtf8();
    if (wide.size() >= std::size(_dump_path) || size_t(text.size()) >= sizeof _dump_path_text)
        return;
    std::memcpy(_dump_path, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    std::memcpy(_dump_path_text, text.constData(), size_t(text.size()) + 1);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS *info)
{
    const int fd = int(_FAULT_LOG_HANDLE);
    if (fd >= 0) {
        char what[64];
        std::snprintf(what, sizeof what, "exception 0x%08lX",
                      info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0UL);
        write_report(fd, what, info);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// abort() (also the end of an uncaught C++ exception) raises no exception.
void on_abort(int)
{
    const int fd = int(_FAULT_LOG_HANDLE);
    if (fd >= 0)
        write_report(fd, "abort", nullptr);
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
    try {
        prepare_dump();
    } catch (...) {
    }
    ::SetUnhandledExceptionFilter(on_unhandled_exception);
    std::signal(SIGABRT, on_abort);
}

} // namespace purlo

#endif

// Elevation through the consent prompt (Windows only).

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "helper_run.h"
#include "runtime/platform_win.h"
#include "runtime/windows_command_line.h"

#include <QFileInfo>

#include <stdexcept>
#include <vector>

#include "runtime/windows_api.h"

// Need the types of windows.h first.
#include <shellapi.h>
#include <shlobj.h>

namespace purlo::helper {

namespace {

[[noreturn]] void fail_with_last_error()
{
    throw std::runtime_error(windows_error_message(GetLastError()).toStdString());
}

} // namespace

bool _is_windows_admin()
{
    try {
        return IsUserAnAdmin() != FALSE;
    } catch (...) {
        return false;
    }
}

QString _own_executable_path()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0 || n >= buffer.size())
        fail_with_last_error();
    return QString::fromWCharArray(buffer.data(), int(n));
}

int _shell_execute_elevated_and_wait(const QStringList &parameter_words)
{
    // Only this program's own file is started elevated: a path from the
    // command line could name any program.
    const QString exe = _own_executable_path();
    const std::wstring file = exe.toStdWString();
    const std::wstring parameters = _list2cmdline(parameter_words).toStdWString();
    const std::wstring directory = QFileInfo(exe).absolutePath().toStdWString();

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = directory.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info))
        fail_with_last_error();
    if (!info.hProcess)
        throw std::runtime_error("Elevated helper process handle was not returned.");
    struct HandleCloser
    {
        HANDLE handle;
        ~HandleCloser() { CloseHandle(handle); }
    } closer{info.hProcess};
    if (WaitForSingleObject(info.hProcess, INFINITE) == WAIT_FAILED)
        fail_with_last_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(info.hProcess, &code))
        fail_with_last_error();
    return int(code);
}

} // namespace purlo::helper

#endif

// A small Windows program the Windows-only runtime tests start as a real
// child (no Qt, so it starts fast under any loader):
//   args ...              prints each argument the system's parser gives it,
//                         one per line, as "=" and hexadecimal UTF-8
//   tree <folder>         starts "sleep <folder>\grandchild.pid" as its own
//                         child, writes <folder>\child.pid, then sleeps
//   sleep <pid file>      writes its process id into <pid file>, then sleeps

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t *text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// Written under a temporary name first, so a reader never sees half a number.
bool write_pid(const std::wstring &file)
{
    const std::wstring part = file + L".part";
    HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const std::string text = std::to_string(GetCurrentProcessId());
    DWORD written = 0;
    const BOOL ok = WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(h);
    return ok && MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int sleep_long()
{
    Sleep(300000);
    return 0;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return 2;
    const std::wstring mode = argv[1];
    if (mode == L"args") {
        for (int i = 2; i < argc; ++i) {
            std::printf("=");
            for (const unsigned char c : utf8(argv[i]))
                std::printf("%02x", c);
            std::printf("\n");
        }
        std::fflush(stdout);
        return 0;
    }
    if (mode == L"sleep" && argc == 3)
        return write_pid(argv[2]) ? sleep_long() : 3;
    if (mode == L"tree" && argc == 3) {
        const std::wstring folder = argv[2];
        wchar_t self[MAX_PATH * 4];
        GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
        std::wstring command =
            L"\"" + std::wstring(self) + L"\" sleep \"" + folder + L"\\grandchild.pid\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &si, &pi))
            return 4;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return write_pid(folder + L"\\child.pid") ? sleep_long() : 3;
    }
    return 2;
}

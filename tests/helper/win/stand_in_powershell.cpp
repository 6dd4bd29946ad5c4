// Stands in for powershell.exe in the helper's tests (there is no PowerShell
// here): does what the tests' recording script does on Linux. Each word after
// "-File <script>" goes on its own line into %RECORD_FILE%, the value of
// PURLO_RUNTIME_TARGET (or "unset") into %RECORD_FILE%.env, its own path into
// %RECORD_FILE%.program, the word after -File into %RECORD_FILE%.script, a
// line into the -LogFile (as the installer scripts
// log first), and the exit code is %EXIT_WITH%. With %RUN_NOTHING% set it
// does what PowerShell does when a policy refuses the script: writes nothing
// and ends with code 1. With %PURLO_TEST_POWERSHELL% naming a program it
// only starts that one with its own words and ends with its exit code (the
// install tests' interpreter of stand-in scripts).

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring &text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

std::wstring variable(const wchar_t *name, bool &set)
{
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(name, buffer, DWORD(std::size(buffer)));
    set = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    return std::wstring(buffer, n < std::size(buffer) ? n : 0);
}

bool write_file(const std::wstring &path, const std::string &text)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(h);
    return ok;
}

// The word as the C runtime reads it back: quoted when it holds a blank or
// is empty, backslashes before a quote doubled.
std::wstring quoted(const std::wstring &word)
{
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos)
        return word;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, L'\\');
    return out + L"\"";
}

int hand_over(const std::wstring &program, int argc, wchar_t **argv)
{
    std::wstring line = quoted(program);
    for (int i = 1; i < argc; ++i)
        line += L" " + quoted(argv[i]);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &si, &pi))
        return 65;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 66;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return int(code);
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    bool handed = false;
    const std::wstring interpreter = variable(L"PURLO_TEST_POWERSHELL", handed);
    if (!interpreter.empty())
        return hand_over(interpreter, argc, argv);
    int first = -1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], L"-File") == 0) {
            first = i + 2;
            break;
        }
    }
    if (first < 0)
        return 64;
    bool set = false;
    variable(L"RUN_NOTHING", set);
    if (set)
        return 1;
    const std::wstring record = variable(L"RECORD_FILE", set);
    for (int i = first; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], L"-LogFile") != 0)
            continue;
        // Its folder made first, as the installer scripts do.
        std::wstring folder = argv[i + 1];
        const size_t slash = folder.find_last_of(L"\\/");
        if (slash != std::wstring::npos) {
            folder.resize(slash);
            SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        }
        HANDLE log = CreateFileW(argv[i + 1], FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, 0, nullptr);
        if (log != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(log, "recorded\r\n", 10, &written, nullptr);
            CloseHandle(log);
        }
        break;
    }
    if (!record.empty()) {
        wchar_t self[32768];
        const DWORD n = GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
        write_file(record + L".program", utf8(std::wstring(self, n < std::size(self) ? n : 0)));
        write_file(record + L".script", utf8(argv[first - 1]));
        std::string words;
        for (int i = first; i < argc; ++i)
            words += utf8(argv[i]) + "\n";
        write_file(record, words);
        const std::wstring target = variable(L"PURLO_RUNTIME_TARGET", set);
        write_file(record + L".env", (set ? utf8(target) : std::string("unset")) + "\n");
    }
    const std::wstring code = variable(L"EXIT_WITH", set);
    return code.empty() ? 0 : std::atoi(utf8(code).c_str());
}

// The child the process-launch tests start, the same program on every
// platform. Its arguments are steps, done in order:
//   out TEXT          TEXT written to standard output (escapes \n \r \\ \xHH)
//   err TEXT          the same on standard error
//   zeros N           N zero bytes on standard output
//   zeros-err N       N zero bytes on standard error
//   cat               standard input copied to standard output up to its end
//   env NAME          the variable's value written to standard output
//   cwd               the working folder written to standard output
//   sleep SECONDS     a pause
//   pid FILE          its process id written into FILE
//   grandchild FILE   starts "pid FILE sleep 60" as its own child, not waited for
//   kill-self         ends itself with SIGKILL (not on Windows)
//   exit N            ends with code N

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <spawn.h>
#include <unistd.h>
extern char **environ;
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 'x' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

void put(FILE *to, const std::string &bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), to);
    std::fflush(to);
}

long long own_pid()
{
#ifdef _WIN32
    return static_cast<long long>(GetCurrentProcessId());
#else
    return static_cast<long long>(getpid());
#endif
}

// Written under another name first, so a reader never sees half a number.
bool write_pid(const std::string &file)
{
    const std::string part = file + ".part";
    {
        std::ofstream f(part, std::ios::binary | std::ios::trunc);
        f << own_pid();
        if (!f)
            return false;
    }
#ifdef _WIN32
    return MoveFileExA(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(part.c_str(), file.c_str()) == 0;
#endif
}

std::string working_folder()
{
#ifdef _WIN32
    wchar_t buf[MAX_PATH * 4];
    const DWORD n = GetCurrentDirectoryW(DWORD(std::size(buf)), buf);
    const int size = WideCharToMultiByte(CP_UTF8, 0, buf, int(n), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buf, int(n), out.data(), size, nullptr, nullptr);
    return out;
#else
    std::vector<char> buf(4096);
    return getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
#endif
}

bool start_grandchild(const std::string &pid_file)
{
#ifdef _WIN32
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
    const int n = MultiByteToWideChar(CP_ACP, 0, pid_file.c_str(), -1, nullptr, 0);
    std::wstring file(size_t(n > 0 ? n - 1 : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, pid_file.c_str(), -1, file.data(), n);
    std::wstring command = L"\"" + std::wstring(self) + L"\" pid \"" + file + L"\" sleep 60";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
#else
    std::string self = "/proc/self/exe";
    std::vector<std::string> args{self, "pid", pid_file, "sleep", "60"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
#endif
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &step = args[i];
        const bool has_value = i + 1 < args.size();
        if (step == "cat") {
            char buf[65536];
            size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
                put(stdout, std::string(buf, n));
            continue;
        }
        if (step == "cwd") {
            put(stdout, working_folder());
            continue;
        }
        if (step == "kill-self") {
#ifndef _WIN32
            std::raise(SIGKILL);
#endif
            return 99;
        }
        if (!has_value)
            return 2;
        const std::string value = args[++i];
        if (step == "out")
            put(stdout, unescape(value));
        else if (step == "err")
            put(stderr, unescape(value));
        else if (step == "zeros" || step == "zeros-err")
            put(step == "zeros" ? stdout : stderr, std::string(std::stoul(value), '\0'));
        else if (step == "env") {
            const char *v = std::getenv(value.c_str());
            put(stdout, v ? v : "");
        } else if (step == "sleep")
            std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(value)));
        else if (step == "pid") {
            if (!write_pid(value))
                return 3;
        } else if (step == "grandchild") {
            if (!start_grandchild(value))
                return 4;
        } else if (step == "exit")
            return std::atoi(value.c_str());
        else
            return 2;
    }
    return 0;
}

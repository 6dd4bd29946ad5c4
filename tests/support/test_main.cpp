#include "build_autostart.h"
#include "runtime/process_end.h"
#include "runtime/regex_jit.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <direct.h>
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
std::wstring own_executable()
{
    std::wstring self(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
    self.resize(n < self.size() ? n : 0);
    return self;
}

void set_variable(const std::string &name, const std::string &value)
{
    _putenv_s(name.c_str(), value.c_str());
}

// A Unix path (for Wine's own use, such as its trash) is made through the
// drive Wine shows "/" as.
void make_private_folder(const std::string &path)
{
    _mkdir((path.rfind('/', 0) == 0 ? "Z:" + path : path).c_str());
}

int own_pid()
{
    return _getpid();
}

// Under Wine a console child killed while it still sets up its console
// leaves that console's host (conhost.exe) running for good, with every
// handle the child inherited: the test program's output pipe among them, so
// CTest sees the test run until its time limit. So the program CTest starts
// puts itself in a job that ends everything it started once it ends. Test
// programs it starts stay in that one job, so a child that must outlive
// them (the updater's) still does.
void end_descendants_with_this_program()
{
    const char kInJob[] = "PURLO_TEST_PROGRAM_JOB";
    if (std::getenv(kInJob))
        return;
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job, GetCurrentProcess())) {
        CloseHandle(job);
        return;
    }
    // The handle stays open: the system closes it as this program ends.
    set_variable(kInJob, "1");
}
#else
std::string own_executable()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, size_t(n)) : std::string();
}

void set_variable(const std::string &name, const std::string &value)
{
    ::setenv(name.c_str(), value.c_str(), 1);
}

void make_private_folder(const std::string &path)
{
    ::mkdir(path.c_str(), 0700);
}

int own_pid()
{
    return int(::getpid());
}
#endif

// Points HOME, LOCALAPPDATA, ProgramData, XDG_* and TMPDIR into the build tree
// (from "<executable>.env"), once: a child test process started with a chosen
// environment keeps it.
void apply_test_environment()
{
    if (std::getenv("PURLO_TEST_ENV_APPLIED"))
        return;
    const auto self = own_executable();
    if (self.empty())
        return;
#ifdef Q_OS_WIN
    // Beside "x.exe" lies "x.env", as the build writes it.
    auto stem = self;
    if (stem.size() > 4 && _wcsicmp(stem.c_str() + stem.size() - 4, L".exe") == 0)
        stem.resize(stem.size() - 4);
    std::ifstream in(std::filesystem::path(stem + L".env"));
#else
    std::ifstream in(self + ".env");
#endif
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        std::string name = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        // CTest runs each test in its own process, many at once: the settings,
        // autostart and Trash folders are per process so no test sees
        // another's files.
        if (name == "LOCALAPPDATA" || name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME" ||
            name == "XDG_STATE_HOME") {
            value += "/p" + std::to_string(own_pid());
            make_private_folder(value);
        }
        set_variable(name, value);
    }
    set_variable("PURLO_TEST_ENV_APPLIED", "1");
}

} // namespace

// One application object for every test executable, so tests can run a real
// event loop and create widgets on the offscreen platform.
int main(int argc, char **argv)
{
    // As the programs start and end.
    purlo::_keep_regex_jit_off_where_thread_exit_faults();
#ifdef Q_OS_WIN
    end_descendants_with_this_program();
#endif
    apply_test_environment();
    if (!std::getenv("QT_QPA_PLATFORM"))
        set_variable("QT_QPA_PLATFORM", "offscreen");
    int code = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        code = RUN_ALL_TESTS();
        // A window made here, or a Purlo started here, writes its start-up
        // entry; on Windows that is the user's own registry.
        purlo::test::remove_build_autostart_entry();
    }
    purlo::_end_process(code);
}

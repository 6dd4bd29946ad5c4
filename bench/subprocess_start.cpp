// Start and wait of a trivial child: through _run against the system's bare
// calls (posix_spawn + waitpid; on Windows CreateProcess + a wait).

#include "runtime/subprocess.h"

#include <chrono>
#include <cstdio>
#include <functional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>

// Declared here because POSIX leaves that to the program; the child is started with this
// environment.
extern char **environ;
#endif

namespace {

constexpr int kRounds = 300;

// One untimed call first, then the total over 300 rounds is divided evenly: 0.6 s in all gives
// 2000 us per child.
double micros_per_round(const std::function<void()> &round)
{
    round(); // warm-up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i)
        round();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / kRounds;
}

#ifdef Q_OS_WIN
// The nearest to `true` a bare Windows has.
const QStringList kChild = {QStringLiteral("cmd.exe"), QStringLiteral("/c"), QStringLiteral("exit"),
                            QStringLiteral("0")};

void bare_start_and_wait()
{
    // A writable array rather than a literal, because CreateProcessW may modify the command line
    // in place.
    wchar_t line[] = L"cmd.exe /c exit 0";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &si, &pi)) {
        // The wait puts the child's whole life into the round. Both handles must then be closed,
        // or every round would leak two.
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}
const char kBare[] = "CreateProcess + wait:";
#else
const QStringList kChild = {QStringLiteral("true")};

void bare_start_and_wait()
{
    char prog[] = "true";
    char *argv[] = {prog, nullptr};
    pid_t pid = 0;
    // The p variant searches PATH, so the bare name is enough.
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) == 0) {
        int status = 0;
        // Reaps the child; without it each round would leave a zombie and the timing would miss
        // the exit.
        waitpid(pid, &status, 0);
    }
}
// Exactly 22 characters, the width of the padded label column in the report.
const char kBare[] = "posix_spawn + waitpid:";
#endif

} // namespace

int main()
{
    // kChild has static storage, so the lambda needs no capture.
    const double layer = micros_per_round([] { purlo::_run(kChild); });
    const double bare = micros_per_round(bare_start_and_wait);
    std::printf("start and wait of '%s', %d rounds\n", qPrintable(kChild.join(u' ')), kRounds);
    std::printf("  _run:                   %8.1f us per child\n", layer);
    std::printf("  %-22s  %8.1f us per child\n", kBare, bare);
    // Given both as difference and ratio: 1200 us against 1000 us prints 200.0 us and 1.20x.
    std::printf("  layer overhead:         %8.1f us (%.2fx)\n", layer - bare, layer / bare);
    return 0;
}

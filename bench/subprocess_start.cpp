// Start and wait of a trivial child: through _run against bare posix_spawn + waitpid.

#include "runtime/subprocess.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

constexpr int kRounds = 300;

double micros_per_round(const std::function<void()> &round)
{
    round(); // warm-up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i)
        round();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / kRounds;
}

} // namespace

int main()
{
    const double layer = micros_per_round([] { purlo::_run({QStringLiteral("true")}); });
    const double bare = micros_per_round([] {
        char prog[] = "true";
        char *argv[] = {prog, nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
    });
    std::printf("start and wait of 'true', %d rounds\n", kRounds);
    std::printf("  _run:                   %8.1f us per child\n", layer);
    std::printf("  posix_spawn + waitpid:  %8.1f us per child\n", bare);
    std::printf("  layer overhead:         %8.1f us (%.2fx)\n", layer - bare, layer / bare);
    return 0;
}

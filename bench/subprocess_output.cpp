// Reading 200 MB from a child: _check_output against `cat` into the null device.

#include "runtime/subprocess.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

constexpr long long kBytes = 200LL * 1000 * 1000;

double seconds_of(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const QString count = QString::number(kBytes);
    qsizetype got = 0;
    const double layer = seconds_of([&] {
        const purlo::CapturedOutput out = purlo::_check_output(
            {QStringLiteral("head"), QStringLiteral("-c"), count, QStringLiteral("/dev/zero")});
        got = out.bytes ? out.bytes->size() : 0;
    });
    const QByteArray script =
        QStringLiteral("head -c %1 /dev/zero | cat > /dev/null").arg(count).toUtf8();
    const double bare = seconds_of([&] {
        char sh[] = "sh", c[] = "-c";
        char *argv[] = {sh, c, const_cast<char *>(script.constData()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, sh, nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
    });
    const double mb = double(kBytes) / 1e6;
    std::printf("reading %.0f MB of child output (got %lld bytes through the layer)\n", mb,
                static_cast<long long>(got));
    std::printf("  _check_output:          %7.3f s  %8.1f MB/s\n", layer, mb / layer);
    std::printf("  cat > /dev/null:        %7.3f s  %8.1f MB/s\n", bare, mb / bare);
    return 0;
}

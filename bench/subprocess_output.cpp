// Reading 200 MB from a child: _check_output against the system's bare pipe
// read (`cat` into the null device; on Windows a plain ReadFile loop).

#include "runtime/subprocess.h"

#include <chrono>
#include <cstdio>
#include <functional>

#ifdef Q_OS_WIN
#include "media/tool_lookup.h"

#include <QDir>

#include <string>
#include <vector>

#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program. Passing it to the spawn call hands the child the
// parent's environment.
extern char **environ;
#endif

namespace {

// Decimal megabytes, so dividing by 1e6 prints exactly 200.
constexpr long long kBytes = 200LL * 1000 * 1000;

double seconds_of(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#ifdef Q_OS_WIN
// No `head` on Windows: FFmpeg writes 200 frames of 1000x1000 grey.
QStringList source_command()
{
    // Grey takes one byte per pixel, so 200 frames of 1000 x 1000 come to 200,000,000 bytes, the
    // same as kBytes. The final dash sends them to stdout.
    return {purlo::require_tool(QStringLiteral("ffmpeg")),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("color=black:size=1000x1000:rate=25"),
            QStringLiteral("-frames:v"),
            QStringLiteral("200"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("gray"),
            QStringLiteral("-f"),
            QStringLiteral("rawvideo"),
            QStringLiteral("-")};
}

void bare_read(const QStringList &command)
{
    // Plain arguments only here: each one quoted, none holds a quote.
    std::wstring line;
    for (const QString &arg : command)
        line += L'"' + QDir::toNativeSeparators(arg).toStdWString() + L"\" ";
    // Makes both pipe ends inheritable, because the child needs the write end as its stdout.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 1 << 16))
        return;
    // Only the write end should reach the child, so the read end is taken out of inheritance
    // again.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // With no application name, the program is taken from the first quoted token. The call may
    // write to the command line, hence the mutable buffer.
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    // The parent's copy has to go before the read loop: ReadFile reports the end only once the
    // last write handle is closed, so keeping it would block the loop forever.
    CloseHandle(write_end);
    if (started) {
        std::vector<char> buffer(1 << 16);
        DWORD n = 0;
        // Each read overwrites the last, so nothing is stored; the loop ends when the pipe breaks
        // or a read returns no bytes.
        while (ReadFile(read_end, buffer.data(), DWORD(buffer.size()), &n, nullptr) && n > 0) {
        }
        // Waiting comes after draining, since a child blocked on a full pipe would never exit.
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(read_end);
}
const char kBare[] = "ReadFile loop:";
#else
QStringList source_command()
{
    return {QStringLiteral("head"), QStringLiteral("-c"), QString::number(kBytes),
            QStringLiteral("/dev/zero")};
}

void bare_read(const QStringList &command)
{
    // Arguments are joined without quoting, which holds only while none contains spaces or shell
    // characters. The shell then runs: head -c 200000000 /dev/zero | cat > /dev/null.
    const QByteArray script = (command.join(u' ') + QStringLiteral(" | cat > /dev/null")).toUtf8();
    char sh[] = "sh", c[] = "-c";
    char *argv[] = {sh, c, const_cast<char *>(script.constData()), nullptr};
    pid_t pid = 0;
    // Returns zero on success and an error number otherwise, not -1.
    if (posix_spawnp(&pid, sh, nullptr, nullptr, argv, environ) == 0) {
        int status = 0;
        // The shell exits after the pipeline's last command, so this wait makes the timing cover
        // the whole transfer and reaps the child.
        waitpid(pid, &status, 0);
    }
}
const char kBare[] = "cat > /dev/null:";
#endif

} // namespace

int main()
{
    const QStringList command = source_command();
    qsizetype got = 0;
    const double layer = seconds_of([&] {
        const purlo::CapturedOutput out = purlo::_check_output(command);
        // Stays 0 if no bytes came back; printed beside the expected size, so a short read shows.
        got = out.bytes ? out.bytes->size() : 0;
    });
    const double bare = seconds_of([&] { bare_read(command); });
    const double mb = double(kBytes) / 1e6;
    std::printf("reading %.0f MB of child output (got %lld bytes through the layer)\n", mb,
                static_cast<long long>(got));
    std::printf("  _check_output:          %7.3f s  %8.1f MB/s\n", layer, mb / layer);
    std::printf("  %-22s  %7.3f s  %8.1f MB/s\n", kBare, bare, mb / bare);
    return 0;
}

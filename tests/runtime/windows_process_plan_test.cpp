/*
 * Checks the plan for starting a Windows child as plain data, without starting one. A command and
 * its StartOptions go through windows_start_plan, and the tests compare the resulting flags,
 * environment block and job membership with expected values. Options from _subprocess_kwargs ask
 * for a hidden window, while a bare StartOptions leaves the window flags clear, so a test's
 * starting point decides which flags it must expect. The closing tests cover error codes and the
 * text helpers for shell lists, paths, file times and messages.
 */
#include "runtime/subprocess.h"
#include "runtime/windows_command_line.h"
#include "runtime/windows_process_plan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

using namespace purlo;

namespace {

// Win32 values, written out because this file does not include windows.h itself.
constexpr unsigned long kCreateNoWindow = 0x08000000;
constexpr unsigned long kCreateUnicodeEnvironment = 0x00000400;
constexpr unsigned long kExtendedStartupInfoPresent = 0x00080000;
constexpr unsigned long kStartfUseShowWindow = 0x00000001;
constexpr unsigned long kStartfUseStdHandles = 0x00000100;
constexpr unsigned long kBelowNormalPriorityClass = 0x00004000;

QString nul_joined(std::initializer_list<const char *> parts)
{
    QString out;
    // A NUL follows each part, the last one too: {"A=1", ""} gives A=1 and two NULs.
    for (const char *p : parts)
        out += QString::fromLatin1(p) + QChar(0);
    return out;
}

} // namespace

TEST(Runtime_WindowsPlan, HiddenWindowDefaultsReachTheStartRecord)
{
    const QStringList cmd{QStringLiteral("C:\\Program Files\\ffmpeg.exe"), QStringLiteral("-i"),
                          QStringLiteral("a b.mp4")};
    const WindowsStartPlan plain = windows_start_plan(cmd, _subprocess_kwargs());
    // Comparing with _list2cmdline leaves the quoting rules to that function; what counts here is
    // that arguments with spaces go through it.
    EXPECT_EQ(plain.command_line, _list2cmdline(cmd));
    EXPECT_EQ(plain.creation_flags, kCreateNoWindow);
    EXPECT_EQ(plain.startup_flags, kStartfUseShowWindow);
    // Windows reads this value only when kStartfUseShowWindow is set, so the two must go together.
    EXPECT_EQ(plain.show_window, 0);
    EXPECT_FALSE(plain.use_std_handles);
    EXPECT_FALSE(plain.environment_block.has_value());

    // A redirected stream keeps the hidden window and hands over the standard
    // handles through a handle list.
    StartOptions piped = _subprocess_kwargs();
    // One redirected stream out of three is enough to switch on the handle flags.
    piped.stderr_ = Redirect::DevNull;
    const WindowsStartPlan redirected = windows_start_plan(cmd, piped);
    EXPECT_EQ(redirected.startup_flags, kStartfUseShowWindow | kStartfUseStdHandles);
    EXPECT_EQ(redirected.creation_flags, kCreateNoWindow | kExtendedStartupInfoPresent);
    EXPECT_TRUE(redirected.use_std_handles);
}

TEST(Runtime_WindowsPlan, CallerFlagsAndEnvironmentAreKept)
{
    StartOptions o;
    o.creationflags = 0x00000010;
    // Inherit is no redirection, so the handle flags must stay off.
    o.stdin_ = Redirect::Inherit;
    o.env = QStringList{QStringLiteral("A=1"), QStringLiteral("PATH=C:\\x;C:\\y")};
    const WindowsStartPlan plan = windows_start_plan({QStringLiteral("x")}, o);
    // The caller's 0x10 is joined with the Unicode flag that a custom environment needs, giving
    // 0x410.
    EXPECT_EQ(plan.creation_flags, 0x00000010 | kCreateUnicodeEnvironment);
    EXPECT_EQ(plan.startup_flags, 0u);
    EXPECT_FALSE(plan.use_std_handles);
    ASSERT_TRUE(plan.environment_block.has_value());
    // One NUL ends each variable and one more ends the block, hence the empty last part.
    EXPECT_EQ(*plan.environment_block, nul_joined({"A=1", "PATH=C:\\x;C:\\y", ""}));

    // An empty environment is still a valid block: two NULs.
    EXPECT_EQ(windows_environment_block({}), nul_joined({"", ""}));
}

TEST(Runtime_WindowsPlan, EveryChildButTheUpdaterJoinsPurlosJob)
{
    const QStringList cmd{QStringLiteral("x")};
    EXPECT_TRUE(windows_start_plan(cmd, {}).joins_purlo_job);
    EXPECT_TRUE(windows_start_plan(cmd, _subprocess_kwargs()).joins_purlo_job);
    StartOptions updater = _subprocess_kwargs();
    updater.outlives_purlo = true;
    const WindowsStartPlan plan = windows_start_plan(cmd, updater);
    EXPECT_FALSE(plan.joins_purlo_job);
    // Being left out of the job changes nothing else of the start.
    EXPECT_EQ(plan.creation_flags, kCreateNoWindow);
}

TEST(Runtime_WindowsPlan, BelowNormalPriorityAddsItsClass)
{
    StartOptions o = _subprocess_kwargs();
    o.below_normal_priority = true;
    EXPECT_EQ(windows_start_plan({QStringLiteral("x")}, o).creation_flags,
              kCreateNoWindow | kBelowNormalPriorityClass);
}

TEST(Runtime_WindowsPlan, NulInsideAnArgumentOrVariableIsRefused)
{
    // A NUL would end the command line early, or split one variable into two entries, so the plan
    // throws instead of starting something else.
    const QString with_nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    EXPECT_THROW(windows_start_plan({QStringLiteral("x"), with_nul}, {}), std::invalid_argument);
    StartOptions o;
    o.env = QStringList{QStringLiteral("A=") + with_nul};
    EXPECT_THROW(windows_start_plan({QStringLiteral("x")}, o), std::invalid_argument);
}

TEST(Runtime_WindowsPlan, StartFailuresMapToTheErrnoCallersTest)
{
    // The last row has no errno of its own and shows the fallback, EINVAL.
    const struct
    {
        unsigned long code;
        int expected;
    } cases[] = {{2, ENOENT},    {3, ENOENT},         {5, EACCES},      {193, ENOEXEC},
                 {267, ENOTDIR}, {206, ENAMETOOLONG}, {1234567, EINVAL}};
    for (const auto &c : cases)
        EXPECT_EQ(errno_for_windows_error(c.code), c.expected) << c.code;
}

TEST(Runtime_WindowsPlan, ShellAndFileTextHelpers)
{
    const QString list = windows_recycle_source_list(QStringLiteral("C:\\v\\a.mp4"));
    // The path has 10 characters and two NULs close the list, which makes 12.
    EXPECT_EQ(list.size(), 12);
    EXPECT_TRUE(list.endsWith(QString(2, QChar(0))));

    const struct
    {
        const char *in;
        const char *out;
    } paths[] = {{"\\\\?\\C:\\v\\a.mp4", "C:\\v\\a.mp4"},
                 {"\\\\?\\UNC\\srv\\share\\a.mp4", "\\\\srv\\share\\a.mp4"},
                 {"C:\\v\\a.mp4", "C:\\v\\a.mp4"}};
    for (const auto &p : paths)
        EXPECT_EQ(strip_windows_extended_prefix(QString::fromLatin1(p.in)),
                  QString::fromLatin1(p.out));

    // File times count 100 ns steps from 1601; this offset is the start of 1970. Ten million steps
    // more are one second, or 1,000,000,000 ns.
    EXPECT_EQ(windows_filetime_to_unix_ns(116444736000000000ULL), 0);
    EXPECT_EQ(windows_filetime_to_unix_ns(116444736000000000ULL + 10000000ULL), 1000000000);

    // The system's text loses its line end and its full stop.
    EXPECT_EQ(windows_error_text(5, QStringLiteral("Access is denied.\r\n")),
              QStringLiteral("[WinError 5] Access is denied"));
}

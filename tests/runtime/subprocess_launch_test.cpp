/*
 * Runs a helper program whose arguments are a list of steps, such as printing, sleeping or exiting
 * with a code, and checks what the launching functions report about it. launch_child builds the
 * command; _run, _call and _check_output see it through to its end, while _popen hands back a
 * handle for the test to read, wait on or kill. Tests that keep such a handle finish with
 * _unregister_subprocess or _terminate_subprocess_tree_blocking, because the register of tracked
 * children is shared and one test expects it to be empty.
 */
#include "launch_child.h"
#include "process_probe.h"
#include "temp_dir.h"

#include "runtime/subprocess.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <thread>

using namespace purlo;
using namespace purlo::test;

namespace {

// What a child ended from outside reports: minus the signal, or on Windows
// the code TerminateProcess gave it.
#ifdef Q_OS_WIN
constexpr int kKilledCode = 1;
#else
// child->kill() ends a POSIX child with signal 9, so the code is -9.
constexpr int kKilledCode = -9;
#endif

StartOptions text_options()
{
    StartOptions o;
    o.text = true;
    return o;
}

} // namespace

TEST(Runtime_Launch, TextModeDecodesAndMakesEveryLineEndOneNewline)
{
    struct Case
    {
        QStringList steps;
        QString expected;
    };
    // The doubled backslashes send the child a backslash and a letter, which it turns into the
    // real byte itself. In the last case 0xFF cannot occur in UTF-8, so it is decoded to the
    // replacement character instead of failing.
    const Case cases[] = {
        {{"out", "1.5\\n"}, QStringLiteral("1.5\n")},
        {{"out", "a\\r\\nb\\r\\n"}, QStringLiteral("a\nb\n")},
        {{"out", "a\\rb"}, QStringLiteral("a\nb")},
        // A CR at the end of one write and an LF at the start of the next are one line end.
        {{"out", "a\\r", "sleep", "0.2", "out", "\\nb"}, QStringLiteral("a\nb")},
        {{"out", "x\\xffy"}, QStringLiteral("x\uFFFDy")},
    };
    for (const Case &c : cases) {
        const std::string what = c.steps.join(u' ').toStdString();
        const CapturedOutput out = _check_output(launch_child(c.steps), text_options());
        ASSERT_TRUE(out.text.has_value()) << what;
        EXPECT_EQ(*out.text, c.expected) << what;
    }
}

TEST(Runtime_Launch, BinaryModeKeepsBytes)
{
    // No options are given, so this also fixes the default: output comes as bytes, with CR, LF and
    // 0xFF untouched, and the text member stays empty.
    const CapturedOutput out = _check_output(launch_child({"out", "a\\r\\n\\xff"}));
    ASSERT_TRUE(out.bytes.has_value());
    EXPECT_EQ(*out.bytes, QByteArray("a\r\n\xff"));
    EXPECT_FALSE(out.text.has_value());
}

TEST(Runtime_Launch, ReadlineJoinsACarriageReturnSplitAcrossWrites)
{
    StartOptions o = text_options();
    o.stdout_ = Redirect::Pipe;
    auto child =
        _popen(launch_child({"out", "one\\r", "sleep", "0.2", "out", "\\ntwo\\rthree"}), o);
    // The first write ends in CR and its LF comes 0.2 seconds later. Had the LF been taken for a
    // line end of its own, the next call would return an empty line instead of "two". The last
    // piece has no line end and is still returned, and after it nullopt marks the end of the
    // output.
    EXPECT_EQ(child->readline_stdout(), QStringLiteral("one\n"));
    EXPECT_EQ(child->readline_stdout(), QStringLiteral("two\n"));
    EXPECT_EQ(child->readline_stdout(), QStringLiteral("three"));
    EXPECT_EQ(child->readline_stdout(), std::nullopt);
    EXPECT_EQ(child->wait(), 0);
    _terminate_subprocess_tree_blocking(child);
}

TEST(Runtime_Launch, NormalizeTextOptionsFillsOnlyBlankValuesInTextMode)
{
    StartOptions blank = text_options();
    // An encoding made of blanks counts as missing, and the unset error mode is filled in as well.
    blank.encoding = QStringLiteral("  ");
    _normalize_subprocess_text_kwargs(blank);
    EXPECT_EQ(blank.encoding, QStringLiteral("utf-8"));
    EXPECT_EQ(blank.errors, QStringLiteral("replace"));

    StartOptions latin = text_options();
    latin.encoding = QStringLiteral("latin-1");
    _normalize_subprocess_text_kwargs(latin);
    EXPECT_EQ(latin.encoding, QStringLiteral("latin-1"));

    StartOptions binary;
    // Without text mode both stay unset, as there is nothing to decode.
    binary.text = false;
    _normalize_subprocess_text_kwargs(binary);
    EXPECT_FALSE(binary.encoding.has_value());
    EXPECT_FALSE(binary.errors.has_value());
}

TEST(Runtime_Launch, HiddenWindowDefaults)
{
    const StartOptions o = _subprocess_kwargs();
    EXPECT_EQ(o.creationflags, 0x08000000UL);
    ASSERT_TRUE(o.startupinfo.has_value());
    EXPECT_EQ(o.startupinfo->dwFlags, 1UL);
    EXPECT_EQ(o.startupinfo->wShowWindow, 0);
}

TEST(Runtime_Launch, ExitErrorCarriesCodeOutputAndExactMessage)
{
    const QString program = launch_child_program();
    // The expected message is built by plain insertion. A backslash or quote in the path would be
    // escaped or change the quoting, and the comparison would then fail for a reason outside this
    // test.
    ASSERT_FALSE(program.contains(u'\\') || program.contains(u'\'')); // quoted as it is
    try {
        // The first "out" is the step and the second its text, so the captured output is "out".
        // The non-zero exit code 2 is what makes _check_output throw.
        _check_output(launch_child({"out", "out", "exit", "2"}));
        FAIL() << "no error";
    } catch (const ProcessExitError &e) {
        EXPECT_EQ(e.returncode, 2);
        EXPECT_EQ(e.output.bytes, QByteArray("out"));
        EXPECT_FALSE(e.stderr_output.present());
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Command '['%1', 'out', 'out', 'exit', '2']' returned non-zero "
                                 "exit status 2.")
                      .arg(program));
    }
}

#ifndef Q_OS_WIN
// Signals are POSIX; a Windows child ended from outside has the exit code
// it was given (HandleCanBeWaitedOnWhileAnotherThreadEndsIt checks both).
TEST(Runtime_Launch, SignalledChildReportsMinusTheSignal)
{
    // _run returns the code of a failed child in its result, where _check_output would throw.
    const ProcessResult r = _run(launch_child({"kill-self"}));
    EXPECT_EQ(r.returncode, -9);
}
#endif

TEST(Runtime_Launch, ArgumentErrorsComeBeforeAnyChildStarts)
{
    TempDir dir;
    const QString marker = dir.file(QStringLiteral("touched"));
    // If the child did start, it would leave its process number in the marker file, so a missing
    // file shows that the arguments were refused first.
    const QStringList touch = launch_child({"pid", marker});
    struct Case
    {
        StartOptions options;
        const char *message;
        bool check_output;
    };
    StartOptions both;
    both.input = QByteArray("x");
    both.stdin_ = Redirect::DevNull;
    StartOptions capture;
    capture.capture_output = true;
    // Even a redirect that discards the output conflicts with capture_output.
    capture.stderr_ = Redirect::DevNull;
    StartOptions out;
    // This one is refused by _check_output alone, which sets up stdout itself; _run accepts the
    // same option.
    out.stdout_ = Redirect::Pipe;
    const Case cases[] = {
        {both, "stdin and input arguments may not both be used.", false},
        {capture, "stdout and stderr arguments may not be used with capture_output.", false},
        {out, "stdout argument not allowed; it will be overridden.", true},
    };
    for (const Case &c : cases) {
        try {
            if (c.check_output)
                _check_output(touch, c.options);
            else
                _run(touch, c.options);
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(QFileInfo::exists(marker)) << c.message;
    }
}

TEST(Runtime_Launch, PlainTimeoutEndsTheChildButNotItsChildren)
{
    TempDir dir;
    const QString pidfile = dir.file(QStringLiteral("grandchild"));
    StartOptions o;
    o.timeout = Timeout::whole(1);
    // Nothing is captured, so the grandchild, which outlives its parent, has no pipe of this test
    // to hold open.
    o.stdout_ = Redirect::DevNull;
    o.stderr_ = Redirect::DevNull;
    try {
        _run(launch_child({"grandchild", pidfile, "sleep", "10"}), o);
        FAIL() << "no time-out";
    } catch (const ProcessTimeoutError &e) {
        EXPECT_EQ(e.timeout.text(), QStringLiteral("1"));
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Command '['%1', 'grandchild', '%2', 'sleep', '10']' "
                                 "timed out after 1 seconds")
                      .arg(launch_child_program(), pidfile));
    }
    const qint64 grandchild = read_pid_file(pidfile);
    // A number of 0 or less does not name a single process on POSIX, so the test stops before
    // using it.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(process_alive(grandchild));
    // The time-out ended just the direct child, so the grandchild has to be ended by hand.
    kill_process(grandchild);
}

TEST(Runtime_Launch, TimeoutTextIsTheNumberAsGiven)
{
    // A whole number keeps its form: "1", not "1.0". The text appears as such in the time-out
    // message.
    EXPECT_EQ(Timeout::whole(1).text(), QStringLiteral("1"));
    EXPECT_EQ(Timeout::of(1.5).text(), QStringLiteral("1.5"));
}

TEST(Runtime_Launch, MissingProgramFailsWithTheSystemErrorAndRegistersNothing)
{
    // The size is compared with the one before the call, so children tracked from elsewhere do not
    // disturb the result.
    const auto before = _tracked_subprocess_snapshot(false).size();
    try {
        _popen({QStringLiteral("purlo-no-such-program")});
        FAIL() << "started";
    } catch (const ProcessStartError &e) {
        EXPECT_EQ(e.error_number, ENOENT);
        EXPECT_STREQ(e.what(), "[Errno 2] No such file or directory: 'purlo-no-such-program'");
    }
    EXPECT_EQ(_tracked_subprocess_snapshot(false).size(), before);
}

TEST(Runtime_Launch, BadWorkingFolderIsNamedInTheError)
{
    StartOptions o;
    o.cwd = QStringLiteral("/nonexistent-purlo-folder");
    try {
        _run(launch_child({"exit", "0"}), o);
        FAIL() << "started";
    } catch (const ProcessStartError &e) {
        // The error names the folder and not the program, so a bad cwd can be told from a missing
        // executable.
        EXPECT_EQ(e.filename, QStringLiteral("/nonexistent-purlo-folder"));
    }
}

TEST(Runtime_Launch, InputEnvAndWorkingFolderReachTheChild)
{
    TempDir dir;
    StartOptions o = text_options();
    o.input = QByteArray("hello");
    o.env = QStringList{QStringLiteral("PURLO_X=42"), QStringLiteral("PATH=/usr/bin:/bin")};
    o.cwd = dir.path();
    o.capture_output = true;
    // The steps write one line piece by piece: "hello" from the input, a space, "42" from the
    // variable, a space, the working folder and a newline.
    const ProcessResult r = _run(launch_child({"cat", "out", " ", "env", "PURLO_X", "out", " ",
                                               "cwd", "out", "\\n", "err", "err\\n"}),
                                 o);
    // The temporary folder may be reached through a link, while the child reports the resolved
    // path, so the expected one is resolved too.
    EXPECT_EQ(r.stdout_.text,
              QStringLiteral("hello 42 %1\n")
                  .arg(QDir::toNativeSeparators(QFileInfo(dir.path()).canonicalFilePath())));
    EXPECT_EQ(r.stderr_.text, QStringLiteral("err\n"));
}

TEST(Runtime_Launch, StderrIntoStdoutSharesTheOnePipe)
{
    StartOptions o;
    o.stdout_ = Redirect::Pipe;
    o.stderr_ = Redirect::Stdout;
    const ProcessResult r = _run(launch_child({"out", "a\\n", "err", "b\\n"}), o);
    // One pipe keeps the order in which the child wrote, so "a" comes before "b", and no separate
    // stderr result exists.
    EXPECT_EQ(r.stdout_.bytes, QByteArray("a\nb\n"));
    EXPECT_FALSE(r.stderr_.present());
}

TEST(Runtime_Launch, MuchOutputOnBothPipesNeverBlocksTheChild)
{
    StartOptions o;
    o.capture_output = true;
    // A pipe holds a limited amount and then blocks its writer. Reading stdout to its end before
    // touching stderr would leave both sides waiting for each other, so both have to be drained
    // together. The two stdout steps add up to 6000000 bytes.
    const ProcessResult r =
        _run(launch_child({"zeros", "3000000", "zeros-err", "3000000", "zeros", "3000000"}), o);
    EXPECT_EQ(r.stdout_.bytes->size(), 6000000);
    EXPECT_EQ(r.stderr_.bytes->size(), 3000000);
}

TEST(Runtime_Launch, CommunicateKeepsWhatItGatheredAcrossTimeouts)
{
    StartOptions o;
    o.stdout_ = Redirect::Pipe;
    auto child = _popen(launch_child({"out", "first", "sleep", "0.5", "out", "second"}), o);
    int timeouts = 0;
    std::pair<CapturedOutput, CapturedOutput> out;
    for (;;) {
        try {
            // Each call waits 0.05 seconds while the child sleeps for 0.5, so "first" is usually
            // read by a call that then times out. Those bytes must stay with the child's handle
            // for the last call to return "firstsecond".
            out = child->communicate(std::nullopt, 0.05);
            break;
        } catch (const ProcessTimeoutError &e) {
            ++timeouts;
        }
    }
    EXPECT_GT(timeouts, 0);
    EXPECT_EQ(out.first.bytes, QByteArray("firstsecond"));
    _terminate_subprocess_tree_blocking(child);
}

TEST(Runtime_Launch, CallRunsToTheEndEvenWhileCancelIsRequested)
{
    // From here on this thread's cancel check answers yes, yet _call must still wait for the child
    // and return its code 3.
    auto previous = _push_thread_subprocess_cancel_context([] { return true; });
    StartOptions o;
    o.stdout_ = Redirect::DevNull;
    EXPECT_EQ(_call(launch_child({"exit", "3"}), o), 3);
    EXPECT_EQ(_tracked_subprocess_snapshot(false).size(), 0u);
    // Put back so that later tests on this thread do not run with a cancel request pending.
    _restore_thread_subprocess_cancel_context(previous);
}

TEST(Runtime_Launch, HandleCanBeWaitedOnWhileAnotherThreadEndsIt)
{
    auto child = _popen(launch_child({"sleep", "30"}));
    // The kill comes while the main thread is already inside wait(). If wait() held a lock that
    // kill() needs, the test would last the child's full 30 seconds.
    std::thread ender([&] {
        QThread::msleep(100);
        child->kill();
    });
    EXPECT_EQ(child->wait(), kKilledCode);
    ender.join();
    child->kill(); // ended already: does nothing
    // The exit code is kept after the first wait, so asking again gives the same answer.
    EXPECT_EQ(child->poll(), kKilledCode);
    _unregister_subprocess(child);
}

TEST(Runtime_Launch, CommandMessageQuotesLikeTheSystem)
{
    EXPECT_EQ(format_command_for_message(
                  {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("x")}),
              QStringLiteral("['sh', '-c', 'x']"));
    // A word with an apostrophe is put in double quotes instead of single ones, and a backslash is
    // doubled, so a\b shows as 'a\\b'.
    EXPECT_EQ(format_command_for_message({QStringLiteral("it's"), QStringLiteral("a\\b")}),
              QStringLiteral("[\"it's\", 'a\\\\b']"));
}

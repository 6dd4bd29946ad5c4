/*
 * Runs ExportWorker::_run_stream on the test thread against small fake ffmpeg programs and
 * compares the return code, the forwarded lines and the percent values a SignalRecorder collected.
 * The first recorded line is the ">> " command line, so the tool's own output starts at index 1.
 * Tests that need progress set the worker's duration, offset and span by hand before the run.
 * Cancelling is the one case with a second thread, which calls cancel() while _run_stream blocks.
 */
#include "export_test_support.h"

#include "fake_tool.h"
#include "process_state.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

namespace purlo {
namespace {

using test::SignalRecorder;

std::unique_ptr<ExportWorker> fresh_worker()
{
    return std::make_unique<ExportWorker>(test::job_options("/media/in.mp4", "/media/out.mp4"));
}

TEST(Export_Runner, ForwardsLinesAndMovesThePercent)
{
    test::TempDir dir;
    // The text mixes the line endings the runner has to split on: a bare \r after progress
    // updates, \r\n and \n. The two "Press [q]" lines come out as one "Processing...", the two
    // frame lines as one "Processing media...", and the line of blanks as nothing. Byte \377 is
    // not valid UTF-8 and arrives as U+FFFD.
    const QString tool = test::write_fake_tool(
        dir.path(), "ffmpeg",
        test::FakeStep{.stdout_text = "Input #0, lavfi\n"
                                      "Press [q] to stop, [?] for help\n"
                                      "Press [q] to stop, [?] for help\n"
                                      "frame=  240 fps= 48 q=28.0 size=  1024kB time=00:01:40.00 "
                                      "bitrate= 838.9kbits/s speed=2x\r"
                                      "frame=  250 fps= 48 q=28.0 size=  1024kB time=00:01:40.01 "
                                      "bitrate= 838.9kbits/s speed=2x\r"
                                      "   \r\n"
                                      "size=  2048kB time=00:02:20.00 bitrate= 838.9kbits/s\r\n"
                                      "bad \377 byte\n",
                       .exit_code = 3});
    auto w = fresh_worker();
    SignalRecorder rec(*w);
    w->_duration_s = 200.0;
    w->_progress_offset = 55;
    w->_progress_span = 45;
    // The tool's exit code comes back unchanged, not as an exception; the argument with a space is
    // quoted only in the logged command.
    const int rc = w->_run_stream({tool, "-y", "out file.mp4"});
    EXPECT_EQ(rc, 3);
    const QStringList expected{">> " + tool + " -y \"out file.mp4\"",
                               "Input #0, lavfi",
                               "Processing...",
                               "Processing media...",
                               "size=  2048kB time=00:02:20.00 bitrate= 838.9kbits/s",
                               QStringLiteral("bad \uFFFD byte")};
    EXPECT_EQ(rec.lines, expected);
    // 100 s of 200 s gives 77 once; 140 s gives 55 + trunc(70 * 0.45) = 86.
    EXPECT_EQ(rec.pcts, (QList<int>{77, 86}));
    EXPECT_EQ(w->_current_proc(), nullptr);
}

TEST(Export_Runner, FrameLinesForwardedWhenNotSuppressedAndNoPercentWithoutTracking)
{
    test::TempDir dir;
    const QString tool = test::write_fake_tool(
        dir.path(), "ffmpeg",
        test::FakeStep{.stdout_text = "frame=  1 fps= 1 time=00:00:05.00 speed=1x\n"});
    auto w = fresh_worker();
    SignalRecorder rec(*w);
    w->_duration_s = 10.0;
    // With both flags false the frame line arrives verbatim. Its 5 s of a 10 s duration would be
    // 50%, yet no percent may be emitted.
    EXPECT_EQ(w->_run_stream({tool}, false, false), 0);
    EXPECT_EQ(rec.lines.value(1), "frame=  1 fps= 1 time=00:00:05.00 speed=1x");
    EXPECT_TRUE(rec.pcts.isEmpty());
}

// FFmpeg 5 ends with 0 when the end of its output file could not be written
// (a full disk), FFmpeg 6 names the output before it: either run has failed.
TEST(Export_Runner, AnOutputWhoseEndCouldNotBeWrittenFailsTheRun)
{
    const struct
    {
        const char *name;
        QByteArray said;
        int rc;
    } cases[] = {
        {"FFmpeg 5",
         "Error writing trailer of out.mp4: No space left on device\n"
         "Error closing file out.mp4: No space left on device\n",
         1},
        {"FFmpeg 6", "[out#0/mp4 @ 0x55d0] Error writing trailer: No space left on device\n", 1},
        {"a clean end", "size=  2048kB time=00:02:20.00 bitrate= 838.9kbits/s\n", 0},
    };
    // The fake tool ends the same way in all three cases, and the clean one returns 0, so the 1
    // expected of the others can only come from their error text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString tool =
            test::write_fake_tool(dir.path(), "ffmpeg", test::FakeStep{.stderr_text = c.said});
        auto w = fresh_worker();
        SignalRecorder rec(*w);
        EXPECT_EQ(w->_run_stream({tool, "out.mp4"}), c.rc);
    }
}

TEST(Export_Runner, StandardInputIsTheNullDevice)
{
    test::TempDir dir;
    const QString tool =
        test::write_fake_tool(dir.path(), "ffmpeg", test::FakeStep{.report_stdin = true});
    auto w = fresh_worker();
    SignalRecorder rec(*w);
    EXPECT_EQ(w->_run_stream({tool}), 0);
    // The fake reports what it read from standard input: an immediate end of file, so a tool that
    // reads there cannot hang waiting for keys.
    EXPECT_EQ(rec.lines.value(1), "eof");
}

TEST(Export_Runner, CancelEndsTheTreeAndRaisesCancelled)
{
    test::TempDir dir;
    const QString pid_file = dir.file("child.pid");
    const QString tool = test::write_fake_tool(dir.path(), "ffmpeg",
                                               test::FakeStep{.grandchild_sleep_s = 60,
                                                              .grandchild_pid_file = pid_file,
                                                              .stdout_text = "started\n",
                                                              .wait_grandchild = true});
    // Each round takes a new worker, because a cancelled one refuses further runs, as the end of
    // the loop checks.
    for (int round = 0; round < 3; ++round) {
        // A pid file left from the round before would let the thread cancel before this round's
        // grandchild exists.
        QFile::remove(pid_file);
        auto w = fresh_worker();
        SignalRecorder rec(*w);
        // Cancels once the grandchild runs, or after 60 s, when the test fails.
        std::thread gui([&] {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // Both conditions matter: the worker must have its process registered, and the
            // grandchild must be running, or the test would not show that the whole tree is ended.
            while ((!w->_current_proc() || !QFile::exists(pid_file)) &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            w->cancel();
        });
        bool cancelled = false;
        try {
            w->_run_stream({tool});
        } catch (const ExportWorker::ExportCancelled &) {
            cancelled = true;
        }
        // Joined before the ASSERT below, which can return from the test: destroying a thread that
        // is still joinable terminates the program, and the thread uses w.
        gui.join();
        EXPECT_TRUE(cancelled) << "round " << round;
        EXPECT_EQ(w->_current_proc(), nullptr);
        QFile f(pid_file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const qint64 grandchild = f.readAll().trimmed().toLongLong();
        // A zombie left to a parent that does not reap counts as ended.
        EXPECT_TRUE(test::wait_until([&] { return test::process_ended(grandchild); }, 10000));

        // Once cancelled, nothing more starts.
        const int lines_before = int(rec.lines.size());
        EXPECT_THROW(w->_run_stream({tool}), ExportWorker::ExportCancelled);
        // Not even the ">> " line is added, so the cancel check comes before the command is
        // logged.
        EXPECT_EQ(rec.lines.size(), lines_before);
    }
}

TEST(Export_Runner, MissingProgramRaisesTheStartError)
{
    auto w = fresh_worker();
    SignalRecorder rec(*w);
    EXPECT_THROW(w->_run_stream({"/nonexistent/ffmpeg", "-y"}), std::exception);
    // The one line is the command, logged before the start is tried.
    EXPECT_EQ(rec.lines.size(), 1);
    EXPECT_EQ(w->_current_proc(), nullptr);
}

} // namespace
} // namespace purlo

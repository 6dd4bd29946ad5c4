#include "export_test_support.h"

#include "fake_tool.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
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
    const QString tool = test::write_fake_tool(
        dir.path(), "ffmpeg",
        "echo 'Input #0, lavfi'\n"
        "echo 'Press [q] to stop, [?] for help'\n"
        "echo 'Press [q] to stop, [?] for help'\n"
        "printf 'frame=  240 fps= 48 q=28.0 size=  1024kB time=00:01:40.00 bitrate= 838.9kbits/s "
        "speed=2x\\r'\n"
        "printf 'frame=  250 fps= 48 q=28.0 size=  1024kB time=00:01:40.01 bitrate= 838.9kbits/s "
        "speed=2x\\r'\n"
        "printf '   \\r\\n'\n"
        "printf 'size=  2048kB time=00:02:20.00 bitrate= 838.9kbits/s\\r\\n'\n"
        "printf 'bad \\377 byte\\n'\n"
        "exit 3");
    auto w = fresh_worker();
    SignalRecorder rec(*w);
    w->_duration_s = 200.0;
    w->_progress_offset = 55;
    w->_progress_span = 45;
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
    const QString tool = test::write_fake_tool(dir.path(), "ffmpeg",
                                               "echo 'frame=  1 fps= 1 time=00:00:05.00 speed=1x'");
    auto w = fresh_worker();
    SignalRecorder rec(*w);
    w->_duration_s = 10.0;
    EXPECT_EQ(w->_run_stream({tool}, false, false), 0);
    EXPECT_EQ(rec.lines.value(1), "frame=  1 fps= 1 time=00:00:05.00 speed=1x");
    EXPECT_TRUE(rec.pcts.isEmpty());
}

TEST(Export_Runner, StandardInputIsTheNullDevice)
{
    test::TempDir dir;
    const QString tool =
        test::write_fake_tool(dir.path(), "ffmpeg", "if read x; then echo got; else echo eof; fi");
    auto w = fresh_worker();
    SignalRecorder rec(*w);
    EXPECT_EQ(w->_run_stream({tool}), 0);
    EXPECT_EQ(rec.lines.value(1), "eof");
}

// A zombie left to a parent that does not reap counts as ended.
bool process_alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
}

TEST(Export_Runner, CancelEndsTheTreeAndRaisesCancelled)
{
    test::TempDir dir;
    const QString pid_file = dir.file("child.pid");
    const QString tool = test::write_fake_tool(
        dir.path(), "ffmpeg",
        QStringLiteral("sleep 60 &\necho $! > '%1'\necho started\nwait\nexit 0").arg(pid_file));
    for (int round = 0; round < 3; ++round) {
        QFile::remove(pid_file);
        auto w = fresh_worker();
        SignalRecorder rec(*w);
        std::thread gui([&] {
            while (!w->_current_proc() || !QFile::exists(pid_file))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            w->cancel();
        });
        bool cancelled = false;
        try {
            w->_run_stream({tool});
        } catch (const ExportWorker::ExportCancelled &) {
            cancelled = true;
        }
        gui.join();
        EXPECT_TRUE(cancelled) << "round " << round;
        EXPECT_EQ(w->_current_proc(), nullptr);
        QFile f(pid_file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const pid_t grandchild = pid_t(f.readAll().trimmed().toLong());
        EXPECT_TRUE(test::wait_until([&] { return !process_alive(grandchild); }, 10000));

        // Once cancelled, nothing more starts.
        const int lines_before = int(rec.lines.size());
        EXPECT_THROW(w->_run_stream({tool}), ExportWorker::ExportCancelled);
        EXPECT_EQ(rec.lines.size(), lines_before);
    }
}

TEST(Export_Runner, MissingProgramRaisesTheStartError)
{
    auto w = fresh_worker();
    SignalRecorder rec(*w);
    EXPECT_THROW(w->_run_stream({"/nonexistent/ffmpeg", "-y"}), std::exception);
    EXPECT_EQ(rec.lines.size(), 1);
    EXPECT_EQ(w->_current_proc(), nullptr);
}

} // namespace
} // namespace purlo

// Whole exports through run on a worker thread of their own, as the window
// starts them.

#include "export_test_support.h"

#include "env_guard.h"
#include "media/tool_lookup.h"
#include "runtime/file_writes.h"
#include "runtime/session_temp.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace purlo {
namespace {

// One export on its own thread, with its own temporary folder and log.
class Export_Run : public ::testing::Test
{
protected:
    test::TempDir dir;
    test::EnvGuard env;
    QString log_path;

    void SetUp() override
    {
        env.set_temp_dir(dir.file("tmp"));
        QDir().mkpath(dir.file("tmp"));
        log_path = dir.file("app.log");
        _override_app_log_file_path_for_tests(log_path);
    }
    // Both overrides outlast a test unless they are reset. The test body's Started objects are
    // destroyed before this runs, so no worker thread is still using the lookup when it is
    // cleared.
    void TearDown() override
    {
        ExportWorker::_set_tool_lookup_for_tests({});
        _override_app_log_file_path_for_tests(QString());
    }

    struct Started
    {
        QThread thread;
        ExportWorker *worker = nullptr;
        std::unique_ptr<test::SignalRecorder> rec;
        // The worker may only be deleted once its thread has stopped, so the wait comes first. It
        // has no time limit: a run that never returns hangs here. The recorder is a member and
        // outlives the worker.
        ~Started()
        {
            thread.quit();
            thread.wait();
            delete worker;
        }
    };

    std::unique_ptr<Started> start(const ExportOptions &o)
    {
        auto s = std::make_unique<Started>();
        s->worker = new ExportWorker(o);
        // Recording begins before the thread starts, so no early signal is missed. The worker is
        // moved before the start as well, which makes run execute on the new thread.
        s->rec = std::make_unique<test::SignalRecorder>(*s->worker);
        s->worker->moveToThread(&s->thread);
        QObject::connect(&s->thread, &QThread::started, s->worker, &ExportWorker::run);
        s->thread.start();
        return s;
    }

    static bool finish(Started &s)
    {
        // True means a terminal signal was seen, not that run has returned; false means the wait
        // timed out.
        return test::wait_until([&] { return s.rec->terminal_count() > 0; });
    }

    QStringList workspaces() const
    {
        QStringList found;
        const QString base = _purlo_temp_base_dir();
        for (const QString &session : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString &w : QDir(base + "/" + session).entryList({"cut_gui_*"}, QDir::Dirs))
                found << base + "/" + session + "/" + w;
        return found;
    }

    // A log that cannot be opened reads as empty, so a file that was never written counts as no
    // entries.
    QByteArray log_text() const
    {
        QFile f(log_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(Export_Run, MissingToolFailsBeforeAnyWorkspace)
{
    for (const QString missing : {"ffmpeg", "ffprobe"}) {
        // Only one tool fails per round, the other being looked up for real. The name is captured
        // by value because the hook stays installed after the loop variable is gone.
        ExportWorker::_set_tool_lookup_for_tests([missing](const QString &name) -> QString {
            if (name == missing)
                throw std::runtime_error(("Required tool not found: " + name).toStdString());
            return require_tool(name);
        });
        auto s = start(test::job_options(test::h264_fixture(4.0), dir.file("out.mp4")));
        ASSERT_TRUE(finish(*s));
        EXPECT_EQ(s->rec->failures, QStringList{"Required tool not found: " + missing});
        EXPECT_EQ(s->rec->terminal_count(), 1);
        EXPECT_TRUE(workspaces().isEmpty());
        EXPECT_EQ(s->worker->_current_proc(), nullptr);
    }
}

TEST_F(Export_Run, CutsCoveringEverythingFailWithOneLogEntry)
{
    // The ranges overlap and the second ends far past the 4 s source, so together they cover 0 to
    // 60 and leave nothing to keep.
    auto s = start(test::job_options(test::h264_fixture(4.0), dir.file("out.mp4"),
                                     {Range(0.0, 2.0), Range(1.5, 60.0)}));
    ASSERT_TRUE(finish(*s));
    EXPECT_EQ(s->rec->failures,
              QStringList{"Nothing to keep after cuts (your cut ranges removed everything)."});
    EXPECT_EQ(s->rec->cancelled_count, 0);
    EXPECT_TRUE(s->rec->finished_paths.isEmpty());
    EXPECT_EQ(log_text().count(platform_line_ends("\n---\n")), 1);
    EXPECT_TRUE(workspaces().isEmpty());
}

TEST_F(Export_Run, UnexpectedErrorReportedNotFatal)
{
    // An int is not a std::exception, so only a catch-all handler can turn it into the general
    // message. If it left the thread, the whole process would end.
    ExportWorker::_set_tool_lookup_for_tests([](const QString &) -> QString { throw 42; });
    auto s = start(test::job_options(test::h264_fixture(4.0), dir.file("out.mp4")));
    ASSERT_TRUE(finish(*s));
    EXPECT_EQ(s->rec->failures, QStringList{"Export failed: unexpected internal error."});
    EXPECT_EQ(log_text().count(platform_line_ends("\n---\n")), 1);
}

TEST_F(Export_Run, CancelDuringPreciseCut)
{
    // Long enough and slow enough that the cut is still running when cancelled.
    ExportOptions o = test::job_options(test::h264_fixture(60.0, ".mp4", true, 50),
                                        dir.file("out.mp4"), {Range(10.0, 12.0)});
    o.preset = QStringLiteral("veryslow");
    auto s = start(o);
    ChildProcessPtr child;
    // A current child alone could belong to an earlier step, so the cut's status line and a
    // command line must have been shown too. Holding the pointer lets the test poll that child
    // after the export has ended.
    ASSERT_TRUE(test::wait_until([&] {
        child = s->worker->_current_proc();
        return child && s->rec->has_line("Cutting video with ffmpeg...") &&
               s->rec->has_line_starting(">> ");
    }));
    EXPECT_EQ(s->rec->terminal_count(), 0);
    ASSERT_EQ(workspaces().size(), 1);
    const QString workspace = workspaces().first();
    // Called straight from the test's thread, since run is occupying the worker's own and a queued
    // call would wait for it to return.
    s->worker->cancel();
    ASSERT_TRUE(finish(*s));
    EXPECT_EQ(s->rec->cancelled_count, 1);
    EXPECT_TRUE(s->rec->failures.isEmpty()) << s->rec->failures.join('\n').toStdString();
    EXPECT_EQ(s->rec->lines.last(), "Export cancelled.");
    // Unlike a failure, a cancel leaves no log entry.
    EXPECT_TRUE(log_text().isEmpty());
    EXPECT_TRUE(child->poll().has_value());
    EXPECT_TRUE(_tracked_subprocess_snapshot(true).empty());
    // The workspace may be removed after the terminal signal, so its end is waited for, up to 30
    // s.
    EXPECT_TRUE(test::wait_until([&] { return !QFileInfo::exists(workspace); }, 30000));
    EXPECT_FALSE(QFile::exists(dir.file("out.mp4")));
}

} // namespace
} // namespace purlo

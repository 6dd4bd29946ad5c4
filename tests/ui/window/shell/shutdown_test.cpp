/*
 * Checks how the window ends child processes at shutdown, from the bare loop of termination passes
 * up to real processes. The loop is run with steps that only count, so passes and pauses are
 * compared without real waiting. The shutdown tests start fake tools that sleep for five minutes,
 * far longer than the waits here, so a child that is gone did not simply finish by itself.
 */
#include "window_fixture.h"

#include "fake_tool.h"
#include "process_state.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "temp_dir.h"
#include "ui/window/shell/termination_passes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace purlo;
using namespace purlo::test;

namespace {

struct PassLog
{
    int tracked = 0;
    int direct = 0;
    int queries = 0;
    QList<int> sleeps;
};

// The steps hold log by reference, so it must outlive them. still_running is copied into the query
// step and used up from the front, one answer per query; once it is empty the answer is false,
// which ends the passes.
TerminationSteps counting_steps(PassLog &log, QList<bool> still_running, bool throwing = false)
{
    return {
        [&log, throwing] {
            ++log.tracked;
            if (throwing)
                throw std::runtime_error("tracked failed");
        },
        [&log, throwing] {
            ++log.direct;
            if (throwing)
                throw std::runtime_error("direct failed");
        },
        [&log, still_running]() mutable {
            ++log.queries;
            return still_running.isEmpty() ? false : still_running.takeFirst();
        },
        [&log](int ms) { log.sleeps.append(ms); },
    };
}

bool wait_gone(qint64 pid, int ms = 3000)
{
    return QTest::qWaitFor([pid] { return process_ended(pid); }, ms);
}

// A child that sleeps for five minutes, the fake tool in `dir`.
QString sleeper(const TempDir &dir)
{
    return write_fake_tool(dir.path(), QStringLiteral("sleeper"), FakeStep{.sleep_s = 300});
}

} // namespace

TEST(Shell_TerminationPasses, PassCountsAndPauses)
{
    struct Case
    {
        int rounds;
        QList<bool> still_running;
        int passes;
        QList<int> sleeps;
    };
    // A pause falls only between two passes. With 3 rounds and the answers true, false: pass 1,
    // still running, 80 ms, pass 2, nothing left, stop, which makes 2 passes and one pause. Zero
    // and negative rounds still give one pass.
    const std::vector<Case> cases{
        {1, {true}, 1, {}},          {2, {false}, 1, {}},
        {2, {true}, 2, {80}},        {3, {true, true}, 3, {80, 80}},
        {3, {true, false}, 2, {80}}, {0, {true}, 1, {}},
        {-3, {true}, 1, {}},
    };
    for (const Case &c : cases) {
        PassLog log;
        EXPECT_EQ(run_termination_passes(c.rounds, counting_steps(log, c.still_running)), c.passes)
            << c.rounds;
        EXPECT_EQ(log.tracked, c.passes);
        EXPECT_EQ(log.direct, c.passes);
        EXPECT_EQ(log.sleeps, c.sleeps) << c.rounds;
    }
}

TEST(Shell_TerminationPasses, AFailingKindDoesNotStopTheOther)
{
    PassLog log;
    EXPECT_EQ(run_termination_passes(2, counting_steps(log, {true}, true)), 2);
    EXPECT_EQ(log.tracked, 2);
    EXPECT_EQ(log.direct, 2);
    TerminationSteps failing_query = counting_steps(log, {});
    // A query that throws ends the run as if nothing were left: one pass although five rounds were
    // allowed.
    failing_query.tracked_still_running = []() -> bool { throw std::runtime_error("query"); };
    EXPECT_EQ(run_termination_passes(5, failing_query), 1);
}

TEST(Shell_Shutdown, TrackedTreeAndUntrackedChildAreGoneAfterTwoRounds)
{
    TempDir dir;
    const QString grandchild_file = dir.file(QStringLiteral("grandchild.pid"));
    const QString parent = write_fake_tool(dir.path(), QStringLiteral("parent"),
                                           FakeStep{.grandchild_sleep_s = 300,
                                                    .grandchild_pid_file = grandchild_file,
                                                    .sleep_s = 300});
    ShellWindow s;
    ChildProcessPtr tracked = _popen({parent});
    QProcess untracked;
    untracked.start(sleeper(dir), {});
    ASSERT_TRUE(untracked.waitForStarted());
    qint64 grandchild = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile f(grandchild_file);
            // The file may not exist yet or may still be empty; both give 0 and the wait goes on.
            grandchild = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
            return grandchild > 0;
        },
        10000));
    // Read while the child runs, because QProcess reports 0 as the process id once it has ended.
    const qint64 untracked_pid = untracked.processId();

    s.w()._force_terminate_external_dependencies(2);

    EXPECT_TRUE(tracked->poll().has_value());
    EXPECT_TRUE(untracked.waitForFinished(3000));
    EXPECT_TRUE(wait_gone(untracked_pid));
    EXPECT_TRUE(wait_gone(grandchild)) << grandchild;
}

TEST(Shell_Shutdown, RunsOnceAndTheSecondCallDoesNothing)
{
    TempDir dir;
    ShellWindow s;
    s.w()._shutdown_fast();
    EXPECT_TRUE(s.w().state()._shutdown_started);
    // Started after the first shutdown, so that the second call has a child it could end.
    QProcess child;
    child.start(sleeper(dir), {});
    ASSERT_TRUE(child.waitForStarted());
    s.w()._shutdown_fast();
    // The wait runs the event loop, through which QProcess learns that a child has ended; without
    // it state() could still say Running for a dead child.
    QTest::qWait(100);
    EXPECT_EQ(child.state(), QProcess::Running);
    // The quit handler still ends the children.
    s.w()._on_app_about_to_quit();
    EXPECT_TRUE(child.waitForFinished(3000));
}

TEST(Shell_Shutdown, TheSkipFlagLeavesTheChildren)
{
    TempDir dir;
    ShellWindow s;
    s.w().state()._skip_shutdown_process_kill = true;
    QProcess child;
    child.start(sleeper(dir), {});
    ASSERT_TRUE(child.waitForStarted());
    s.w()._shutdown_fast();
    s.w()._on_app_about_to_quit();
    QTest::qWait(100);
    EXPECT_TRUE(s.w().state()._shutdown_started);
    EXPECT_EQ(child.state(), QProcess::Running);
    child.kill();
    child.waitForFinished();
}

TEST(Shell_Shutdown, AnExportThreadThatDoesNotStopIsLoggedAndLeft)
{
    TempDir dir;
    const QString log_path = dir.file(QStringLiteral("app.log"));
    _override_app_log_file_path_for_tests(log_path);
    ShellWindow s;
    std::atomic<bool> stop{false};
    // The thread runs no event loop and checks for no interruption request, so asking it to quit
    // has no effect; it returns only once stop is set.
    QThread *export_thread = QThread::create([&stop] {
        while (!stop)
            QThread::msleep(5);
    });
    export_thread->start();
    s.w().state().thread = export_thread;
    QProcess child;
    child.start(sleeper(dir), {});
    ASSERT_TRUE(child.waitForStarted());

    s.w()._shutdown_fast();

    EXPECT_TRUE(export_thread->isRunning()) << "never terminated";
    // The shutdown went on to its last termination pass.
    EXPECT_TRUE(child.waitForFinished(3000));
    _close_app_log_text_handle();
    QFile log(log_path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(
        "Export thread did not exit in time during shutdown; waiting for worker cleanup."));
    stop = true;
    // Deleting a QThread that still runs is fatal, and the thread reads the local stop, so it must
    // have finished before either goes away.
    export_thread->wait();
    delete export_thread;
    _override_app_log_file_path_for_tests(QString());
}

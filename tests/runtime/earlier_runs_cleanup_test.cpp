// The start-up clean-up's thread: an export waits for it, the program's end
// asks it to stop and joins it, and only its lines about the user's files
// are for the window.

#include "runtime/earlier_runs_cleanup.h"
#include "runtime/process_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace purlo;

TEST(Runtime_EarlierRunsCleanup, AnExportWaitsForItAndTheEndStopsAndJoinsIt)
{
    // Never begun: nothing to wait for.
    EXPECT_TRUE(_wait_for_earlier_runs_cleanup(0));

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<QStringList> told;
    _start_earlier_runs_cleanup(
        [released](const std::atomic<bool> &) {
            released.wait();
            return QStringList{QStringLiteral("Put back a.srt")};
        },
        [&told](const QStringList &steps) { told.set_value(steps); });
    EXPECT_FALSE(_wait_for_earlier_runs_cleanup(100));
    release.set_value();
    EXPECT_TRUE(_wait_for_earlier_runs_cleanup(20000));
    std::future<QStringList> steps = told.get_future();
    ASSERT_EQ(steps.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(steps.get(), QStringList{QStringLiteral("Put back a.srt")});
    _end_earlier_runs_cleanup();

    // One still at work when the program ends stops at its next step.
    std::promise<void> started;
    std::atomic<bool> saw_stop{false};
    _start_earlier_runs_cleanup([&](const std::atomic<bool> &stop) {
        started.set_value();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        saw_stop = stop.load();
        return QStringList();
    });
    started.get_future().wait();
    _end_earlier_runs_cleanup();
    EXPECT_TRUE(saw_stop);
    EXPECT_TRUE(_wait_for_earlier_runs_cleanup(0));
}

TEST(Runtime_EarlierRunsCleanup, OnlyLinesAboutTheUsersFilesAreForTheWindow)
{
    const struct
    {
        const char *step;
        bool concerns_user;
    } cases[] = {
        {"Put back /v/a.srt, which an export that did not finish was replacing.", true},
        {"Left /v/a.srt.1a2b3c4d.old beside /v/a.srt: /v/a.srt holds another file since.", true},
        {"Kept the new /v/a.srt beside the new media ...", true},
        {"Could not put back /v/a.srt from /v/a.srt.1a2b3c4d.old: denied", true},
        {"Removed /v/a.mp4.part, a temporary file of an export that did not finish.", false},
        {"Removed /tmp/Purlo-0/session-1-2-x, a temporary folder of an earlier run.", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_cleanup_step_concerns_user(QString::fromUtf8(c.step)), c.concerns_user)
            << c.step;
}

// A step held by a call that does not return (a share gone offline) does not
// hold the program's end: the end waits its time and lets the thread go.
TEST(Runtime_EarlierRunsCleanup, TheEndWaitsABoundedTimeForAStepThatHangs)
{
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    _start_earlier_runs_cleanup([&started, released](const std::atomic<bool> &) {
        started.set_value();
        // Deaf to the stop, as a call into a share that does not answer is.
        released.wait_for(std::chrono::seconds(60));
        return QStringList();
    });
    started.get_future().wait();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(_end_earlier_runs_cleanup(200));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
    // Let go, it still ends on its own once its call returns.
    release.set_value();
    EXPECT_TRUE(_wait_for_earlier_runs_cleanup(20000));
    EXPECT_TRUE(_end_earlier_runs_cleanup(0));
}

// Given up on by the program's end, the clean-up reports nothing, however
// late its step returns: what its report reaches (the window, the log) may
// be gone by then. The end knows a thread was let go.
TEST(Runtime_EarlierRunsCleanup, OneGivenUpOnNeverReports)
{
    for (const int late_ms : {0, 50, 400}) {
        SCOPED_TRACE(late_ms);
        std::promise<void> started;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> reports{0};
        _start_earlier_runs_cleanup(
            [&started, released](const std::atomic<bool> &) {
                started.set_value();
                released.wait_for(std::chrono::seconds(60));
                return QStringList{QStringLiteral("Put back a.srt")};
            },
            [&reports](const QStringList &) { reports.fetch_add(1); });
        started.get_future().wait();
        EXPECT_FALSE(_end_earlier_runs_cleanup(100));
        EXPECT_TRUE(_threads_let_go());
        std::this_thread::sleep_for(std::chrono::milliseconds(late_ms));
        release.set_value();
        EXPECT_TRUE(_wait_for_earlier_runs_cleanup(20000));
        EXPECT_EQ(reports.load(), 0);
        EXPECT_TRUE(_end_earlier_runs_cleanup(0));
    }
}

/*
 * Checks the background thread that loads the detector runtime ahead of use. A start request does
 * nothing while a thread is active, once the runtime is cached, or when the pack is absent. The
 * tests observe this through the active flag, the cached runtime and the number of log entries.
 */
#include "detect/detector_prewarm.h"

#include "detect_test_world.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

using test::EnvGuard;
using test::TempDir;

// Waits (generously) for the prewarm thread to finish.
bool wait_prewarm_idle()
{
    // Two minutes leaves room for a slow model load; on expiry the caller's assertion fails
    // instead of the test hanging.
    QDeadlineTimer deadline(120000);
    while (_auto_nudity_prewarm_active()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

TEST(Detect_Prewarm, OneThreadAtATimeAndAFailedLoadIsLoggedOnce)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("missing"));
    {
        // Holding the runtime lock keeps the first prewarm waiting in the loader.
        std::lock_guard<std::mutex> hold(_AUTO_NUDITY_DETECTOR_RUNTIME_LOCK);
        start_auto_nudity_runtime_prewarm();
        EXPECT_TRUE(_auto_nudity_prewarm_active());
        // The first thread cannot finish while the lock is held, so these requests are sure to
        // meet an active one. The lock has to be released before the wait below, or that wait
        // would run to its limit.
        start_auto_nudity_runtime_prewarm();
        start_auto_nudity_runtime_prewarm();
    }
    ASSERT_TRUE(wait_prewarm_idle());
    // One entry after three requests shows that only one load was tried.
    EXPECT_EQ(test::app_log_entries(), 1);
    EXPECT_FALSE(_auto_nudity_detector_runtime_cached());

    // Once the thread has ended, a new request starts another one.
    start_auto_nudity_runtime_prewarm();
    ASSERT_TRUE(wait_prewarm_idle());
    // The failure was not remembered as final: the second thread tried again and logged its own
    // error.
    EXPECT_EQ(test::app_log_entries(), 2);
}

TEST(Detect_Prewarm, LoadsTheRuntimeThenStartsNoMore)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path());
    start_auto_nudity_runtime_prewarm();
    ASSERT_TRUE(wait_prewarm_idle());
    const AutoNudityDetectorRuntimePtr runtime = _auto_nudity_detector_runtime_cached();
    ASSERT_TRUE(runtime);
    start_auto_nudity_runtime_prewarm();
    // Can be checked without waiting, because with a cached runtime no thread is started.
    EXPECT_FALSE(_auto_nudity_prewarm_active());
    // The same pointer shows that a direct load reuses what the thread produced.
    EXPECT_EQ(_load_auto_nudity_detector_runtime(), runtime);
    EXPECT_EQ(test::app_log_entries(), 0);
}

TEST(Detect_Prewarm, WithoutThePackNothingStarts)
{
    TempDir dir;
    EnvGuard env;
    // The folder exists but holds no pack, so the missing contents are what stops the start.
    QDir().mkpath(dir.file("empty"));
    env.set("ProgramData", dir.file("empty").toUtf8()).set("LOCALAPPDATA", dir.path().toUtf8());
    start_auto_nudity_runtime_prewarm();
    EXPECT_FALSE(_auto_nudity_prewarm_active());
    EXPECT_EQ(test::app_log_entries(), 0);
}

} // namespace
} // namespace purlo

/*
 * Runs the Smart Cut keyframe scan of a window from start to result, cancel or failure. One test
 * scans a generated video with the real tool and another runs a fake ffprobe that sleeps. The
 * remaining ones write the window state by hand and call the done, fail or status handlers
 * directly. A result counts when its token and its media path both match the window's state.
 * Handlers called by hand pass token 0, which a window that has not yet scanned accepts.
 */
#include "loading_world.h"

#include "env_guard.h"
#include "fake_tool.h"
#include "media_fixtures.h"
#include "process_state.h"
#include "temp_dir.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/keyframe_scan_worker.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Whether the fake tool that wrote `pid_file` (just before its sleep) still
// runs: its own process only, so a stray sleep elsewhere does not count.
bool sleeping(const QString &pid_file)
{
    QFile pid(pid_file);
    // No pid file yet means the tool has not started, so one check serves to wait for both its
    // start and its end.
    if (!pid.open(QIODevice::ReadOnly))
        return false;
    // The last run's pid.
    const QByteArray number = pid.readAll().trimmed().split('\n').last();
    // Splitting empty text still gives one empty entry, so last() is valid, and an empty file
    // counts as not running.
    return !number.isEmpty() && !process_ended(number.toLongLong());
}

} // namespace

TEST(Loading_Keyframes, RealScanLoadsKeyframesIntoTheTimeline)
{
    LoadingWorld world;
    const QString media = media_fixture(video_audio_recipe(3.0, 320, 240, 25, 25));
    world.s().video_path = media;
    // Smart Cut starts ticked in a new window. The failure test below relies on this when it
    // expects the box to go off.
    ASSERT_TRUE(world.w().ui().chk_keyframes->isChecked());
    world.loading()._start_keyframe_scan(media, true, QStringLiteral("nearest"), false);
    // No event has been pumped since the call, so the flag, the locked open button and the status
    // timer must be set by the call itself.
    EXPECT_TRUE(world.s()._loading_keyframes);
    EXPECT_FALSE(world.w().ui().btn_open_video->isEnabled());
    EXPECT_TRUE(world.s()._kf_status_timer->isActive());
    ASSERT_TRUE(pump_until([&] { return !world.s()._loading_keyframes; }));
    EXPECT_EQ(world.s()._keyframes_for, media);
    // An assertion that stops the test, because front() on an empty vector is undefined.
    ASSERT_GE(world.s()._keyframes_s.size(), 3u);
    EXPECT_EQ(world.s()._keyframes_s.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(world.s()._keyframes_s.begin(), world.s()._keyframes_s.end()));
    EXPECT_EQ(world.status(),
              QStringLiteral("Smart Cut keyframes loaded: %1").arg(world.s()._keyframes_s.size()));
    EXPECT_TRUE(world.w().ui().btn_open_video->isEnabled());
    EXPECT_FALSE(world.s()._kf_status_timer->isActive());
    EXPECT_FALSE(world.s()._pending_keyframe_for);

    // A second request for the cached media starts no job.
    const int token = world.s()._keyframe_token;
    world.loading()._start_keyframe_scan(media);
    EXPECT_EQ(world.s()._keyframe_token, token);
    EXPECT_FALSE(world.s()._loading_keyframes);
}

TEST(Loading_Keyframes, CancelEndsTheScanAndALateResultChangesNothing)
{
    TempDir tools;
    const QString pid_file = tools.path() + QStringLiteral("/ffprobe.pid");
    // The fake writes its pid and then sleeps for 427 seconds, far beyond the waits below, so the
    // scan cannot finish by itself during the test.
    write_fake_tool(tools.path(), QStringLiteral("ffprobe"),
                    FakeStep{.pid_file = pid_file, .sleep_s = 427});
    EnvGuard env;
    // The guard and the tool folder are declared before the world, so the window is destroyed
    // while the override and the tool still exist.
    env.set(kToolOverrideEnv, tools.path().toUtf8());
    LoadingWorld world;
    world.s().video_path = QStringLiteral("/m/a.mp4");
    world.loading()._start_keyframe_scan(QStringLiteral("/m/a.mp4"));
    EXPECT_TRUE(world.s()._loading_keyframes);
    // The repair keeps the flag of a running scan.
    world.loading()._update_export_button_state();
    EXPECT_TRUE(world.s()._loading_keyframes);
    EXPECT_TRUE(world.s()._kf_status_timer->isActive());
    EXPECT_FALSE(world.w().ui().btn_open_video->isEnabled());
    // Wait until the tool really runs. sleeping() is also false before the start, so the check
    // after the cancel would otherwise pass without a process to end.
    ASSERT_TRUE(pump_until([&] { return sleeping(pid_file); }, 5000));

    // Kept to replay the late result. If the running scan has token n, the cancel moves the state
    // to n + 1, and a result carrying n is dropped although its path still matches video_path.
    const int token = world.s()._keyframe_token;
    world.loading()._cancel_keyframe_scan();
    EXPECT_FALSE(world.s()._loading_keyframes);
    EXPECT_EQ(world.s()._keyframe_token, token + 1);
    EXPECT_TRUE(world.w().ui().btn_open_video->isEnabled());
    // The cancel has to end the process too: two seconds are far too short for the sleep to run
    // out.
    EXPECT_TRUE(pump_until([&] { return !sleeping(pid_file); }, 2000));
    world.loading().on_keyframe_scan_done(token, QStringLiteral("/m/a.mp4"), {0.0, 1.0});
    EXPECT_TRUE(world.s()._keyframes_s.empty());
    // A second cancel does nothing.
    world.loading()._cancel_keyframe_scan();
    EXPECT_EQ(world.s()._keyframe_token, token + 1);
}

TEST(Loading_Keyframes, ResultsAreStoredSortedUniqueAndFromZero)
{
    LoadingWorld world;
    world.s().video_path = QStringLiteral("/m/a.mp4");
    world.s()._loading_keyframes = true;
    // Six values become four. -0.04 leaves no entry of its own, the second 1.0 is merged, and 10.0
    // moves ahead of 10.0008. Those two lie 0.8 ms apart and both stay, so near neighbours are not
    // merged at that distance.
    world.loading().on_keyframe_scan_done(0, QStringLiteral("/m/a.mp4"),
                                          {0.0, -0.04, 1.0, 10.0008, 10.0, 1.0});
    EXPECT_EQ(world.s()._keyframes_s, (std::vector<double>{0.0, 1.0, 10.0, 10.0008}));
}

TEST(Loading_Keyframes, FailuresSwitchSmartCutOffAndTimeoutsBlockTheFile)
{
    LoadingWorld world;
    world.s().video_path = QStringLiteral("/m/a.mp4");
    QCheckBox *smart_cut = world.w().ui().chk_keyframes;

    // Empty list on a warn request.
    world.s()._loading_keyframes = true;
    world.s()._pending_keyframe_warn = true;
    world.loading().on_keyframe_scan_done(0, QStringLiteral("/m/a.mp4"), {});
    EXPECT_FALSE(smart_cut->isChecked());
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts()[0].text, QStringLiteral("No Smart Cut keyframes found."));

    // A time-out blocks the file; switching Smart Cut on again is refused.
    smart_cut->setChecked(true);
    // Cleared after the box is ticked again, so that the count below covers the prompt of the
    // failure alone.
    world.dialogs->clear();
    world.loading().on_keyframe_scan_fail(0, QStringLiteral("KEYFRAME_TIMEOUT:120:300"));
    EXPECT_FALSE(smart_cut->isChecked());
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts()[0].title, QStringLiteral("Smart Cut"));
    EXPECT_TRUE(world.s()._keyframe_blocked_for.contains(QStringLiteral("/m/a.mp4")));
    world.dialogs->clear();
    // The refusal happens inside setChecked(): the box is already off on the next line, with no
    // events pumped.
    smart_cut->setChecked(true);
    EXPECT_FALSE(smart_cut->isChecked());
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts()[0].text,
              QStringLiteral("Smart Cut keyframe scan previously timed out for this file.\n"
                             "Smart Cut will be disabled for this file."));
    // Keyframes for the file lift the block.
    world.loading()._apply_keyframes_ready(QStringLiteral("/m/a.mp4"), {0.0}, false, std::nullopt);
    EXPECT_FALSE(world.s()._keyframe_blocked_for.contains(QStringLiteral("/m/a.mp4")));

    // Time-out texts.
    struct Case
    {
        QString msg;
        bool timeout;
    };
    // Upper and lower case matter: "TIMED OUT" within a message blocks the file, while the same
    // words in lower case, or the marker in lower case, are ordinary failures.
    const Case cases[] = {{QStringLiteral("FFprobe TIMED OUT"), true},
                          {QStringLiteral("timed out"), false},
                          {QStringLiteral("keyframe_timeout:1:2"), false}};
    for (const Case &c : cases) {
        // A block left by the first case would make the later ones look like time-outs.
        world.s()._keyframe_blocked_for.clear();
        world.loading().on_keyframe_scan_fail(0, c.msg);
        EXPECT_EQ(world.s()._keyframe_blocked_for.contains(QStringLiteral("/m/a.mp4")), c.timeout)
            << c.msg.toStdString();
    }
}

TEST(Loading_Keyframes, AStaleResultReleasesAWaitingExportLock)
{
    LoadingWorld world;
    world.s().video_path = QStringLiteral("/m/b.mp4");
    world.s().srt_path = QStringLiteral("/m/b.srt");
    world.loading().set_export_busy(true);
    world.s()._pending_export_after_keyframes = true;
    world.s()._loading_keyframes = true;
    // Token 0 is current here, so the path makes the result stale: it is for a.mp4 while the
    // window holds b.mp4. Its keyframes are dropped, but the export waiting for them must still be
    // released, or its controls would stay locked.
    world.loading().on_keyframe_scan_done(0, QStringLiteral("/m/a.mp4"), {0.0, 1.0});
    EXPECT_FALSE(world.s()._export_busy);
    EXPECT_FALSE(world.s()._pending_export_after_keyframes);
    EXPECT_TRUE(world.w().ui().btn_export->isEnabled());
    EXPECT_TRUE(world.w().ui().btn_export_batch->isEnabled());
    EXPECT_TRUE(world.s()._keyframes_s.empty());
}

TEST(Loading_Keyframes, StatusTickRepeatsTheScanTextAndRepairsAVanishedScan)
{
    LoadingWorld world;
    world.s()._loading_keyframes = true;
    world.s()._kf_status_timer->start();
    // This text must survive the tick: with no scan behind the flag, the tick repairs the state
    // and does not write the scan text.
    world.w().statusBar()->showMessage(QStringLiteral("other"));
    world.loading()._refresh_keyframe_status();
    EXPECT_FALSE(world.s()._loading_keyframes);
    EXPECT_FALSE(world.s()._kf_status_timer->isActive());
    EXPECT_EQ(world.status(), QStringLiteral("other"));
}

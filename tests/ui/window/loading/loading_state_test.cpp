/*
 * Checks that the loading flags in the window state agree with the work behind them. The tests
 * write flags directly and then call the repair, the open button rule or the overlay update. As no
 * load is started, a flag set here has no job unless the test supplies one. The repair clears such
 * a flag with the state tied to it, and refreshes the open button when it has cleared a keyframe
 * scan.
 */
#include "loading_world.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Loading_State, RepairClearsFlagsWhoseJobIsGone)
{
    LoadingWorld world;
    WindowState &s = world.s();

    // A keyframe flag without a thread: flag, request and timer go.
    s._loading_keyframes = true;
    s._pending_keyframe_for = QStringLiteral("/m/a.mp4");
    s._pending_keyframe_snap_mode = QStringLiteral("nearest");
    s._pending_keyframe_enable_snap = true;
    s._pending_keyframe_warn = true;
    s._kf_status_timer->start();
    // Disabled as during a scan. The repair has to enable it again, since clearing the flag alone
    // does not touch the button.
    world.w().ui().btn_open_video->setEnabled(false);
    world.loading()._ensure_loading_state_consistency();
    EXPECT_FALSE(s._loading_keyframes);
    EXPECT_FALSE(s._pending_keyframe_for);
    EXPECT_FALSE(s._pending_keyframe_snap_mode);
    EXPECT_FALSE(s._pending_keyframe_enable_snap);
    EXPECT_FALSE(s._pending_keyframe_warn);
    EXPECT_FALSE(s._kf_status_timer->isActive());
    EXPECT_TRUE(world.w().ui().btn_open_video->isEnabled());

    // A probe flag whose thread has finished.
    QThread finished;
    // The thread must really run and end: a QThread that was never started reports neither running
    // nor finished.
    finished.start();
    finished.quit();
    finished.wait();
    s._probe_thread = &finished;
    s._loading_probe = true;
    world.loading()._ensure_loading_state_consistency();
    EXPECT_FALSE(s._loading_probe);
    // The local thread is destroyed before the world, so the state must let go of it first.
    s._probe_thread.clear();

    // A media flag waits for the player while a media is set.
    s._loading_media = true;
    s.video_path = QStringLiteral("/m/a.mp4");
    world.loading()._ensure_loading_state_consistency();
    EXPECT_TRUE(s._loading_media);
    // The path is the one thing changed between the two calls: with it the flag is kept, without
    // it the flag is stale.
    s.video_path.reset();
    world.loading()._ensure_loading_state_consistency();
    EXPECT_FALSE(s._loading_media);

    // A picker flag without a thread also forgets its media.
    s._loading_subtitle_picker = true;
    s._subtitle_picker_for = QStringLiteral("/m/a.mp4");
    world.loading()._ensure_loading_state_consistency();
    EXPECT_FALSE(s._loading_subtitle_picker);
    EXPECT_FALSE(s._subtitle_picker_for);
}

TEST(Loading_State, NothingStaleChangesNothing)
{
    LoadingWorld world;
    // The open button is off by hand; a repair that finds nothing stale does
    // not re-run the button rule.
    world.w().ui().btn_open_video->setEnabled(false);
    world.loading()._ensure_loading_state_consistency();
    EXPECT_FALSE(world.w().ui().btn_open_video->isEnabled());
}

TEST(Loading_State, OpenButtonFollowsExportAndKeyframeScanOnly)
{
    LoadingWorld world;
    WindowState &s = world.s();
    QPushButton *open = world.w().ui().btn_open_video;
    struct Case
    {
        bool export_busy, keyframes, probe, srt;
        bool enabled;
    };
    // The first row has a probe and a subtitle load running and the button stays on. The other two
    // set the keyframe scan or the export alone, and each is enough to turn it off.
    const Case cases[] = {
        {false, false, true, true, true},
        {false, true, false, false, false},
        {true, false, false, false, false},
    };
    for (const Case &c : cases) {
        s._export_busy = c.export_busy;
        s._loading_keyframes = c.keyframes;
        s._loading_probe = c.probe;
        s._loading_srt = c.srt;
        world.loading()._set_open_video_enabled();
        EXPECT_EQ(open->isEnabled(), c.enabled);
    }
}

TEST(Loading_State, OverlayStaysHidden)
{
    LoadingWorld world;
    WindowState &s = world.s();
    // A child of a hidden window reports itself as not visible, so without this the overlay check
    // would pass whatever the update does.
    world.w().show();
    // The overlay and its timer are switched on by hand to give the update something to undo.
    s.loading_overlay->show();
    s._loading_anim_timer->start();
    world.loading()._update_loading_overlay();
    EXPECT_FALSE(s.loading_overlay->isVisible());
    EXPECT_FALSE(s._loading_anim_timer->isActive());
}

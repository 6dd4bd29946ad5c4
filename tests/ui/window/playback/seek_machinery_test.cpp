/*
 * Drives the window's seek handling against a scripted player that records requested positions in
 * `seeks`, so the tests can compare exact seek lists. Requests enter through `on_seek_requested`,
 * framed by `on_scrub_state` for a drag, or are placed in `_pending_seek_ms` and sent by
 * `_flush_seek`. From there a target goes out directly, after a pre-roll seek, or after a muted
 * play, depending on whether the player is paused and its source primed. The waiting is done by
 * real timers, so tests pump the event loop before reading a delayed result.
 */
#include "playback_world.h"

#include "model/srt_cue.h"
#include "ui/window/loading/media_loading.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Playback_Seek, ScrubThrottleStartsTheTimerWithWhatIsLeftAndKeepsASoonerOne)
{
    PlaybackWorld world;
    world.load(60000);
    WindowState &s = world.s();
    world.pb().on_scrub_state(true);
    // The pre-roll lands 220 ms before the target: 1000 - 220 = 780, then the target itself.
    world.pb().on_seek_requested(1000);
    // A scrub seek is not direct: a paused long jump pre-rolls.
    ASSERT_EQ(world.player().seeks, QList<qint64>({780, 1000}));
    EXPECT_TRUE(s._scrub_seek_inflight);

    // Answered; the next target 10 ms after the last seek waits 14 ms.
    s._scrub_seek_inflight = false;
    // The test clock counts in seconds and moves only by hand. With 10 ms gone, a 14 ms wait makes
    // the gap between scrub seeks 24 ms.
    world.clock->advance(0.010);
    world.pb().on_seek_requested(2000);
    EXPECT_EQ(world.player().seeks.size(), 2);
    EXPECT_TRUE(s._seek_timer->isActive());
    EXPECT_EQ(s._seek_timer->interval(), 14);
    // The timeline and the label follow the pointer at once.
    EXPECT_EQ(world.timeline().position_ms, 2000);
    EXPECT_EQ(world.pos_label(), QStringLiteral("00:00:02.000"));

    // A timer that fires sooner is left alone.
    s._seek_timer->start(5);
    // The clock has not moved, so this request would again ask for 14 ms; the running 5 ms timer
    // must not be pushed back by it.
    world.pb().on_seek_requested(3000);
    EXPECT_EQ(s._seek_timer->interval(), 5);
    EXPECT_EQ(s._pending_seek_ms, 3000);

    // Its firing hands the newest target over, throttle ignored.
    ASSERT_TRUE(pump_until([&] { return world.player().seeks.size() == 4; }));
    EXPECT_EQ(world.player().seeks.last(), 3000);
}

// A scrub to where the player already stands must leave neither a pending target nor the in-flight
// flag, since a flag left set would hold back the next scrub target.
TEST(Playback_Seek, ScrubTargetAtThePlayerPositionIssuesNothing)
{
    PlaybackWorld world;
    world.load(60000);
    world.player().scriptPosition(5000);
    world.pb().on_scrub_state(true);
    world.pb().on_seek_requested(5000);
    EXPECT_TRUE(world.player().seeks.isEmpty());
    EXPECT_FALSE(world.s()._pending_seek_ms.has_value());
    EXPECT_FALSE(world.s()._scrub_seek_inflight);
}

TEST(Playback_Seek, NoMediaPathOrNoSourceServesNoSeek)
{
    PlaybackWorld world;
    world.pb().on_seek_requested(1000);
    EXPECT_TRUE(world.player().seeks.isEmpty());
    // A path but not ready and no source yet.
    world.s().video_path = QStringLiteral("/m/a.mp4");
    world.pb().on_seek_requested(1000);
    EXPECT_TRUE(world.player().seeks.isEmpty());
    // Not reported loaded, but the player has the source: served.
    world.player().setSource(QUrl::fromLocalFile(QStringLiteral("/m/a.mp4")));
    world.s()._preview_decoder_primed = true;
    // A negative request is clamped to the start, so -50 reaches the player as 0.
    world.pb().on_seek_requested(-50);
    EXPECT_EQ(world.player().seeks, QList<qint64>({0}));
}

TEST(Playback_Seek, PausedClickWithinOneMsOfAWaitingDirectSeekIssuesNone)
{
    PlaybackWorld world;
    world.load(60000);
    // With -1 the scripted player shows no frame for a paused seek, so the direct seek stays
    // unanswered until the fallback timer fires.
    world.player().paused_seek_frame_delay_ms = -1;
    world.pb().on_seek_requested(10000);
    ASSERT_EQ(world.player().seeks, QList<qint64>({10000}));
    EXPECT_EQ(world.s()._pending_direct_paused_seek_target_ms, 10000);
    EXPECT_TRUE(world.s()._direct_paused_seek_fallback_timer->isActive());

    // 10001 is 1 ms from the waiting 10000 and counts as the same seek for the player, yet the
    // timeline and label still take the exact new time.
    world.pb().on_seek_requested(10001);
    EXPECT_EQ(world.player().seeks.size(), 1);
    EXPECT_EQ(world.timeline().position_ms, 10001);
    EXPECT_EQ(world.pos_label(), QStringLiteral("00:00:10.001"));

    // One seek in flight: a further click moves the target, which goes when
    // the seek in flight is given up.
    world.pb().on_seek_requested(10002);
    EXPECT_EQ(world.player().seeks, QList<qint64>({10000}));
    EXPECT_EQ(world.pos_label(), QStringLiteral("00:00:10.002"));
    ASSERT_TRUE(pump_until([&] { return world.player().seeks.size() == 2; }, 2000));
    EXPECT_EQ(world.player().seeks, QList<qint64>({10000, 10002}));
}

// When no frame arrives, the fallback sends the same target once more and clears the waiting
// target. If playback has started meanwhile, the target is cleared without a second seek.
TEST(Playback_Seek, UnansweredDirectSeekIsIssuedAgainOrDroppedWhenPlaying)
{
    PlaybackWorld world;
    world.load(60000);
    world.player().paused_seek_frame_delay_ms = -1;
    world.pb().on_seek_requested(10000);
    ASSERT_TRUE(pump_until([&] { return world.player().seeks.size() == 2; }, 2000));
    EXPECT_EQ(world.player().seeks, QList<qint64>({10000, 10000}));
    EXPECT_FALSE(world.s()._pending_direct_paused_seek_target_ms.has_value());

    world.player().seeks.clear();
    world.pb().on_seek_requested(20000);
    world.player().play();
    pump_for(120);
    EXPECT_EQ(world.player().seeks, QList<qint64>({20000}));
    EXPECT_FALSE(world.s()._pending_direct_paused_seek_target_ms.has_value());
}

TEST(Playback_Seek, FrameInTimeCompletesTheDirectSeek)
{
    PlaybackWorld world;
    world.load(60000);
    world.pb().on_seek_requested(10000);
    ASSERT_TRUE(pump_until([&] { return world.player().seek_frames == 1; }, 2000));
    EXPECT_FALSE(world.s()._pending_direct_paused_seek_target_ms.has_value());
    // Pumps on after the frame to show that the fallback does not repeat a seek that was answered.
    pump_for(100);
    EXPECT_EQ(world.player().seeks, QList<qint64>({10000}));
}

TEST(Playback_Seek, PreRollOnAPrimedSourceForLongPausedJumpsOnly)
{
    // `from` is the player's position, `to` the pending target, and `seeks` the exact list the
    // flush must produce.
    struct Case
    {
        qint64 from, to;
        QList<qint64> seeks;
    };
    // Pre-roll starts at a distance of 120 ms: 0 to 119 gives one seek, 0 to 120 gives two. Its
    // position is clamped at 0, so 500 to 100 pre-rolls at 0 rather than -120. For target 0 the
    // pre-roll would equal the target, and one seek is enough.
    const Case cases[] = {
        {500, 100, {0, 100}},       {500, 0, {0}}, {0, 119, {119}}, {0, 120, {0, 120}},
        {1000, 5000, {4780, 5000}},
    };
    for (const Case &c : cases) {
        PlaybackWorld world;
        world.load(60000);
        world.player().scriptPosition(c.from);
        world.player().seeks.clear();
        // The flush at the end of a drag does not go the direct way.
        world.s()._pending_seek_ms = c.to;
        world.pb()._flush_seek();
        EXPECT_EQ(world.player().seeks, c.seeks) << c.from << " -> " << c.to;
    }
    // While playing no pre-roll; a direct paused seek never pre-rolls.
    PlaybackWorld world;
    world.load(60000);
    world.play();
    world.s()._pending_seek_ms = 30000;
    world.pb()._flush_seek();
    EXPECT_EQ(world.player().seeks, QList<qint64>({30000}));
    world.player().pause();
    world.player().seeks.clear();
    // From 30000 back to 100 is far beyond the pre-roll distance, but this request takes the
    // direct way and stays a single seek.
    world.pb().on_seek_requested(100);
    EXPECT_EQ(world.player().seeks, QList<qint64>({100}));
}

TEST(Playback_Seek, UnprimedSourcePlaysMutedThenSeeksAndRestoresTheSound)
{
    // Both mute states are run so that restoring the sound can't be mistaken for simply unmuting:
    // a user who had muted must stay muted afterwards.
    for (const bool user_muted : {false, true}) {
        PlaybackWorld world;
        world.load(60000, true, false);
        auto *audio = static_cast<ScriptedPreviewAudioOutput *>(world.s().audio);
        audio->setMuted(user_muted);
        world.s()._pending_seek_ms = 5000;
        world.pb()._flush_seek();
        EXPECT_TRUE(world.player().seeks.isEmpty());
        EXPECT_EQ(world.player().play_calls, 1);
        EXPECT_TRUE(audio->isMuted());
        EXPECT_TRUE(world.s()._preview_prime_inflight);
        // A further start while priming only replaces the target.
        EXPECT_TRUE(world.pb()._start_preview_seek_prime(6000));
        EXPECT_EQ(world.player().play_calls, 1);

        ASSERT_TRUE(pump_until([&] { return !world.s()._preview_prime_inflight; }, 2000));
        EXPECT_EQ(world.player().playbackState(), QMediaPlayer::PausedState);
        // Only the replaced target is sought, with its pre-roll at 6000 - 220 = 5780; the earlier
        // 5000 never reaches the player.
        EXPECT_EQ(world.player().seeks, QList<qint64>({5780, 6000}));
        EXPECT_EQ(audio->isMuted(), user_muted) << user_muted;
        EXPECT_TRUE(world.s()._preview_decoder_primed);
    }
}

// The direct seek goes out without any play call even though the source is unprimed. Only when no
// frame answers it does the fallback play the source once and then seek to 8000 again.
TEST(Playback_Seek, PausedClickOnAnUnprimedSourceTriesDirectFirstAndPrimesOnFallback)
{
    PlaybackWorld world;
    world.load(60000, true, false);
    world.player().paused_seek_frame_delay_ms = -1;
    world.pb().on_seek_requested(8000);
    EXPECT_EQ(world.player().seeks, QList<qint64>({8000}));
    EXPECT_EQ(world.player().play_calls, 0);
    ASSERT_TRUE(pump_until([&] { return world.player().play_calls == 1; }, 2000));
    ASSERT_TRUE(pump_until([&] { return world.player().seeks.size() == 2; }, 2000));
    EXPECT_EQ(world.player().seeks.last(), 8000);
}

TEST(Playback_Seek, ReleaseFlushesTheLastTargetThenShowsItsSubtitle)
{
    PlaybackWorld world;
    world.load(60000);
    // Cue times are in seconds, seek targets in milliseconds: 1500 falls inside "one" and 21000
    // inside "late".
    world.w().loading()._set_srt_cues(
        {{1.0, 2.0, QStringLiteral("one")}, {20.0, 22.0, QStringLiteral("late")}});
    world.pb().on_scrub_state(true);
    world.pb().on_seek_requested(1500);
    EXPECT_TRUE(world.subtitle().isEmpty()) << "no lookup during a drag";
    world.s()._scrub_seek_inflight = true; // the first seek is not answered yet
    world.pb().on_seek_requested(21000);
    EXPECT_EQ(world.player().seeks, QList<qint64>({1280, 1500}));
    // Release sends the held-back 21000 even though the in-flight flag is still set; otherwise the
    // drag would end on an older picture.
    world.pb().on_scrub_state(false);
    EXPECT_EQ(world.player().seeks.last(), 21000);
    EXPECT_EQ(world.subtitle(), QStringLiteral("late"));

    // With nothing pending, the subtitle of the player's position.
    world.pb().on_scrub_state(true);
    world.player().scriptPosition(1200);
    world.pb().on_scrub_state(false);
    EXPECT_EQ(world.subtitle(), QStringLiteral("one"));
}

TEST(Playback_Seek, TimelineClickSeeksThePausedPlayerDirectly)
{
    PlaybackWorld world;
    world.show();
    world.load(60000);
    CutTimeline &timeline = world.timeline();
    const int x = timeline._ms_to_x(30000);
    QTest::mouseClick(&timeline, Qt::LeftButton, {}, QPoint(x, timeline.height() / 2));
    ASSERT_EQ(world.player().seeks.size(), 1);
    const qint64 target = world.player().seeks.first();
    // A pixel stands for a span of time, so the click may miss 30000 slightly. The checks below
    // therefore compare with the target the player received, which the timeline and the waiting
    // seek must match exactly.
    EXPECT_NEAR(double(target), 30000.0, 200.0);
    EXPECT_EQ(world.timeline().position_ms, target);
    EXPECT_EQ(world.s()._pending_direct_paused_seek_target_ms, target);
    EXPECT_FALSE(world.s()._scrubbing);
}

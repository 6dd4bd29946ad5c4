// Quick arrow taps on a long film, where every seek takes the player a while.

#include "playback_world.h"

#include "model/time_text.h"
#include "stall_watch.h"

#include <QGraphicsVideoItem>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Writes down the start time (ms) of each picture the window's view is given.
bool record_frame_times(PlaybackWorld &world, QList<qint64> &frames_ms)
{
    auto *item = qobject_cast<QGraphicsVideoItem *>(world.player().videoOutput());
    if (!item)
        return false;
    QObject::connect(item->videoSink(), &QVideoSink::videoFrameChanged, world.window.get(),
                     [&frames_ms](const QVideoFrame &frame) {
                         if (frame.isValid())
                             frames_ms.append(frame.startTime() / 1000);
                     });
    return true;
}

} // namespace

// Arrow taps 60 ms apart on a player whose seeks take 300 ms (or 1.5 s) and which, as
// GStreamer's does, holds a caller that seeks while a seek still runs: the
// window never waits for it (the event loop turns on, the player never holds
// it), one seek runs at a time, taps in between only move the target, the
// time label shows each tap's frame at once, and the player ends on the last
// tap's frame, its picture included.
TEST(Playback_Keys, QuickTapsNeverWaitForABusyPlayer)
{
    struct Taps
    {
        Qt::Key key;
        int count;
        int pause_after_ms;
    };
    struct Case
    {
        const char *name;
        QList<Taps> taps;
        int seek_ms;
    };
    const Case cases[] = {
        {"10 Right", {{Qt::Key_Right, 10, 0}}, 300},
        {"10 Right, 10 Left", {{Qt::Key_Right, 10, 0}, {Qt::Key_Left, 10, 0}}, 300},
        {"5 Right, 1 s, 5 Right", {{Qt::Key_Right, 5, 1000}, {Qt::Key_Right, 5, 0}}, 300},
        // Longer than the wait for an unanswered seek: the player still
        // decoding its frame is waited for.
        {"10 Right, 1.5 s seeks", {{Qt::Key_Right, 10, 0}}, 1500},
    };
    constexpr int kStepMs = 40;
    constexpr qint64 kStartMs = 600000;
    for (const bool has_video : {true, false}) {
        for (const Case &c : cases) {
            // A player without pictures has no frame to decode.
            if (!has_video && c.seek_ms > Playback::kFramePacingAnswerMs)
                continue;
            SCOPED_TRACE(testing::Message() << c.name << (has_video ? ", video" : ", audio only"));
            PlaybackWorld world;
            world.show();
            world.load(1200000, has_video);
            world.s()._audio_only_source = !has_video;
            world.s()._frame_step_ms = kStepMs;
            ScriptedPreviewPlayer &player = world.player();
            player.scriptPosition(kStartMs);
            player.seeks.clear();
            player.seek_answer_delay_ms = c.seek_ms;
            player.seek_blocks_while_busy = true;
            player.tells_seek_decoding = true;
            QList<qint64> frames_ms;
            ASSERT_TRUE(record_frame_times(world, frames_ms));

            StallWatch watch;
            qint64 expected = kStartMs;
            int taps = 0;
            for (const Taps &run : c.taps) {
                for (int i = 0; i < run.count; ++i) {
                    QTest::keyPress(world.window.get(), run.key);
                    QTest::keyRelease(world.window.get(), run.key);
                    expected += run.key == Qt::Key_Right ? kStepMs : -kStepMs;
                    ++taps;
                    EXPECT_EQ(world.pos_label(), ms_to_hms_ms(expected)) << "tap " << taps;
                    EXPECT_EQ(world.timeline().position_ms, expected) << "tap " << taps;
                    pump_for(60);
                }
                pump_for(run.pause_after_ms);
            }
            EXPECT_TRUE(pump_until(
                [&] {
                    return player.position() == expected && !world.s()._arrow_hold_seek_inflight;
                },
                10000))
                << "at " << player.position() << ", wanted " << expected;
            // Nothing more is sent once the player is there.
            const qsizetype seeks = player.seeks.size();
            pump_for(400);
            EXPECT_EQ(player.seeks.size(), seeks);
            EXPECT_EQ(player.position(), expected);
            EXPECT_EQ(player.seeks.last(), expected);
            // Taps during a seek moved only the target.
            EXPECT_LT(player.seeks.size(), taps);
            EXPECT_LE(player.most_seeks_running, 1);
            EXPECT_EQ(player.held_caller_ms, 0);
            // A stall of the old kind is the seek's 300 ms less the 60 ms gap;
            // a busy machine alone keeps the loop away for up to ~150 ms.
            EXPECT_LT(watch.longest_ms(), 200);
            EXPECT_EQ(world.pos_label(), ms_to_hms_ms(expected));
            EXPECT_EQ(world.timeline().position_ms, expected);
            if (has_video) {
                ASSERT_FALSE(frames_ms.isEmpty());
                EXPECT_EQ(frames_ms.last(), expected);
            }
        }
    }
}

// Taps while the film plays, on a player that also, as GStreamer's does,
// holds a seek asked before a pause from playing has settled (its video sink
// waits 300 ms for the window): the window never seeks into that or into a
// seek in flight, and the picture ends on the last tap's time; Space right
// after the taps plays from there.
TEST(Playback_Keys, TapsWhilePlayingNeverWaitForTheSettlingPlayer)
{
    struct Case
    {
        const char *name;
        int taps;
        bool space_after;
    };
    const Case cases[] = {
        {"1 tap", 1, false}, {"15 taps", 15, false}, {"15 taps, Space", 15, true}};
    constexpr int kStepMs = 40;
    constexpr qint64 kStartMs = 600000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackWorld world;
        world.show();
        world.load(1200000);
        world.s()._frame_step_ms = kStepMs;
        ScriptedPreviewPlayer &player = world.player();
        player.scriptPosition(kStartMs);
        world.play();
        player.seeks.clear();
        player.seek_answer_delay_ms = 300;
        player.seek_blocks_while_busy = true;
        player.tells_seek_decoding = true;
        player.pause_settle_ms = 300;
        QList<qint64> frames_ms;
        ASSERT_TRUE(record_frame_times(world, frames_ms));

        StallWatch watch;
        qint64 expected = kStartMs;
        for (int i = 0; i < c.taps; ++i) {
            QTest::keyPress(world.window.get(), Qt::Key_Right);
            QTest::keyRelease(world.window.get(), Qt::Key_Right);
            expected += kStepMs;
            EXPECT_EQ(world.pos_label(), ms_to_hms_ms(expected)) << "tap " << i + 1;
            EXPECT_EQ(world.timeline().position_ms, expected) << "tap " << i + 1;
            if (i + 1 < c.taps)
                pump_for(60);
        }
        if (c.space_after)
            QTest::keyClick(world.window.get(), Qt::Key_Space);
        EXPECT_TRUE(pump_until(
            [&] {
                return player.position() == expected && !world.s()._arrow_hold_seek_inflight &&
                       !player.isSettling();
            },
            10000))
            << "at " << player.position() << ", wanted " << expected;
        pump_for(400);
        EXPECT_EQ(player.position(), expected);
        EXPECT_EQ(player.seeks.last(), expected);
        EXPECT_LE(player.most_seeks_running, 1);
        EXPECT_EQ(player.held_caller_ms, 0);
        EXPECT_LT(watch.longest_held_ms(), 100)
            << watch.longest_ms() << " ms with the machine's scheduling";
        EXPECT_EQ(world.pos_label(), ms_to_hms_ms(expected));
        if (c.space_after) {
            EXPECT_EQ(player.playbackState(), QMediaPlayer::PlayingState);
        } else {
            EXPECT_EQ(player.playbackState(), QMediaPlayer::PausedState);
            ASSERT_FALSE(frames_ms.isEmpty());
            EXPECT_EQ(frames_ms.last(), expected);
        }
    }
}

// The first paused seek primes the decoder by playing a moment; the seek then
// waits for the pause to settle. A tap meanwhile steps from the time the
// window shows, not from wherever the priming left the player.
TEST(Playback_Keys, ATapWhileThePrimedSeekWaitsStepsFromItsTarget)
{
    PlaybackWorld world;
    world.show();
    world.load(60000, true, false);
    world.s()._frame_step_ms = 40;
    ScriptedPreviewPlayer &player = world.player();
    player.pause_settle_ms = 300;
    // As a paused seek whose frame did not come in time goes on.
    world.pb()._set_player_position_stable(8000, false);
    ASSERT_TRUE(world.s()._preview_prime_inflight);
    ASSERT_TRUE(pump_until([&] { return !world.s()._preview_prime_inflight; }, 5000));
    ASSERT_TRUE(player.isSettling());
    ASSERT_NE(player.position(), 8000);
    QTest::keyPress(world.window.get(), Qt::Key_Right);
    QTest::keyRelease(world.window.get(), Qt::Key_Right);
    EXPECT_EQ(world.pos_label(), ms_to_hms_ms(8040));
    EXPECT_TRUE(pump_until(
        [&] {
            return player.position() == 8040 && !world.s()._arrow_hold_seek_inflight &&
                   !player.isSettling();
        },
        5000))
        << "at " << player.position();
    EXPECT_EQ(world.pos_label(), ms_to_hms_ms(8040));
}

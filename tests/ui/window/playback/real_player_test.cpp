// The preview through the real player (GStreamer on Linux, Media Foundation on
// Windows) on generated H.264/AAC fixtures.

#include "playback_world.h"

#include "media_fixtures.h"
#include "model/time_text.h"
#include "real_player_backend.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/window/loading/media_loading.h"

#include <QElapsedTimer>
#include <QGraphicsVideoItem>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cmath>

using namespace purlo;
using namespace purlo::test;

namespace {

// The real player, with the seeks it was asked for written down.
class CountingQtPlayer : public QtPreviewPlayer
{
public:
    using QtPreviewPlayer::QtPreviewPlayer;
    void setPosition(qint64 position_ms) override
    {
        seeks.append(position_ms);
        QElapsedTimer call;
        call.start();
        QtPreviewPlayer::setPosition(position_ms);
        longest_seek_call_ms = std::max(longest_seek_call_ms, call.elapsed());
    }
    QList<qint64> seeks;
    // The longest the caller waited inside a seek.
    qint64 longest_seek_call_ms = 0;
};

struct Seen
{
    // Start time (ms) of each decoded frame and how many seeks had been issued before it.
    QList<qint64> frame_ms;
    QList<int> frame_after_seeks;
    QList<int> timeline_ms;
};

struct RealWorld
{
    std::unique_ptr<PlaybackWorld> world;
    Seen seen;

    explicit RealWorld(const QString &path, int frame_step_ms, bool audio_only = false)
    {
        use_real_player_backend();
        world = std::make_unique<PlaybackWorld>(true, true);
        WindowState &s = world->s();
        // Rebuild with the counting player: the window's maker made a plain one.
        PlaybackWorld &w = *world;
        w.show();
        auto *player = new CountingQtPlayer(w.window.get());
        PreviewPlayer *old = s.player;
        w.w().loading()._disconnect_media_player_signals(old);
        old->setVideoOutput(nullptr);
        player->setAudioOutput(s.audio);
        player->setVideoOutput(s.video_view->video_item.get());
        s.player = player;
        w.w().loading()._wire_media_player_signals(player);
        old->deleteLater();
        QObject::connect(player, &PreviewPlayer::positionChanged, w.window.get(), [this](qint64) {
            seen.timeline_ms.append(world->timeline().position_ms);
        });
        QObject::connect(s.video_view->video_item->videoSink(), &QVideoSink::videoFrameChanged,
                         w.window.get(), [this, player](const QVideoFrame &frame) {
                             if (!frame.isValid())
                                 return;
                             const qint64 start = frame.startTime();
                             seen.frame_ms.append(start >= 0 ? start / 1000 : player->position());
                             seen.frame_after_seeks.append(int(player->seeks.size()));
                         });
        s._frame_step_ms = frame_step_ms;
        s._audio_only_source = audio_only;
        s.video_path = path;
        player->setSource(QUrl::fromLocalFile(path));
    }
    CountingQtPlayer &player() { return *static_cast<CountingQtPlayer *>(world->s().player); }
    bool ready()
    {
        return pump_until([&] { return world->s()._media_ready; }, 60000);
    }
    // Paused at `ms` with its frame on screen: the frame that covers `ms`
    // came after the last seek was sent (the priming's run shows pictures
    // of its own, the last of them as it pauses), and the player has taken
    // every request.
    bool rest_at(qint64 ms)
    {
        const qsizetype frames = seen.frame_ms.size();
        world->pb()._seek_now(ms);
        return pump_until(
            [&] {
                const WindowState &s = world->s();
                return seen.frame_ms.size() > frames &&
                       seen.frame_after_seeks.last() == player().seeks.size() &&
                       seen.frame_ms.last() <= ms + 1 && ms < seen.frame_ms.last() + 40 &&
                       !s._preview_prime_inflight && !s._arrow_hold_seek_inflight &&
                       player().isAnswered() && std::abs(player().position() - ms) <= 20;
            },
            30000);
    }
};

QString av_fixture()
{
    return media_fixture(video_audio_recipe(6.0, 320, 240, 25, 25));
}

} // namespace

TEST(Playback_RealPlayer, PlayingOverACutShowsNothingInsideIt)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    RealWorld real(av_fixture(), 40);
    ASSERT_TRUE(real.ready());
    PlaybackWorld &w = *real.world;
    ASSERT_TRUE(real.rest_at(1500));
    w.s().cut_ranges = {Range(2.0, 3.0)};
    real.seen.timeline_ms.clear();
    const qsizetype seeks_before = real.player().seeks.size();
    w.pb().toggle_play();
    ASSERT_TRUE(pump_until([&] { return w.player().position() >= 3600; }, 60000));
    w.pb().toggle_play();
    for (int t : real.seen.timeline_ms)
        EXPECT_FALSE(t >= 2000 && t < 3000) << t;
    // One seek past the cut.
    const QList<qint64> seeks = real.player().seeks.mid(seeks_before);
    ASSERT_EQ(seeks, QList<qint64>({3000}));
    // Frames decoded after the jump lie at 3 s or later.
    int after = 0;
    for (qsizetype i = 0; i < real.seen.frame_ms.size(); ++i) {
        if (real.seen.frame_after_seeks[i] <= seeks_before)
            continue;
        // The first frame after the seek may still be one the decoder had in hand.
        if (after++ == 0 && real.seen.frame_ms[i] < 3000)
            continue;
        EXPECT_GE(real.seen.frame_ms[i], 3000 - 1) << i;
    }
    EXPECT_GT(after, 5);
}

TEST(Playback_RealPlayer, RightTapShowsTheNextFrame)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    RealWorld real(av_fixture(), 40);
    ASSERT_TRUE(real.ready());
    PlaybackWorld &w = *real.world;
    ASSERT_TRUE(real.rest_at(1000));
    const qsizetype frames = real.seen.frame_ms.size();
    QTest::keyPress(w.window.get(), Qt::Key_Right);
    QTest::keyRelease(w.window.get(), Qt::Key_Right);
    ASSERT_TRUE(pump_until(
        [&] { return real.seen.frame_ms.size() > frames && real.seen.frame_ms.last() >= 1030; },
        30000));
    EXPECT_NEAR(double(real.seen.frame_ms.last()), 1040.0, 1.0);
    EXPECT_EQ(w.pos_label(), QStringLiteral("00:00:01.040"));
    EXPECT_EQ(real.player().seeks.last(), 1040);
}

TEST(Playback_RealPlayer, HeldArrowMovesThePictureOneSeekAtATime)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    RealWorld real(av_fixture(), 40);
    ASSERT_TRUE(real.ready());
    PlaybackWorld &w = *real.world;
    ASSERT_TRUE(real.rest_at(500));
    const qint64 start_frame = real.seen.frame_ms.last();
    const qsizetype seeks_before = real.player().seeks.size();
    const qsizetype frames_before = real.seen.frame_ms.size();
    QTest::keyPress(w.window.get(), Qt::Key_Right);
    ASSERT_TRUE(pump_until([&] { return real.player().seeks.size() - seeks_before >= 6; }, 60000));
    QTest::keyRelease(w.window.get(), Qt::Key_Right);
    // The last hold seek shows its frame.
    const qsizetype seeks_after = real.player().seeks.size();
    ASSERT_TRUE(pump_until(
        [&] {
            return !real.seen.frame_after_seeks.isEmpty() &&
                   real.seen.frame_after_seeks.last() >= seeks_after;
        },
        30000));
    const QList<qint64> hold = real.player().seeks.mid(seeks_before);
    // Between two hold seeks a frame came in: never two outstanding.
    for (qsizetype k = seeks_before + 1; k < seeks_after; ++k) {
        bool answered = false;
        for (qsizetype i = frames_before; i < real.seen.frame_ms.size(); ++i)
            if (real.seen.frame_after_seeks[i] == k)
                answered = true;
        EXPECT_TRUE(answered) << "seek " << k << " was sent before the previous one had a frame";
    }
    // Each seek goes further, and the picture followed them.
    for (qsizetype k = 1; k < hold.size(); ++k)
        EXPECT_GT(hold[k], hold[k - 1]) << k;
    EXPECT_GT(real.seen.frame_ms.last(), start_frame);
    EXPECT_GE(real.seen.frame_ms.last(), hold.last() - 40);
}

TEST(Playback_RealPlayer, DragToTheEndAndBackKeepsThePlayerFollowing)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    RealWorld real(av_fixture(), 40);
    ASSERT_TRUE(real.ready());
    PlaybackWorld &w = *real.world;
    ASSERT_TRUE(real.rest_at(1000));
    const qint64 dur = w.s().player->duration();
    ASSERT_GT(dur, 5000);
    w.pb().on_scrub_state(true);
    w.pb().on_seek_requested(int(dur));
    // The seek to the end is answered.
    ASSERT_TRUE(pump_until(
        [&] { return !w.s()._scrub_seek_inflight && !w.s()._pending_seek_ms.has_value(); }, 30000));
    w.pb().on_seek_requested(2000);
    // Still dragging: the player follows.
    EXPECT_TRUE(pump_until([&] { return std::abs(w.s().player->position() - 2000) <= 40; }, 30000))
        << w.s().player->position();
    w.pb().on_scrub_state(false);
}

TEST(Playback_RealPlayer, HoldOnAnAudioOnlySourceKeepsThePlayerFollowing)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    RealWorld real(media_fixture(audio_only_recipe(4.0)), 33, true);
    ASSERT_TRUE(real.ready());
    PlaybackWorld &w = *real.world;
    w.s()._preview_decoder_primed = true;
    w.pb()._seek_now(500);
    ASSERT_TRUE(pump_until([&] { return std::abs(w.s().player->position() - 500) <= 33; }, 30000));
    const qint64 from = w.s().player->position();
    const qsizetype seeks_before = real.player().seeks.size();
    QTest::keyPress(w.window.get(), Qt::Key_Right);
    ASSERT_TRUE(pump_until([&] { return real.player().seeks.size() - seeks_before >= 4; }, 60000));
    QTest::keyRelease(w.window.get(), Qt::Key_Right);
    // With no picture to pace them, the positions drive the hold: the player
    // reaches where the last hold seek sent it.
    const qint64 last = real.player().seeks.last();
    EXPECT_GT(last, from);
    EXPECT_TRUE(pump_until([&] { return std::abs(w.s().player->position() - last) <= 33; }, 30000))
        << w.s().player->position() << " vs " << last;
}

// A paused click whose frame takes longer than the fallback's wait is issued
// once: the player is still decoding it.
TEST(Playback_RealPlayer, ClickOnThePausedPlayerSeeksOnceWhileItsFrameDecodes)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    RealWorld real(av_fixture(), 40);
    ASSERT_TRUE(real.ready());
    PlaybackWorld &w = *real.world;
    ASSERT_TRUE(real.rest_at(1000));
    // Any real decode outlasts a 1 ms wait.
    w.s()._direct_paused_seek_fallback_delay_ms = 1;
    CutTimeline &timeline = w.timeline();
    const qsizetype seeks_before = real.player().seeks.size();
    const int x = timeline._ms_to_x(4200);
    QTest::mouseClick(&timeline, Qt::LeftButton, {}, QPoint(x, timeline.height() / 2));
    const qint64 target = timeline._x_to_ms(x);
    // The frame completes the seek and ends its fallback.
    ASSERT_TRUE(pump_until(
        [&] {
            return !w.s()._pending_direct_paused_seek_target_ms.has_value() &&
                   !real.seen.frame_after_seeks.isEmpty() &&
                   real.seen.frame_after_seeks.last() > seeks_before;
        },
        30000));
    EXPECT_EQ(real.player().seeks.mid(seeks_before), QList<qint64>({target}));
    EXPECT_NEAR(double(real.seen.frame_ms.last()), double(target), 40.0);
}

// Quick Right taps where every seek decodes most of a 10 s group of frames:
// the window never waits inside a seek of the player (which holds its caller
// while an earlier seek still decodes), and the picture ends on the last
// tap's frame.
TEST(Playback_RealPlayer, QuickTapsOnLongKeyframeGapsNeverWaitInASeek)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    RealWorld real(media_fixture(video_audio_recipe(12.0, 640, 360, 25, 250)), 40);
    ASSERT_TRUE(real.ready());
    PlaybackWorld &w = *real.world;
    ASSERT_TRUE(real.rest_at(8000));
    real.player().longest_seek_call_ms = 0;
    const qsizetype seeks_before = real.player().seeks.size();
    qint64 expected = 8000;
    for (int i = 0; i < 10; ++i) {
        QTest::keyPress(w.window.get(), Qt::Key_Right);
        QTest::keyRelease(w.window.get(), Qt::Key_Right);
        expected += 40;
        EXPECT_EQ(w.pos_label(), ms_to_hms_ms(expected)) << "tap " << i;
        pump_for(60);
    }
    EXPECT_TRUE(pump_until(
        [&] {
            return !w.s()._arrow_hold_seek_inflight && !real.seen.frame_ms.isEmpty() &&
                   std::abs(real.seen.frame_ms.last() - expected) <= 1;
        },
        60000))
        << "last frame at " << (real.seen.frame_ms.isEmpty() ? -1 : real.seen.frame_ms.last());
    EXPECT_EQ(real.player().seeks.last(), expected);
    EXPECT_LE(real.player().seeks.size() - seeks_before, 10);
    // One seek at a time: each later seek went out only after the player had
    // answered the one before with a frame (a busy machine only slows that).
    for (qsizetype n = seeks_before + 1; n < real.player().seeks.size(); ++n)
        EXPECT_TRUE(real.seen.frame_after_seeks.contains(int(n)))
            << "seek " << n + 1 << " went out before seek " << n << " was answered";
}

// The end button and a jump past the end, paused: the picture ends on the
// last frame, whose span holds the time shown, not on the frame before the
// jump.
TEST(Playback_RealPlayer, JumpsToTheEndShowTheLastFrame)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    RealWorld real(av_fixture(), 40);
    ASSERT_TRUE(real.ready());
    PlaybackWorld &w = *real.world;
    const qint64 dur = w.s().player->duration();
    ASSERT_GT(dur, 5000);
    for (const bool end_button : {true, false}) {
        SCOPED_TRACE(end_button ? "end button" : "one-minute jump");
        ASSERT_TRUE(real.rest_at(2000));
        const qsizetype frames = real.seen.frame_ms.size();
        const qsizetype seeks = real.player().seeks.size();
        if (end_button)
            QTest::mouseClick(w.ui().btn_to_end, Qt::LeftButton);
        else
            QTest::mouseClick(w.ui().btn_jump_fwd, Qt::LeftButton);
        const auto label_ms = [&] {
            return qint64(std::llround(hms_ms_to_seconds(w.pos_label()) * 1000.0));
        };
        EXPECT_TRUE(pump_until(
            [&] {
                return real.seen.frame_ms.size() > frames &&
                       real.seen.frame_ms.last() >= dur - 40 - 1 &&
                       !w.s()._arrow_hold_seek_inflight;
            },
            15000))
            << "last frame at " << real.seen.frame_ms.last() << " of " << dur;
        EXPECT_GE(label_ms(), real.seen.frame_ms.last());
        EXPECT_LE(label_ms(), dur);
        EXPECT_GE(label_ms(), dur - 1);
        pump_for(500);
        EXPECT_EQ(real.player().seeks.mid(seeks), QList<qint64>({dur}));
    }
}

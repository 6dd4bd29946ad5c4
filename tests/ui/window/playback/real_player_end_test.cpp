// Space at the very end of the media, through the real player: the player starts again from the
// start, as it does when asked to play at its end, and the picture and the label go there once
// and run on from it; no picture of the end comes back in between.

#include "playback_world.h"

#include "media_fixtures.h"
#include "model/time_text.h"
#include "real_player_backend.h"
#include "ui/window/loading/media_loading.h"

#include <QGraphicsVideoItem>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace purlo;
using namespace purlo::test;

namespace {

struct Shown
{
    qint64 frame_ms = 0;
    qint64 label_ms = 0;
};

TEST(Playback_RealPlayerEnd, SpaceAtTheEndPlaysFromTheStartWithoutShowingTheEndAgain)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    use_real_player_backend();
    PlaybackWorld w(true, true);
    w.w().resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.w()));
    const QString path = media_fixture(video_audio_recipe(4.0, 320, 240, 25, 25));
    WindowState &s = w.s();
    s._frame_step_ms = 40;
    s.video_path = path;
    QList<Shown> shown;
    const auto label_ms = [&] {
        return qint64(std::llround(hms_ms_to_seconds(w.pos_label()) * 1000.0));
    };
    QObject::connect(s.video_view->video_item->videoSink(), &QVideoSink::videoFrameChanged,
                     w.window.get(), [&](const QVideoFrame &frame) {
                         if (frame.isValid() && frame.startTime() >= 0)
                             shown.append({frame.startTime() / 1000, label_ms()});
                     });
    s.player->setSource(QUrl::fromLocalFile(path));
    ASSERT_TRUE(pump_until([&] { return s._media_ready; }, 60000));
    const qint64 dur = s.player->duration();
    ASSERT_GT(dur, 3000);

    for (const bool with_pause : {false, true}) {
        SCOPED_TRACE(with_pause ? "after a pause at the end" : "right after the end button");
        QTest::mouseClick(w.ui().btn_to_end, Qt::LeftButton);
        ASSERT_TRUE(pump_until(
            [&] {
                return !shown.isEmpty() && shown.last().frame_ms >= dur - 41 &&
                       !s._arrow_hold_seek_inflight;
            },
            15000));
        if (with_pause)
            pump_for(800);
        const qsizetype from = shown.size();
        QTest::keyClick(w.window.get(), Qt::Key_Space);
        pump_for(1500);
        const QList<Shown> after = shown.mid(from);
        ASSERT_FALSE(after.isEmpty()) << "nothing was shown after Space";
        std::string seen;
        for (const Shown &f : after)
            seen += std::to_string(f.frame_ms) + "/" + std::to_string(f.label_ms) + " ";
        SCOPED_TRACE("pictures/labels after Space: " + seen);
        // From the start, then on: each picture after the first follows the one before.
        EXPECT_LE(after.first().frame_ms, 200);
        for (qsizetype i = 1; i < after.size(); ++i)
            EXPECT_GE(after.at(i).frame_ms, after.at(i - 1).frame_ms)
                << "picture " << i << " went back to " << after.at(i).frame_ms;
        EXPECT_LT(after.last().frame_ms, dur - 1000) << "the end came back";
        EXPECT_EQ(s.player->playbackState(), QMediaPlayer::PlayingState);
        // The label is where the picture is, not at the end.
        EXPECT_LT(std::llabs(label_ms() - after.last().frame_ms), 300)
            << w.pos_label().toStdString();
        QTest::keyClick(w.window.get(), Qt::Key_Space);
        ASSERT_TRUE(pump_until(
            [&] { return s.player->playbackState() != QMediaPlayer::PlayingState; }, 5000));
    }
}

} // namespace

// Seeks after a change of the preview's audio track, through the real player
// (GStreamer on Linux) in the whole window, on two-track MP4 and MKV files:
// each way of seeking, after a change to the second track and back to the
// first. No player call holds the window, and the picture ends on the time
// the window shows. A call that never returns ends the process through the
// watchdog.

#include "env_guard.h"
#include "event_pump.h"
#include "gui_hang_watchdog.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "model/time_text.h"
#include "real_player_backend.h"
#include "stall_watch.h"
#include "temp_dir.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsVideoItem>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

using namespace purlo;
using namespace purlo::test;

namespace {

// 10 frames a second: one frame's time is 100 ms.
constexpr int kFps = 10;
constexpr qint64 kFrameMs = 1000 / kFps;

// 70 s (a one-minute jump fits), two AAC tracks of different pitch.
MediaRecipe two_track_recipe(const QString &suffix)
{
    return {{"-f",
             "lavfi",
             "-i",
             QStringLiteral("testsrc2=size=160x120:rate=%1:duration=70").arg(kFps),
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=440:sample_rate=48000:duration=70",
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=880:sample_rate=48000:duration=70",
             "-map",
             "0:v",
             "-map",
             "1:a",
             "-map",
             "2:a",
             "-c:v",
             "libx264",
             "-preset",
             "ultrafast",
             "-pix_fmt",
             "yuv420p",
             "-g",
             "20",
             "-c:a",
             "aac",
             "-t",
             "70"},
            suffix};
}

// The real player, with how long each seek held its caller.
class TimedQtPlayer : public QtPreviewPlayer
{
public:
    using QtPreviewPlayer::QtPreviewPlayer;
    void setPosition(qint64 position_ms) override
    {
        QElapsedTimer call;
        call.start();
        QtPreviewPlayer::setPosition(position_ms);
        seek_call_ms.append(call.elapsed());
    }
    QList<qint64> seek_call_ms;
};


struct TrackWorld
{
    TempDir dir;
    EnvGuard env;
    std::unique_ptr<MainWindow> window;
    TimedQtPlayer *player = nullptr;
    // Start time (ms) of each picture the view was given.
    QList<qint64> frames;

    explicit TrackWorld(const QString &suffix)
    {
        QDir().mkpath(dir.file("appdata"));
        env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
        use_real_player_backend();
        WindowSeams seams = WindowSeams::scripted();
        seams.make_player = [this](QObject *parent) {
            player = new TimedQtPlayer(parent);
            return player;
        };
        seams.make_audio = nullptr;
        seams.tray_available = [] { return false; };
        QFile::remove(CONFIG_FILE());
        window = std::make_unique<MainWindow>(false, seams);
        window->resize(1280, 800);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            throw std::runtime_error("window not exposed");
        window->activateWindow();
        QObject::connect(window->state().video_view->video_item->videoSink(),
                         &QVideoSink::videoFrameChanged, window.get(),
                         [this](const QVideoFrame &frame) {
                             if (frame.isValid())
                                 frames.append(frame.startTime() / 1000);
                         });
        const QString path = dir.file("two" + suffix);
        QFile::copy(media_fixture(two_track_recipe(suffix)), path);
        dir.write("two.srt", "1\n00:00:00,200 --> 00:00:01,500\nHello\n");
        window->intake().load_video(path, true);
    }
    ~TrackWorld()
    {
        const GuiHangWatchdog watchdog(std::chrono::seconds(30), "closing the window");
        window.reset();
        QFile::remove(CONFIG_FILE());
    }
    bool ready()
    {
        return pump_until(
            [&] { return window->state()._media_ready && audio_box()->count() == 2; }, 60000);
    }
    QComboBox *audio_box() { return window->ui().in_audio_track; }
    CutTimeline &timeline() { return *window->ui().timeline; }
    QString label() { return window->ui().lbl_pos->text(); }
    PreviewPlayer &preview() { return *window->state().player; }
    bool playing() { return preview().playbackState() == QMediaPlayer::PlayingState; }

    // The picture is at the time the window shows, the player at rest.
    bool shows(qint64 target_ms)
    {
        return pump_until(
            [&] {
                // The frame on screen is the one that covers the target.
                // The player is there too: no seek waits to be sent.
                return !frames.isEmpty() && frames.last() <= target_ms + 1 &&
                       target_ms < frames.last() + kFrameMs + 1 &&
                       label() == ms_to_hms_ms(target_ms) && !preview().isSettling() &&
                       !window->state()._arrow_hold_seek_inflight &&
                       std::llabs(preview().position() - target_ms) <= kFrameMs / 2;
            },
            15000);
    }
    // Paused with the picture at `ms`.
    bool rest_at(qint64 ms)
    {
        if (playing())
            QTest::keyClick(window.get(), Qt::Key_Space);
        const int x = timeline()._ms_to_x(int(ms));
        QTest::mouseClick(&timeline(), Qt::LeftButton, {}, QPoint(x, timeline().height() / 2));
        return shows(timeline().position_ms);
    }
};

enum class Seek { ArrowTap, TimelineClick, JumpButton, PlayThenTap, TapAfterAChangeWhilePlaying };

const char *name_of(Seek seek)
{
    switch (seek) {
    case Seek::ArrowTap:
        return "arrow tap";
    case Seek::TimelineClick:
        return "timeline click";
    case Seek::JumpButton:
        return "jump button";
    case Seek::PlayThenTap:
        return "play then tap";
    case Seek::TapAfterAChangeWhilePlaying:
        return "tap after a change while playing";
    }
    return "?";
}

// Seeks as a user would; the time the window then shows.
qint64 seek_by(TrackWorld &w, Seek seek)
{
    switch (seek) {
    case Seek::ArrowTap:
    case Seek::TapAfterAChangeWhilePlaying:
        QTest::keyPress(w.window.get(), Qt::Key_Right);
        QTest::keyRelease(w.window.get(), Qt::Key_Right);
        break;
    case Seek::TimelineClick: {
        const int x = w.timeline()._ms_to_x(25000);
        QTest::mouseClick(&w.timeline(), Qt::LeftButton, {}, QPoint(x, w.timeline().height() / 2));
        break;
    }
    case Seek::JumpButton:
        QTest::mouseClick(w.window->ui().btn_jump_back, Qt::LeftButton);
        break;
    case Seek::PlayThenTap: {
        QTest::keyClick(w.window.get(), Qt::Key_Space);
        const qint64 from = w.preview().position();
        if (!pump_until([&] { return w.playing() && w.preview().position() >= from + 400; },
                        15000))
            ADD_FAILURE() << "did not play";
        QTest::keyPress(w.window.get(), Qt::Key_Right);
        QTest::keyRelease(w.window.get(), Qt::Key_Right);
        break;
    }
    }
    return w.timeline().position_ms;
}

void seeks_after_track_changes(const QString &suffix)
{
    TrackWorld w(suffix);
    {
        const GuiHangWatchdog watchdog(std::chrono::seconds(90), "opening the file");
        ASSERT_TRUE(w.ready());
        ASSERT_TRUE(w.rest_at(10000));
    }
    for (const Seek seek : {Seek::ArrowTap, Seek::TimelineClick, Seek::JumpButton,
                            Seek::PlayThenTap, Seek::TapAfterAChangeWhilePlaying}) {
        for (const int track : {1, 0}) {
            const std::string what = std::string(name_of(seek)) + " after changing to track " +
                                     std::to_string(track + 1) + " of " + suffix.toStdString();
            SCOPED_TRACE(what);
            const GuiHangWatchdog watchdog(std::chrono::seconds(60), what);
            // The jump goes back a minute: it starts past one.
            ASSERT_TRUE(w.rest_at(seek == Seek::JumpButton ? 65000 : 10000));
            if (seek == Seek::TapAfterAChangeWhilePlaying) {
                QTest::keyClick(w.window.get(), Qt::Key_Space);
                ASSERT_TRUE(pump_until(
                    [&] { return w.playing() && w.preview().position() >= 10300; }, 15000));
            }
            w.audio_box()->setCurrentIndex(track);
            ASSERT_TRUE(pump_until([&] { return w.preview().activeAudioTrack() == track; }, 5000));
            if (seek == Seek::TapAfterAChangeWhilePlaying) {
                // It plays on, on the new track.
                const qint64 from = w.preview().position();
                ASSERT_TRUE(pump_until(
                    [&] {
                        return w.playing() && w.preview().position() >= from + 300 &&
                               w.player->qtPlayer()->activeAudioTrack() == track;
                    },
                    15000));
            }
            w.player->seek_call_ms.clear();
            StallWatch watch;
            const qint64 target = seek_by(w, seek);
            EXPECT_TRUE(w.shows(target)) << "wanted " << target << ", shows "
                                         << (w.frames.isEmpty() ? -1 : w.frames.last()) << ", "
                                         << w.label().toStdString();
            EXPECT_FALSE(w.playing());
            EXPECT_EQ(w.preview().activeAudioTrack(), track);
            EXPECT_FALSE(w.player->seek_call_ms.isEmpty());
            for (const qint64 ms : w.player->seek_call_ms)
                EXPECT_LT(ms, kFrameMs) << "a seek held the window";
            EXPECT_LT(watch.longest_ms(), 100) << "the event loop stood still";
        }
    }
}

} // namespace

TEST(Playback_RealTrackSeek, EverySeekAfterATrackChangeAnswersOnMp4)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    seeks_after_track_changes(".mp4");
}

TEST(Playback_RealTrackSeek, EverySeekAfterATrackChangeAnswersOnMkv)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    seeks_after_track_changes(".mkv");
}

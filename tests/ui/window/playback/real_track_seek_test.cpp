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

#include <QApplication>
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
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace purlo;
using namespace purlo::test;

namespace {

// 10 frames a second: one frame's time is 100 ms.
constexpr int kFps = 10;
constexpr qint64 kFrameMs = 1000 / kFps;

// 70 s (a one-minute jump fits), two AAC tracks of different pitch.
MediaRecipe two_track_recipe(const QString &suffix)
{
    return {{"-f",       "lavfi",
             "-i",       QStringLiteral("testsrc2=size=160x120:rate=%1:duration=70").arg(kFps),
             "-f",       "lavfi",
             "-i",       "sine=frequency=440:sample_rate=48000:duration=70",
             "-f",       "lavfi",
             "-i",       "sine=frequency=880:sample_rate=48000:duration=70",
             "-map",     "0:v",
             "-map",     "1:a",
             "-map",     "2:a",
             "-c:v",     "libx264",
             "-preset",  "ultrafast",
             "-pix_fmt", "yuv420p",
             "-g",       "20",
             "-c:a",     "aac",
             "-t",       "70"},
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
        return pump_until([&] { return window->state()._media_ready && audio_box()->count() == 2; },
                          60000);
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
    // The picture and the label agree within one frame, the player at rest
    // where the label says.
    bool agrees(qint64 target_ms)
    {
        return pump_until(
            [&] {
                return !frames.isEmpty() && std::llabs(frames.last() - target_ms) <= kFrameMs &&
                       label() == ms_to_hms_ms(target_ms) &&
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

// The audio track the real player's pipeline plays, asked on its own thread
// (-2: the thread did not answer).
int playing_track(TrackWorld &w)
{
    QMediaPlayer *qt = w.player->qtPlayer();
    return read_on_thread(qt, [qt] { return qt->activeAudioTrack(); }).value_or(-2);
}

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
        if (!pump_until([&] { return w.playing() && w.preview().position() >= from + 400; }, 15000))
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
                               playing_track(w) == track;
                    },
                    15000));
            }
            w.player->seek_call_ms.clear();
            StallWatch watch;
            const qint64 target = seek_by(w, seek);
            EXPECT_TRUE(w.shows(target))
                << "wanted " << target << ", shows " << (w.frames.isEmpty() ? -1 : w.frames.last())
                << ", " << w.label().toStdString();
            EXPECT_FALSE(w.playing());
            EXPECT_EQ(w.preview().activeAudioTrack(), track);
            EXPECT_FALSE(w.player->seek_call_ms.isEmpty());
            for (const qint64 ms : w.player->seek_call_ms)
                EXPECT_LT(ms, kFrameMs) << "a seek held the window";
            EXPECT_LT(watch.longest_held_ms(), 100)
                << "the event loop stood still (" << watch.longest_ms() << " ms with the "
                << "machine's scheduling)";
        }
    }
}

// One step of a user's script: an action, then how long the user waits.
enum class Act { Space, WheelDown, WheelUp, Right, StepBack, Wait };
struct Step
{
    Act act;
    int then_ms = 0;
};

// The wheel over the Audio track box changes the track, as it does for a user.
void wheel(QWidget *widget, int delta)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

void act(TrackWorld &w, Act a)
{
    switch (a) {
    case Act::Space:
        QTest::keyClick(w.window.get(), Qt::Key_Space);
        break;
    case Act::WheelDown:
        wheel(w.audio_box(), -120);
        break;
    case Act::WheelUp:
        wheel(w.audio_box(), 120);
        break;
    case Act::Right:
        QTest::keyPress(w.window.get(), Qt::Key_Right);
        QTest::keyRelease(w.window.get(), Qt::Key_Right);
        break;
    case Act::StepBack:
        QTest::mouseClick(w.window->ui().btn_step_back, Qt::LeftButton);
        break;
    case Act::Wait:
        break;
    }
}

struct Script
{
    const char *name;
    std::vector<Step> steps;
};

std::vector<Script> track_scripts()
{
    // Change while playing, change back and tap at once; 1.9 s; change while
    // paused and Play at once.
    const std::vector<Step> quick = {{Act::Space, 1500}, {Act::WheelDown},  {Act::WheelUp},
                                     {Act::Right, 1900}, {Act::Space, 300}, {Act::WheelDown},
                                     {Act::Space, 1000}, {Act::Space, 300}};
    std::vector<Step> rounds;
    for (const int tap_after : {30, 100, 300}) {
        rounds.insert(rounds.end(), {{Act::Space, 1500},
                                     {Act::WheelDown, tap_after},
                                     {Act::Right, 500},
                                     {Act::Space, 300},
                                     {Act::WheelUp, tap_after},
                                     {Act::Right, 300}});
    }
    rounds.insert(rounds.end(), quick.begin(), quick.end());
    // The steps that froze the window: three times {Space; 2 s; wheel down +
    // wheel up + Right at once; 2 s; "<"}, then Space; 2 s; wheel down;
    // 0.5 s; wheel up + wheel down + Right at once; 1.9 s; wheel up + Space.
    std::vector<Step> froze;
    for (int i = 0; i < 3; ++i)
        froze.insert(froze.end(), {{Act::Space, 2000},
                                   {Act::WheelDown},
                                   {Act::WheelUp},
                                   {Act::Right, 2000},
                                   {Act::StepBack, 300}});
    froze.insert(froze.end(), {{Act::Space, 2000},
                               {Act::WheelDown, 500},
                               {Act::WheelUp},
                               {Act::WheelDown},
                               {Act::Right, 1900},
                               {Act::WheelUp},
                               {Act::Space, 1000},
                               {Act::Space, 300}});
    return {{"quick changes", quick},
            {"three rounds, then quick changes", rounds},
            {"the steps that froze the window", froze}};
}

// Runs each script on the file, checking after every step that the window
// turns, the player answers, and what it shows and plays is what the window
// says.
void track_scripts_on(const QString &suffix)
{
    TrackWorld w(suffix);
    {
        const GuiHangWatchdog watchdog(std::chrono::seconds(90), "opening the file");
        ASSERT_TRUE(w.ready());
    }
    auto *real = static_cast<QtPreviewPlayer *>(w.player);
    for (const Script &script : track_scripts()) {
        SCOPED_TRACE(std::string(script.name) + " on " + suffix.toStdString());
        const GuiHangWatchdog watchdog(std::chrono::seconds(120), script.name);
        ASSERT_TRUE(w.rest_at(10000));
        for (size_t i = 0; i < script.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            StallWatch watch;
            act(w, script.steps[i].act);
            QTest::qWait(script.steps[i].then_ms);
            EXPECT_LT(watch.longest_held_ms(), 100)
                << "the event loop stood still (" << watch.longest_ms() << " ms with the "
                << "machine's scheduling)";
            // Actions given at once are checked after the last of them.
            if (i + 1 < script.steps.size() && script.steps[i].then_ms == 0)
                continue;
            // A player whose pipeline locks itself is replaced: that takes
            // the time it is given to answer and a fresh load.
            constexpr int kAnswerMs = QtPreviewPlayer::kUnansweredLimitMs + 10000;
            ASSERT_TRUE(pump_until([&] { return real->isAnswered(); }, kAnswerMs))
                << "the player does not answer";
            const int chosen = w.audio_box()->currentIndex();
            EXPECT_EQ(w.preview().activeAudioTrack(), chosen);
            if (w.playing()) {
                // It plays, and plays the chosen track.
                const qint64 from = w.preview().position();
                const qsizetype shown = w.frames.size();
                EXPECT_TRUE(pump_until(
                    [&] {
                        return w.preview().position() > from && w.frames.size() > shown &&
                               playing_track(w) == chosen;
                    },
                    kAnswerMs))
                    << "playing track " << playing_track(w) << ", chosen " << chosen;
            } else {
                EXPECT_TRUE(w.agrees(w.timeline().position_ms))
                    << "the label says " << w.label().toStdString() << ", the picture is at "
                    << (w.frames.isEmpty() ? -1 : w.frames.last());
            }
        }
        if (w.playing())
            QTest::keyClick(w.window.get(), Qt::Key_Space);
    }
    // GStreamer's input selector can still lock a pipeline on itself in a
    // track switch; the window then goes on with a fresh player.
    ::testing::Test::RecordProperty("replaced_players", real->replacedCores());
    if (real->replacedCores() > 0)
        std::cout << "[ NOTE ] " << real->replacedCores() << " player(s) stopped answering and "
                  << "were replaced" << std::endl;
}

} // namespace

TEST(Playback_RealTrackSeek, QuickTrackChangesWithSeeksAndPlayNeverHoldTheWindowOnMp4)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    track_scripts_on(".mp4");
}

TEST(Playback_RealTrackSeek, QuickTrackChangesWithSeeksAndPlayNeverHoldTheWindowOnMkv)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    track_scripts_on(".mkv");
}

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

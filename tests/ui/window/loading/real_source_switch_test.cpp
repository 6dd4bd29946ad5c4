// Switching the preview between media through the real player (GStreamer on
// Linux, Media Foundation on Windows), with the chosen audio track of a
// two-track MKV left on either track: every switch leaves the window answering
// and shows the new media's first frame.
// A switch that blocks the GUI thread ends the process through a watchdog.

#include "env_guard.h"
#include "event_pump.h"
#include "gui_hang_watchdog.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "real_player_backend.h"
#include "temp_dir.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsVideoItem>
#include <QListWidget>
#include <QMediaPlayer>
#include <QPointer>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace purlo;
using namespace purlo::test;

namespace {

// Two audio tracks (French default, English second) in an MKV.
MediaRecipe two_track_mkv_recipe(int width, int height)
{
    return {{"-f",
             "lavfi",
             "-i",
             QStringLiteral("testsrc2=size=%1x%2:rate=25:duration=4").arg(width).arg(height),
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=440:sample_rate=48000:duration=4",
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=660:sample_rate=48000:duration=4",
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
             "25",
             "-c:a",
             "aac",
             "-metadata:s:a:0",
             "language=fre",
             "-metadata:s:a:1",
             "language=eng",
             "-disposition:a:0",
             "default",
             "-disposition:a:1",
             "0",
             "-t",
             "4"},
            ".mkv"};
}

MediaRecipe one_track_mkv_recipe()
{
    MediaRecipe r = video_audio_recipe(4.0, 256, 192);
    r.suffix = ".mkv";
    return r;
}

const QByteArray kSrt = "1\n00:00:00,200 --> 00:00:01,500\nHello\n";

struct Media
{
    QString path;
    QSize frame;
};

// One window with the real player, the real tools and the media in a folder.
struct SwitchWorld
{
    TempDir dir;
    EnvGuard env;
    std::unique_ptr<MainWindow> window;
    Media mp4, two, two_b, mkv;
    // Each valid frame the view was given, with the player's source then.
    QList<std::pair<QUrl, QSize>> frames;

    SwitchWorld()
    {
        QDir().mkpath(dir.file("appdata"));
        env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
        use_real_player_backend();
        mp4 = {copy_in(media_fixture(video_audio_recipe(4.0, 320, 240)), "clip.mp4"), {320, 240}};
        two = {copy_in(media_fixture(two_track_mkv_recipe(192, 144)), "two.mkv"), {192, 144}};
        two_b = {copy_in(media_fixture(two_track_mkv_recipe(192, 144)), "two_b.mkv"), {192, 144}};
        mkv = {copy_in(media_fixture(one_track_mkv_recipe()), "one.mkv"), {256, 192}};

        WindowSeams seams = WindowSeams::scripted();
        seams.make_player = nullptr;
        seams.make_audio = nullptr;
        seams.tray_available = [] { return false; };
        QFile::remove(CONFIG_FILE());
        window = std::make_unique<MainWindow>(false, seams);
        window->resize(1280, 800);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            throw std::runtime_error("window not exposed");
        QObject::connect(window->state().video_view->video_item->videoSink(),
                         &QVideoSink::videoFrameChanged, window.get(),
                         [this](const QVideoFrame &frame) {
                             if (frame.isValid())
                                 frames.append({player()->source(), frame.size()});
                         });
    }
    ~SwitchWorld()
    {
        {
            const GuiHangWatchdog watchdog(std::chrono::seconds(30), "closing the window");
            window.reset();
        }
        QFile::remove(CONFIG_FILE());
    }
    QString copy_in(const QString &fixture, const QString &name)
    {
        const QString target = dir.file(name);
        QFile::copy(fixture, target);
        dir.write(QFileInfo(name).completeBaseName() + ".srt", kSrt);
        return target;
    }
    PreviewPlayer *player() { return window->state().player; }
    QComboBox *audio_box() { return window->ui().in_audio_track; }
    QListWidget *rows() { return window->ui().list_batches; }
    QString srt_of(const Media &m)
    {
        return QFileInfo(m.path).absolutePath() + "/" + QFileInfo(m.path).completeBaseName() +
               ".srt";
    }

    // A posted event reaches the window within `ms`.
    bool answers_within(int ms)
    {
        bool answered = false;
        QMetaObject::invokeMethod(
            window.get(), [&answered] { answered = true; }, Qt::QueuedConnection);
        return pump_until([&] { return answered; }, ms);
    }

    // The media is the player's, with its first frame in the view and the
    // window idle again.
    bool shown(const Media &m, qsizetype frames_before)
    {
        const QUrl url = QUrl::fromLocalFile(m.path);
        return pump_until(
            [&] {
                if (player()->source() != url || !window->state()._media_ready ||
                    window->batchList()._is_load_in_progress())
                    return false;
                for (qsizetype i = frames_before; i < frames.size(); ++i)
                    if (frames[i].first == url && frames[i].second == m.frame)
                        return true;
                return false;
            },
            30000);
    }

    // Chooses the audio box's entry at `position` as a user would, and waits
    // for the player to play that track.
    bool choose_track(int position)
    {
        QComboBox *box = audio_box();
        if (box->count() <= position)
            return false;
        if (box->currentIndex() != position)
            box->setCurrentIndex(position);
        return pump_until([&] { return player()->activeAudioTrack() == position; }, 20000);
    }
};

struct Step
{
    const char *media;  // "mp4", "two", "two_b" or "mkv"
    int track_position; // entry of the audio box to choose; -1 for none
};

// Every switch of the issue, one after another: MP4 → two-track MKV, each of
// its tracks → MP4 and → MKV, and a two-track MKV to another.
const std::vector<Step> kSteps = {
    {"mp4", -1}, {"two", 1}, {"mp4", -1}, {"two", 0}, {"mp4", -1},  {"two", 1},
    {"mkv", -1}, {"two", 0}, {"mkv", -1}, {"two", 1}, {"two_b", 1}, {"mp4", -1},
};

Media &media_of(SwitchWorld &w, const std::string &name)
{
    if (name == "two")
        return w.two;
    if (name == "two_b")
        return w.two_b;
    if (name == "mkv")
        return w.mkv;
    return w.mp4;
}

void run_steps(SwitchWorld &w, const std::function<void(const Media &)> &open)
{
    std::string previous = "nothing";
    for (const Step &step : kSteps) {
        const Media &m = media_of(w, step.media);
        const std::string label = previous + " -> " + step.media;
        SCOPED_TRACE(label);
        const qsizetype frames_before = w.frames.size();
        {
            const GuiHangWatchdog watchdog(std::chrono::seconds(30), "switching " + label);
            open(m);
            ASSERT_TRUE(w.answers_within(2000)) << "right after the switch";
            ASSERT_TRUE(w.shown(m, frames_before)) << "the new media's first frame";
            ASSERT_TRUE(w.answers_within(2000)) << "after the new media showed";
        }
        if (step.track_position >= 0) {
            const GuiHangWatchdog watchdog(std::chrono::seconds(30),
                                           "choosing a track of " + label);
            ASSERT_TRUE(w.choose_track(step.track_position));
            ASSERT_TRUE(w.answers_within(2000)) << "after the track change";
        }
        previous =
            std::string(step.media) +
            (step.track_position >= 0 ? " (track " + std::to_string(step.track_position + 1) + ")"
                                      : "");
    }
}

} // namespace

TEST(Loading_RealSourceSwitch, SingleModeSwitchesNeverBlock)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    SwitchWorld w;
    run_steps(w, [&](const Media &m) { w.window->intake().load_video(m.path, true); });
}

TEST(Loading_RealSourceSwitch, BatchRowClicksNeverBlock)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    SwitchWorld w;
    // The English track chosen on both two-track rows.
    for (const auto &[m, track] : {std::pair{&w.mp4, 0}, {&w.two, 2}, {&w.two_b, 2}, {&w.mkv, 0}}) {
        const QString srt = w.srt_of(*m);
        auto *item = new QListWidgetItem(QFileInfo(m->path).fileName() + "  +  " +
                                         QFileInfo(srt).fileName());
        item->setData(Qt::UserRole, QVariantList{m->path, srt, track});
        item->setToolTip(BatchList::_batch_item_tooltip(m->path, srt, track));
        w.rows()->addItem(item);
        w.window->batchList()._index_batch_item(item);
    }
    run_steps(w, [&](const Media &m) {
        for (int i = 0; i < w.rows()->count(); ++i) {
            QListWidgetItem *item = w.rows()->item(i);
            if (item->data(Qt::UserRole).toList().value(0).toString() != m.path)
                continue;
            w.rows()->scrollToItem(item);
            QTest::mouseClick(w.rows()->viewport(), Qt::LeftButton, {},
                              w.rows()->visualItemRect(item).center());
            return;
        }
        FAIL() << "no row for " << m.path.toStdString();
    });
}

// Reset All rebuilds the pair: the old player is stopped on its chosen track.
TEST(Loading_RealSourceSwitch, ReplacingThePlayerAfterATrackChangeNeverBlocks)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    SwitchWorld w;
    {
        const GuiHangWatchdog watchdog(std::chrono::seconds(30), "opening two.mkv");
        w.window->intake().load_video(w.two.path, true);
        ASSERT_TRUE(w.shown(w.two, 0));
        ASSERT_TRUE(w.choose_track(1));
    }
    {
        const GuiHangWatchdog watchdog(std::chrono::seconds(30), "replacing the player");
        EXPECT_TRUE(w.window->loading()._recreate_media_player_backend());
        ASSERT_TRUE(w.answers_within(2000));
    }
    EXPECT_TRUE(w.player()->source().isEmpty());
}

// A slot of the player's own signal loads the next file after a track
// change: the window's call inside the signal is only posted, and the next
// file loads on the player's thread.
TEST(Loading_RealSourceSwitch, PlayerRetiredDuringItsOwnSignalGoesAfterIt)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    SwitchWorld w;
    const GuiHangWatchdog watchdog(std::chrono::seconds(60), "loading in a signal");
    w.window->intake().load_video(w.two.path, true);
    ASSERT_TRUE(w.shown(w.two, 0));
    ASSERT_TRUE(w.choose_track(1));
    ASSERT_TRUE(w.answers_within(2000));
    auto *real = qobject_cast<QtPreviewPlayer *>(w.player());
    ASSERT_NE(real, nullptr);
    bool loaded = false;
    const QMetaObject::Connection hook =
        QObject::connect(w.player(), &PreviewPlayer::playbackStateChanged, w.window.get(), [&] {
            if (loaded)
                return;
            loaded = true;
            w.player()->setSource(QUrl::fromLocalFile(w.mp4.path));
        });
    w.player()->play();
    ASSERT_TRUE(pump_until([&] { return loaded; }, 10000));
    QObject::disconnect(hook);
    EXPECT_TRUE(pump_until(
        [&] {
            QMediaPlayer *qt = real->qtPlayer();
            return real->isAnswered() && real->source() == QUrl::fromLocalFile(w.mp4.path) &&
                   read_on_thread(qt, [qt] { return qt->source(); }) ==
                       QUrl::fromLocalFile(w.mp4.path) &&
                   real->mediaStatus() != QMediaPlayer::LoadingMedia;
        },
        10000));
    ASSERT_TRUE(w.answers_within(2000));
}

#include "window_fixture.h"

#include "media_fixtures.h"
#include "real_player_backend.h"
#include "stall_watch.h"
#include "temp_dir.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/shell/preview_player.h"

#include <QAudioOutput>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsVideoItem>
#include <QMediaPlayer>
#include <QTest>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace purlo;
using namespace purlo::test;

namespace {

// The window's scripted seams, but the real preview player and audio output.
WindowSeams real_player_seams()
{
    WindowSeams seams = WindowSeams::scripted();
    seams.make_player = nullptr;
    seams.make_audio = nullptr;
    seams.tray_available = [] { return false; };
    return seams;
}

} // namespace

// The real preview player into the video view's item.
TEST(Shell_RealPlayer, PlaysAGeneratedFixtureIntoTheVideoView)
{
    const QString media = media_fixture(video_audio_recipe(3.0));
    MainWindow w(false, real_player_seams());
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    PreviewPlayer *player = w.state().player;
    ASSERT_NE(qobject_cast<QtPreviewPlayer *>(player), nullptr) << "the real player";
    ASSERT_NE(qobject_cast<QtPreviewAudioOutput *>(w.state().audio), nullptr);
    EXPECT_TRUE(w.state()._arrow_hold_use_video_frame_pacing);
    QVideoSink *sink = w.state().video_view->video_item->videoSink();
    ASSERT_NE(sink, nullptr);
    int frames = 0;
    QObject::connect(sink, &QVideoSink::videoFrameChanged, &w,
                     [&frames](const QVideoFrame &f) { frames += f.isValid() ? 1 : 0; });

    player->setSource(QUrl::fromLocalFile(media));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return player->mediaStatus() == QMediaPlayer::LoadedMedia ||
                   player->mediaStatus() == QMediaPlayer::BufferedMedia ||
                   player->error() != QMediaPlayer::NoError;
        },
        10000));
    EXPECT_NEAR(double(player->duration()), 3000.0, 150.0);
    EXPECT_TRUE(player->hasVideo());
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    ASSERT_EQ(player->error(), QMediaPlayer::NoError) << player->errorString().toStdString();

    player->play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames >= 5 && player->position() > 300; }, 10000))
        << "frames " << frames << ", position " << player->position();
    player->pause();

    // A paused seek shows its frame too.
    const int before = frames;
    player->setPosition(2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames > before; }, 5000));
    EXPECT_NEAR(double(player->position()), 2000.0, 100.0);
    player->stop();
}

// The window starts without the player's pipeline and audio sink; the first
// media builds them, on a thread of their own under GStreamer, bound to the
// view and audible.
TEST(Shell_RealPlayer, ThePlayerIsBuiltAtTheFirstMedia)
{
    const QString media = media_fixture(video_audio_recipe(3.0));
    MainWindow w(false, real_player_seams());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto *real = qobject_cast<QtPreviewPlayer *>(w.state().player);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->coreThread(), nullptr);
    EXPECT_EQ(real->qtPlayer(), nullptr);
    EXPECT_EQ(real->mediaStatus(), QMediaPlayer::NoMedia);

    w.intake().load_video(media, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.state()._media_ready; }, 60000));
    QMediaPlayer *player = real->qtPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(real->coreThread(), nullptr);
    EXPECT_EQ(player->thread(), real->coreThread());
    if (QtPreviewPlayer::kOwnThread) {
        EXPECT_NE(real->coreThread(), w.thread());
    }
    EXPECT_EQ(real->videoOutput(), w.state().video_view->video_item.get());
    const auto bound = read_on_thread(player, [player] {
        return player->videoSink() != nullptr && player->audioOutput() != nullptr &&
               !player->audioOutput()->isMuted() && player->audioOutput()->volume() == 1.0f &&
               player->source().isValid();
    });
    ASSERT_TRUE(bound.has_value()) << "the player's thread answers";
    EXPECT_TRUE(*bound);
    EXPECT_EQ(real->source(), QUrl::fromLocalFile(media));
    EXPECT_EQ(read_on_thread(player, [player] { return player->source(); }),
              QUrl::fromLocalFile(media));
}

// The video item, whose sink starts the media backend, is made with the
// first media; from then the player draws into it and its frames reach the
// window's playback (a decoded frame counts the decoder as primed).
TEST(Shell_RealPlayer, TheVideoItemIsMadeAtTheFirstMediaAndItsFramesReachTheWindow)
{
    const QString media = media_fixture(video_audio_recipe(3.0));
    MainWindow w(false, real_player_seams());
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    VideoGraphicsView *view = w.state().video_view;
    auto video_items = [view] {
        int n = 0;
        for (QGraphicsItem *item : view->scene()->items())
            n += item->type() == QGraphicsVideoItem::Type ? 1 : 0;
        return n;
    };
    EXPECT_EQ(view->video_item.made(), nullptr);
    EXPECT_EQ(video_items(), 0);

    w.intake().load_video(media, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.state()._media_ready; }, 60000));
    ASSERT_NE(view->video_item.made(), nullptr);
    EXPECT_EQ(video_items(), 1);
    EXPECT_EQ(view->video_item.made()->size(), QSizeF(view->viewport()->size()));
    EXPECT_GT(view->text_item->zValue(), view->video_item.made()->zValue());
    PreviewPlayer *player = w.state().player;
    ASSERT_NE(qobject_cast<QtPreviewPlayer *>(player), nullptr);
    EXPECT_EQ(player->videoOutput(), view->video_item.made());
    EXPECT_TRUE(w.state()._arrow_hold_use_video_frame_pacing);

    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.state()._preview_prime_inflight; }, 10000));
    w.state()._preview_decoder_primed = false;
    player->play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.state()._preview_decoder_primed; }, 10000));
    player->stop();
}

// Local files open in the real player with their length, one after the
// other, and the player lets go of the last one (on Windows under Wine the
// player reads them through a file it opened, not through their URL; Wine
// then cannot build the rest of the pipeline, which the test above checks).
TEST(Shell_RealPlayer, LocalFilesOpenWithTheirLengthOneAfterTheOther)
{
    const QString first = media_fixture(video_audio_recipe(3.0));
    const QString second = media_fixture(video_audio_recipe(2.0));
    QtPreviewPlayer player;
    QVideoSink sink;
    player.setVideoOutput(&sink);
    for (const auto &[media, ms] : {std::pair{first, 3000.0}, std::pair{second, 2000.0}}) {
        player.setSource(QUrl::fromLocalFile(media));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return std::abs(player.duration() - ms) < 150.0; }, 15000))
            << media.toStdString() << ": " << player.duration() << " ms, "
            << player.errorString().toStdString();
        EXPECT_TRUE(player.hasVideo());
        EXPECT_EQ(player.source(), QUrl::fromLocalFile(media));
    }
    player.setSource(QUrl());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return player.mediaStatus() == QMediaPlayer::NoMedia; }, 5000));
    EXPECT_TRUE(player.source().isEmpty());
    QMediaPlayer *qt = player.qtPlayer();
    ASSERT_NE(qt, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return read_on_thread(qt,
                                  [qt] {
                                      QCoreApplication::sendPostedEvents(qt,
                                                                         QEvent::DeferredDelete);
                                      return qt->findChildren<QFile *>().isEmpty();
                                  })
                .value_or(false);
        },
        5000));
}

// The file the preview shows stays the user's: it can be renamed and moved
// to another folder while the player has it open.
TEST(Shell_RealPlayer, TheShownFileCanBeRenamedAndMovedMeanwhile)
{
    TempDir dir;
    const QString media = dir.file("shown.mp4");
    ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(2.0)), media));
    QtPreviewPlayer player;
    QVideoSink sink;
    player.setVideoOutput(&sink);
    player.setSource(QUrl::fromLocalFile(media));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::abs(player.duration() - 2000.0) < 150.0; }, 15000))
        << player.duration() << " ms, " << player.errorString().toStdString();

    const QString renamed = dir.file("renamed.mp4");
    EXPECT_TRUE(QFile::rename(media, renamed));
    ASSERT_TRUE(QDir().mkpath(dir.file("elsewhere")));
    const QString moved = dir.file("elsewhere/renamed.mp4");
    EXPECT_TRUE(QFile::rename(renamed, moved));
    EXPECT_TRUE(QFile::exists(moved));
    player.setSource(QUrl());
}

// A player whose pipeline stops answering (its thread held here, as a
// deadlocked pipeline holds it) is replaced by a fresh one on the same file
// at the position asked since; the window never waits for the held one, and
// neither does the close.
TEST(Shell_RealPlayer, APlayerThatStopsAnsweringIsReplacedWhereTheWindowIs)
{
    if (!QtPreviewPlayer::kOwnThread)
        GTEST_SKIP() << "Media Foundation's player lives on the GUI thread";
    const QString media = media_fixture(video_audio_recipe(6.0, 320, 240, 25, 25));
    auto player = std::make_unique<QtPreviewPlayer>();
    QVideoSink sink;
    QList<qint64> frames;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame &f) {
        if (f.isValid())
            frames.append(f.startTime() / 1000);
    });
    player->setVideoOutput(&sink);
    player->setSource(QUrl::fromLocalFile(media));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player->mediaStatus() == QMediaPlayer::LoadedMedia && player->isAnswered(); },
        15000));
    // A paused pipeline shows a picture for each seek once it has run.
    player->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() >= 3; }, 15000));
    player->pause();
    player->setPosition(2000);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player->isAnswered() && !frames.isEmpty() && frames.last() == 2000; }, 15000));

    // The player's thread stops answering for longer than the window waits.
    QMediaPlayer *held = player->qtPlayer();
    QThread *held_thread = player->coreThread();
    QMetaObject::invokeMethod(
        held, [] { QThread::sleep(9); }, Qt::QueuedConnection);
    StallWatch watch;
    player->setPosition(3000);
    EXPECT_EQ(player->position(), 3000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->replacedCores() == 1; },
                                QtPreviewPlayer::kUnansweredLimitMs + 3000));
    EXPECT_NE(player->coreThread(), held_thread);
    EXPECT_TRUE(held_thread->isRunning());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return player->isAnswered() && player->error() == QMediaPlayer::NoError &&
                   player->playbackState() == QMediaPlayer::PausedState && !frames.isEmpty() &&
                   frames.last() == 3000;
        },
        15000))
        << "at " << player->position() << ", the last picture at "
        << (frames.isEmpty() ? -1 : frames.last());
    EXPECT_EQ(player->source(), QUrl::fromLocalFile(media));
    EXPECT_LT(watch.longest_held_ms(), 100);

    // The close waits for the fresh player's thread only.
    QElapsedTimer close;
    close.start();
    player.reset();
    EXPECT_LT(close.elapsed(), QtPreviewPlayer::kCloseWaitMs + 500);
}

#include "loading_world.h"

#include "env_guard.h"
#include "fake_tool.h"
#include "media_fixtures.h"
#include "temp_dir.h"
#include "ui/widgets/video_probe_worker.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// An ffprobe that starts a grandchild and sleeps, so a job stays running
// until it is cancelled.
struct SleepingProbe
{
    TempDir dir;
    EnvGuard env;
    SleepingProbe()
    {
        write_fake_tool(dir.path(), QStringLiteral("ffprobe"),
                        FakeStep{.grandchild_sleep_s = 30, .sleep_s = 30});
        write_fake_tool(dir.path(), QStringLiteral("ffmpeg"), FakeStep{.sleep_s = 30});
        env.set(kToolOverrideEnv, dir.path().toUtf8());
    }
};

} // namespace

TEST(Loading_Jobs, RealProbeResultReachesTheWindowAndThePairIsReleased)
{
    LoadingWorld world;
    const QString media = media_fixture(video_audio_recipe(2.0, 320, 240, 25, 25));
    world.s().video_path = media;
    world.loading()._start_video_probe(media);
    EXPECT_TRUE(world.s()._loading_probe);
    QPointer<QThread> thread = world.s()._probe_thread;
    QPointer<VideoProbeWorker> worker = world.s()._probe_worker;
    ASSERT_TRUE(thread && worker);

    ASSERT_TRUE(pump_until([&] { return !world.s()._loading_probe; }));
    ASSERT_TRUE(world.s()._video_duration_s);
    EXPECT_NEAR(*world.s()._video_duration_s, 2.0, 0.1);
    EXPECT_EQ(world.s().source_vcodec.value_or(QString()), QStringLiteral("h264"));
    EXPECT_EQ(world.s().source_acodec.value_or(QString()), QStringLiteral("aac"));
    EXPECT_EQ(world.s()._frame_step_ms, 40);
    // Released once its thread has ended: fields empty, both objects gone.
    EXPECT_TRUE(pump_until([&] { return thread.isNull() && worker.isNull(); }));
    EXPECT_FALSE(world.s()._probe_thread);
    EXPECT_FALSE(world.s()._probe_worker);
}

TEST(Loading_Jobs, SupersededProbeIsCancelledAndReleasedWithoutTouchingTheNewPair)
{
    SleepingProbe probe;
    LoadingWorld world;
    world.loading()._start_video_probe(QStringLiteral("/m/old.mp4"));
    const int old_token = world.s()._probe_token;
    QPointer<QThread> old_thread = world.s()._probe_thread;
    QPointer<VideoProbeWorker> old_worker = world.s()._probe_worker;

    world.loading()._start_video_probe(QStringLiteral("/m/new.mp4"));
    EXPECT_EQ(world.s()._probe_token, old_token + 1);
    // The old worker was cancelled: its thread ends (and the pair goes) on its own.
    QPointer<QThread> new_thread = world.s()._probe_thread;
    QPointer<VideoProbeWorker> new_worker = world.s()._probe_worker;
    EXPECT_NE(new_thread, old_thread);

    // A late result of the old job changes nothing, its flag included.
    world.s()._loading_probe = true;
    world.loading().on_video_probe_done(old_token, 9.0, QStringLiteral("h264"), {}, 50.0, true);
    EXPECT_TRUE(world.s()._loading_probe);
    EXPECT_FALSE(world.s()._video_duration_s);
    EXPECT_EQ(world.s()._frame_step_ms, 33);
    // The old pair's clean-up leaves the newer fields alone.
    world.loading()._cleanup_specific_probe_thread(old_thread, old_worker);
    EXPECT_EQ(world.s()._probe_thread, new_thread);
    EXPECT_EQ(world.s()._probe_worker, new_worker);

    // The cancelled (silent) pair is still released once its thread ends.
    EXPECT_TRUE(pump_until([&] { return old_thread.isNull() && old_worker.isNull(); }, 10000));

    // A forced stop only empties the fields; the pair goes by itself.
    world.loading()._stop_probe_thread(true);
    EXPECT_FALSE(world.s()._probe_thread);
    EXPECT_FALSE(world.s()._probe_worker);
    EXPECT_TRUE(pump_until([&] { return new_thread.isNull() && new_worker.isNull(); }, 10000));
}

TEST(Loading_Jobs, StopOfAFinishedThreadEmptiesTheFields)
{
    LoadingWorld world;
    QPointer<QThread> thread = new QThread(&world.w());
    thread->start();
    thread->quit();
    thread->wait();
    world.s()._srt_thread = thread;
    world.loading()._stop_srt_thread(false);
    EXPECT_FALSE(world.s()._srt_thread);
    // A stop with nothing running calls nothing and empties the picker media.
    world.s()._subtitle_picker_for = QStringLiteral("/m/a.mp4");
    world.loading()._stop_subtitle_picker_thread(false);
    EXPECT_FALSE(world.s()._subtitle_picker_for);
}

TEST(Loading_Jobs, WindowClosedWhileAJobRunsLeavesTheThreadToFinish)
{
    SleepingProbe probe;
    QPointer<QThread> thread;
    {
        LoadingWorld world;
        world.loading()._start_video_probe(QStringLiteral("/m/a.mp4"));
        thread = world.s()._probe_thread;
        ASSERT_TRUE(thread);
        ASSERT_TRUE(thread->isRunning());
    }
    // The window is gone, the thread was cancelled and detached, not destroyed
    // while running (which would abort the process).
    EXPECT_TRUE(pump_until([&] { return thread.isNull(); }, 10000));
}

TEST(Loading_Jobs, PickerScanForTheSameMediaIsNotRestarted)
{
    SleepingProbe probe;
    LoadingWorld world;
    TempDir media_dir;
    const QString media = media_dir.write(QStringLiteral("Clip.mp4"), "x");
    world.loading()._start_subtitle_picker_scan(QString());
    EXPECT_EQ(world.s()._subtitle_picker_token, 0);

    world.loading()._start_subtitle_picker_scan(media);
    EXPECT_EQ(world.s()._subtitle_picker_token, 1);
    EXPECT_EQ(world.status(), QStringLiteral("Checking subtitles for media..."));
    // The same file written another way: the running scan goes on.
    world.loading()._start_subtitle_picker_scan(media_dir.path() + QStringLiteral("/./Clip.mp4"));
    EXPECT_EQ(world.s()._subtitle_picker_token, 1);
    // A flag without its media counts as another scan.
    world.s()._subtitle_picker_for.reset();
    world.loading()._start_subtitle_picker_scan(media);
    EXPECT_EQ(world.s()._subtitle_picker_token, 2);
    world.loading()._stop_subtitle_picker_thread(true);
}

// Closing the window while a probe's ffprobe runs: the shutdown ends that
// ffprobe, and its end is no verdict on the file. No "not readable media"
// box, no row marked, nothing for the quit to wait behind.
TEST(Loading_Jobs, AProbeTheWindowsCloseEndedSaysNothingOfTheFile)
{
    TempDir dir;
    EnvGuard env;
    const QString pids = dir.file(QStringLiteral("ffprobe.pid"));
    write_fake_tool(dir.path(), QStringLiteral("ffprobe"),
                    FakeStep{.pid_file = pids, .sleep_s = 300});
    write_fake_tool(dir.path(), QStringLiteral("ffmpeg"), FakeStep{.sleep_s = 30});
    env.set(kToolOverrideEnv, dir.path().toUtf8());
    const QString media = dir.write(QStringLiteral("good.mp4"), "held by a slow ffprobe\n");

    LoadingWorld world;
    world.s().video_path = media;
    world.loading()._start_video_probe(media);
    ASSERT_TRUE(pump_until([&] { return QFile::exists(pids); }, 20000));

    world.w().close();
    EXPECT_TRUE(world.s()._shutdown_started);
    pump_until([&] { return !world.s()._probe_thread; }, 10000);
    pump_until([] { return false; }, 200);

    EXPECT_FALSE(world.s()._unreadable_media);
    for (const DialogPrompt &p : world.dialogs->prompts())
        EXPECT_FALSE(p.text.contains(QStringLiteral("not readable media"))) << p.text.toStdString();
}

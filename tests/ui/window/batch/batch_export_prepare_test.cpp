// A batch job's media brought into the window before its export.

#include "env_guard.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "temp_dir.h"
#include "ui/window/batch/batch_export.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace purlo::test {
namespace {

// Builds a MainWindow on scripted seams and checks what BatchExport leaves in the window state
// when it loads one job's media and subtitle. The environment is redirected and the config file
// removed before the window exists, and the window is destroyed before the config file is removed
// again. The tests then call the preview and prepare steps directly, without running an export,
// and read the results from the shared WindowState.
struct PrepareWorld
{
    TempDir dir;
    EnvGuard env;
    std::unique_ptr<MainWindow> window;
    PrepareWorld()
    {
        QDir().mkpath(dir.file("appdata"));
        env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
        WindowSeams seams = WindowSeams::scripted();
        seams.tray_available = [] { return false; };
        QFile::remove(CONFIG_FILE());
        window = std::make_unique<MainWindow>(false, seams);
    }
    ~PrepareWorld()
    {
        // Must come before the removal below, so that a config file written while the window
        // closes doesn't stay for the next test.
        window.reset();
        QFile::remove(CONFIG_FILE());
    }
    WindowState &s() { return window->state(); }
    BatchExport &b() { return window->batchExport(); }
};

BatchJob job(const QString &video, const QString &srt)
{
    BatchJob j;
    j.video = video;
    j.srt = srt;
    return j;
}

TEST(BatchPrepare, VideoWithWebVttSubtitle)
{
    PrepareWorld t;
    const QString video = media_fixture(video_audio_recipe(2.0));
    const QString vtt = t.dir.write("subs.vtt", "WEBVTT\n\n00:00.500 --> 00:01.000\nhello\n");
    t.b()._sync_batch_job_player_preview(job(video, vtt));
    // The cast is unchecked and relies on the window having been built with the scripted seams.
    auto *player = static_cast<ScriptedPreviewPlayer *>(t.s().player);
    EXPECT_EQ(player->source(), QUrl::fromLocalFile(video));
    EXPECT_EQ(player->position(), 0);
    EXPECT_TRUE(t.s()._pending_preview_audio_track_apply);

    t.b()._prepare_batch_job_export_state(job(video, vtt));
    EXPECT_EQ(t.s().video_path, video);
    // The state keeps two subtitle paths: the file the job named, and the one in use, which
    // differs after a conversion.
    EXPECT_EQ(t.s()._srt_source_path, vtt);
    ASSERT_TRUE(t.s().srt_path);
    EXPECT_NE(*t.s().srt_path, vtt); // a converted SRT copy
    EXPECT_TRUE(QFile::exists(*t.s().srt_path));
    ASSERT_TRUE(t.s()._video_duration_s);
    EXPECT_NEAR(*t.s()._video_duration_s, 2.0, 0.1);
    // The duration is stored with the path it was measured for, so it can be told from another
    // video's.
    EXPECT_EQ(t.s()._video_duration_for, video);
    EXPECT_EQ(t.s().source_vcodec, "h264");
    EXPECT_EQ(t.s().source_acodec, "aac");
    EXPECT_FALSE(t.s()._audio_only_source);
    EXPECT_FALSE(t.s()._is_vfr);
}

TEST(BatchPrepare, AudioOnlySource)
{
    PrepareWorld t;
    const QString audio = media_fixture(audio_only_recipe(1.0));
    const QString srt = t.dir.write("a.srt", "1\n00:00:00,100 --> 00:00:00,500\nhi\n");
    t.s().source_vcodec = "h264"; // the previous job's value is reset
    t.b()._prepare_batch_job_export_state(job(audio, srt));
    // A subtitle that is already SRT is used in place, unlike the WebVTT one above.
    EXPECT_EQ(t.s().srt_path, srt);
    EXPECT_FALSE(t.s().source_vcodec);
    EXPECT_EQ(t.s().source_acodec, "aac");
    EXPECT_TRUE(t.s()._audio_only_source);
}

TEST(BatchPrepare, UnconvertibleSubtitleReachesTheCaller)
{
    PrepareWorld t;
    const QString video = media_fixture(video_audio_recipe(1.0));
    const QString missing = t.dir.file("gone.vtt");
    EXPECT_ANY_THROW(t.b()._prepare_batch_job_export_state(job(video, missing)));
    // The paths are set before the conversion throws and are not rolled back, so a caller that
    // catches the error finds the failed job's paths in the state.
    EXPECT_EQ(t.s().video_path, video);
    EXPECT_EQ(t.s()._srt_source_path, missing);
}

} // namespace
} // namespace purlo::test

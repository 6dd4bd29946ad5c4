/*
 * Runs whole exports of a tone video with cue-level censoring and checks the sound of the result,
 * a cancelled censor pass and a failing one. The FFmpeg wrapper is set up before the run, and its
 * recorded graphs are read back afterwards. SignalRecorder is likewise attached to the worker
 * before run_export, since the checks read the lines and failures it collected.
 */
#include "e2e_world.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Seconds kept clear of a mute's edges when measuring, so that no window mixes sound and silence.
constexpr double kMargin = 0.03;

// Source cues at 3-4 s and 4.5-5 s; with 1-2 s cut they sit at 2-3 s and
// 3.5-4 s of the output.
ExportOptions censor_job(const TempDir &dir)
{
    ExportOptions o = job_options(tone_video(), dir.file("out/final.mp4"), {Range(1.0, 2.0)});
    o.srt_path =
        dir.write("in.srt", srt_text({{3.0, 4.0, "damn it"}, {4.5, 5.0, "clean"}}).toUtf8());
    o.out_srt = dir.file("out/final.srt");
    o.do_censor = true;
    o.words = dir.write("words.txt", "damn\n");
    return o;
}

} // namespace

TEST(Export_E2ECensorAudio, MuteModeSilencesOnlyTheCensorRange)
{
    TempDir dir;
    PrivateTmp tmp(dir);
    FfmpegWrapper ffmpeg(dir.file("tools"));
    const ExportOptions o = censor_job(dir);
    ExportWorker w(o);
    SignalRecorder rec(w);
    run_export(w, rec);
    ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
    ASSERT_EQ(ffmpeg.graphs("censor_mute_audio").size(), 1);
    // The mute opens 1 ms before the cue at 2.0 s. FFmpeg switches a filter's enable once per
    // audio frame, so frames of 22 samples (about 0.46 ms at 48 kHz) keep the switch close to the
    // written times.
    EXPECT_EQ(ffmpeg.graphs("censor_mute_audio")[0].toStdString(),
              "[0:a]asetnsamples=n=22:p=0,volume=enable='between(t,1.999,3.000)':volume=0[aout]");
    const double source = mean_volume_db(o.video_path, 0.2, 0.9);
    EXPECT_LE(mean_volume_db(o.out_video, 2.0 + kMargin, 3.0 - kMargin), source - 50.0);
    // The last window spans the unlisted "clean" cue at 3.5-4 s, which has to stay audible.
    for (const auto &[from, to] :
         {std::pair{0.2, 0.9}, std::pair{1.2, 2.0 - kMargin}, std::pair{3.0 + kMargin, 4.8}})
        EXPECT_NEAR(mean_volume_db(o.out_video, from, to), source, 1.0) << from;
    EXPECT_EQ(rec.pcts.last(), 100);
    EXPECT_EQ(rec.count_lines_starting("Word-level diagnostics: "), 1);
    EXPECT_EQ(leftover_workspaces(tmp.path()), 0);
}

TEST(Export_E2ECensorAudio, CancelDuringTheCensorPass)
{
    TempDir dir;
    PrivateTmp tmp(dir);
    FfmpegWrapper ffmpeg(dir.file("tools"), "sleep");
    ExportWorker w(censor_job(dir));
    SignalRecorder rec(w);
    // Cancels on the log line that names the censor graph, so the request belongs to this pass and
    // not to the cut before it.
    run_export(w, rec, [&](const QString &line) {
        if (line.startsWith(">> ") && line.contains("censor_mute_audio"))
            w.cancel();
    });
    EXPECT_EQ(rec.cancelled_count, 1);
    EXPECT_TRUE(rec.failures.isEmpty());
    EXPECT_TRUE(rec.has_line("Export cancelled."));
    EXPECT_FALSE(QFile::exists(w.options().out_video));
}

TEST(Export_E2ECensorAudio, FailedCensorPassNamesItsExitCode)
{
    TempDir dir;
    PrivateTmp tmp(dir);
    FfmpegWrapper ffmpeg(dir.file("tools"), "fail");
    ExportWorker w(censor_job(dir));
    SignalRecorder rec(w);
    run_export(w, rec);
    ASSERT_EQ(rec.failures.size(), 1);
    EXPECT_EQ(rec.failures[0],
              QStringLiteral("ffmpeg censor pass failed (exit 3). See log above."));
    // The censored subtitles go out only with their media: nothing of the job is left.
    EXPECT_FALSE(QFile::exists(w.options().out_srt));
    EXPECT_FALSE(QFile::exists(w.options().out_srt + ".part"));
    EXPECT_FALSE(QFile::exists(w.options().out_video));
}

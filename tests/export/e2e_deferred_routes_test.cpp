/*
 * Checks that an export with keyframe cuts puts off its audio repair and does it in the same
 * FFmpeg pass as the censoring, once for a stream-copied H.264 MP4 and once for an HEVC MKV on the
 * hybrid route. Both tests run a profane and a clean variant of one job, then read the wrapper's
 * recorded calls and graphs to see which passes took place.
 */
#include "e2e_world.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Counts calls, not occurrences: a call that names the needle twice adds one.
int calls_with(const QStringList &calls, const QString &needle)
{
    int n = 0;
    for (const QString &c : calls)
        n += c.contains(needle) ? 1 : 0;
    return n;
}

// Cue and cut times are on the source's time line: with cue_at 6.0 the cues lie at 6-7 s and 7.5-8
// s. The word list stays the same and `profane` changes just the first cue's text, so both
// variants share their cuts and options.
ExportOptions deferred_job(const TempDir &dir, const QString &video, const QString &suffix,
                           std::vector<Range> cuts, bool profane, double cue_at)
{
    ExportOptions o = job_options(video, dir.file("out/final" + suffix), std::move(cuts));
    o.keyframe_only = true;
    o.srt_path =
        dir.write("in.srt", srt_text({{cue_at, cue_at + 1.0, profane ? "damn it" : "all clean"},
                                      {cue_at + 1.5, cue_at + 2.0, "fine"}})
                                .toUtf8());
    o.out_srt = dir.file("out/final.srt");
    o.do_censor = true;
    o.words = dir.write("words.txt", "damn\n");
    return o;
}

} // namespace

TEST(Export_E2EDeferred, StreamCopyCensorFoldsTheTimestampFixIntoOnePass)
{
    for (const bool profane : {true, false}) {
        SCOPED_TRACE(profane ? "profanity" : "clean");
        TempDir dir;
        PrivateTmp tmp(dir);
        FfmpegWrapper ffmpeg(dir.file("tools"));
        ExportWorker w(
            deferred_job(dir, h264_fixture(8.0), ".mp4", {Range(2.0, 3.0)}, profane, 4.0));
        SignalRecorder rec(w);
        run_export(w, rec);
        ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
        EXPECT_TRUE(rec.has_line_starting("Cutting video with ffmpeg (Smart Cut keyframes, video "
                                          "copy; audio sync fix deferred)"));
        const QStringList graphs = ffmpeg.graphs("censor_mute_audio");
        if (profane) {
            ASSERT_EQ(graphs.size(), 1);
            EXPECT_TRUE(graphs[0].startsWith(
                "[0:a]aresample=async=1:first_pts=0,asetnsamples=n=22:p=0,volume=enable="))
                << graphs[0].toStdString();
            // A call naming this file would mean a pass of its own for the timestamp fix, besides
            // the censor pass.
            EXPECT_EQ(calls_with(ffmpeg.calls(), "smart_cut_synced"), 0);
        } else {
            // Nothing to mute: the same pass places the streams, with the fix alone.
            ASSERT_EQ(graphs.size(), 1);
            EXPECT_TRUE(graphs[0].startsWith("[0:a]aresample=async=1:first_pts=0"))
                << graphs[0].toStdString();
            EXPECT_FALSE(graphs[0].contains("volume=")) << graphs[0].toStdString();
            EXPECT_EQ(calls_with(ffmpeg.calls(), "smart_cut_synced"), 0);
        }
        // 8 s less the 1 s cut; the tolerance leaves room for whole frames and audio packets.
        EXPECT_NEAR(media_duration_s(w.options().out_video), 7.0, 0.15);
    }
}

TEST(Export_E2EDeferred, HybridRebuildsTheAudioOnceAtTheEnd)
{
    for (const bool profane : {true, false}) {
        SCOPED_TRACE(profane ? "profanity" : "clean");
        TempDir dir;
        PrivateTmp tmp(dir);
        FfmpegWrapper ffmpeg(dir.file("tools"));
        ExportWorker w(
            deferred_job(dir, hevc_mkv_fixture(10.0), ".mkv", {Range(3.4, 5.6)}, profane, 6.0));
        SignalRecorder rec(w);
        run_export(w, rec);
        ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
        const QStringList calls = ffmpeg.calls();
        // The graph that rebuilds the audio has a different name when it also censors, so the stem
        // tells which of the two ran.
        const QString stem = profane ? "smart_cut_hybrid_censored" : "smart_cut_hybrid_muxed";
        // One FFmpeg run rebuilds the audio; none censors it afterwards.
        EXPECT_EQ(calls_with(calls, stem + ".ffgraph"), 1);
        EXPECT_EQ(calls_with(calls, "censor_mute_audio") + calls_with(calls, "censor_beep_audio"),
                  0);
        EXPECT_TRUE(rec.has_line(profane ? "Smart Cut hybrid: rebuilding and censoring audio..."
                                         : "Smart Cut hybrid: finalizing deferred audio..."));
        if (profane) {
            const QStringList graphs = ffmpeg.graphs(stem);
            ASSERT_EQ(graphs.size(), 1);
            // The kept audio goes with the kept frames: from the video's first
            // frame (0.021 s, after the AAC priming) to the first frame of
            // the cut, and the censor times follow on that time line.
            EXPECT_TRUE(graphs[0].startsWith("[1:a]atrim=start=0.021:end=3.421,"))
                << graphs[0].toStdString();
            // The cue at 6-7 s, less the 2.2 s cut and the 0.021 s start, falls at 3.779-4.779 s;
            // the mute opens 1 ms earlier, at 3.778.
            EXPECT_TRUE(graphs[0].contains("between(t,3.778,4.779)")) << graphs[0].toStdString();
        }
        EXPECT_NEAR(media_duration_s(w.options().out_video), 7.8, 0.15);
    }
}

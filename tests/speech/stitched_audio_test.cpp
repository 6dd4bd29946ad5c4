/*
 * Checks how time windows cut from one media file are joined into a single audio track, first as
 * ffmpeg filter text and then by running ffmpeg. The graph tests compare text and start no
 * process. The run with real ffmpeg takes its expected times from the segment map, so graph, map
 * and audio must agree on which windows are skipped and which gap follows which window. The last
 * two tests put a fake ffmpeg in the tool folder to reach failure, empty output and cancel.
 */
#include "speech/stitched_audio.h"

#include "fake_tool.h"
#include "media_fixtures.h"
#include "speech_test_util.h"
#include "spoken_audio.h"
#include "standin_runtime.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace purlo;
using namespace purlo::test;

namespace {

// RMS limits for the wave checks: a silent stretch must stay below the first, a spoken one above
// the second. A level between the two fails either kind of check.
constexpr double kSilent = 0.002;
constexpr double kSpeech = 0.02;

// A file that cannot be opened reads as an empty string, so a missing filter file shows up as a
// failed comparison.
QString read_text(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(Speech_StitchGraph, FilterScriptTexts)
{
    // n counts silences as well as windows: two windows and one gap give s0, g0, s1 and n=3.
    EXPECT_EQ(_stitched_audio_filter_graph({{10, 12}, {20, 23}}, {0.2}),
              "[0:a]atrim=start=10.000000:end=12.000000,asetpts=PTS-STARTPTS[s0];anullsrc=r=16000:"
              "cl=mono:d=0.200000[g0];[0:a]atrim=start=20.000000:end=23.000000,asetpts=PTS-"
              "STARTPTS[s1];[s0][g0][s1]concat=n=3:v=0:a=1[aout]");
    // Nothing follows a single window, so its gap of 0.3 is unused and anull takes the place of
    // concat.
    EXPECT_EQ(_stitched_audio_filter_graph({{1.5, 2}}, {0.3}),
              "[0:a]atrim=start=1.500000:end=2.000000,asetpts=PTS-STARTPTS[s0];[s0]anull[aout]");
    // Window 1 reversed: labels s0 and s2, the silence after s0 is g0 with the first gap.
    EXPECT_EQ(_stitched_audio_filter_graph({{0, 1}, {3, 2}, {4, 5}}, {0.25, 0.5}),
              "[0:a]atrim=start=0.000000:end=1.000000,asetpts=PTS-STARTPTS[s0];anullsrc=r=16000:"
              "cl=mono:d=0.250000[g0];[0:a]atrim=start=4.000000:end=5.000000,asetpts=PTS-"
              "STARTPTS[s2];[s0][g0][s2]concat=n=3:v=0:a=1[aout]");
    // Tiny, negative and missing gaps add no silence.
    EXPECT_FALSE(_stitched_audio_filter_graph({{0, 1}, {2, 3}, {4, 5}}, {0.000001, -1})
                     .contains("anullsrc"));
    EXPECT_EQ(_stitched_audio_filter_graph({{3, 2}}, {}), "");
}

TEST(Speech_StitchGraph, GapsFollowInputPositionsLikeTheSegmentMap)
{
    // After a skipped window the silence after window 2 is the gap at input
    // position 2, and a window the map skips is skipped here too.
    const SpanList windows{{0, 1}, {3, 2}, {4, 5}, {5.5, 5.5000005}, {6, 7}};
    // Window 1 is reversed and window 3 lasts only 0.0000005 s, so both drop out together with
    // their gaps 0.9 and 0.7. Windows 0, 2 and 4 remain with 0.1 and 0.3 between them, which makes
    // five pieces.
    const std::vector<double> gaps{0.1, 0.9, 0.3, 0.7};
    const QString graph = _stitched_audio_filter_graph(windows, gaps);
    EXPECT_TRUE(graph.contains("d=0.100000[g0]"));
    // Silences are numbered in the order they are added, while windows keep their input index. The
    // gap at position 2 is therefore g1 and stands before s4.
    EXPECT_TRUE(graph.contains("d=0.300000[g1]"));
    EXPECT_FALSE(graph.contains("[s3]"));
    EXPECT_FALSE(graph.contains("0.900000"));
    EXPECT_TRUE(graph.endsWith("[s0][g0][s2][g1][s4]concat=n=5:v=0:a=1[aout]"));
}

TEST(Speech_StitchedAudio, RealFfmpegMatchesTheSegmentMap)
{
    StandinRuntime rt; // its own TMPDIR and ProgramData
    const QString media = spoken_fixture();
    // Window 1 reversed and skipped; speech starts at 2.0 s and 7.0 s. The
    // silence after window 2 is the gap at its own position (0.2), not 0.9.
    const SpanList windows{{1.0, 2.8}, {5, 4}, {6.5, 8.2}, {9.0, 9.5}};
    const std::vector<double> gaps{0.3, 0.9, 0.2};
    const QString out = rt.dir().file("stitch/cue_segments.wav");
    QDir().mkpath(rt.dir().file("stitch"));
    Lines lines;
    StitchOptions o;
    o.gap_after = gaps;
    o.progress_cb = lines.sink();
    ASSERT_TRUE(_extract_stitched_audio_from_windows(media, windows, out, o));
    EXPECT_TRUE(lines.lines.isEmpty());
    // The filter text stays beside the output under the output's base name plus _filter.txt, and
    // must equal what the graph function gives for the same windows and gaps.
    EXPECT_EQ(read_text(rt.dir().file("stitch/cue_segments_filter.txt")),
              _stitched_audio_filter_graph(windows, gaps));

    const PcmWave wave = read_pcm_wave(out);
    EXPECT_EQ(wave.format, 1);
    EXPECT_EQ(wave.sample_rate, 16000);
    EXPECT_EQ(wave.channels, 1);
    EXPECT_EQ(wave.bits, 16);
    const StitchedSegmentMap map = _build_stitched_segment_map(windows, gaps);
    // The lines below index the map, so a wrong size has to end the test here.
    ASSERT_EQ(map.size(), 3u);
    // The expected length is 1.8 + 0.3 + 1.7 + 0.2 + 0.5 = 4.5 s. Taking the gap of the skipped
    // window (0.9) would give 5.2 s, far outside the tolerance.
    EXPECT_NEAR(wave.duration_s(), map.back().stitched_end, 0.03);

    // Before the first phrase, the gap, and the lead-in of the second window are silent.
    const double first = map[0].stitched_start + (kSpokenFirstAt - map[0].orig_start);
    // A moment in the source keeps its distance from the start of its window: speech at 7.0 s is
    // 0.5 s into the window from 6.5 s. That piece starts at 2.1 s in the output, so the speech is
    // expected at 2.6 s.
    const double second = map[1].stitched_start + (kSpokenSecondAt - map[1].orig_start);
    EXPECT_LT(wave.rms(0.0, first - 0.05), kSilent);
    EXPECT_GT(wave.rms(first + 0.05, map[0].stitched_end), kSpeech);
    EXPECT_LT(wave.rms(map[0].stitched_end + 0.01, map[1].stitched_start - 0.01), kSilent);
    EXPECT_LT(wave.rms(map[1].stitched_start + 0.01, second - 0.05), kSilent);
    EXPECT_GT(wave.rms(second + 0.05, map[1].stitched_end), kSpeech);
}

TEST(Speech_StitchedAudio, FailureTailAndEmptyOutput)
{
    struct Case
    {
        const char *name;
        FakeStep ffmpeg;
        QStringList lines;
    };
    // The tail skips blank lines, trims the rest and joins the last three with bars. Without any
    // output the Tail part is left out, and an empty result file makes the call fail even though
    // ffmpeg exits with 0.
    const std::vector<Case> cases{
        {"five lines, last three reported",
         {.stdout_text = "one\n\ntwo\nthree\n four \nfive\n", .exit_code = 3},
         {"Subtitle-guided stitch failed (exit 3). Tail: three | four | five"}},
        {"no output", {.exit_code = 4}, {"Subtitle-guided stitch failed (exit 4)."}},
        {"zero-byte output", {.last_arg_text = "", .exit_code = 0}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandinRuntime rt;
        EnvGuard env;
        env.set(kToolOverrideEnv, QFile::encodeName(rt.dir().file("tools")));
        write_fake_tool(rt.dir().file("tools"), "ffmpeg", c.ffmpeg);
        Lines lines;
        StitchOptions o;
        o.progress_cb = lines.sink();
        EXPECT_FALSE(_extract_stitched_audio_from_windows(rt.dir().write("m.wav", "x"), {{0, 1}},
                                                          rt.dir().file("out.wav"), o));
        EXPECT_EQ(lines.lines, c.lines);
    }
}

TEST(Speech_StitchedAudio, CancelStopsFfmpegWithoutAReport)
{
    StandinRuntime rt;
    EnvGuard env;
    env.set(kToolOverrideEnv, QFile::encodeName(rt.dir().file("tools")));
    write_fake_tool(rt.dir().file("tools"), "ffmpeg", FakeStep{.sleep_s = 300});
    Lines lines;
    std::vector<ChildProcessPtr> published;
    StitchOptions o;
    o.progress_cb = lines.sink();
    o.set_active_process = [&](ChildProcessPtr p) { published.push_back(p); };
    // Cancel turns true only once a child has been published, so it hits a running process and not
    // the time before the start.
    o.should_cancel = [&] { return !published.empty(); };
    EXPECT_FALSE(_extract_stitched_audio_from_windows(rt.dir().write("m.wav", "x"), {{0, 1}},
                                                      rt.dir().file("out.wav"), o));
    EXPECT_TRUE(lines.lines.isEmpty());
    // The callback gets the child first and a null pointer once the run is over, so a holder does
    // not keep a finished process.
    ASSERT_EQ(published.size(), 2u);
    ASSERT_TRUE(published[0]);
    EXPECT_FALSE(published[1]);
    EXPECT_TRUE(published[0]->poll().has_value());

    // No windows: nothing starts.
    published.clear();
    // Clearing the list also turns should_cancel false again, so this early return comes from the
    // empty window list and not from a cancel.
    EXPECT_FALSE(_extract_stitched_audio_from_windows(rt.dir().write("m.wav", "x"), {},
                                                      rt.dir().file("out.wav"), o));
    EXPECT_TRUE(published.empty());
}

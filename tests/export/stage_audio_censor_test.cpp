/*
 * Checks audio censoring at three levels: the text of the filter graphs, the FFmpeg command line,
 * and whole passes run against a fake FFmpeg. The graph tests call the builders directly and
 * compare strings. The pass tests build a CensorWorld, adjust its context and findings, and then
 * call run_audio_censor_pass or run_censored_output. They judge the result by the script left in
 * the workspace, the recorded progress lines and the text the fake tool wrote as output.
 */
#include "export/stage_audio_censor.h"
#include "export/stage_audio_censor_graphs.h"
#include "export_test_support.h"
#include "fake_tool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace purlo;
using namespace purlo::test;

namespace {

// Range i runs from i to i + 0.5 seconds, so index 80 gives 80.0 to 80.5. The half-second gaps
// leave no neighbours that touch or overlap.
std::vector<Range> spaced_ranges(int count)
{
    std::vector<Range> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(i * 1.0, i * 1.0 + 0.5);
    return out;
}

// A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
// from an empty one. The routing test relies on this when FFmpeg never ran and left no log.
QString read_text(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A worker and context whose censor pass runs the given fake FFmpeg.
struct CensorWorld
{
    // Members are destroyed in reverse order: the recorder goes before the worker it listens to,
    // and the folder goes after both.
    TempDir dir;
    std::unique_ptr<ExportWorker> worker;
    std::unique_ptr<SignalRecorder> rec;
    ExportRunContext ctx;
    ProfanityFindings findings;

    // Starts from a finding of one range, 1.0 to 2.0 seconds, in a file with audio and video.
    // Tests overwrite the findings or context fields before the pass runs, since the pass receives
    // them as arguments. The input is plain text, which is enough because the fake tool does not
    // decode it.
    explicit CensorWorld(const FakeTool &fake, const QString &mode = QStringLiteral("mute"))
    {
        ExportOptions o = job_options(dir.write("in.mp4", "media"), dir.file("out/final.mp4"));
        o.do_censor = true;
        o.word_level_enabled = true;
        o.word_level_mode = mode;
        worker = std::make_unique<ExportWorker>(o);
        rec = std::make_unique<SignalRecorder>(*worker);
        ctx.ffmpeg = write_fake_tool(dir.file("tools"), "ffmpeg", fake);
        ctx.td = dir.file("td");
        QDir().mkpath(ctx.td);
        ctx.source_path = o.video_path;
        ctx.working_video = o.video_path;
        ctx.has_audio = true;
        ctx.has_video = true;
        ctx.out_suffix = QStringLiteral(".mp4");
        ctx.acodec_out = QStringLiteral("aac");
        findings.censor_ranges = {Range(1.0, 2.0)};
        findings.no_profanity = false;
    }
};

// Writes "censored" to the last argument and records the script text.
// Keeps the filter script as graph.txt beside itself and writes "censored".
const FakeStep kWritingFfmpeg{.copy_after_flag = "-filter_complex_script",
                              .copy_to = "{dir}/graph.txt",
                              .last_arg_text = "censored"};

} // namespace

TEST(Export_CensorGraphs, BeepExampleByteForByte)
{
    // For 1.5 to 2.0 seconds the mute opens one millisecond early, at 1.499, while the beep lasts
    // 0.500 seconds and is delayed by 1500 ms on both channels. FFmpeg evaluates the enable
    // expression once per audio frame, so frames of 22 samples, about half a millisecond at 48
    // kHz, keep the switch close to the range's edge. normalize=0 stops amix from lowering the
    // level of its inputs.
    EXPECT_EQ(build_censor_beep_graph({Range(1.5, 2.0)}, {Range(1.5, 2.0)}, 1000.0, 0.1, false)
                  .toStdString(),
              "[0:a]asetnsamples=n=22:p=0,volume=enable='between(t,1.499,2.000)':volume=0,"
              "asetpts=PTS-STARTPTS[a0];"
              "sine=frequency=1000.0:duration=0.500,volume=0.100,adelay=1500|1500[b0];"
              "[a0][b0]amix=inputs=2:normalize=0[aout]");
}

TEST(Export_CensorGraphs, MuteGraphForms)
{
    struct Case
    {
        std::vector<Range> ranges;
        bool sync_pending;
        const char *graph;
    };
    // The graph has to end in [aout] even when nothing is muted, because the command maps that
    // label. A range of half a microsecond yields no volume filter, so anull passes the audio
    // through; with a pending sync fix and no ranges, aresample alone feeds the label.
    const std::vector<Case> cases = {
        {{Range(1.0, 2.0)},
         false,
         "[0:a]asetnsamples=n=22:p=0,volume=enable='between(t,0.999,2.000)':volume=0[aout]"},
        {{Range(1.0, 2.0)},
         true,
         "[0:a]aresample=async=1:first_pts=0,asetnsamples=n=22:p=0,volume=enable='between(t,0."
         "999,2.000)':volume=0[aout]"},
        {{Range(1.0, 1.0000005)}, false, "[0:a]anull[aout]"},
        {{}, true, "[0:a]aresample=async=1:first_pts=0[aout]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(build_censor_mute_graph(c.ranges, c.sync_pending).toStdString(), c.graph);
}

// A single volume filter takes at most 80 ranges here, so the 81st opens a second one in the same
// chain.
TEST(Export_CensorGraphs, EightyOneRangesMakeTwoVolumeFilters)
{
    const QString graph = build_censor_mute_graph(spaced_ranges(81), false);
    // Guards the fixed offset below: if the prefix changed, cutting at 27 would give misleading
    // pieces.
    ASSERT_TRUE(graph.startsWith(QStringLiteral("[0:a]asetnsamples=n=22:p=0,volume=")));
    // The text before the first "volume=" is 27 characters long and the closing [aout] is 6. What
    // remains splits at each further volume filter, and the first piece keeps its own "volume=".
    const QStringList filters =
        graph.mid(27, graph.size() - 27 - 6).split(QStringLiteral(",volume="));
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0].count(QStringLiteral("between(")), 80);
    EXPECT_EQ(filters[1].count(QStringLiteral("between(")), 1);
    EXPECT_TRUE(filters[1].contains(QStringLiteral("between(t,79.999,80.500)")));
}

TEST(Export_CensorGraphs, BeepDelaysStartOnTheMillisecondAtOrBefore)
{
    // Delays are cut down to whole milliseconds, not rounded: 0.0004 s becomes 0 and 12.3456 s
    // becomes 12345, so a beep does not start after its word. The ranges are deliberately
    // unsorted, and the labels b0 to b2 follow the order given. With no mute ranges the source
    // chain has no volume filter, and the mix counts the source plus three beeps, hence inputs=4.
    const QString graph = build_censor_beep_graph(
        {}, {Range(0.0004, 0.5), Range(12.3456, 13.0), Range(0.0, 3.0)}, 440.0, 0.25, true);
    EXPECT_TRUE(graph.startsWith(
        QStringLiteral("[0:a]aresample=async=1:first_pts=0,asetpts=PTS-STARTPTS[a0];")));
    EXPECT_TRUE(graph.contains(QStringLiteral("adelay=0|0[b0]")));
    EXPECT_TRUE(graph.contains(QStringLiteral("adelay=12345|12345[b1]")));
    EXPECT_TRUE(graph.contains(QStringLiteral("adelay=0|0[b2]"))) << graph.toStdString();
    EXPECT_TRUE(graph.endsWith(QStringLiteral("[a0][b0][b1][b2]amix=inputs=4:normalize=0[aout]")));
}

TEST(Export_CensorGraphs, BeepsTooShortToPrintAreLeftOut)
{
    // Durations are printed with three decimals, so 0.0004 s would become 0.000, which FFmpeg's
    // sine source takes as no limit at all. The range of 0.0005 s is the shortest one kept here.
    const std::vector<Range> kept =
        audible_beep_ranges({Range(1.0, 1.0004), Range(2.0, 2.0005), Range(3.0, 3.5)});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_DOUBLE_EQ(kept[0].start_s(), 2.0);
}

TEST(Export_CensorGraphs, CommandLineOfThePass)
{
    const QStringList aac{"-c:a", "aac"};
    // The whole list is compared because position matters to FFmpeg: options after -i apply to the
    // output. With video, the first video stream is copied untouched beside the filtered audio.
    // Without it, the 0:v:0 map must be absent, since mapping a stream that does not exist is an
    // error, and -vn takes the place of the copy.
    EXPECT_EQ(censor_pass_command("ff", "/w/in.mp4", "/w/g.ffgraph", true, aac, "/w/muted.mp4"),
              (QStringList{"ff", "-y", "-i", "/w/in.mp4", "-filter_complex_script", "/w/g.ffgraph",
                           "-map", "0:v:0", "-map", "[aout]", "-map_metadata", "-1",
                           "-map_chapters", "-1", "-c:v", "copy", "-c:a", "aac", "/w/muted.mp4"}));
    EXPECT_EQ(censor_pass_command("ff", "/w/in.m4a", "/w/g.ffgraph", false, aac, "/w/muted.m4a"),
              (QStringList{"ff", "-y", "-i", "/w/in.m4a", "-filter_complex_script", "/w/g.ffgraph",
                           "-map", "[aout]", "-map_metadata", "-1", "-map_chapters", "-1", "-vn",
                           "-c:a", "aac", "/w/muted.m4a"}));
}

TEST(Export_CensorPass, WritesTheMuteScriptAndTheOutput)
{
    CensorWorld world(FakeTool{.run = kWritingFfmpeg});
    // One censored second out of ten is far below the share that brings the warning.
    world.worker->_duration_s = 10.0;
    run_audio_censor_pass(*world.worker, world.ctx, world.findings);
    EXPECT_EQ(
        read_text(QDir(world.ctx.td).filePath("censor_mute_audio.ffgraph")),
        QStringLiteral(
            "[0:a]asetnsamples=n=22:p=0,volume=enable='between(t,0.999,2.000)':volume=0[aout]"));
    EXPECT_EQ(read_text(world.worker->options().out_video), QStringLiteral("censored"));
    EXPECT_FALSE(
        world.rec->has_line(QStringLiteral("Warning: mute ranges cover most of the audio.")));
    EXPECT_EQ(world.rec->pcts.last(), 100);
    // Nothing cut or masked before it: the pass has the whole bar.
    EXPECT_EQ(world.worker->_progress_offset, 0);
    EXPECT_EQ(world.worker->_progress_span, 100);
}

TEST(Export_CensorPass, WarnsWhenTheRangesCoverNinetyPercent)
{
    // The two ranges add up to 9.0 seconds, exactly 90 percent of 10, so the limit itself already
    // warns. A duration of 0 gives no share to work out and must stay silent.
    for (const double duration : {10.0, 0.0}) {
        CensorWorld world(FakeTool{.run = kWritingFfmpeg});
        world.findings.censor_ranges = {Range(0.0, 4.5), Range(5.0, 9.5)};
        world.worker->_duration_s = duration;
        world.ctx.auto_nudity_enabled = true;
        run_audio_censor_pass(*world.worker, world.ctx, world.findings);
        EXPECT_EQ(
            world.rec->has_line(QStringLiteral("Warning: mute ranges cover most of the audio.")),
            duration > 0.0);
        // With nudity detection enabled, the earlier stage owns the first 55 percent of the bar.
        EXPECT_EQ(world.worker->_progress_offset, 55);
    }
}

TEST(Export_CensorPass, BeepModeMessagesAndGraphChoice)
{
    struct Case
    {
        std::vector<Range> words;
        std::vector<Range> fallback;
        const char *script;
        const char *message;
    };
    const char *some = "Beep mode active: only confidence-validated word/phrase timings will beep; "
                       "fallback cue spans are muted.";
    const char *none =
        "Beep mode active: no confidence-validated word/phrase timings; fallback cue "
        "spans are muted without beep.";
    // A beep needs a word outside the fallback spans. In the second case 3.2 to 3.5 lies inside
    // 3.0 to 4.0, so nothing is left to beep and the mute script is used. In the third there are
    // no fallback spans, so there is nothing to announce.
    const std::vector<Case> cases = {
        {{Range(1.0, 1.5)}, {Range(3.0, 4.0)}, "censor_beep_audio.ffgraph", some},
        {{Range(3.2, 3.5)}, {Range(3.0, 4.0)}, "censor_mute_audio.ffgraph", none},
        {{Range(1.0, 1.5)}, {}, "censor_beep_audio.ffgraph", nullptr},
    };
    for (const Case &c : cases) {
        CensorWorld world(FakeTool{.run = kWritingFfmpeg}, QStringLiteral("beep"));
        world.findings.detected_word_phrase_ranges = c.words;
        world.findings.full_cue_fallback_ranges = c.fallback;
        // Keeps the findings consistent: censor_ranges is the union of both lists. In the second
        // case the two collapse into 3.0 to 4.0.
        world.findings.censor_ranges = merge_ranges([&] {
            std::vector<Range> all = c.words;
            all.insert(all.end(), c.fallback.begin(), c.fallback.end());
            return all;
        }());
        run_audio_censor_pass(*world.worker, world.ctx, world.findings);
        EXPECT_TRUE(QFile::exists(QDir(world.ctx.td).filePath(c.script))) << c.script;
        EXPECT_EQ(world.rec->has_line_starting(QStringLiteral("Beep mode active")),
                  c.message != nullptr);
        if (c.message) {
            EXPECT_TRUE(world.rec->has_line(QString::fromLatin1(c.message)));
        }
    }
}

TEST(Export_CensorPass, FailureNamesTheExitCodeWithoutRetry)
{
    // The workspace stays in place here, so the failure must be reported at once and not taken for
    // a vanished folder.
    CensorWorld world(FakeTool{.run = {.stdout_text = "broken\n", .exit_code = 3}});
    try {
        run_audio_censor_pass(*world.worker, world.ctx, world.findings);
        FAIL() << "no failure";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "ffmpeg censor pass failed (exit 3). See log above.");
    }
    EXPECT_FALSE(
        world.rec->has_line_starting(QStringLiteral("Temporary output folder was missing")));
    EXPECT_FALSE(QFile::exists(world.worker->options().out_video));
}

TEST(Export_CensorPass, RetriesOnceWhenTheWorkspaceVanished)
{
    // First run: the workspace disappears under FFmpeg. Second run: the
    // script must be back in place.
    const QString marker = QStringLiteral("{dir}/first_done");
    // The marker sits beside the tool, outside the folder being removed, so it survives into the
    // second run. Without it the default step runs: it removes the output's folder and exits with
    // 1. With it, a script that has content leads to success, while a missing or empty one exits
    // with 7. The stricter case has to come first, because the second would match both.
    const FakeTool fake{
        .run = {.touch = {marker}, .remove_tree = "{last_dir}", .exit_code = 1},
        .cases = {{FakeWhen{.exists = marker, .nonempty = "{after:-filter_complex_script}"},
                   FakeStep{.last_arg_text = "censored"}},
                  {FakeWhen{.exists = marker}, FakeStep{.exit_code = 7}}}};
    CensorWorld world(fake);
    world.ctx.working_video = world.ctx.source_path; // outside the vanishing folder
    run_audio_censor_pass(*world.worker, world.ctx, world.findings);
    EXPECT_EQ(world.rec->count_lines_starting(QStringLiteral(
                  "Temporary output folder was missing; retrying censor pass once...")),
              1);
    EXPECT_EQ(read_text(world.worker->options().out_video), QStringLiteral("censored"));
}

TEST(Export_CensoredOutput, RoutesWithoutACensorPass)
{
    struct Case
    {
        const char *name;
        bool has_audio;
        bool no_profanity;
        bool ranges;
        bool sync_pending;
        bool working_is_source;
        int ffmpeg_runs;
        bool no_modifications_line;
    };
    // Without audio there is nothing to filter, so FFmpeg stays idle even with ranges. A pending
    // timestamp fix costs one run although no range is muted. When nothing was found, the message
    // about exporting the original appears if the working file is still the source; a file
    // rewritten by an earlier step is exported without it.
    const std::vector<Case> cases = {
        {"profanity, no audio", false, false, true, false, false, 0, false},
        {"text only, pending timestamp fix", true, false, false, true, false, 1, false},
        {"nothing found, source untouched", true, true, false, false, true, 0, true},
        {"nothing found, working file rewritten", true, true, false, false, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CensorWorld world(FakeTool{.run = kWritingFfmpeg});
        FakeStep counted = kWritingFfmpeg;
        // Replaces the constructor's tool with one that also logs a line per run. {dir} is the
        // tool's own folder, so the log is read back from tools/calls.txt.
        counted.log = {{"{dir}/calls.txt", "run"}};
        const QString counting = write_fake_tool(world.dir.file("tools"), "ffmpeg", counted);
        world.ctx.ffmpeg = counting;
        world.ctx.has_audio = c.has_audio;
        world.ctx.smart_cut_audio_sync_deferred = c.sync_pending;
        if (!c.working_is_source)
            world.ctx.working_video = world.dir.write("td/effects.mp4", "effects");
        world.ctx.cut_srt =
            world.dir.write("td/cut.srt", "1\n00:00:01,000 --> 00:00:02,000\ndamn\n");
        world.findings.no_profanity = c.no_profanity;
        world.findings.words_list = {"damn"};
        world.findings.cues = {{1.0, 2.0, QStringLiteral("damn")}};
        // One flag per cue, in the same order as the cues: it marks the single cue as containing a
        // listed word.
        world.findings.cue_matches = {true};
        if (!c.ranges)
            world.findings.censor_ranges.clear();
        run_censored_output(*world.worker, world.ctx, world.findings);
        const QStringList runs =
            read_text(world.dir.file("tools/calls.txt")).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(runs.size(), c.ffmpeg_runs);
        EXPECT_EQ(world.rec->has_line("No modifications needed. Exporting original media."),
                  c.no_modifications_line);
        const QString srt = read_text(world.worker->options().out_srt);
        // Subtitle masking does not depend on the audio route: the word is starred out even where
        // FFmpeg never ran.
        EXPECT_EQ(srt.contains("****"), !c.no_profanity) << srt.toStdString();
        EXPECT_TRUE(QFile::exists(world.worker->options().out_video));
        // The second case enters with this flag set, so a cleared flag shows that the pass took
        // over the fix.
        EXPECT_FALSE(world.ctx.smart_cut_audio_sync_deferred);
    }
}

/*
 * Compares the filter graphs and concat list lines that the builders return with exact text, then
 * renders graphs with the real ffmpeg and measures the sound that comes out. Two constant graphs
 * join the halves: WorkedExamples demands them from the builder character by character, and
 * CensoredGraphsRunInFfmpeg plays the same strings, so a change to the builder's text has to be
 * made in the constants and is then heard as well. Mute and beep filters sit after the concat, so
 * their times count on the joined output and not on the source.
 */
#include "media/filter_graphs.h"

#include "media_test_support.h"

#include "media_fixtures.h"
#include "temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace purlo;
using purlo::test::TempDir;

namespace {

// Order and overlaps go through untouched, which the tests with unsorted and overlapping ranges
// depend on.
std::vector<Range> R(std::initializer_list<std::pair<double, double>> spans)
{
    std::vector<Range> out;
    for (const auto &[a, b] : spans)
        out.emplace_back(a, b);
    return out;
}

// Keeps 0 to 10 and 15 to 20, so 15 s come out. FFmpeg evaluates a filter's enable expression once
// per frame, so the sound is first cut into frames of 22 samples, about 0.46 ms at 48 kHz, to hold
// the mute's edges close to the range. The mute for 3.0 to 4.5 opens 1 ms early, at 2.999, and its
// end stays at 4.500.
const QString kMuteOnly =
    "[0:a]atrim=start=0.0:end=10.0,asetpts=PTS-STARTPTS[a0];"
    "[0:a]atrim=start=15.0:end=20.0,asetpts=PTS-STARTPTS[a1];"
    "[a0][a1]concat=n=2:v=0:a=1[acut];[acut]aresample=async=1:first_pts=0[abase];"
    "[abase]asetnsamples=n=22:p=0,volume=enable='between(t,2.999,4.500)':volume=0[aout]";
// The label a0 is used twice: concat has consumed the first one before the muted base takes the
// name, and amix reads the second. The tone lasts 4.5 - 3.0 = 1.500 s and is delayed by 3000 ms.
// With normalize=0, amix adds its inputs without scaling them down, so the sound around the beep
// keeps its level.
const QString kWithBeep =
    "[0:a]atrim=start=0.0:end=10.0,asetpts=PTS-STARTPTS[a0];"
    "[0:a]atrim=start=15.0:end=20.0,asetpts=PTS-STARTPTS[a1];"
    "[a0][a1]concat=n=2:v=0:a=1[acut];[acut]aresample=async=1:first_pts=0[abase];"
    "[abase]asetnsamples=n=22:p=0,volume=enable='between(t,2.999,4.500)':volume=0,"
    "asetpts=PTS-STARTPTS[a0];"
    "sine=frequency=1000.0:duration=1.500,volume=0.250,adelay=3000|3000[b0];"
    "[a0][b0]amix=inputs=2:normalize=0[aout]";

// Mono 16-bit samples at 48 kHz of the graph's output over `input`.
std::vector<qint16> run_graph(const TempDir &tmp, const QString &input, const QString &graph,
                              int *exit_code)
{
    // Passed as a file, the graph needs no quoting and its length is not bound by the limits of a
    // command line; the graph for 161 mutes is long.
    const QString script = tmp.write("graph.txt", graph.toUtf8());
    // Raw s16le has no header, so every two bytes are one sample. Two runs in one test share this
    // name: -y lets the second replace the file, after the first one's samples were copied out.
    const QString raw = tmp.file("out.raw");
    *exit_code = purlo::test::run_program(
        purlo::test::ffmpeg_path(),
        {"-nostdin", "-y", "-v", "error", "-i", input, "-filter_complex_script", script, "-map",
         "[aout]", "-ac", "1", "-ar", "48000", "-c:a", "pcm_s16le", "-f", "s16le", raw},
        nullptr, 300000);
    QFile f(raw);
    std::vector<qint16> samples;
    // An output that cannot be opened gives an empty vector, so callers look at the exit code too.
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        samples.resize(size_t(bytes.size() / 2));
        memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    }
    return samples;
}

struct Stretch
{
    // On the scale of 16-bit samples, where full level is 32768.
    double rms;
    // A pure tone crosses zero twice per period, so this is twice its frequency.
    double crossings_per_s;
};

// Measures from from_s up to, but not including, to_s, with the end clipped to the samples there
// are. An empty stretch gives an rms of 0, just like silence, so a test for silence also has to
// check the length of the output.
Stretch measure(const std::vector<qint16> &s, double from_s, double to_s)
{
    const size_t a = size_t(from_s * 48000), b = std::min(s.size(), size_t(to_s * 48000));
    double sum = 0;
    int crossings = 0;
    for (size_t i = a; i < b; ++i) {
        sum += double(s[i]) * s[i];
        // Zero counts as positive, so digital silence has no crossings. The first sample has no
        // predecessor inside the stretch and is not compared.
        if (i > a && ((s[i - 1] < 0) != (s[i] < 0)))
            ++crossings;
    }
    // Keeps the divisions defined when the stretch is empty.
    const double n = b > a ? double(b - a) : 1.0;
    return {std::sqrt(sum / n), crossings / (n / 48000.0)};
}

// The sound at 440 Hz measures as about 880 zero crossings a second, well apart from the 2000 of
// the 1 kHz beep.
QString tone_20s()
{
    return purlo::test::media_fixture(purlo::test::audio_only_recipe(20.0, 440, ".wav"));
}

} // namespace

TEST(Media_FilterGraphs, WorkedExamples)
{
    const auto keeps = R({{0.0, 10.0}, {15.0, 20.0}});
    const auto [mute_graph, mute_labels] =
        build_censored_audio_filter_complex(keeps, R({{3.0, 4.5}}));
    EXPECT_EQ(mute_graph, kMuteOnly);
    EXPECT_EQ(mute_labels, QStringList({"[aout]"}));
    // The range is given both as a mute and as a beep, because a beep is only mixed in and does
    // not silence the sound beneath it.
    const auto [beep_graph, beep_labels] =
        build_censored_audio_filter_complex(keeps, R({{3.0, 4.5}}), "[0:a]", R({{3.0, 4.5}}));
    EXPECT_EQ(beep_graph, kWithBeep);
    EXPECT_EQ(beep_labels, QStringList({"[aout]"}));

    const auto two = R({{0.0, 12.5}, {20.25, 31.0}});
    // concat takes its inputs piece by piece, picture before sound. The joined sound then passes
    // through aresample and leaves as [aout2], so the labels to map are the returned ones, not a
    // fixed [aout].
    EXPECT_EQ(build_filter_complex(two, true),
              FilterGraph("[0:v]trim=start=0.0:end=12.5,setpts=PTS-STARTPTS[v0];"
                          "[0:a]atrim=start=0.0:end=12.5,asetpts=PTS-STARTPTS[a0];"
                          "[0:v]trim=start=20.25:end=31.0,setpts=PTS-STARTPTS[v1];"
                          "[0:a]atrim=start=20.25:end=31.0,asetpts=PTS-STARTPTS[a1];"
                          "[v0][a0][v1][a1]concat=n=2:v=1:a=1[vout][aout];"
                          "[aout]aresample=async=1:first_pts=0[aout2]",
                          {"[vout]", "[aout2]"}));
    EXPECT_EQ(build_filter_complex(two, false),
              FilterGraph("[0:v]trim=start=0.0:end=12.5,setpts=PTS-STARTPTS[v0];"
                          "[0:v]trim=start=20.25:end=31.0,setpts=PTS-STARTPTS[v1];"
                          "[v0][v1]concat=n=2:v=1:a=0[vout]",
                          {"[vout]"}));
    // The sound before the first picture goes before the joined sound, and the
    // joined picture moves by as much; the pieces join as without it.
    EXPECT_EQ(build_filter_complex(two, true, R({{0.2, 12.5}, {20.25, 31.0}}), 0.0, 0.2),
              FilterGraph("[0:v]trim=start=0.0:end=12.5,setpts=PTS-STARTPTS[v0];"
                          "[0:a]atrim=start=0.2:end=12.5,asetpts=PTS-STARTPTS[a0];"
                          "[0:v]trim=start=20.25:end=31.0,setpts=PTS-STARTPTS[v1];"
                          "[0:a]atrim=start=20.25:end=31.0,asetpts=PTS-STARTPTS[a1];"
                          "[0:a]atrim=start=0.0:end=0.2,asetpts=PTS-STARTPTS[alead];"
                          "[v0][a0][v1][a1]concat=n=2:v=1:a=1[vjoin][ajoin];"
                          "[vjoin]setpts=PTS+0.2/TB[vout];"
                          "[alead][ajoin]concat=n=2:v=0:a=1[aout];"
                          "[aout]aresample=async=1:first_pts=0[aout2]",
                          {"[vout]", "[aout2]"}));
    // Without sound there is no lead to keep.
    EXPECT_EQ(build_filter_complex(two, false, {}, 0.0, 0.2), build_filter_complex(two, false));
    // A single piece still goes through concat with n=1, so the output labels are the same as for
    // many pieces.
    EXPECT_EQ(build_filter_complex(R({{0.0, 5.0}}), true).first,
              "[0:v]trim=start=0.0:end=5.0,setpts=PTS-STARTPTS[v0];"
              "[0:a]atrim=start=0.0:end=5.0,asetpts=PTS-STARTPTS[a0];"
              "[v0][a0]concat=n=1:v=1:a=1[vout][aout];[aout]aresample=async=1:first_pts=0[aout2]");
    EXPECT_EQ(ffconcat_file_line("C:\\Temp\\cut\\seg 001.mp4", PathRule::Windows),
              "file 'C:/Temp/cut/seg 001.mp4'");
    // Nothing can be escaped inside single quotes, so an apostrophe closes the quote, stands
    // escaped on its own and opens the quote again.
    EXPECT_EQ(ffconcat_file_line("C:\\Media\\it's here\\a.mp4", PathRule::Windows),
              "file 'C:/Media/it'\\''s here/a.mp4'");
    // Elsewhere a backslash is part of the file name.
    EXPECT_EQ(ffconcat_file_line("/x/a\\b.mp4", PathRule::Posix), "file '/x/a\\b.mp4'");
}

TEST(Media_FilterGraphs, AudioBuilderAndNumberForms)
{
    // Numbers keep all the digits they need (83.41666666666667), whole ones keep a ".0", and
    // 100000.0 is not shortened to an exponent.
    EXPECT_EQ(
        build_audio_filter_complex(R({{1.0, 83.41666666666667}, {100000.0, 100001.5}}), "[1:a]"),
        FilterGraph("[1:a]atrim=start=1.0:end=83.41666666666667,asetpts=PTS-STARTPTS[a0];"
                    "[1:a]atrim=start=100000.0:end=100001.5,asetpts=PTS-STARTPTS[a1];"
                    "[a0][a1]concat=n=2:v=0:a=1[aout];"
                    "[aout]aresample=async=1:first_pts=0[aout2]",
                    {"[aout2]"}));
    EXPECT_TRUE(build_audio_filter_complex(R({{5e-05, 1.0}}))
                    .first.startsWith("[0:a]atrim=start=5e-05:end=1.0,"));
    // Kept ranges are used as given: not sorted, not merged.
    EXPECT_TRUE(build_audio_filter_complex(R({{5.0, 6.0}, {1.0, 5.5}}))
                    .first.startsWith("[0:a]atrim=start=5.0:end=6.0,asetpts=PTS-STARTPTS[a0];[0:a]"
                                      "atrim=start=1.0:end=5.5,"));
}

TEST(Media_FilterGraphs, EmptyKeepsFailInEveryBuilder)
{
    const char *msg = "Nothing to keep after cuts (your cut ranges removed everything).";
    // Not throwing is a failure, and so is another exception type, which passes this handler and
    // is reported by GoogleTest.
    auto expect_fail = [&](auto fn) {
        try {
            fn();
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), msg);
        }
    };
    expect_fail([] { build_filter_complex({}, true); });
    expect_fail([] { build_frame_time_filter_complex({}, true, {}); });
    expect_fail([] { build_audio_filter_complex({}); });
    expect_fail([] { build_censored_audio_filter_complex({}, R({{1.0, 2.0}})); });
}

TEST(Media_FilterGraphs, MuteExpressionChunks)
{
    // Overlapping ranges become one term, here 1.0 to 3.25.
    EXPECT_EQ(ffmpeg_enable_expr_chunks_for_ranges(R({{1.0, 2.0}, {1.5, 3.25}})),
              QStringList({"between(t,1.000,3.250)"}));
    // A range of half a microsecond is dropped, not written as a term with equal ends.
    EXPECT_TRUE(ffmpeg_enable_expr_chunks_for_ranges(R({{5.0, 5.0000005}})).isEmpty());
    EXPECT_TRUE(ffmpeg_enable_expr_chunks_for_ranges({}).isEmpty());
    const auto three = R({{3.0, 4.0}, {1.0, 2.0}, {5.0, 6.0}});
    // The ranges are sorted before they are split. The limit is not taken literally: 1 still puts
    // two terms in a chunk, and 0 below puts all three in one.
    EXPECT_EQ(
        ffmpeg_enable_expr_chunks_for_ranges(three, 1),
        QStringList({"between(t,1.000,2.000)+between(t,3.000,4.000)", "between(t,5.000,6.000)"}));
    EXPECT_EQ(ffmpeg_enable_expr_chunks_for_ranges(three, 0).size(), 1);
    // 0.0625 is exact in binary, a true tie, and goes to the even digit: 0.062. The double nearest
    // to 1.0005 lies just below it and gives 1.000.
    EXPECT_EQ(ffmpeg_enable_expr_chunks_for_ranges(R({{0.0625, 1.0005}})),
              QStringList({"between(t,0.062,1.000)"}));

    std::vector<Range> many;
    // 161 is two full chunks of 80 and one range over. The gaps of 0.05 s keep the ranges from
    // merging.
    for (int i = 0; i < 161; ++i)
        many.emplace_back(i * 0.1, i * 0.1 + 0.05);
    const QStringList chunks = ffmpeg_enable_expr_chunks_for_ranges(many);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0].count("between("), 80);
    EXPECT_EQ(chunks[1].count("between("), 80);
    EXPECT_EQ(chunks[2].count("between("), 1);
    const QString graph = build_censored_audio_filter_complex(R({{0.0, 20.0}}), many).first;
    // Each chunk gets its own volume filter in one chain, so a moment is silent when any of them
    // covers it. The last filter carries the output label.
    EXPECT_EQ(graph.count("volume=enable='"), 3);
    EXPECT_TRUE(graph.endsWith(":volume=0[aout]"));
}

TEST(Media_FilterGraphs, BeepForms)
{
    const auto keeps = R({{0.0, 10.0}});
    EXPECT_TRUE(
        build_censored_audio_filter_complex(keeps, {}).first.endsWith(";[abase]anull[aout]"));
    // The second beep lies inside the first. Beeps are not merged: each has its own source, and
    // with the base that makes three inputs for amix.
    const QString beeps_only =
        build_censored_audio_filter_complex(keeps, {}, "[0:a]", R({{1.0625, 2.0}, {1.1875, 1.5}}),
                                            880.0, 0.5)
            .first;
    EXPECT_TRUE(beeps_only.contains(";[abase]asetpts=PTS-STARTPTS[a0];"))
        << beeps_only.toStdString();
    // The length 0.9375 is written as 0.938, but the start 1062.5 ms goes down to 1062. Rounding
    // to even would give 1062 as well; the second beep settles it, since 1187.5 would then become
    // 1188.
    EXPECT_TRUE(beeps_only.contains(
        "sine=frequency=880.0:duration=0.938,volume=0.500,adelay=1062|1062[b0];"));
    // The tone starts on the millisecond at or before the range.
    EXPECT_TRUE(beeps_only.contains("adelay=1187|1187[b1];"));
    EXPECT_TRUE(beeps_only.endsWith(";[a0][b0][b1]amix=inputs=3:normalize=0[aout]"));
    // A negative start is delayed by 0.
    EXPECT_TRUE(build_censored_audio_filter_complex(keeps, {}, "[0:a]", R({{-1.0, 1.0}}))
                    .first.contains("duration=2.000,volume=0.250,adelay=0|0[b0]"));
}

TEST(Media_FilterGraphs, BeepsShorterThanHalfAMillisecondAreLeftOut)
{
    const auto keeps = R({{0.0, 10.0}});
    const auto mutes = R({{1.0, 2.0}});
    const QString plain = build_censored_audio_filter_complex(keeps, mutes).first;
    // With three decimals a beep of 0.3 ms would read duration=0.000, which the sine source takes
    // as no limit, and the output would not end. When no beep is left, the graph is the plain one,
    // without amix.
    EXPECT_EQ(build_censored_audio_filter_complex(keeps, mutes, "[0:a]", R({{1.0, 1.0003}})).first,
              plain);
    const QString one =
        build_censored_audio_filter_complex(keeps, mutes, "[0:a]", R({{1.0, 1.0003}, {3.0, 3.5}}))
            .first;
    // The labels are numbered after the short beep is dropped, so the remaining one is b0.
    EXPECT_TRUE(one.contains("duration=0.500,volume=0.250,adelay=3000|3000[b0]"));
    EXPECT_TRUE(one.endsWith("[a0][b0]amix=inputs=2:normalize=0[aout]"));
}

TEST(Media_FilterGraphs, ConcatLinesRefuseLineBreaks)
{
    // The list holds one directive per line, so a break in the name would turn the rest of it into
    // another directive.
    EXPECT_THROW(ffconcat_file_line("/tmp/a\nfile '/etc/passwd"), std::invalid_argument);
    EXPECT_THROW(ffconcat_file_line("/tmp/a\r.mp4"), std::invalid_argument);
    // Each apostrophe is escaped by itself, which leaves an empty pair of quotes between the two.
    EXPECT_EQ(ffconcat_file_line("/tmp/''.mp4"), "file '/tmp/'\\'''\\''.mp4'");
}

TEST(Media_FilterGraphsReal, CensoredGraphsRunInFfmpeg)
{
    TempDir tmp;
    const QString tone = tone_20s();
    // Starts at a value that cannot pass for success.
    int rc = -1;
    const std::vector<qint16> muted = run_graph(tmp, tone, kMuteOnly, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NEAR(muted.size() / 48000.0, 15.0, 0.05);
    const Stretch kept = measure(muted, 1.0, 2.5);
    EXPECT_GT(kept.rms, 1000.0);
    // The window stays 0.05 s inside the mute, so its edges do not count.
    EXPECT_LT(measure(muted, 3.05, 4.45).rms, 1.0);

    const std::vector<qint16> beeped = run_graph(tmp, tone, kWithBeep, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NEAR(beeped.size() / 48000.0, 15.0, 0.05);
    const Stretch beep = measure(beeped, 3.05, 4.45);
    const double db = 20.0 * std::log10(beep.rms / measure(beeped, 1.0, 2.5).rms);
    // The beep's volume of 0.250 is 20 * log10(0.25), about -12.04 dB against the tone.
    EXPECT_NEAR(db, -12.0, 1.0);
    // Only the 1 kHz tone: about 2000 zero crossings a second, not 880.
    EXPECT_NEAR(beep.crossings_per_s, 2000.0, 60.0);
    EXPECT_NEAR(measure(beeped, 5.0, 9.0).crossings_per_s, 880.0, 30.0);
}

TEST(Media_FilterGraphsReal, ManyMuteRangesAndATinyBeepRunToTheEnd)
{
    TempDir tmp;
    const QString tone = tone_20s();
    std::vector<Range> many;
    for (int i = 0; i < 161; ++i)
        many.emplace_back(i * 0.1, i * 0.1 + 0.05);
    int rc = -1;
    const auto out = run_graph(
        tmp, tone, build_censored_audio_filter_complex(R({{0.0, 20.0}}), many).first, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(out.size() / 48000.0, 20.0, 0.05);
    EXPECT_LT(measure(out, 0.01, 0.04).rms, 1.0);
    // The last range, 16.0 to 16.05, is alone in the third chunk, so silence here shows that the
    // third volume filter works too.
    EXPECT_LT(measure(out, 16.01, 16.04).rms, 1.0);
    EXPECT_GT(measure(out, 16.2, 19.0).rms, 1000.0);

    // The beep of 0.3 ms has to vanish from the graph for this run to end at 15 s.
    const auto tiny =
        run_graph(tmp, tone,
                  build_censored_audio_filter_complex(R({{0.0, 10.0}, {15.0, 20.0}}),
                                                      R({{3.0, 4.5}}), "[0:a]", R({{6.0, 6.0003}}))
                      .first,
                  &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(tiny.size() / 48000.0, 15.0, 0.05);
}

TEST(Media_FilterGraphsReal, ConcatListOverAFolderWithAnApostrophe)
{
    TempDir tmp;
    const QString folder = tmp.file("it's here");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString part = purlo::test::audio_only_fixture();
    ASSERT_TRUE(QFile::copy(part, folder + "/a.m4a"));
    ASSERT_TRUE(QFile::copy(part, folder + "/b.m4a"));
    const QString list = tmp.write("list.txt", (ffconcat_file_line(folder + "/a.m4a") + "\n" +
                                                ffconcat_file_line(folder + "/b.m4a") + "\n")
                                                   .toUtf8());
    const QString out = tmp.file("joined.m4a");
    // The concat demuxer refuses absolute paths unless -safe is 0. Copying without encoding works
    // because both parts are the same file.
    ASSERT_EQ(purlo::test::run_program(purlo::test::ffmpeg_path(),
                                       {"-nostdin", "-y", "-v", "error", "-f", "concat", "-safe",
                                        "0", "-i", list, "-c", "copy", out}),
              0);
    // Twice the 3 s fixture, with twice the 0.1 s allowed for one.
    EXPECT_NEAR(purlo::test::probe_media(out).duration_s, 6.0, 0.2);
}

/*
 * Runs the subtitle re-timing function on small SRT files and compares the whole output file byte
 * for byte. The table test writes each input into a temporary folder of its own, turns the listed
 * cuts into ranges and reads the result back, with line ends adapted to the platform. The second
 * test covers the two ways a call can fail, by cancellation and by a missing input.
 */
#include "subtitles/srt_retime.h"

#include "runtime/file_writes.h"
#include "runtime/subprocess.h"
#include "subtitle_test_support.h"
#include "subtitles/text_file.h"
#include "temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace purlo {
namespace {

// A file that cannot be opened reads as "<missing>", so an output that was never written differs
// from the empty output the wholly cut cue expects.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct RetimeCase
{
    const char *name;
    QByteArray srt;
    std::vector<std::pair<double, double>> removed;
    std::optional<double> duration;
    QByteArray expected;
};

TEST(Subtitles_SrtRetime, MapsCuesAcrossCuts)
{
    const QByteArray cue10_20 = "1\n00:00:10,000 --> 00:00:20,000\nA\n";
    // Times move back by the length cut before them. With 12 to 15 removed, the end at 20 becomes
    // 17. With 5 to 12 removed, a start at 10 lies inside the cut and lands on 5, while the end
    // becomes 13. Cuts 5 to 8 and 7 to 10 overlap and count as 5 s, so 20 becomes 15. A duration
    // of 10 leaves out the cut at 50, and only 1 s goes.
    const RetimeCase cases[] = {
        {"cut inside", cue10_20, {{12, 15}}, {}, "1\n00:00:10,000 --> 00:00:17,000\nA\n"},
        {"cut over the start", cue10_20, {{5, 12}}, {}, "1\n00:00:05,000 --> 00:00:13,000\nA\n"},
        {"cue wholly cut", cue10_20, {{9, 21}}, {}, ""},
        {"two cuts before",
         "1\n00:00:30,000 --> 00:00:32,000\nA\n",
         {{5, 8}, {10, 11}},
         {},
         "1\n00:00:26,000 --> 00:00:28,000\nA\n"},
        {"overlapping cuts count once",
         "1\n00:00:20,000 --> 00:00:21,000\nA\n",
         {{5, 8}, {7, 10}},
         {},
         "1\n00:00:15,000 --> 00:00:16,000\nA\n"},
        {"cuts beyond the stated duration",
         "1\n00:00:20,000 --> 00:00:21,000\nA\n",
         {{2, 3}, {50, 80}},
         10.0,
         "1\n00:00:19,000 --> 00:00:20,000\nA\n"},
        {"no cuts: sorted, renumbered, empty cues dropped",
         "9\n00:00:05,000 --> 00:00:06,000\nB\n\n3\n00:00:01,000 --> 00:00:01,000\nzero\n\n4\n"
         "00:00:01,000 --> 00:00:02,000\nA\n",
         {},
         {},
         "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:05,000 --> 00:00:06,000\nB\n"},
        {"same times ordered by text",
         "1\n00:00:01,000 --> 00:00:02,000\nzeta\n\n2\n00:00:01,000 --> 00:00:02,000\nalpha\n",
         {},
         {},
         "1\n00:00:01,000 --> 00:00:02,000\nalpha\n\n2\n00:00:01,000 --> 00:00:02,000\nzeta\n"},
        {"trailing spaces of the last text go",
         "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld  \n",
         {},
         {},
         "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n"},
        {"no cues: copied as text",
         "\xef\xbb\xbfjust text\r\nmore\r\n",
         {{1, 2}},
         {},
         "\xef\xbb\xbfjust text\nmore\n"},
    };
    for (const auto &c : cases) {
        test::TempDir dir;
        std::vector<Range> removed;
        for (const auto &[a, b] : c.removed)
            removed.emplace_back(a, b);
        rewrite_srt_for_cuts(dir.write("in.srt", c.srt), dir.file("out.srt"), removed, c.duration);
        EXPECT_EQ(read_all(dir.file("out.srt")), platform_line_ends(c.expected)) << c.name;
    }
}

TEST(Subtitles_SrtRetime, CancelBeforeTheFirstCueLeavesTheOutputAlone)
{
    test::TempDir dir;
    const QString in = dir.write("in.srt", "1\n00:00:01,000 --> 00:00:02,000\nA\n");
    const QString out = dir.write("out.srt", "previous");
    // The callback asks to cancel at its first call, so a count of 1 shows that the work stops
    // there, before the old output is replaced.
    int calls = 0;
    EXPECT_THROW(rewrite_srt_for_cuts(in, out, {Range(0.5, 0.7)}, std::nullopt,
                                      [&] {
                                          ++calls;
                                          return true;
                                      }),
                 SubprocessCancellationRequested);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(read_all(out), "previous");
    EXPECT_THROW(rewrite_srt_for_cuts(dir.file("missing.srt"), out, {}), TextFileError);
}

} // namespace
} // namespace purlo

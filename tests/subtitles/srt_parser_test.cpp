/*
 * Checks SRT reading and writing, the cleanup of cue text for display, and the test for a parse
 * that lost too many cues. The parsing cases compare whole cue lists, so times, text and order are
 * pinned together. The block-form test feeds the writer's output back to the parser, which ties
 * the two to the same rules.
 */
#include "subtitles/srt_parser.h"

#include "subtitles/text_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace purlo {
namespace {

using Cues = std::vector<SrtCue>;

struct ParseCase
{
    const char *name;
    QString text;
    Cues expected;
};

TEST(Subtitles_SrtParser, ParsesTolerantly)
{
    // A timing line starts a cue, whether or not a blank line or a number comes before it. A
    // number right above the next timing line is therefore dropped and does not end up in the
    // previous cue's text. Fractions have one to three digits and are read as decimals, so
    // "0:01.5" is 1.5 seconds and not 1.005. When a cue is dropped for its length, its text goes
    // with it and does not join a neighbour.
    const ParseCase cases[] = {
        {"empty", QString(), {}},
        {"no timing line", QStringLiteral("hello\nworld\n"), {}},
        {"numbered blocks",
         QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> "
                        "00:00:04,500\nTwo\nlines\n"),
         {{1.0, 2.0, "Hello"}, {3.0, 4.5, "Two\nlines"}}},
        {"no numbers, no blank line",
         QStringLiteral("00:00:01,000 --> 00:00:02,000\nA\n00:00:03,000 --> 00:00:04,000\nB"),
         {{1.0, 2.0, "A"}, {3.0, 4.0, "B"}}},
        {"number before next cue is not text",
         QStringLiteral("00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB"),
         {{1.0, 2.0, "A"}, {3.0, 4.0, "B"}}},
        {"stray number line skipped",
         QStringLiteral("7\n\n00:00:01,000 --> 00:00:02,000\nA\n"),
         {{1.0, 2.0, "A"}}},
        {"zero and negative length dropped with their text",
         QStringLiteral("00:00:05,000 --> 00:00:05,000\nzero\n\n00:00:06,000 --> "
                        "00:00:05,000\nback\n\n00:00:07,000 --> 00:00:08,000\nok\n"),
         {{7.0, 8.0, "ok"}}},
        {"settings after the end time and short times",
         QStringLiteral("00:00:01,000 --> 00:00:02,000 X1:40 X2:600\nA\n\n0:01.5 --> 0:02.25\nB\n"),
         {{1.0, 2.0, "A"}, {1.5, 2.25, "B"}}},
        {"blank line right after the timing line",
         QStringLiteral("00:00:01,000 --> 00:00:02,000\n\nafter\n"),
         {{1.0, 2.0, ""}}},
        {"sorted by start then end, ties keep file order",
         QStringLiteral("00:00:05,000 --> 00:00:06,000\nC\n\n00:00:01,000 --> 00:00:03,000\nB\n\n"
                        "00:00:01,000 --> 00:00:02,000\nA\n\n00:00:01,000 --> 00:00:03,000\nB2\n"),
         {{1.0, 2.0, "A"}, {1.0, 3.0, "B"}, {1.0, 3.0, "B2"}, {5.0, 6.0, "C"}}},
        {"inner leading spaces stay, whole text trimmed",
         QStringLiteral("00:00:01,000 --> 00:00:02,000\n  first  \n   second\n"),
         {{1.0, 2.0, "first\n   second"}}},
        {"no fraction is not a timing line", QStringLiteral("00:00:01 --> 00:00:02\nA\n"), {}},
        {"four fraction digits is not a timing line",
         QStringLiteral("00:00:01,0000 --> 00:00:02,000\nA\n"),
         {}},
        {"byte-order mark and CR LF",
         QStringLiteral(u"\uFEFF1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n"),
         {{1.0, 2.0, "A"}}},
        {"lone CR line ends",
         QStringLiteral("00:00:01,000 --> 00:00:02,000\rA\rB\r"),
         {{1.0, 2.0, "A\nB"}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_srt_text(c.text), c.expected) << c.name;
}

TEST(Subtitles_SrtParser, FileWithBomAndCrLfReadsLikeLf)
{
    test::TempDir dir;
    const QByteArray lf = "1\n00:00:01,000 --> 00:00:02,000\nHi \xc3\xa9\n\n2\n00:00:03,000 --> "
                          "00:00:04,000\nBye\n";
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    const Cues a = parse_srt_file(dir.write("lf.srt", lf));
    const Cues b = parse_srt_file(dir.write("crlf.srt", "\xef\xbb\xbf" + crlf));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0].text, QStringLiteral(u"Hi \u00e9"));
    // A missing file throws, while a file without cues would give an empty list, so callers can
    // tell the two apart.
    EXPECT_THROW(parse_srt_file(dir.file("missing.srt")), TextFileError);
}

TEST(Subtitles_SrtParser, BlockFormReadsBack)
{
    // The times are exact in binary (2.5, 3725.125), so they can be compared for equality after
    // the round trip. 3725.125 is 1 hour, 2 minutes and 5.125 seconds. The cue that starts and
    // ends at 4.0 has no length and is left out by the writer, while the cue with empty text is
    // kept.
    const Cues cues{{1.0, 2.5, "Hello"},
                    {3.0, 4.0, "Two\n  lines"},
                    {4.0, 4.0, "dropped"},
                    {3725.125, 3726.0, ""}};
    const QString text = srt_blocks_text(cues);
    EXPECT_TRUE(text.startsWith(QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("01:02:05,125 --> 01:02:06,000\n")));
    EXPECT_EQ(parse_srt_text(text),
              (Cues{{1.0, 2.5, "Hello"}, {3.0, 4.0, "Two\n  lines"}, {3725.125, 3726.0, ""}}));
}

TEST(Subtitles_SrtParser, DisplayTextRemovesMarkupAndDecodes)
{
    // Tags are removed before entities are decoded; the other way round "&lt;b&gt;" would vanish
    // instead of showing as "<b>". Only recognised tags go, so "<c.yellow>" and "<bold>" stay, and
    // braces are removed only when a backslash follows the opening one. A break tag may hold
    // blanks and capitals, and each line is trimmed on its own.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("{\\an8}<i>Hello</i><br/>World &amp; co"),
         QStringLiteral("Hello\nWorld & co")},
        {QStringLiteral("<font color=red>Hi</font>"), QStringLiteral("Hi")},
        {QStringLiteral("&lt;b&gt;"), QStringLiteral("<b>")},
        {QStringLiteral("<v Anna>Hey <c.yellow>x</c.yellow> <bold>"),
         QStringLiteral("Hey <c.yellow>x</c.yellow> <bold>")},
        {QStringLiteral("{not override} < BR >x"), QStringLiteral("{not override}\nx")},
        {QStringLiteral("  a  \r\n\r\n  b "), QStringLiteral("a\n\nb")},
        {QString(), QString()},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(subtitle_display_text(input), expected) << input.toStdString();
}

TEST(Subtitles_SrtParser, SuspicionFollowsTimingLineCount)
{
    auto text_with = [](int timing_lines) {
        QString t;
        // The index fills the minute field of both times. In the case with 100 lines it runs up to
        // 99, so minutes above 59 have to count as timing lines too.
        for (int i = 0; i < timing_lines; ++i)
            t += QStringLiteral("00:%1:10,000 --> 00:%1:11,500\nx\n\n").arg(i, 2, 10, QChar(u'0'));
        return t;
    };
    struct Case
    {
        int timing_lines;
        int cues;
        bool suspicious;
    };
    // The cases fit this rule: no cues at all from at least one timing line is suspicious, a
    // single lost cue is tolerated otherwise, and beyond that 85 percent of the lines must have
    // become cues. So 3 lines with 2 cues pass at 0.67, 8 with 6 fail at 0.75, and 20 with 17 pass
    // at exactly 0.85.
    const Case cases[] = {{0, 0, false},   {1, 0, true},    {1, 1, false},  {2, 1, false},
                          {3, 1, true},    {3, 2, false},   {7, 5, true},   {7, 6, false},
                          {8, 6, true},    {8, 7, false},   {20, 16, true}, {20, 17, false},
                          {100, 84, true}, {100, 85, false}};
    for (const auto &c : cases) {
        const QString text = text_with(c.timing_lines);
        EXPECT_EQ(subtitle_timing_line_count(text), c.timing_lines);
        EXPECT_EQ(_subtitle_parse_is_suspicious(text, c.cues), c.suspicious)
            << c.timing_lines << " lines, " << c.cues << " cues";
    }
    // Text without a timing line promised no cues, so finding none is no sign of a bad parse.
    EXPECT_FALSE(_subtitle_parse_is_suspicious(QStringLiteral("no cues here"), 0));
}

} // namespace
} // namespace purlo

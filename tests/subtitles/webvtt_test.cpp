/*
 * Tests the path from WebVTT and ASS subtitles to SRT, from the pure text functions up to whole
 * files. The first tests feed strings to the converter, the time reader and the format sniffer.
 * The later ones work on files inside a SubtitleTestWorld, where converted results are kept in the
 * session folder and found again by the source file's state. One test uses the real ffmpeg, then
 * fake tools take its place to show reuse, failure and timeout.
 */
#include "subtitles/webvtt.h"

#include "fake_tool.h"
#include "runtime/subprocess.h"
#include "subtitle_test_support.h"
#include "subtitles/srt_parser.h"
#include "subtitles/subtitle_tool_limits.h"
#include "subtitles/text_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace purlo {
namespace {

struct VttCase
{
    const char *name;
    QString vtt;
    QString srt; // empty: "No WebVTT cues were found."
};

TEST(Subtitles_WebVtt, ConvertsTextToSrt)
{
    // Blocks are separated by blank lines, and the expected texts follow from that. A cue directly
    // under the header belongs to the header's block and goes with it, but after leading blank
    // lines the word WEBVTT is read as an identifier and its cue stays. Hours are optional in the
    // input and filled in on output: 01:02.500 becomes 00:01:02,500. Numbers count only the kept
    // cues.
    const VttCase cases[] = {
        {"identifier and plain cue",
         QStringLiteral("WEBVTT\n\nid-1\n00:00:01.000 --> 00:00:02.500 align:start position:10%\n"
                        "<v Anna>Hi &amp; bye\n\n00:00:03.000 --> 00:00:04.000\nTwo\n"),
         QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\n<v Anna>Hi &amp; bye\n\n2\n"
                        "00:00:03,000 --> 00:00:04,000\nTwo\n")},
        {"cue under the header is lost with it",
         QStringLiteral("WEBVTT\n00:00:01.000 --> 00:00:02.000\nlost\n\n00:00:03.000 --> "
                        "00:00:04.000\nkept\n"),
         QStringLiteral("1\n00:00:03,000 --> 00:00:04,000\nkept\n")},
        {"NOTE, Note, STYLE and REGION blocks skipped",
         QStringLiteral("WEBVTT\n\nNOTE a\n00:00:01.000 --> 00:00:02.000\n\nNote b\n\nSTYLE\n::cue "
                        "{}\n\nREGION\nid:x\n\n01:02.500 --> 01:03.000\nshort hours\n"),
         QStringLiteral("1\n00:01:02,500 --> 00:01:03,000\nshort hours\n")},
        {"identifier not followed by a timing line drops the block",
         QStringLiteral("WEBVTT\n\nid\ntext\n00:00:01.000 --> 00:00:02.000\nmore\n\n00:00:05.000 "
                        "--> 00:00:06.000\nok\n"),
         QStringLiteral("1\n00:00:05,000 --> 00:00:06,000\nok\n")},
        {"one-digit minutes and two fraction digits do not match",
         QStringLiteral("WEBVTT\n\n0:01.000 --> 0:02.000\na\n\n00:01.00 --> 00:02.00\nb\n"),
         QString()},
        {"end not after start dropped, empty text kept",
         QStringLiteral("WEBVTT\n\n00:00:02.000 --> 00:00:01.000\nback\n\n00:00:03.000 --> "
                        "00:00:04.000\n"),
         QStringLiteral("1\n00:00:03,000 --> 00:00:04,000\n")},
        {"file order kept, timing line inside a block is text",
         QStringLiteral("WEBVTT\n\n00:00:09.000 --> 00:00:10.000\nlate\n00:00:01.000 --> "
                        "00:00:02.000\n\n00:00:01.000 --> 00:00:02.000\nearly\n"),
         QStringLiteral("1\n00:00:09,000 --> 00:00:10,000\nlate\n00:00:01.000 --> 00:00:02.000\n\n"
                        "2\n00:00:01,000 --> 00:00:02,000\nearly\n")},
        {"blank lines before the header make it an identifier",
         QStringLiteral("\n\nWEBVTT\n00:00:01.000 --> 00:00:02.000\nkept\n"),
         QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nkept\n")},
        {"header only", QStringLiteral("WEBVTT\n\n"), QString()},
    };
    for (const auto &c : cases) {
        // An empty expected text selects the error check, because a text without a usable cue
        // throws instead of giving an empty SRT.
        if (c.srt.isEmpty()) {
            EXPECT_THROW(_webvtt_text_to_srt_text(c.vtt), std::invalid_argument) << c.name;
            continue;
        }
        EXPECT_EQ(_webvtt_text_to_srt_text(c.vtt), c.srt) << c.name;
    }
    try {
        _webvtt_text_to_srt_text(QStringLiteral("WEBVTT"));
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "No WebVTT cues were found.");
    }
}

TEST(Subtitles_WebVtt, TimeTexts)
{
    // The parts add up as 1 * 60 + 2.5 = 62.5. The next lines show that the hours may be missing,
    // that a comma works like a dot, and that only three fraction digits count, so .1234 gives
    // .123.
    EXPECT_DOUBLE_EQ(_webvtt_time_to_seconds(QStringLiteral("00:01:02.5")), 62.5);
    EXPECT_DOUBLE_EQ(_webvtt_time_to_seconds(QStringLiteral("1:02,250")), 62.25);
    EXPECT_DOUBLE_EQ(_webvtt_time_to_seconds(QStringLiteral("01:00:00.1234")), 3600.123);
    try {
        _webvtt_time_to_seconds(QStringLiteral("12"));
        ADD_FAILURE();
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Invalid WebVTT time: 12");
    }
    EXPECT_THROW(_webvtt_time_to_seconds(QStringLiteral("aa:01.000")), std::invalid_argument);
}

TEST(Subtitles_WebVtt, SniffsText)
{
    // A dot as the fraction mark in either time of a timing line is enough, as the third and
    // fourth texts show, while commas in both mean SRT. The header is found in lower case and
    // behind a byte order mark and blank space. The fourth text is joined from two literals
    // because a hex escape takes in the hex digits after it, so \x0C must not be followed directly
    // by 00.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral(u"\uFEFF  \n\n webvtt\n"), true},
        {QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nx\n"), false},
        {QStringLiteral("1\n00:00:01.000 --> 00:00:02,000\nx\n"), true},
        {QStringLiteral("x\x0By\x0C") + QStringLiteral("00:00:01,000 --> 00:00:02.000"), true},
        {QString(), false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(_subtitle_text_looks_like_webvtt(text), expected) << text.toStdString();
    // The 80 lines put 400 characters before the dotted timing line, which is beyond the part the
    // sniffer looks at.
    QString far;
    for (int i = 0; i < 80; ++i)
        far += QStringLiteral("line\n");
    EXPECT_FALSE(
        _subtitle_text_looks_like_webvtt(far + QStringLiteral("00:00:01.000 --> 00:00:02.000")));
}

TEST(Subtitles_WebVtt, EnsureSrtConvertsOnlyWhatNeedsIt)
{
    test::SubtitleTestWorld world;
    // A file that already is SRT comes back under its own path, with no copy made.
    const QString real = world.dir.write("movie.srt", "1\n00:00:01,000 --> 00:00:02,000\nA\n");
    EXPECT_EQ(ensure_subtitle_file_is_srt(real), real);

    // The name ends in .srt but the times use dots, so the content decides and a converted file is
    // returned.
    const QString dotted = world.dir.write("dotted.srt", "1\n00:00:01.000 --> 00:00:02.000\nA\n");
    const QString converted = ensure_subtitle_file_is_srt(dotted);
    EXPECT_NE(converted, dotted);
    EXPECT_TRUE(converted.endsWith(".srt"));
    EXPECT_EQ(read_subtitle_text(converted),
              QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nA\n"));

    const QString vtt = world.dir.write("clip.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nB\n");
    const QString first = convert_subtitle_to_srt(vtt);
    // The unchanged source gives the same path again, so the first result is reused.
    EXPECT_EQ(convert_subtitle_to_srt(vtt), first);
    QFile f(vtt);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Only the modification time changes, by one hour, while the bytes stay the same. That alone
    // must lead to a new result. Qt sets file times on an open file, hence the open before it.
    f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    f.close();
    const QString second = convert_subtitle_to_srt(vtt);
    EXPECT_NE(second, first);
    // The earlier result stays on disk, so a path handed out before remains usable.
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("clip_"));
    EXPECT_THROW(convert_subtitle_to_srt(world.dir.file("missing.vtt")), TextFileError);
}

TEST(Subtitles_WebVtt, AssConvertsOncePerFileStateWithRealFfmpeg)
{
    test::SubtitleTestWorld world;
    const QString ass = world.dir.write(
        "talk.ass",
        "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\n"
        "Style: Default,Arial,20\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, "
        "MarginR, MarginV, Effect, Text\nDialogue: "
        "0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hello\n");
    // This first call needs the real ffmpeg, so it has to come before use_fake_tools(). The ASS
    // times count hundredths, and 0:00:02.50 is read back as 2.5 s.
    const QString out = ensure_subtitle_file_is_srt(ass);
    const auto cues = parse_srt_file(out);
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_DOUBLE_EQ(cues[0].start, 1.0);
    EXPECT_DOUBLE_EQ(cues[0].end, 2.5);
    EXPECT_EQ(subtitle_display_text(cues[0].text), QStringLiteral("Hello"));

    // A second call finds the entry; a recording ffmpeg shows no further run.
    world.use_fake_tools();
    // The exit code of 1 would make a repeated run fail as well as leave the "runs" file.
    test::write_fake_tool(world.tool_dir(), "ffmpeg",
                          test::FakeStep{.log = {{world.dir.file("runs"), "run"}}, .exit_code = 1});
    EXPECT_EQ(convert_subtitle_to_srt(ass), out);
    EXPECT_FALSE(QFileInfo::exists(world.dir.file("runs")));
}

TEST(Subtitles_WebVtt, FailedConversionLeavesNoEntry)
{
    test::SubtitleTestWorld world;
    world.use_fake_tools();
    // Half an SRT in the output, then failure.
    test::write_fake_tool(world.tool_dir(), "ffmpeg",
                          test::FakeStep{.last_arg_text = "1\n00:00:01,000 --> 00",
                                         .stdout_text = "conversion broke\n",
                                         .exit_code = 1});
    const QString ass = world.dir.write("talk.ass", "[Script Info]\n");
    // The second attempt must fail with the same message. If the half-written SRT had been kept as
    // a result, this call would return its path instead of throwing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            convert_subtitle_to_srt(ass);
            ADD_FAILURE() << "conversion should fail";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Failed to convert subtitle to SRT:\nconversion broke\n"));
        }
    }
    EXPECT_TRUE(world.files_in_session_subdir("subs").isEmpty());
}

TEST(Subtitles_WebVtt, ConversionTimeLimitKillsAndCleansUp)
{
    test::SubtitleTestWorld world;
    world.use_fake_tools();
    // The tool writes part of its output and then sleeps for 60 s, far past the 0.5 s limits set
    // below, so the call can only end by the timeout.
    test::write_fake_tool(world.tool_dir(), "ffmpeg",
                          test::FakeStep{.last_arg_text = "partial", .sleep_s = 60});
    const QString ass = world.dir.write("talk.ass", "[Script Info]\n");
    ScopedSubtitleToolLimits limits({0.5, 0.5});
    EXPECT_THROW(convert_subtitle_to_srt(ass), ProcessTimeoutError);
    // The partial output must be gone after a timeout too, or a later call could take it for a
    // finished conversion.
    EXPECT_TRUE(world.files_in_session_subdir("subs").isEmpty());
}

} // namespace
} // namespace purlo

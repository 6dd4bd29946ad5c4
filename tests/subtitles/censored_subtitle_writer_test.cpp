#include "subtitles/censored_subtitle_writer.h"

#include "runtime/file_writes.h"
#include "subtitles/srt_parser.h"
#include "subtitles/text_file.h"
#include "temp_dir.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace purlo {
namespace {

// Stars every listed word, case-insensitively and on whole words.
SubtitleCensor stand_in_censor()
{
    SubtitleCensor censor;
    censor.censor_text = [](const QString &text, const QStringList &words) {
        QString out = text;
        for (const QString &w : words) {
            // Escaping makes characters such as "." in a listed word match literally.
            const QRegularExpression re(QStringLiteral("\\b") + QRegularExpression::escape(w) +
                                            QStringLiteral("\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
            // One star for each character, so "darn" becomes "****" and expected texts can be
            // written by hand.
            out.replace(re, QString(w.size(), QChar(u'*')));
        }
        return out;
    };
    // The capture copies the struct as it is at this point, so censor_text must already be set.
    // With the two assignments swapped, the copy would hold an empty function.
    censor.subtitle_file_text_has_profanity = [censor](const QString &path,
                                                       const QStringList &words) {
        const QString text = read_subtitle_text(path);
        // Text counts as profane when censoring would change it, so both functions always agree.
        return !words.isEmpty() && censor.censor_text(text, words) != text;
    };
    return censor;
}

const QStringList WORDS{QStringLiteral("darn")};

QByteArray read_all(const QString &path)
{
    QFile f(path);
    // The marker keeps a missing file apart from an empty one, which matters where an empty output
    // is expected.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(Subtitles_CensoredWriter, PreservingCensorKeepsEveryOtherLine)
{
    const SubtitleCensor censor = stand_in_censor();
    // Only text below a timing line is censored: headers, stray lines and text after the malformed
    // "->" stay. A number directly below a timing line is kept. Spaces and blank lines survive
    // within the file, but at its end they shrink to one newline. The last case drops the byte
    // order mark, turns CRLF into LF and accepts an end before its start as a timing line.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("\n")},
        {QStringLiteral("darn header\n1\n00:00:01,000 --> 00:00:02,000\n  darn it  \n\n\n"
                        "stray darn\n00:00:03,000 -> 00:00:04,000\ndarn broken\n"),
         QStringLiteral("darn header\n1\n00:00:01,000 --> 00:00:02,000\n  **** it  \n\n\n"
                        "stray darn\n00:00:03,000 -> 00:00:04,000\ndarn broken\n")},
        {QStringLiteral("00:00:01,000 --> 00:00:02,000\n12\ndarn\n2\n00:00:03,000 --> "
                        "00:00:04,000\ndarn   \n\n  \n"),
         QStringLiteral("00:00:01,000 --> 00:00:02,000\n12\n****\n2\n00:00:03,000 --> "
                        "00:00:04,000\n****") +
             QStringLiteral("\n")},
        {QStringLiteral(u"\uFEFF00:00:05,000 --> 00:00:04,000\r\ndarn\r\n"),
         QStringLiteral("00:00:05,000 --> 00:00:04,000\n****\n")},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(_censor_subtitle_text_preserving_structure(text, WORDS, censor), expected)
            << text.toStdString();
}

TEST(Subtitles_CensoredWriter, ChoosesItsMode)
{
    test::TempDir dir;
    const SubtitleCensor censor = stand_in_censor();
    const QString good = dir.write(
        "good.srt", "5\r\n00:00:01,000 --> 00:00:02,000\r\nYou darn fool\r\n\r\n9\r\n00:00:03,000 "
                    "--> 00:00:04,000\r\nclean\r\n\r\n");
    const auto cues = parse_srt_file(good);
    ASSERT_EQ(cues.size(), 2u);

    // The first flag is set, so the file is rebuilt from the cues and the numbers 5 and 9 become 1
    // and 2.
    EXPECT_EQ(write_censored_subtitle_output(good, dir.file("canon.srt"), cues, {true, false},
                                             WORDS, censor),
              QStringLiteral("canonical_cues"));
    EXPECT_EQ(read_all(dir.file("canon.srt")),
              platform_line_ends("1\n00:00:01,000 --> 00:00:02,000\nYou **** fool\n\n2\n"
                                 "00:00:03,000 --> 00:00:04,000\nclean\n"));

    // No flags, but the text holds a listed word, so only the text changes and the numbers 5 and 9
    // remain.
    EXPECT_EQ(write_censored_subtitle_output(good, dir.file("text.srt"), cues, {}, WORDS, censor),
              QStringLiteral("preserved_structure_text_only"));
    EXPECT_EQ(read_all(dir.file("text.srt")),
              platform_line_ends("5\n00:00:01,000 --> 00:00:02,000\nYou **** fool\n\n9\n"
                                 "00:00:03,000 --> 00:00:04,000\nclean\n"));

    EXPECT_EQ(write_censored_subtitle_output(good, dir.file("copy.srt"), cues, {false, false},
                                             {QStringLiteral("heck")}, censor),
              QStringLiteral("copied"));
    // A copy is byte for byte, including the CRLF line ends and trailing blank line that the other
    // modes would change.
    EXPECT_EQ(read_all(dir.file("copy.srt")), read_all(good));

    const QString empty = dir.write("empty.srt", "");
    EXPECT_EQ(write_censored_subtitle_output(empty, dir.file("e.srt"), {}, {}, WORDS, censor),
              QStringLiteral("copied"));
    EXPECT_EQ(read_all(dir.file("e.srt")), QByteArray());

    const QString modes[] = {
        QStringLiteral("preserved_structure_partial_parse"), QStringLiteral("canonical_cues"),
        QStringLiteral("preserved_structure_text_only"), QStringLiteral("copied")};
    int preserving = 0;
    for (const QString &m : modes)
        preserving += m.startsWith(QStringLiteral("preserved_structure"));
    EXPECT_EQ(preserving, 2);
}

TEST(Subtitles_CensoredWriter, EightTimingLinesWithSixCuesIsPartialParse)
{
    test::TempDir dir;
    QByteArray text = "Header darn\n";
    for (int i = 0; i < 8; ++i) {
        // Two of the eight blocks have an end before their start.
        const int start = i < 2 ? 9 : i + 10;
        // For i = 0 the times run from 9 to 8 seconds, for i = 2 from 12 to 13. The padding turns
        // "9" into "09".
        text += QByteArray::number(i + 1) +
                "\n00:00:" + QByteArray::number(start).rightJustified(2, '0') +
                ",000 --> 00:00:" + QByteArray::number(i < 2 ? 8 : i + 11).rightJustified(2, '0') +
                ",000\ndarn " + QByteArray::number(i) + "  \n\n";
    }
    const QString in = dir.write("in.srt", text);
    const auto cues = parse_srt_file(in);
    // Eight timing lines but six cues; this gap is what selects the partial parse mode.
    ASSERT_EQ(cues.size(), 6u);
    // The empty word list shows that the mode depends on the gap alone, even when there is nothing
    // to censor.
    for (const QStringList &words : {WORDS, QStringList{}}) {
        EXPECT_EQ(write_censored_subtitle_output(in, dir.file("out.srt"), cues,
                                                 std::vector<bool>(6, false), words,
                                                 stand_in_censor()),
                  QStringLiteral("preserved_structure_partial_parse"));
        // The block with the rejected times is censored too; the header never is.
        const QByteArray star = words.isEmpty() ? "darn" : "****";
        // Line ends differ by platform, so they are unified before the comparison.
        const QByteArray out = read_all(dir.file("out.srt")).replace("\r\n", "\n");
        EXPECT_TRUE(
            out.startsWith("Header darn\n1\n00:00:09,000 --> 00:00:08,000\n" + star + " 0  \n"))
            << out.toStdString();
        // The two spaces after "7" and the blank line are trimmed at the end of the file, while
        // those after "0" are kept above.
        EXPECT_TRUE(out.endsWith(star + " 7\n")) << out.toStdString();
    }
}

TEST(Subtitles_CensoredWriter, FewerFlagsThanCuesStillWritesEveryCue)
{
    test::TempDir dir;
    const QString in =
        dir.write("in.srt", "1\n00:00:01,000 --> 00:00:02,000\ndarn\n\n2\n00:00:03,000 "
                            "--> 00:00:04,000\n\n\n3\n00:00:05,000 --> "
                            "00:00:06,000\ndarn again\n");
    const auto cues = parse_srt_file(in);
    ASSERT_EQ(cues.size(), 3u);
    // One flag for three cues: those without a flag count as not flagged. "darn again" therefore
    // stays although the word is listed, and the second cue is written even though its text is
    // empty.
    EXPECT_EQ(write_censored_subtitle_output(in, dir.file("out.srt"), cues, {true}, WORDS,
                                             stand_in_censor()),
              QStringLiteral("canonical_cues"));
    EXPECT_EQ(
        read_all(dir.file("out.srt")),
        platform_line_ends("1\n00:00:01,000 --> 00:00:02,000\n****\n\n2\n00:00:03,000 --> "
                           "00:00:04,000\n\n\n3\n00:00:05,000 --> 00:00:06,000\ndarn again\n"));
}

TEST(Subtitles_CensoredWriter, UnreadableInputFailsOnlyAtTheCopy)
{
    test::TempDir dir;
    // Existing content shows whether the failed call touched the output; it must still read "old"
    // after the exception.
    const QString out = dir.write("out.srt", "old");
    EXPECT_THROW(write_censored_subtitle_output(dir.file("missing.srt"), out, {}, {}, WORDS,
                                                stand_in_censor()),
                 TextFileError);
    EXPECT_EQ(read_all(out), "old");
}

} // namespace
} // namespace purlo

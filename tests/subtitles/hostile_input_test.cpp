// Readers of subtitle, words and language-table files on hostile input:
// every case here once threw an undocumented exception or overflowed the stack.

#include "subtitle_test_support.h"
#include "subtitles/censored_subtitle_writer.h"
#include "subtitles/custom_words.h"
#include "subtitles/python_literal.h"
#include "subtitles/srt_parser.h"
#include "subtitles/srt_retime.h"
#include "subtitles/text_file.h"
#include "subtitles/webvtt.h"
#include "temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

namespace purlo {
namespace {

// Hands the text back unchanged and finds no profanity, so the writer is exercised for its timing
// output and not for word replacement.
SubtitleCensor star_censor()
{
    SubtitleCensor censor;
    censor.censor_text = [](const QString &text, const QStringList &) { return text; };
    censor.subtitle_file_text_has_profanity = [](const QString &, const QStringList &) {
        return false;
    };
    return censor;
}

TEST(Subtitles_HostileInput, HugeHourFieldIsWrittenInFull)
{
    // The end time is about 3.63e16 seconds, or 3.63e19 milliseconds, which is past 2^64 (about
    // 1.8e19), so no 64-bit count of milliseconds can hold it. Doubles of that size in seconds are
    // 8 apart, which is why the checks below stop before the fraction.
    const QString srt = QStringLiteral("1\n5:00,0 --> 10088888888888:0:01,0\nhello\n");
    const std::vector<SrtCue> cues = parse_srt_text(srt);
    ASSERT_EQ(cues.size(), 1u);
    // The hours as given; the seconds as close as a double holds them.
    EXPECT_TRUE(srt_timing_line(cues[0].start, cues[0].end)
                    .startsWith("00:05:00,000 --> 10088888888888:00:01,"));
    EXPECT_TRUE(srt_blocks_text(cues).startsWith("1\n00:05:00,000 --> 10088888888888:00:01,"));
    // Past every 64-bit count of milliseconds too: 1e20 * 1000 is the double
    // 99999999999999991611392, in exact digits.
    EXPECT_EQ(srt_timing_line(0.0, 1e20), "00:00:00,000 --> 27777777777777775:26:51,392");

    test::TempDir dir;
    const QString in = dir.write("in.srt", srt.toUtf8());
    rewrite_srt_for_cuts(in, dir.file("cut.srt"), {Range(1.0, 2.0)});
    // The cut is one second long, less than the 8-second gap between neighbouring doubles at this
    // size, so the seconds are compared only up to their tens digit.
    EXPECT_TRUE(read_subtitle_text(dir.file("cut.srt")).contains("10088888888888:00:0"));
    const QString mode = write_censored_subtitle_output(in, dir.file("out.srt"), cues, {true},
                                                        {QStringLiteral("hello")}, star_censor());
    // Any mode will do here; what counts is that the writer gets through such times without
    // throwing.
    EXPECT_FALSE(mode.isEmpty());

    const QString vtt = QStringLiteral("WEBVTT\n\n05:00.000 --> 10088888888888:00:01.000\nhi\n");
    // The hours as given; the seconds as close as a double holds them.
    EXPECT_TRUE(
        _webvtt_text_to_srt_text(vtt).startsWith("1\n00:05:00,000 --> 10088888888888:00:01,"));
    // A field past every integer: the cue is not read, nothing throws.
    const QString huge(400, QChar(u'9'));
    // Four hundred nines exceed even the range of a double, which ends near 1.8e308, so a reader
    // that falls back from integers to doubles still has no finite value for this field.
    EXPECT_NO_THROW(parse_srt_text("1\n00:00:01,000 --> " + huge + ":00:01,000\nx\n"));
    // The WebVTT conversion refuses the same field with std::invalid_argument instead of passing
    // over the cue. The random test at the end of these cases lets through just this exception
    // type from the conversion.
    EXPECT_THROW(_webvtt_text_to_srt_text("WEBVTT\n\n00:01.000 --> " + huge + ":00:01.000\nx\n"),
                 std::invalid_argument);
}

// Drops codes that have no words, so a group that is present but empty on one side of a save and
// read does not count as a difference.
WordGroups non_empty(const WordGroups &groups)
{
    WordGroups out;
    for (const auto &[code, words] : groups.entries())
        if (!words.isEmpty())
            out.group(code) = words;
    return out;
}

// Puts the groups in code order before a comparison, because saving may write the languages in
// another order than they were read. The order of the words inside a group is left alone and is
// therefore still compared.
WordGroups sorted_by_code(const WordGroups &groups)
{
    std::vector<WordGroups::Entry> entries = non_empty(groups).entries();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    WordGroups out;
    for (const auto &[code, words] : entries)
        out.group(code) = words;
    return out;
}

TEST(Subtitles_HostileInput, WordsThatLookLikeDirectivesRoundTrip)
{
    test::TempDir dir;
    // "@lang:" is a directive only at the start of a line. After a comma it is an ordinary word,
    // and the second line begins with a comma, so "@LANG:fr" does not switch the language and
    // "heck" stays in "mixed", the group for words ahead of any directive.
    const QString file = dir.write("words.txt", QStringLiteral("darn,@lang:\n,@LANG:fr\nheck\n"
                                                               "@lang:de\nmist,＃tag\na，b\n")
                                                    .toUtf8());
    const WordGroups read = parse_words_by_language(file);
    ASSERT_NE(read.find("mixed"), nullptr);
    EXPECT_EQ(*read.find("mixed"), (QStringList{"darn", "@lang:", "@LANG:fr", "heck"}));
    // A full-width "#" folds to a comment mark and is skipped; a full-width
    // comma folds into the word.
    EXPECT_EQ(*read.find("de"), (QStringList{"mist", "a,b"}));
    // A word such as "@lang:" must not be saved where the reader would take it for a directive.
    // The groups are compared and not the file text, since the saved layout may differ from the
    // input.
    save_words_by_language(dir.file("saved.txt"), read);
    EXPECT_EQ(sorted_by_code(parse_words_by_language(dir.file("saved.txt"))), sorted_by_code(read));
}

// Random lines of the characters that matter to the words reader.
QString random_words_file(std::mt19937 &rng)
{
    static const QStringList atoms{"a",      "B",   "é",    ",",      "\n",     "\r\n",
                                   " ",      "\t",  "#",    "@lang:", "@LANG:", "@lang:fr",
                                   "en",     "，",  "＃",   "＠",     "ﬁ",      "\u2028",
                                   "\u00a0", "x y", "\x0b", "\u0085", ":",      "@"};
    QString text;
    // Gives 0 to 39 pieces, so the empty file is among the inputs.
    const int n = int(rng() % 40);
    for (int i = 0; i < n; ++i)
        text += atoms[int(rng() % atoms.size())];
    return text;
}

TEST(Subtitles_HostileInput, WordsSaveThenReadGivesTheSameGroups)
{
    test::TempDir dir;
    // The fixed seed makes each run test the same files. The standard defines the output of
    // mt19937 exactly, and taking a remainder avoids the library's distributions, whose results
    // may differ between platforms.
    std::mt19937 rng(1616);
    for (int i = 0; i < 2000; ++i) {
        const QString text = random_words_file(rng);
        write_text_file(dir.file("in.txt"), text);
        const WordGroups read = parse_words_by_language(dir.file("in.txt"));
        save_words_by_language(dir.file("out.txt"), read);
        const WordGroups again = parse_words_by_language(dir.file("out.txt"));
        // The first mismatch ends the test and prints the round, the input and the saved file,
        // which is enough to turn it into a fixed case.
        ASSERT_EQ(sorted_by_code(again), sorted_by_code(read))
            << i << ": " << text.toStdString()
            << "\nsaved: " << read_subtitle_text(dir.file("out.txt")).toStdString();
    }
}

// Wraps the inner text in the given number of brackets: depth 2 with "[" and "]" gives "[[1]]",
// and with "{1: " and "}" it gives "{1: {1: 1}}".
QString nested(int depth, const char *open, const char *close, const char *inner = "1")
{
    QString s;
    for (int i = 0; i < depth; ++i)
        s += QLatin1String(open);
    s += QLatin1String(inner);
    for (int i = 0; i < depth; ++i)
        s += QLatin1String(close);
    return s;
}

TEST(Subtitles_HostileInput, LiteralNestingIsBounded)
{
    // Python itself reads 199 nested brackets and refuses 200.
    EXPECT_TRUE(python_assignment_literal_from_source("X = " + nested(199, "[", "]"), "X"));
    EXPECT_FALSE(python_assignment_literal_from_source("X = " + nested(200, "[", "]"), "X"));
    // The limit has to hold for each kind of bracket, including a dict value ("{1: ") and a set
    // element ("{"). At 100000 levels a reader that recursed first and checked the depth later
    // could run out of stack instead of returning nothing.
    for (const auto &[open, close] : {std::pair{"[", "]"}, {"(", ")"}, {"{1: ", "}"}, {"{", "}"}})
        EXPECT_FALSE(
            python_assignment_literal_from_source("X = " + nested(100000, open, close), "X"))
            << open;
    // Mixes dict, list, tuple, set, a negative number and None. The text form has to reproduce the
    // source, which also pins the order of the keys.
    const auto value =
        python_assignment_literal_from_source("X = {'a': [(1, -2.5), {'b'}], 'c': None}", "X");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->entries.size(), 2u);
    EXPECT_EQ(value->entries[0].first.str, "a");
    EXPECT_EQ(value->text(), "{'a': [(1, -2.5), {'b'}], 'c': None}");
}

TEST(Subtitles_HostileInput, RandomInputNeverCrashesTheReaders)
{
    // Whole tokens are used instead of single characters so that complete timing lines turn up
    // beside broken ones and the input gets past the first check of the readers.
    static const QStringList srt_atoms{"1",
                                       "\n",
                                       "\r\n",
                                       " --> ",
                                       "00:00:01,000",
                                       "99999999999999999999:00:00,000",
                                       ":",
                                       ",",
                                       ".",
                                       "-->",
                                       "<i>",
                                       "</i>",
                                       "{",
                                       "}",
                                       "x",
                                       "WEBVTT",
                                       "NOTE",
                                       "00:01.000",
                                       "-1",
                                       "1e308",
                                       " ",
                                       "\t",
                                       "STYLE",
                                       "10088888888888:0:01,0",
                                       "5:00,0",
                                       "&amp;",
                                       "\xef\xbb\xbf"};
    // "1e999" is past the range of a double, and the open triple quote, the backslash before a
    // line end and the raw string try the places where a tokenizer may read beyond its input.
    static const QStringList py_atoms{"X", " = ",    "[",     "]",    "(",    ")",  "{",
                                      "}", ",",      ":",     "'a'",  "b''",  "1",  "-",
                                      "+", "1e999",  "0x1F",  "None", "True", "\n", "\\\n",
                                      "#", "\"\"\"", "r'\\'", "1j",   " "};
    std::mt19937 rng(1717);
    // Both lists draw from the same generator, so changing a list or a maximum changes the inputs
    // of later rounds too. The maximum itself is not reached: 60 gives 0 to 59 pieces.
    auto build = [&](const QStringList &atoms, int max) {
        QString text;
        const int n = int(rng() % max);
        for (int i = 0; i < n; ++i)
            text += atoms[int(rng() % atoms.size())];
        return text;
    };
    test::TempDir dir;
    for (int i = 0; i < 3000; ++i) {
        const QString srt = build(srt_atoms, 60);
        std::vector<SrtCue> cues;
        ASSERT_NO_THROW(cues = parse_srt_text(srt)) << srt.toStdString();
        // Whatever the parser accepts must also be writable, so its cues go straight to the
        // writer.
        ASSERT_NO_THROW(srt_blocks_text(cues)) << srt.toStdString();
        // Stays empty when the conversion refuses the input, and the parse below then runs on
        // empty text. Another exception type is not caught and fails the test.
        QString converted;
        try {
            converted = _webvtt_text_to_srt_text(srt);
        } catch (const std::invalid_argument &) {
            // The conversion's documented refusal.
        }
        ASSERT_NO_THROW(srt_blocks_text(parse_srt_text(converted))) << srt.toStdString();
        const QString py = build(py_atoms, 40);
        ASSERT_NO_THROW(python_assignment_literal_from_source(py, "X")) << py.toStdString();
    }
}

} // namespace
} // namespace purlo

// Every text file Purlo composes ends its lines as the platform does (CR LF
// on Windows, LF elsewhere); a file copied from the user keeps its own bytes.

#include "subtitles/censored_subtitle_writer.h"
#include "subtitles/custom_words.h"
#include "subtitles/malayalam_script.h"
#include "subtitles/srt_parser.h"
#include "subtitles/srt_retime.h"
#include "subtitles/text_file.h"
#include "subtitles/webvtt.h"
#include "subtitles/words_file_location.h"

#include "subtitle_test_support.h"

#include <QFile>

#include <functional>

#include <gtest/gtest.h>

namespace purlo {
namespace {

// Opens without QIODevice::Text because text mode turns CR LF into LF while reading, which would
// hide the line ends under test. A file that cannot be opened gives "<missing>", so it is told
// apart from an empty one.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Stands in for the real word filter with plain substring matching, so the tests depend on the
// writer and not on matching rules.
SubtitleCensor starring_censor()
{
    SubtitleCensor censor;
    censor.censor_text = [](const QString &text, const QStringList &words) {
        QString out = text;
        // Puts one star per UTF-16 unit, ignoring case, so "darn" becomes "****" and the length of
        // the text does not change.
        for (const QString &w : words)
            out.replace(w, QString(w.size(), QChar(u'*')), Qt::CaseInsensitive);
        return out;
    };
    // Takes a path, not text, and answers whether the file still holds a listed word. It has to
    // match the same way as censor_text, or a file just starred out could be reported as still
    // holding one.
    censor.subtitle_file_text_has_profanity = [](const QString &path, const QStringList &words) {
        const QString text = read_subtitle_text(path);
        for (const QString &w : words)
            if (text.contains(w, Qt::CaseInsensitive))
                return true;
        return false;
    };
    return censor;
}

const QStringList WORDS{QStringLiteral("darn")};
// A user's file with Windows line ends, a byte-order mark and a stray header.
const QByteArray kUserSrtCrLf = "\xef\xbb\xbf"
                                "Header\r\n1\r\n00:00:01,000 --> 00:00:02,000\r\nYou darn fool\r\n"
                                "\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nclean\r\n";
// The same with LF only.
const QByteArray kUserSrtLf = "1\n00:00:01,000 --> 00:00:02,000\nYou darn fool\n\n2\n"
                              "00:00:03,000 --> 00:00:04,000\nclean\n";

// One way of composing a file, with the exact bytes expected from it. Both expectations are
// written out in full, so neither is derived from the code under test.
struct ComposedCase
{
    const char *name;
    // Writes the file in `world` and returns its path.
    std::function<QString(test::SubtitleTestWorld &)> write;
    // A build compares just one of these two, chosen by Q_OS_WIN, so a change to a case has to be
    // made in both by hand.
    QByteArray windows;
    QByteArray elsewhere;
};

TEST(Subtitles_ComposedLineEnds, EveryWrittenTextFileHasThePlatformsLineEnds)
{
    const std::vector<ComposedCase> cases{
        {"censored subtitle rebuilt from its cues",
         [](test::SubtitleTestWorld &w) {
             // The input has LF only, so on Windows a pass needs each line end to be rewritten as
             // CR LF.
             const QString in = w.dir.write("in.srt", kUserSrtLf);
             const QString out = w.dir.file("out.srt");
             write_censored_subtitle_output(in, out, parse_srt_file(in), {true, false}, WORDS,
                                            starring_censor());
             return out;
         },
         "1\r\n00:00:01,000 --> 00:00:02,000\r\nYou **** fool\r\n\r\n2\r\n"
         "00:00:03,000 --> 00:00:04,000\r\nclean\r\n",
         "1\n00:00:01,000 --> 00:00:02,000\nYou **** fool\n\n2\n"
         "00:00:03,000 --> 00:00:04,000\nclean\n"},
        {"censored subtitle keeping the file's layout",
         [](test::SubtitleTestWorld &w) {
             // The input has CR LF, so here it is the other platforms that must convert. The
             // "Header" line before the first cue has to survive, while the byte-order mark is not
             // in the expected output.
             const QString in = w.dir.write("in.srt", kUserSrtCrLf);
             const QString out = w.dir.file("out.srt");
             write_censored_subtitle_output(in, out, parse_srt_file(in), {}, WORDS,
                                            starring_censor());
             return out;
         },
         "Header\r\n1\r\n00:00:01,000 --> 00:00:02,000\r\nYou **** fool\r\n\r\n2\r\n"
         "00:00:03,000 --> 00:00:04,000\r\nclean\r\n",
         "Header\n1\n00:00:01,000 --> 00:00:02,000\nYou **** fool\n\n2\n"
         "00:00:03,000 --> 00:00:04,000\nclean\n"},
        {"re-timed subtitle",
         [](test::SubtitleTestWorld &w) {
             const QString out = w.dir.file("out.srt");
             // Cutting 0.0 to 0.5 moves later times back by half a second: 00:00:01,000 becomes
             // 00:00:00,500 and 00:00:04,000 becomes 00:00:03,500. The stray header and the
             // byte-order mark are gone from the result.
             rewrite_srt_for_cuts(w.dir.write("in.srt", kUserSrtCrLf), out, {Range(0.0, 0.5)});
             return out;
         },
         "1\r\n00:00:00,500 --> 00:00:01,500\r\nYou darn fool\r\n\r\n2\r\n"
         "00:00:02,500 --> 00:00:03,500\r\nclean\r\n",
         "1\n00:00:00,500 --> 00:00:01,500\nYou darn fool\n\n2\n"
         "00:00:02,500 --> 00:00:03,500\nclean\n"},
        {"re-timing a file without cues copies its text",
         [](test::SubtitleTestWorld &w) {
             const QString out = w.dir.file("out.srt");
             // The input mixes LF and CR LF, and both come out as the platform's line end. Unlike
             // in the case above, the byte-order mark stays.
             rewrite_srt_for_cuts(w.dir.write("in.srt", "\xef\xbb\xbfno cues\nat all\r\n"), out,
                                  {Range(0.0, 0.5)});
             return out;
         },
         "\xef\xbb\xbfno cues\r\nat all\r\n", "\xef\xbb\xbfno cues\nat all\n"},
        {"SRT converted from WebVTT",
         [](test::SubtitleTestWorld &w) {
             // The result is read from the path the converter returns. The WEBVTT header goes, cue
             // numbers are added, the dot in each time becomes a comma, and the break inside the
             // two-line cue is kept.
             return convert_subtitle_to_srt(w.dir.write(
                 "clip.vtt", "WEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.000\r\nOne\r\ntwo\r\n\r\n"
                             "00:00:03.000 --> 00:00:04.000\r\nthree\r\n"));
         },
         "1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\ntwo\r\n\r\n2\r\n"
         "00:00:03,000 --> 00:00:04,000\r\nthree\r\n",
         "1\n00:00:01,000 --> 00:00:02,000\nOne\ntwo\n\n2\n00:00:03,000 --> 00:00:04,000\nthree\n"},
        {"custom words file",
         [](test::SubtitleTestWorld &w) {
             const QString out = w.dir.file("words.txt");
             // The groups are passed as fr, mixed, en but expected as mixed, en, fr, so the order
             // in the file does not follow the order given.
             save_words_by_language(out, {{"fr", {"b"}}, {"mixed", {"a"}}, {"en", {"c"}}});
             return out;
         },
         "@lang:mixed\r\na\r\n\r\n@lang:en\r\nc\r\n\r\n@lang:fr\r\nb\r\n",
         "@lang:mixed\na\n\n@lang:en\nc\n\n@lang:fr\nb\n"},
        {"default words file seeded from the template",
         [](test::SubtitleTestWorld &w) {
             // The template uses LF, CR LF and a lone CR once each; all three must come out as the
             // same line end.
             return _ensure_default_words_file_from(
                 w.dir.write("program/custom_words.txt", "a\nb\r\nc\r"));
         },
         "a\r\nb\r\nc\r\n", "a\nb\nc\n"},
        {"Malayalam subtitle merged into the base",
         [](test::SubtitleTestWorld &w) {
             // U+0D15 is a letter of the Malayalam block. The expected bytes repeat the same
             // twelve letters, so the count has to agree in all places.
             const QString mal(12, QChar(0x0D15));
             const QString out = w.dir.file("merged.srt");
             // Both inputs number their cue 1. The Malayalam cue starts at 1 s and the base cue at
             // 5 s, so the base cue comes second and is renumbered to 2. The Malayalam file also
             // has no final line end.
             _merge_malayalam_into_srt(
                 w.dir.write("base.srt", "1\r\n00:00:05,000 --> 00:00:06,000\r\nbase\r\n"),
                 w.dir.write("mal.srt", ("1\n00:00:01,000 --> 00:00:02,000\n" + mal).toUtf8()),
                 out);
             return out;
         },
         "1\r\n00:00:01,000 --> 00:00:02,000\r\n" + QString(12, QChar(0x0D15)).toUtf8() +
             "\r\n\r\n2\r\n00:00:05,000 --> 00:00:06,000\r\nbase\r\n",
         "1\n00:00:01,000 --> 00:00:02,000\n" + QString(12, QChar(0x0D15)).toUtf8() +
             "\n\n2\n00:00:05,000 --> 00:00:06,000\nbase\n"},
    };
    for (const ComposedCase &c : cases) {
        // A new world for each case keeps apart the in.srt and out.srt names that several cases
        // share.
        test::SubtitleTestWorld world;
        const QString path = c.write(world);
#ifdef Q_OS_WIN
        EXPECT_EQ(read_all(path), c.windows) << c.name;
#else
        EXPECT_EQ(read_all(path), c.elsewhere) << c.name;
#endif
    }
}

// The censored subtitle copied without a change is the user's own file: its
// bytes, line ends and byte-order mark included, pass unchanged.
TEST(Subtitles_ComposedLineEnds, ACopiedSubtitleKeepsItsOwnBytes)
{
    // Covers CR LF with a byte-order mark, LF only, and both kinds in one file, where any
    // normalising would change the bytes.
    for (const QByteArray &bytes : {kUserSrtCrLf, kUserSrtLf,
                                    QByteArray("1\n00:00:01,000 --> "
                                               "00:00:02,000\r\nmixed\n")}) {
        test::TempDir dir;
        const QString in = dir.write("in.srt", bytes);
        const QString out = dir.file("out.srt");
        // "heck" occurs in none of the inputs, so there is nothing to star out and the writer
        // reports "copied". With "darn" the first two files would have to be changed.
        EXPECT_EQ(write_censored_subtitle_output(in, out, parse_srt_file(in), {false, false},
                                                 {QStringLiteral("heck")}, starring_censor()),
                  QStringLiteral("copied"));
        EXPECT_EQ(read_all(out), bytes);
    }
}

} // namespace
} // namespace purlo

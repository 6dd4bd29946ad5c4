/*
 * Exports a tone video without cuts or with small changes and compares the written files with the
 * inputs, byte for byte where nothing should change. The tests start from plain_job, which copies
 * nothing but paths into the options, and switch on cuts, censoring or blur on top of it.
 * Subtitles are written as raw text where their exact structure matters, such as WebVTT, reversed
 * times or cues of no length. The recorded log lines show which route the export took.
 */
#include "e2e_world.h"
#include "runtime/file_writes.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Leaves cuts, censoring and blur to the caller. The subtitle path is passed in because tests use
// different formats and one of them also exports onto that same file.
ExportOptions plain_job(const TempDir &dir, const QString &srt)
{
    ExportOptions o = job_options(tone_video(), dir.file("out/final.mp4"));
    o.srt_path = srt;
    o.out_srt = dir.file("out/final.srt");
    return o;
}

// Nested as strokes, then points, then coordinates: one stroke from (0.2, 0.2) to (0.8, 0.8).
QVariantMap stroke_mask()
{
    return QVariantMap{
        {"strokes", QVariantList{QVariantList{QVariantList{0.2, 0.2}, QVariantList{0.8, 0.8}}}},
        {"thickness_norm", 0.05}};
}

} // namespace

TEST(Export_E2EPlain, NoCutsNoCensoringCopiesBothFilesUnchanged)
{
    TempDir dir;
    PrivateTmp tmp(dir);
    const QString srt = dir.write("in.srt", srt_text({{1.0, 2.0, "hello there"}}).toUtf8());
    ExportWorker w(plain_job(dir, srt));
    SignalRecorder rec(w);
    run_export(w, rec);
    ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
    EXPECT_EQ(rec.finished_paths, (QStringList{w.options().out_video, w.options().out_srt}));
    QStringList order;
    // Keeps these six lines and drops the rest, so the comparison below checks their order and
    // that none comes twice, while other log lines may come and go.
    for (const QString &l : rec.lines)
        if (l == u"Probing streams..." || l == u"No cut ranges selected; skipping cutting." ||
            l == u"Using original media as working file (no cuts)." ||
            l == u"No cuts applied; preserving subtitles (no timestamp rewrite)." ||
            l == u"Finalizing media output..." || l == u"Finalizing subtitle output...")
            order << l;
    EXPECT_EQ(order, (QStringList{"Probing streams...", "No cut ranges selected; skipping cutting.",
                                  "Using original media as working file (no cuts).",
                                  "No cuts applied; preserving subtitles (no timestamp rewrite).",
                                  "Finalizing media output...", "Finalizing subtitle output..."}));
    ASSERT_FALSE(rec.pcts.isEmpty());
    EXPECT_EQ(rec.pcts.last(), 100);
    EXPECT_EQ(read_bytes(w.options().out_video), read_bytes(w.options().video_path));
    EXPECT_EQ(read_bytes(w.options().out_srt), read_bytes(srt));
    EXPECT_EQ(leftover_workspaces(tmp.path()), 0);
}

TEST(Export_E2EPlain, VttIsConvertedRetimedAndCensored)
{
    TempDir dir;
    PrivateTmp tmp(dir);
    const QString vtt = dir.write("in.vtt", "WEBVTT\n\n00:00:00.500 --> 00:00:00.900\nbefore\n\n"
                                            "00:00:01.200 --> 00:00:01.800\ngone with the cut\n\n"
                                            "00:00:03.000 --> 00:00:04.000\ndamn it\n");
    ExportOptions o = plain_job(dir, vtt);
    // Cue times after the cut: 0.5-0.9 s stays, 1.2-1.8 s lies inside the cut and goes, and 3-4 s
    // moves to 2-3 s. The remaining cues are numbered 1 and 2 again.
    o.cut_ranges = {Range(1.0, 2.0)};
    o.do_censor = true;
    o.words = dir.write("words.txt", "damn\n");
    ExportWorker w(o);
    SignalRecorder rec(w);
    run_export(w, rec);
    ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
    const int converting = int(rec.lines.indexOf("Converting subtitles to SRT..."));
    const int rewriting = int(rec.lines.indexOf("Rewriting subtitles..."));
    // indexOf gives -1 for a line that is absent. Once the conversion is known to be at 0 or
    // later, the next check also fails if the rewriting line is missing.
    EXPECT_GE(converting, 0);
    EXPECT_GT(rewriting, converting);
    EXPECT_EQ(read_bytes(o.out_srt).toStdString(),
              platform_line_ends("1\n00:00:00,500 --> 00:00:00,900\nbefore\n\n"
                                 "2\n00:00:02,000 --> 00:00:03,000\n**** it\n")
                  .toStdString());
    EXPECT_FALSE(
        rec.has_line("Subtitle output preserved original structure while censoring text."));
}

TEST(Export_E2EPlain, PartialParseKeepsTheStructureAndSaysSo)
{
    TempDir dir;
    PrivateTmp tmp(dir);
    // The second and third cues end before they start (3.0 to 2.5 s and 4.0 to 3.0 s), so one of
    // the three blocks has usable times.
    const QString srt = dir.write("in.srt", "1\n00:00:01,000 --> 00:00:02,000\ndamn\n\n"
                                            "2\n00:00:03,000 --> 00:00:02,500\nbroken\n\n"
                                            "3\n00:00:04,000 --> 00:00:03,000\nbroken too\n");
    ExportOptions o = plain_job(dir, srt);
    o.do_censor = true;
    o.words = dir.write("words.txt", "damn\n");
    ExportWorker w(o);
    SignalRecorder rec(w);
    run_export(w, rec);
    ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
    EXPECT_TRUE(rec.has_line("Subtitle output preserved original structure while censoring text."));
    // The number of the broken second block still follows the censored text, which shows that the
    // block was kept and not dropped by a rewrite.
    EXPECT_TRUE(read_bytes(o.out_srt).contains(platform_line_ends("****\n\n2\n")));
}

TEST(Export_E2EPlain, OutputsThatWouldReplaceAnInputFailBeforeWriting)
{
    TempDir dir;
    PrivateTmp tmp(dir);
    const QByteArray original = srt_text({{1.0, 2.0, "hello"}}).toUtf8();
    const QString srt = dir.write("in.srt", original);
    ExportOptions o = plain_job(dir, srt);
    // The subtitle output is the subtitle input itself. The video output is a path of its own, so
    // its absence at the end shows that the job stopped before any file was delivered.
    o.out_srt = srt;
    ExportWorker w(o);
    SignalRecorder rec(w);
    run_export(w, rec);
    ASSERT_EQ(rec.failures.size(), 1);
    EXPECT_TRUE(rec.failures[0].contains("is one of this export's own input files"));
    EXPECT_EQ(read_bytes(srt), original);
    EXPECT_FALSE(QFile::exists(o.out_video));
}

TEST(Export_E2EPlain, NoModificationsLineOnlyWhileTheSourceIsUntouched)
{
    for (const bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "plain");
        TempDir dir;
        PrivateTmp tmp(dir);
        // A zero-length cue naming a listed word must not break the export.
        const QString srt = dir.write("in.srt", "1\n00:00:01,000 --> 00:00:01,000\ndamn\n\n"
                                                "2\n00:00:02,000 --> 00:00:03,000\nclean\n");
        ExportOptions o = plain_job(dir, srt);
        o.do_censor = true;
        // Neither cue contains this word: censoring is switched on but finds nothing, which is
        // what the "No profanity found" line below needs.
        o.words = dir.write("words.txt", "hell\n");
        if (masked) {
            o.blur_enabled = true;
            // Ranges and masks are separate lists matched by position, here one of each.
            o.blur_ranges = {Range(1.0, 2.0)};
            o.blur_range_masks = {stroke_mask()};
        }
        ExportWorker w(o);
        SignalRecorder rec(w);
        run_export(w, rec);
        ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
        EXPECT_TRUE(rec.has_line("No profanity found. Skipping censoring."));
        // Comparing with !masked checks both directions: the line has to appear for the plain job
        // and has to be absent for the masked one, whose video was changed by the blur stage.
        EXPECT_EQ(rec.has_line("No modifications needed. Exporting original media."), !masked);
        EXPECT_EQ(rec.has_line("Standalone blur stage completed."), masked);
        EXPECT_EQ(read_bytes(o.out_video) == read_bytes(o.video_path), !masked);
    }
}

TEST(Export_E2EPlain, ZeroLengthMatchedCueExports)
{
    TempDir dir;
    PrivateTmp tmp(dir);
    // Both cues match the list, but the first runs from 1.0 to 1.0 s and gives no time to mute.
    // The second, 2-3 s, gives the job a real range beside it.
    const QString srt = dir.write("in.srt", "1\n00:00:01,000 --> 00:00:01,000\ndamn\n\n"
                                            "2\n00:00:02,000 --> 00:00:03,000\ndamn again\n");
    ExportOptions o = plain_job(dir, srt);
    o.do_censor = true;
    o.words = dir.write("words.txt", "damn\n");
    ExportWorker w(o);
    SignalRecorder rec(w);
    run_export(w, rec);
    EXPECT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
    // The video and the subtitles are both reported as finished.
    EXPECT_EQ(rec.finished_paths.size(), 2);
}

/*
 * Runs the subtitle stage on small files and checks the working SRT it leaves at ctx.cut_srt,
 * along with the lines it logs. The cases cover conversion to SRT, an unchanged copy when nothing
 * is cut, retiming after a cut, and cancelling.
 */
#include "export/stage_subtitles.h"
#include "export_test_support.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace purlo;
using namespace purlo::test;

namespace {

// A file that cannot be opened reads as empty, so a missing output fails the comparison.
QByteArray bytes_of(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The byte order mark and CRLF line ends would be easy to lose if the file were parsed and written
// again.
const QByteArray kCrlfSrt = "\xEF\xBB\xBF"
                            "1\r\n00:00:01,000 --> 00:00:02,000\r\nhello\r\n\r\n";
const QByteArray kVtt = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nhello\n";

} // namespace

// The content decides as well as the name: WebVTT text in a file called .srt is converted, and an
// upper-case extension does not cause a conversion.
TEST(Export_SubtitleStage, ConversionOnlyWhenTheFileIsNotSrt)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        bool converted;
    };
    const std::vector<Case> cases = {
        {"IN.SRT", kCrlfSrt, false},
        {"disguised.srt", kVtt, true},
        {"plain.vtt", kVtt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ExportOptions o = job_options(dir.write("in.mp4", "x"), dir.file("out.mp4"));
        o.srt_path = dir.write(c.name, c.content);
        ExportWorker w(o);
        SignalRecorder rec(w);
        ExportRunContext ctx;
        ctx.td = dir.path();
        ctx.cut_srt = dir.file("cut.srt");
        run_subtitle_stage(w, ctx);
        EXPECT_EQ(rec.has_line("Converting subtitles to SRT..."), c.converted);
        EXPECT_TRUE(rec.has_line("No cuts applied; preserving subtitles (no timestamp rewrite)."));
        if (c.converted) {
            EXPECT_TRUE(bytes_of(ctx.cut_srt).contains("00:00:01,000 --> 00:00:02,000"));
        } else {
            // Without cuts the working file is the subtitle file byte for byte.
            EXPECT_EQ(bytes_of(ctx.cut_srt), c.content);
        }
    }
}

TEST(Export_SubtitleStage, CutsRetimeAndCancelStops)
{
    TempDir dir;
    ExportOptions o = job_options(dir.write("in.mp4", "x"), dir.file("out.mp4"));
    o.srt_path = dir.write("in.srt", "1\n00:00:03,000 --> 00:00:04,000\nlater\n");
    ExportWorker w(o);
    SignalRecorder rec(w);
    ExportRunContext ctx;
    ctx.td = dir.path();
    ctx.cut_srt = dir.file("cut.srt");
    ctx.has_cuts = true;
    // One second goes before the cue starts, so 3.0 to 4.0 becomes 2.0 to 3.0.
    ctx.removed_m = {Range(1.0, 2.0)};
    ctx.dur = 6.0;
    run_subtitle_stage(w, ctx);
    EXPECT_TRUE(rec.has_line("Rewriting subtitles..."));
    EXPECT_TRUE(bytes_of(ctx.cut_srt).contains("00:00:02,000 --> 00:00:03,000"));
    // The same worker and context worked a moment ago, so the cancel is what makes the second run
    // throw.
    w.cancel();
    EXPECT_THROW(run_subtitle_stage(w, ctx), ExportWorker::ExportCancelled);
}

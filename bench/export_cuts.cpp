// Prints what the export's cuts cost on a 10-minute 720p source with three
// cut ranges: the Smart Cut stream copy beside a plain "ffmpeg -c copy" of
// the same concat list, the hybrid cut of the same frames as HEVC beside a
// full libx265 re-encode of the same keeps, and peak memory. No pass mark.
//
//   bench_export_cuts [minutes]      (default 10)
//
// The export's cuts run in a child copy of this program so that its peak
// memory and that of its largest FFmpeg child are its own.

#include "export/concat_list.h"
#include "export/cut_operations.h"
#include "export/export_stages.h"
#include "export/export_worker.h"
#include "media/filter_graphs.h"
#include "media/keyframe_scan.h"
#include "media/tool_lookup.h"
#include "model/python_semantics.h"
#include "runtime/subprocess.h"

#include "media_fixtures.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <sys/resource.h>

using namespace purlo;

namespace {

// One minute of 720p made by the fixture maker (which limits a run to two
// minutes), joined `minutes` times by stream copy and kept beside it.
QString repeated_source(const QString &chunk, int minutes, const QString &suffix)
{
    const QString target = chunk + QStringLiteral(".x%1").arg(minutes) + suffix;
    if (QFile::exists(target))
        return target;
    const QString list = target + ".txt";
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the join list");
    for (int i = 0; i < minutes; ++i)
        f.write((ffconcat_file_line(chunk) + "\n").toUtf8());
    f.close();
    const QString partial = target + ".part" + suffix;
    StartOptions o;
    o.stdout_ = Redirect::DevNull;
    o.stderr_ = Redirect::DevNull;
    o.stdin_ = Redirect::DevNull;
    const int rc = _run({require_tool("ffmpeg"), "-y", "-f", "concat", "-safe", "0", "-i", list,
                         "-c", "copy", partial},
                        o)
                       .returncode;
    QFile::remove(list);
    if (rc != 0 || !QFile::rename(partial, target))
        throw std::runtime_error("cannot join the source");
    return target;
}

QStringList minute_of_720p()
{
    return {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=60",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60"};
}

QString h264_source(int minutes)
{
    const QString chunk = test::media_fixture(
        {minute_of_720p() + QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                        "yuv420p", "-x264-params",
                                        "keyint=50:min-keyint=50:scenecut=0", "-c:a", "aac", "-b:a",
                                        "128k", "-shortest"},
         ".mkv"});
    return repeated_source(chunk, minutes, ".mkv");
}

// The same frames as HEVC (no B-frames: see the export README).
QString hevc_source(int minutes)
{
    const QString chunk = test::media_fixture(
        {minute_of_720p() +
             QStringList{"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                         "-x265-params",
                         "keyint=50:min-keyint=50:scenecut=0:bframes=0:log-level=error", "-c:a",
                         "aac", "-b:a", "128k", "-shortest"},
         ".mkv"});
    return repeated_source(chunk, minutes, ".mkv");
}

ExportOptions options(const QString &src, const QString &out, std::vector<Range> cuts)
{
    return ExportOptions{.video_path = src,
                         .srt_path = QString(),
                         .cut_ranges = std::move(cuts),
                         .out_video = out,
                         .out_srt = out + ".srt",
                         .vcodec = "libx264",
                         .acodec = "aac",
                         .crf = 20,
                         .preset = "ultrafast",
                         .keyframe_only = true,
                         .keyframes_s = {},
                         .vfr = false,
                         .do_censor = false,
                         .words = QString(),
                         .smart_review_enabled = false,
                         .word_level_enabled = false,
                         .word_timing_engine = "fast",
                         .word_language_mode = "mixed",
                         .word_language_code = "mixed",
                         .audio_track_index = 0,
                         .word_level_mode = "mute",
                         .word_level_freq = 1000.0,
                         .word_level_volume = 0.25,
                         .word_timing_margin_s = 0.35,
                         .word_timing_min_span_s = 0.35,
                         .word_timing_margin_adaptive = false,
                         .word_timing_min_span_adaptive = false,
                         .subtitle_cue_segments_enabled = false};
}

double seconds_of(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e9;
}

int run_quiet(const QStringList &cmd)
{
    StartOptions o;
    o.stdout_ = Redirect::DevNull;
    o.stderr_ = Redirect::DevNull;
    o.stdin_ = Redirect::DevNull;
    return _run(cmd, o).returncode;
}

struct CutResult
{
    double seconds = 0.0;
    bool fell_back = false;
    QString cut_video;
};

CutResult export_cut(const QString &src, const std::vector<Range> &cuts, const QString &td)
{
    ExportWorker w(options(src, QDir(td).filePath("out" + src.right(4)), cuts));
    bool fell_back = false;
    bool hybrid_failed = false;
    QObject::connect(&w, &ExportWorker::smart_cut_fallback, [&] { fell_back = true; });
    QObject::connect(&w, &ExportWorker::progress, [&](const QString &line) {
        if (line.startsWith("Smart Cut hybrid issue detected"))
            hybrid_failed = true;
    });
    ExportRunContext ctx;
    ctx.ffmpeg = require_tool("ffmpeg");
    ctx.td = td;
    ctx.source_path = src;
    CutResult r;
    r.seconds = seconds_of([&] {
        _prepare_source_and_cut_plan(w, ctx);
        _run_cut_stage(w, ctx);
    });
    r.fell_back = fell_back || hybrid_failed;
    r.cut_video = ctx.working_video;
    return r;
}

// Child mode: the export's two cuts; prints one line per figure.
int measure(const QString &h264, const QString &hevc, const QString &td)
{
    const std::vector<double> kf = ffprobe_keyframes(h264);
    if (kf.size() < 28)
        throw std::runtime_error("too few keyframes");
    const size_t n = kf.size();
    const std::vector<Range> on_keyframes{Range(kf[n / 5], kf[n / 5 + 3]),
                                          Range(kf[n / 2], kf[n / 2 + 5]),
                                          Range(kf[4 * n / 5], kf[4 * n / 5 + 2])};
    QDir(td).mkpath("copy");
    const CutResult copy = export_cut(h264, on_keyframes, QDir(td).filePath("copy"));
    std::printf("copy_s %.3f\ncopy_fell_back %d\n", copy.seconds, copy.fell_back ? 1 : 0);

    // The same places shifted off the keyframes by 0.52 s.
    std::vector<Range> off_keyframes;
    for (const Range &r : on_keyframes)
        off_keyframes.emplace_back(r.start_s() + 0.52, r.end_s() + 0.52);
    QDir(td).mkpath("hybrid");
    const CutResult hybrid = export_cut(hevc, off_keyframes, QDir(td).filePath("hybrid"));
    std::printf("hybrid_s %.3f\nhybrid_fell_back %d\n", hybrid.seconds, hybrid.fell_back ? 1 : 0);

    struct rusage self
    {
    }, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("self_rss_kib %ld\nchild_rss_kib %ld\n", self.ru_maxrss, children.ru_maxrss);
    return 0;
}

QMap<QString, QString> parse_figures(const QString &text)
{
    QMap<QString, QString> out;
    for (const QString &line : text.split('\n')) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 2)
            out.insert(parts[0], parts[1]);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--measure") == 0)
        return measure(argv[2], argv[3], argv[4]);

    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::printf("making %d-minute 720p H.264 and HEVC sources (cached in the build tree)...\n",
                minutes);
    std::fflush(stdout);
    const QString h264 = h264_source(minutes);
    const QString hevc = hevc_source(minutes);
    test::TempDir td;

    StartOptions o;
    o.stdout_ = Redirect::Pipe;
    o.stdin_ = Redirect::DevNull;
    o.text = true;
    const ProcessResult child =
        _run({QCoreApplication::applicationFilePath(), "--measure", h264, hevc, td.path()}, o);
    if (child.returncode != 0) {
        std::fprintf(stderr, "measuring run failed (exit %d)\n", child.returncode);
        return 1;
    }
    const QMap<QString, QString> f = parse_figures(child.stdout_.as_text());

    // Baseline 1: FFmpeg's own stream copy of the export's concat list.
    const QString list = td.file("copy/concat_list.txt");
    const double plain_copy_s = seconds_of([&] {
        run_quiet({require_tool("ffmpeg"), "-y", "-f", "concat", "-safe", "0", "-i", list, "-c",
                   "copy", td.file("plain_copy.mkv")});
    });

    // Baseline 2: a full libx265 re-encode of the hybrid cut's keeps.
    const std::vector<double> kf = ffprobe_keyframes(h264);
    const size_t n = kf.size();
    std::vector<Range> removed{Range(kf[n / 5] + 0.52, kf[n / 5 + 3] + 0.52),
                               Range(kf[n / 2] + 0.52, kf[n / 2 + 5] + 0.52),
                               Range(kf[4 * n / 5] + 0.52, kf[4 * n / 5 + 2] + 0.52)};
    const std::vector<Range> keeps = invert_ranges(merge_ranges(removed), minutes * 60.0);
    const FilterGraph graph = build_filter_complex(keeps, true);
    const QString script =
        ExportWorker::_write_filter_complex_script(td.path(), "full_reencode", graph.first);
    const double full_reencode_s = seconds_of([&] {
        run_quiet({require_tool("ffmpeg"), "-y", "-i", hevc, "-filter_complex_script", script,
                   "-map", graph.second[0], "-map", graph.second[1], "-c:v", "libx265", "-preset",
                   "ultrafast", "-x265-params", "log-level=error", "-c:a", "aac",
                   td.file("full_reencode.mkv")});
    });

    const double copy_s = f.value("copy_s").toDouble();
    const double hybrid_s = f.value("hybrid_s").toDouble();
    std::printf("source: %d min 1280x720 25 fps, 3 cut ranges\n", minutes);
    std::printf("stream-copy cut (export)        %8.2f s  %s\n", copy_s,
                f.value("copy_fell_back") == "1" ? "fell back to the precise cut"
                                                 : "stood (no fallback)");
    std::printf("ffmpeg -c copy, same list       %8.2f s  ratio export/plain %.2f\n", plain_copy_s,
                copy_s / std::max(1e-9, plain_copy_s));
    std::printf("hybrid cut, HEVC (export)       %8.2f s  %s\n", hybrid_s,
                f.value("hybrid_fell_back") == "1" ? "fell back to the precise cut"
                                                   : "stood (no fallback)");
    std::printf("full libx265 re-encode of keeps %8.2f s  ratio hybrid/full %.2f\n",
                full_reencode_s, hybrid_s / std::max(1e-9, full_reencode_s));
    std::printf("peak RSS, export process        %8.1f MiB\n",
                f.value("self_rss_kib").toDouble() / 1024.0);
    std::printf("peak RSS, largest FFmpeg child  %8.1f MiB\n",
                f.value("child_rss_kib").toDouble() / 1024.0);
    return 0;
}

// Prints what the export's cuts cost on a 10-minute 720p source with three
// cut ranges, the export and its baselines interleaved round by round
// (medians): the Smart Cut stream copy beside the same concat command run
// bare (the single command the cut stands in for, which re-encodes the audio too) and
// beside a bare "ffmpeg -c copy"; the hybrid cut of the same places as HEVC
// beside a full libx265 re-encode of the keeps, beside a bare "-c copy" and
// beside its floor (the keeps' video copied, their sound made AAC, at
// FFmpeg's own rate and at the source's, which the export keeps).
// No pass mark.
//
//   bench_export_cuts [minutes] [rounds] [copy|hybrid]   (defaults 10 and 3;
//   "copy": the stream copy and its baselines only; "hybrid": the hybrid cut
//   and its floor only)
// The three stream-copy runs of a round go in turns, a different one first
// each round. PURLO_BENCH_TRACE=1 prints each status line with its time from the start.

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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <psapi.h>
#else
#include <sys/resource.h>
#endif

using namespace purlo;

namespace {

// Peak resident memory in MiB of this process and of its largest ended
// child; Windows keeps no figure for ended children (negative there).
std::pair<double, double> peak_rss_mib()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return {-1.0, -1.0};
    return {double(counters.PeakWorkingSetSize) / (1024.0 * 1024.0), -1.0};
#else
    struct rusage self
    {
    }, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return {double(self.ru_maxrss) / 1024.0, double(children.ru_maxrss) / 1024.0};
#endif
}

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

// `keyframes`: the window's own scan handed over; none: the export scans them.
CutResult export_cut(const QString &src, const std::vector<Range> &cuts, const QString &td,
                     const std::vector<double> &keyframes = {})
{
    ExportOptions o = options(src, QDir(td).filePath("out" + src.right(4)), cuts);
    o.keyframes_s = keyframes;
    ExportWorker w(o);
    bool fell_back = false;
    bool hybrid_failed = false;
    QObject::connect(&w, &ExportWorker::smart_cut_fallback, [&] { fell_back = true; });
    const bool trace = qEnvironmentVariableIntValue("PURLO_BENCH_TRACE") != 0;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&w, &ExportWorker::progress, [&](const QString &line) {
        if (trace)
            std::printf("  %7.3f %s\n", double(clock.nsecsElapsed()) / 1e9,
                        qPrintable(line.left(160)));
        if (line.startsWith("Smart Cut hybrid issue detected") ||
            line.startsWith("Smart Cut could not copy"))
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The concat list of the kept ranges of one source, with in- and out-points.
QString keep_list(const QString &src, const std::vector<Range> &keeps, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write a concat list");
    for (const Range &r : keeps)
        f.write((ffconcat_file_line(src) + "\ninpoint " + py::fixed(r.start_s(), 3) +
                 "\noutpoint " + py::fixed(r.end_s(), 3) + "\n")
                    .toUtf8());
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const bool copy_only = argc > 3 && std::strcmp(argv[3], "copy") == 0;
    const bool hybrid_only = argc > 3 && std::strcmp(argv[3], "hybrid") == 0;
    std::printf("making %d-minute 720p H.264 and HEVC sources (cached in the build tree)...\n",
                minutes);
    std::fflush(stdout);
    const QString h264 = h264_source(minutes);
    const QString hevc = hevc_source(minutes);
    const QString ffmpeg = require_tool("ffmpeg");
    test::TempDir td;

    const std::vector<double> kf = ffprobe_keyframes(h264);
    if (kf.size() < 28)
        throw std::runtime_error("too few keyframes");
    const size_t n = kf.size();
    const std::vector<Range> on_keyframes{Range(kf[n / 5], kf[n / 5 + 3]),
                                          Range(kf[n / 2], kf[n / 2 + 5]),
                                          Range(kf[4 * n / 5], kf[4 * n / 5 + 2])};
    // The same places shifted off the keyframes by 0.52 s for the hybrid.
    std::vector<Range> off_keyframes;
    for (const Range &r : on_keyframes)
        off_keyframes.emplace_back(r.start_s() + 0.52, r.end_s() + 0.52);
    const double dur = minutes * 60.0;
    const std::vector<Range> copy_keeps = invert_ranges(merge_ranges(on_keyframes), dur);
    const std::vector<Range> hybrid_keeps = invert_ranges(merge_ranges(off_keyframes), dur);

    const QString copy_list = keep_list(h264, copy_keeps, td.file("copy_keeps.txt"));
    const QString hybrid_list = keep_list(hevc, hybrid_keeps, td.file("hybrid_keeps.txt"));
    const FilterGraph graph = build_filter_complex(hybrid_keeps, true);
    const QString script =
        ExportWorker::_write_filter_complex_script(td.path(), "full_reencode", graph.first);

    std::vector<double> copy_s, handed_s, same_s, plain_s, hybrid_s, full_s, hybrid_plain_s;
    // The hybrid's floor: its keeps' video copied and their sound made AAC,
    // at FFmpeg's own rate (about 70 kb/s for this mono sound) and at the
    // source's 128 kb/s, which the export keeps: the encode costs about a
    // third more at that rate.
    std::vector<double> hybrid_floor_s, hybrid_floor_at_rate_s;
    const auto hybrid_floor = [&](const QString &dir) {
        hybrid_floor_s.push_back(seconds_of([&] {
            run_quiet({ffmpeg, "-y", "-f", "concat", "-safe", "0", "-i", hybrid_list, "-c:v",
                       "copy", "-c:a", "aac", dir + "/hybrid_floor.mkv"});
        }));
        QFile::remove(dir + "/hybrid_floor.mkv");
        hybrid_floor_at_rate_s.push_back(seconds_of([&] {
            run_quiet({ffmpeg, "-y", "-f", "concat", "-safe", "0", "-i", hybrid_list, "-c:v",
                       "copy", "-c:a", "aac", "-b:a", "128k", dir + "/hybrid_floor.mkv"});
        }));
        QFile::remove(dir + "/hybrid_floor.mkv");
    };
    bool copy_fell_back = false;
    bool hybrid_fell_back = false;
    for (int round = 0; round < rounds; ++round) {
        const QString dir = td.file(QStringLiteral("round%1").arg(round));
        QDir().mkpath(dir + "/copy");
        QDir().mkpath(dir + "/hybrid");
        if (hybrid_only) {
            const CutResult hybrid = export_cut(hevc, off_keyframes, dir + "/hybrid");
            hybrid_s.push_back(hybrid.seconds);
            hybrid_fell_back = hybrid_fell_back || hybrid.fell_back;
            hybrid_floor(dir);
            QDir(dir).removeRecursively();
            continue;
        }
        // The export, the export with the window's keyframes and the same
        // command bare take turns at going first, so that none of them
        // always runs right after another's files were written and deleted.
        const auto scanned = [&] {
            QDir(dir + "/copy").removeRecursively();
            QDir().mkpath(dir + "/copy");
            const CutResult copy = export_cut(h264, on_keyframes, dir + "/copy");
            copy_s.push_back(copy.seconds);
            copy_fell_back = copy_fell_back || copy.fell_back;
        };
        const auto handed_over = [&] {
            QDir(dir + "/copy").removeRecursively();
            QDir().mkpath(dir + "/copy");
            const CutResult handed = export_cut(h264, on_keyframes, dir + "/copy", kf);
            handed_s.push_back(handed.seconds);
            copy_fell_back = copy_fell_back || handed.fell_back;
        };
        const auto same_command = [&] {
            // The stream copy's own command as the cut writes
            // it: the concat list (packets into Matroska as they are), video
            // copied, audio re-encoded with the timestamp fix. The fair
            // floor, since the audio is re-encoded.
            same_s.push_back(seconds_of([&] {
                run_quiet({ffmpeg,
                           "-y",
                           "-fflags",
                           "+genpts",
                           "-avoid_negative_ts",
                           "make_zero",
                           "-f",
                           "concat",
                           "-safe",
                           "0",
                           "-auto_convert",
                           "0",
                           "-i",
                           copy_list,
                           "-map_metadata",
                           "-1",
                           "-map_chapters",
                           "-1",
                           "-c:v",
                           "copy",
                           "-c:a",
                           "aac",
                           "-af",
                           "aresample=async=1:first_pts=0",
                           dir + "/same.mkv"});
            }));
            QFile::remove(dir + "/same.mkv");
        };
        const std::function<void()> turns[] = {scanned, handed_over, same_command};
        for (int k = 0; k < 3; ++k)
            turns[(round + k) % 3]();
        plain_s.push_back(seconds_of([&] {
            run_quiet({ffmpeg, "-y", "-f", "concat", "-safe", "0", "-i", copy_list, "-c", "copy",
                       dir + "/plain.mkv"});
        }));
        if (copy_only) {
            QDir(dir).removeRecursively();
            continue;
        }
        const CutResult hybrid = export_cut(hevc, off_keyframes, dir + "/hybrid");
        hybrid_s.push_back(hybrid.seconds);
        hybrid_fell_back = hybrid_fell_back || hybrid.fell_back;
        full_s.push_back(seconds_of([&] {
            run_quiet({ffmpeg, "-y", "-i", hevc, "-filter_complex_script", script, "-map",
                       graph.second[0], "-map", graph.second[1], "-c:v", "libx265", "-preset",
                       "ultrafast", "-x265-params", "log-level=error", "-c:a", "aac",
                       dir + "/full.mkv"});
        }));
        hybrid_floor(dir);
        hybrid_plain_s.push_back(seconds_of([&] {
            run_quiet({ffmpeg, "-y", "-f", "concat", "-safe", "0", "-i", hybrid_list, "-c", "copy",
                       dir + "/hybrid_plain.mkv"});
        }));
        // Each round's files go before the next round starts.
        QDir(dir).removeRecursively();
    }

    const auto [self_mib, child_mib] = peak_rss_mib();

    const double c = median(copy_s), ch = median(handed_s), sm = median(same_s),
                 p = median(plain_s);
    const double h = median(hybrid_s), f = median(full_s), hp = median(hybrid_plain_s),
                 hf = median(hybrid_floor_s), hfr = median(hybrid_floor_at_rate_s);
    const auto ratio = [](double a, double b) { return a / std::max(1e-9, b); };
    std::printf("source: %d min 1280x720 25 fps, 3 cut ranges, %d rounds interleaved, medians\n",
                minutes, rounds);
    if (hybrid_only) {
        std::printf("hybrid cut, HEVC (export)       %8.2f s  %s\n", h,
                    hybrid_fell_back ? "fell back to the precise cut" : "stood (no fallback)");
        std::printf("video copy + AAC, hybrid keeps  %8.2f s  ratio hybrid/floor %.2f\n", hf,
                    ratio(h, hf));
        std::printf("the same, AAC at 128 kb/s       %8.2f s  ratio hybrid/floor %.2f\n", hfr,
                    ratio(h, hfr));
        return 0;
    }
    std::printf("stream-copy cut (export)        %8.2f s  %s\n", c,
                copy_fell_back ? "fell back to the precise cut" : "stood (no fallback)");
    std::printf("same concat command, bare       %8.2f s  ratio export/same-command %.2f\n", sm,
                ratio(c, sm));
    std::printf("ffmpeg -c copy, same keeps      %8.2f s  ratio export/plain %.2f\n", p,
                ratio(c, p));
    std::printf("stream-copy cut, window's keyframes handed over %.2f s  ratio "
                "export/same-command %.2f\n",
                ch, ratio(ch, sm));
    if (copy_only)
        return 0;
    std::printf("hybrid cut, HEVC (export)       %8.2f s  %s\n", h,
                hybrid_fell_back ? "fell back to the precise cut" : "stood (no fallback)");
    std::printf("full libx265 re-encode of keeps %8.2f s  ratio hybrid/full %.2f\n", f,
                ratio(h, f));
    std::printf("ffmpeg -c copy, hybrid keeps    %8.2f s  ratio export/plain %.2f\n", hp,
                ratio(h, hp));
    std::printf("video copy + AAC, hybrid keeps  %8.2f s  ratio hybrid/floor %.2f\n", hf,
                ratio(h, hf));
    std::printf("the same, AAC at 128 kb/s       %8.2f s  ratio hybrid/floor %.2f\n", hfr,
                ratio(h, hfr));
    std::printf("peak RSS, bench process         %8.1f MiB\n", self_mib);
    if (child_mib >= 0)
        std::printf("peak RSS, largest FFmpeg child  %8.1f MiB\n", child_mib);
    else
        std::printf("peak RSS, largest FFmpeg child  not kept by this system\n");
    return 0;
}

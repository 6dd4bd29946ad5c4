// Stage 2 of an export: the cut. Smart Cut stream copy with its duration
// check, the hybrid cut with the precise cut as its fallback, or the precise
// cut; the working file afterwards.

#include "export/background_run.h"
#include "export/concat_list.h"
#include "export/cut_operations.h"
#include "export/cut_plan.h"
#include "export/export_stages.h"
#include "export/mpegts_times.h"
#include "export/stream_copy_pieces.h"
#include "export/stream_timeline.h"
#include "export/temp_space.h"
#include "media/filter_graphs.h"
#include "media/media_duration.h"
#include "media/video_packets.h"
#include "model/keyframe_snap.h"
#include "model/python_semantics.h"
#include "model/smart_cut_notice.h"
#include "services/app_log.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace purlo {

namespace {

const QString kAudioSyncFilter = QStringLiteral("aresample=async=1:first_pts=0");

bool stores_h264_as_is(const QString &suffix)
{
    static const QStringList kSuffixes{".mp4", ".m4v", ".mov", ".mkv"};
    return kSuffixes.contains(suffix, Qt::CaseInsensitive);
}

std::runtime_error ffmpeg_failed(int rc)
{
    return std::runtime_error(
        ("ffmpeg failed (exit " + QString::number(rc) + "). See log above.").toStdString());
}

// Falls back to the precise cut of the requested ranges, as the duration
// check does, with the notice's state.
void fall_back_to_precise(ExportWorker &w, ExportRunContext &ctx)
{
    ctx.smart_cut_audio_sync_deferred = false;
    ctx.removed_m = ctx.requested_removed;
    ctx.keeps = invert_ranges(ctx.requested_removed, ctx.dur);
    if (ctx.keeps.empty())
        throw std::invalid_argument(
            "Nothing to keep after cuts (your cut ranges removed everything).");
    _run_precise_cut(w, ctx, ctx.keeps);
}

} // namespace

double _first_picture_time_s(const QString &media)
{
    return stream_starts(media).picture_offset_s();
}

// The cuts and the cues count from the file's own start, which an MPEG-TS
// source puts well past zero.
double _kept_picture_start_s(const ExportRunContext &ctx)
{
    if (ctx.keeps.empty())
        return 0.0;
    const StreamStarts starts = stream_starts(ctx.source_path);
    const double picture = starts.picture_s();
    const double first_frame = std::max(ctx.keeps.front().start_s(), picture);
    // Time before the first picture removes no picture (a Smart Cut keeps
    // from the first frame on).
    double removed_before = 0.0;
    for (const Range &r : ctx.removed_m)
        removed_before +=
            std::max(0.0, std::min(r.end_s(), first_frame) - std::max(r.start_s(), picture));
    return first_frame - removed_before;
}

namespace {

QStringList shift_args(double s)
{
    return s > 0.0001 && s < 1.0 ? QStringList{"-itsoffset", py::fixed(s, 6)} : QStringList{};
}

} // namespace

CutJoinShifts _cut_join_shifts(const ExportRunContext &ctx)
{
    const double picture_at = ctx.has_video ? _kept_picture_start_s(ctx) : 0.0;
    return {shift_args(picture_at),
            shift_args(picture_at + muxed_audio_lead_s(ctx.acodec_out, ctx.out_suffix))};
}

namespace {

bool same_packets(const std::vector<VideoPacket> &piece, const std::vector<VideoPacket> &source,
                  const StreamCopyPiece &plan)
{
    if (piece.size() != plan.packet_count)
        return false;
    for (std::size_t i = 0; i < piece.size(); ++i)
        if (piece[i].size != source[plan.first_packet + i].size)
            return false;
    return true;
}

// Builds the stream-copied pieces; false when one does not hold exactly the
// source's packets of its range. The pieces are written a few at a time and
// each one's packets are read as soon as it is written; each is shown and its
// verdict taken in order.
bool build_stream_copy_pieces(ExportWorker &w, ExportRunContext &ctx, const QString &input,
                              const std::vector<StreamCopyPiece> &plan,
                              const std::vector<VideoPacket> &packets, QStringList &piece_files)
{
    const QString dir = QDir(ctx.td).filePath(QStringLiteral("smart_cut_parts"));
    if (!QDir().mkpath(dir))
        throw std::runtime_error(("Could not create folder " + dir).toStdString());
    const auto piece_path = [&](std::size_t i) {
        return QDir(dir).filePath(
            QStringLiteral("part_%1.mkv").arg(qulonglong(i), 4, 10, QLatin1Char('0')));
    };
    const auto piece_cmd = [&](std::size_t i) {
        const StreamCopyPiece &piece = plan[i];
        QStringList cmd{ctx.ffmpeg, "-y"};
        if (piece.seek_s)
            cmd << "-ss" << py::fixed(std::max(0.0, *piece.seek_s), 6);
        // "-copypriorss 0" drops what the seek read before the piece's first
        // frame; the frame count ends it on the next range's key packet.
        cmd << "-i" << input << "-map"
            << "0:v:0"
            << "-map_metadata"
            << "-1"
            << "-map_chapters"
            << "-1"
            << "-c:v"
            << "copy"
            << "-copypriorss"
            << "0"
            << "-frames:v" << QString::number(piece.packet_count) << "-an"
            << "-avoid_negative_ts"
            << "make_zero" << _working_matroska_args() << piece_path(i);
        return cmd;
    };
    // Copying is bound by reading and writing, not by one core.
    constexpr std::size_t kWritersAtOnce = 4;
    std::vector<std::unique_ptr<BackgroundRun>> writers(plan.size());
    std::vector<std::unique_ptr<BackgroundRun>> checks(plan.size());
    const auto piece_holds_its_packets = [&](std::size_t i) {
        const int rc = checks[i]->wait(w, FFPROBE_LONG_TIMEOUT_S);
        if (rc != 0)
            throw ProcessExitError(rc, checks[i]->cmd(), {}, {});
        const bool same =
            same_packets(parse_video_packets(checks[i]->lines().join(u'\n')), packets, plan[i]);
        checks[i].reset();
        if (same)
            piece_files << piece_path(i);
        return same;
    };
    // Each piece's packets are read as soon as it is written; a writer that
    // fails ends the writing.
    std::vector<int> rcs(plan.size(), 0);
    std::size_t written = 0;
    std::size_t started = 0;
    while (written < plan.size()) {
        w._check_cancelled();
        while (started < plan.size() && started < written + kWritersAtOnce) {
            writers[started] = std::make_unique<BackgroundRun>();
            writers[started]->start(piece_cmd(started));
            ++started;
        }
        const std::size_t i = written++;
        rcs[i] = writers[i]->wait(w);
        if (rcs[i] != 0)
            break;
        checks[i] = std::make_unique<BackgroundRun>();
        checks[i]->start(ffprobe_video_packets_command(piece_path(i)), BackgroundRun::Output::Data);
    }
    // Shown and judged in order, as when each piece was checked right after
    // it was written: the piece before is judged before this one is shown.
    for (std::size_t i = 0; i < written; ++i) {
        if (i > 0 && !piece_holds_its_packets(i - 1))
            return false;
        writers[i]->show(w);
        writers[i].reset();
        if (rcs[i] != 0)
            throw ffmpeg_failed(rcs[i]);
    }
    return plan.empty() || piece_holds_its_packets(plan.size() - 1);
}

QString stream_copy_audio_path(const ExportWorker &, const ExportRunContext &ctx)
{
    return QDir(ctx.td).filePath(QStringLiteral("smart_cut_audio") +
                                 audio_file_suffix(ctx.acodec_out));
}

struct StreamCopyAudioJob
{
    QString graph;
    QStringList cmd;
};

// The sound before the first picture that a first piece from that picture
// keeps, as the source has it (streams starting apart): only where the sound
// can start there without a packet before 0 (an AAC encoder's priming, which
// Matroska and MPEG-TS keep as sound).
// The pending time stamp fix of a censored cut (its finish pads the sound
// from 0) keeps the sound from the first picture, as before.
double stream_copy_sound_lead_s(const ExportOptions &o, const ExportRunContext &ctx,
                                const std::vector<StreamCopyPiece> &plan)
{
    const bool fix_pending = o.do_censor && !ctx.auto_nudity_enabled && !ctx.blur_stage_enabled;
    if (fix_pending || !ctx.has_audio || !ctx.has_video || plan.empty() ||
        plan.front().first_packet != 0 || ctx.keeps.empty())
        return 0.0;
    const StreamStarts starts = stream_starts(ctx.source_path);
    const double first_frame = plan.front().start_s - starts.origin_s;
    const double keep_from = std::max(0.0, ctx.keeps.front().start_s() - starts.ranges_shift_s());
    const double first_sample =
        std::max(0.0, starts.audio_sample_s().value_or(starts.origin_s) - starts.origin_s);
    const double lead = first_frame - std::max(keep_from, first_sample);
    if (lead < 0.001)
        return 0.0;
    const bool plays_priming =
        is_matroska_suffix(ctx.out_suffix) || is_mpegts_suffix(ctx.out_suffix);
    const double before =
        plays_priming ? audio_encoder_delay_s(ctx.acodec_out, starts.sample_rate) : 0.0;
    const double sound_at = _kept_picture_start_s(ctx) - lead;
    return sound_at - before >= 0.0001 && sound_at < 1.0 ? lead : 0.0;
}

// The pieces' frame spans on FFmpeg's time line of the source, where the
// audio graph cuts; with the job's options, the first one from the sound
// before the first picture it keeps.
std::vector<Range> audio_spans_of(const ExportRunContext &ctx,
                                  const std::vector<StreamCopyPiece> &plan,
                                  const ExportOptions *o = nullptr)
{
    const double origin = stream_starts(ctx.source_path).origin_s;
    std::vector<Range> spans;
    for (const StreamCopyPiece &piece : plan)
        spans.emplace_back(piece.start_s - origin, piece.end_s - origin);
    if (const double lead = o ? stream_copy_sound_lead_s(*o, ctx, plan) : 0.0; lead > 0.0)
        spans.front() = Range(spans.front().start_s() - lead, spans.front().end_s());
    return spans;
}

// The audio of the pieces' frames; its graph is written by the caller.
StreamCopyAudioJob stream_copy_audio_job(const ExportWorker &w, const ExportRunContext &ctx,
                                         const std::vector<StreamCopyPiece> &plan)
{
    const FilterGraph graph =
        build_audio_filter_complex(audio_spans_of(ctx, plan, &w.options()), QStringLiteral("[0:a]"),
                                   _source_audio_start_s(ctx));
    const QString script =
        QDir(ctx.td).filePath(QStringLiteral("smart_cut_audio") + QStringLiteral(".ffgraph"));
    return {graph.first, _audio_graph_command(ctx, script, graph.second.value(0)) +
                             _audio_encode_args(ctx, ctx.acodec_out) +
                             QStringList{stream_copy_audio_path(w, ctx)}};
}

void run_stream_copy_cut(ExportWorker &w, ExportRunContext &ctx)
{
    const ExportOptions &o = w.options();
    bool defer_audio_sync_fix_now =
        ctx.has_audio && o.do_censor && !ctx.auto_nudity_enabled && !ctx.blur_stage_enabled;
    if (ctx.has_audio && defer_audio_sync_fix_now)
        emit w.progress(QStringLiteral("Smart Cut active: copying video stream (no video "
                                       "re-encode); deferring audio sync fix to the final censor "
                                       "pass."));
    else if (ctx.has_audio)
        emit w.progress(QStringLiteral("Smart Cut active: copying video stream (no video "
                                       "re-encode); audio will be re-encoded for sync."));
    else
        emit w.progress(
            QStringLiteral("Smart Cut active: copying video stream (no video re-encode)."));

    // A concat list with in- and out-points cuts by decoding times, which
    // shows removed frames and loses kept ones when frames are reordered:
    // each kept range is copied on its own, exactly, then joined.
    // The pieces are copied where a seek lands on a key packet (an MPEG-TS
    // file's Matroska copy), and planned on its packets' own times, which
    // the cuts reach from the file's start.
    const SeekableSource copy_source = _seekable_source(w, ctx, ctx.source_path);
    std::vector<VideoPacket> packets = _source_video_packets(w, ctx);
    if (copy_source.path != ctx.source_path)
        packets = ffprobe_video_packets(copy_source.path);
    const double zero = stream_starts(ctx.source_path).ranges_zero_s();
    std::vector<Range> own_keeps;
    for (const Range &r : ctx.keeps)
        own_keeps.emplace_back(zero + r.start_s(), zero + r.end_s());
    const auto plan =
        _plan_stream_copy_pieces(own_keeps, packets, stream_starts(copy_source.path).origin_s);
    emit w.progress(defer_audio_sync_fix_now
                        ? QStringLiteral("Cutting video with ffmpeg (Smart Cut keyframes, video "
                                         "copy; audio sync fix deferred)...")
                        : QStringLiteral("Cutting video with ffmpeg (Smart Cut keyframes, video "
                                         "copy; audio sync fix)..."));
    // The audio of the kept ranges, cut on samples and encoded on its own
    // (its start then needs no shift in any container), is built by a child
    // of its own while the pieces are copied.
    const QString audio_path = stream_copy_audio_path(w, ctx);
    std::shared_ptr<BackgroundRun> early_audio = std::move(ctx.early_stream_copy_audio);
    BackgroundRun audio_run;
    if (plan && ctx.has_audio) {
        const StreamCopyAudioJob job = stream_copy_audio_job(w, ctx, *plan);
        // The child started while the keyframes were scanned serves when it
        // builds exactly this audio.
        if (early_audio && early_audio->started() && early_audio->cmd() == job.cmd &&
            ctx.early_stream_copy_audio_graph == job.graph) {
            audio_run.adopt(*early_audio);
        } else {
            early_audio.reset();
            ExportWorker::_write_filter_complex_script(ctx.td, QStringLiteral("smart_cut_audio"),
                                                       job.graph);
            audio_run.start(job.cmd);
        }
    }
    early_audio.reset();
    QStringList piece_files;
    if (!plan || !build_stream_copy_pieces(w, ctx, copy_source.path, *plan, packets, piece_files)) {
        // The re-encode takes the source's bitrate: the scan left for it runs now.
        if (ctx.packet_bitrate_scan_deferred)
            _scan_packet_bitrates(w, ctx);
        emit w.progress(QStringLiteral("Smart Cut could not copy the kept ranges exactly on this "
                                       "source; switching to precise mode (video re-encode)."));
        emit w.smart_cut_note(QStringLiteral("Smart Cut re-encoded the whole file because it "
                                             "could not copy the kept ranges exactly on this "
                                             "source."));
        fall_back_to_precise(w, ctx);
        return;
    }

    // The pieces' frames, on the source's time line: the audio follows them.
    // A first range that began before the first frame now begins there, and
    // a range without frames is removed, for the later stages too.
    std::vector<Range> spans;
    for (const StreamCopyPiece &piece : *plan)
        spans.emplace_back(piece.start_s - zero, piece.end_s - zero);
    if (spans.size() != ctx.keeps.size() ||
        spans.front().start_s() > ctx.keeps.front().start_s() + 1e-6) {
        std::vector<Range> kept;
        for (const Range &keep : ctx.keeps)
            for (const Range &span : spans)
                if (span.start_s() < keep.end_s() && keep.start_s() < span.end_s())
                    kept.emplace_back(std::max(keep.start_s(), span.start_s()), keep.end_s());
        kept =
            kept_before_first_picture(ctx.keeps, kept, stream_starts(ctx.source_path).picture_s());
        ctx.keeps = kept;
        ctx.removed_m = invert_ranges(kept, ctx.dur);
    }

    const QString concat_list = QDir(ctx.td).filePath(QStringLiteral("concat_list.txt"));
    QStringList lines;
    for (qsizetype i = 0; i < piece_files.size(); ++i) {
        lines << ffconcat_file_line(piece_files[i]);
        // The joined time line advances by each range's own length.
        if (i + 1 < piece_files.size())
            lines << QStringLiteral("duration ") +
                         py::fixed(spans[size_t(i)].end_s() - spans[size_t(i)].start_s(), 6);
    }
    _write_concat_list(concat_list, lines);

    CutJoinShifts shifts = _cut_join_shifts(ctx);
    // The sound kept before the first picture starts that much earlier.
    if (const double lead = stream_copy_sound_lead_s(o, ctx, *plan); lead > 0.0)
        shifts.audio = shift_args(_kept_picture_start_s(ctx) - lead +
                                  muxed_audio_lead_s(ctx.acodec_out, ctx.out_suffix));
    QStringList head{"-f", "concat", "-safe", "0"};
    // The pieces are copies of one stream with one set of codec headers, so
    // their H.264 packets go into an MP4 or Matroska file as they are, not
    // through Annex B and back; other containers keep the join's conversion.
    if (stores_h264_as_is(ctx.out_suffix))
        head << "-auto_convert"
             << "0";
    head << _join_video_input(concat_list);
    const QStringList start{ctx.ffmpeg, "-y", "-fflags", "+genpts"};
    // Timestamps as they are: a shift to non-negative ones would move both
    // streams by the audio encoder's priming or the pictures' decoding delay,
    // away from the subtitles.
    // An MPEG-TS file keeps the source's own time stamps.
    const QStringList tail =
        QStringList{"-map_metadata", "-1",   "-map_chapters",      "-1",
                    "-c:v",          "copy", "-avoid_negative_ts", "disabled"} +
        mpegts_source_times_args(ctx.source_path, ctx.out_suffix);
    const auto joined_with_graph = [&] {
        const FilterGraph graph = build_audio_filter_complex(
            audio_spans_of(ctx, *plan), QStringLiteral("[1:a]"), _source_audio_start_s(ctx));
        // The graph's sound starts at 0: the picture stays there too.
        return start + head +
               QStringList{"-i",
                           ctx.source_path,
                           "-filter_complex_script",
                           ExportWorker::_write_filter_complex_script(
                               ctx.td, QStringLiteral("smart_cut_audio"), graph.first),
                           "-map",
                           "0:v:0",
                           "-map",
                           graph.second.value(0)} +
               tail + _audio_encode_args(ctx, ctx.acodec_out) + QStringList{ctx.cut_video};
    };
    int rc = 0;
    if (!ctx.has_audio) {
        rc = w._run_stream(start + shifts.video + head + QStringList{"-map", "0:v:0"} + tail +
                           QStringList{"-an", ctx.cut_video});
    } else {
        rc = audio_run.wait(w);
        audio_run.show(w);
        if (rc == 0)
            rc = w._run_stream(start + shifts.video + head + shifts.audio +
                               _join_audio_input(audio_path) +
                               QStringList{"-map", "0:v:0", "-map", "1:a:0"} + tail +
                               QStringList{"-c:a", "copy", ctx.cut_video});
        if (rc != 0 && defer_audio_sync_fix_now) {
            emit w.progress(QStringLiteral(
                "Smart Cut audio copy path failed; retrying with immediate audio sync fix..."));
            defer_audio_sync_fix_now = false;
            rc = w._run_stream(joined_with_graph());
        }
    }
    if (rc != 0)
        throw ffmpeg_failed(rc);
    ctx.smart_cut_audio_sync_deferred = ctx.has_audio && defer_audio_sync_fix_now;

    if (!(ctx.requested_removed_s > 0.001))
        return;
    // Measured against the requested, unsnapped keep on purpose: a cut far
    // from keyframes is better done precisely.
    const double expected_keep_s = _ranges_total(ctx.requested_keeps);
    double actual_keep_s = 0.0;
    try {
        actual_keep_s = ffprobe_duration(ctx.cut_video);
    } catch (const std::exception &e) {
        log_exception(e);
        return;
    }
    const double dur_delta_s = actual_keep_s - expected_keep_s;
    const double dur_tol = o.smart_cut_threshold_s;
    if (!(std::fabs(dur_delta_s) > dur_tol))
        return;

    if (ctx.packet_bitrate_scan_deferred)
        _scan_packet_bitrates(w, ctx);
    const SmartCutFallbackNotice notice =
        smart_cut_duration_fallback_notice(o.video_path, expected_keep_s, actual_keep_s, dur_tol);
    emit w.progress(notice.message);
    emit w.smart_cut_fallback(notice);
    fall_back_to_precise(w, ctx);
}

} // namespace

namespace {

// Far enough for the key frame after a cut's end in common sources; one
// farther away is found by the whole scan.
constexpr double kEarlyLookAheadS = 10.0;

} // namespace

std::optional<std::vector<StreamCopyPiece>>
_plan_stream_copy_pieces_early(const ExportRunContext &ctx, const std::vector<double> &keyframes)
{
    // The quick look reads the file's own times; a file whose cuts count
    // from a later start (MPEG-TS) is copied from its seekable copy anyway.
    if (ctx.requested_removed.empty() || stream_starts(ctx.source_path).ranges_zero_s() != 0.0)
        return std::nullopt;
    // The first frames, and the packets at each bound: at the key frames the
    // cuts snap to when they are known, else at or before each cut's start
    // (where its window seeks to) and up to the key frame after its end.
    std::vector<Range> windows{Range(0.0, 1.0)};
    std::vector<Range> snapped;
    if (!keyframes.empty()) {
        snapped = snap_ranges_to_keyframe_bounds(ctx.requested_removed,
                                                 _keyframes_with_bounds(keyframes, ctx.dur));
        for (const Range &r : snapped) {
            windows.emplace_back(r.start_s(), r.start_s() + 0.5);
            windows.emplace_back(r.end_s(), r.end_s() + 0.5);
        }
    } else {
        for (const Range &r : ctx.requested_removed) {
            windows.emplace_back(r.start_s(), r.start_s() + 0.5);
            windows.emplace_back(r.end_s(), r.end_s() + kEarlyLookAheadS);
        }
    }
    std::vector<VideoPacket> packets;
    try {
        // A quick look: one that takes longer is not worth waiting for.
        packets = ffprobe_video_packets_near(ctx.source_path, windows, FFPROBE_TIMEOUT_S);
    } catch (const std::exception &) {
        // The whole scan reports its failure where it always has.
        return std::nullopt;
    }
    if (keyframes.empty()) {
        std::vector<double> found;
        for (const VideoPacket &p : packets)
            if (p.key && p.pts_s)
                found.push_back(*p.pts_s);
        std::sort(found.begin(), found.end());
        // A cut whose next key frame lies beyond its window would snap to a
        // later one.
        for (const Range &r : ctx.requested_removed) {
            const auto next = std::lower_bound(found.begin(), found.end(), r.end_s());
            if (r.end_s() + kEarlyLookAheadS < ctx.dur &&
                (next == found.end() || *next > r.end_s() + kEarlyLookAheadS))
                return std::nullopt;
        }
        if (found.empty())
            return std::nullopt;
        snapped = snap_ranges_to_keyframe_bounds(ctx.requested_removed,
                                                 _keyframes_with_bounds(found, ctx.dur));
    }
    const std::vector<Range> keeps = invert_ranges(snapped, ctx.dur);
    if (keeps.empty() || _ranges_total(snapped) <= 0.001)
        return std::nullopt;
    return _plan_stream_copy_pieces(keeps, packets, stream_starts(ctx.source_path).origin_s);
}

void _start_stream_copy_audio_early(ExportWorker &w, ExportRunContext &ctx,
                                    const std::vector<double> &keyframes)
{
    if (!ctx.has_audio)
        return;
    std::optional<std::vector<StreamCopyPiece>> plan;
    try {
        plan = _plan_stream_copy_pieces_early(ctx, keyframes);
    } catch (const SubprocessCancellationRequested &) {
        // Cancelled while looking: the export ends as a cancel while waiting does.
        w._check_cancelled();
        throw;
    }
    if (!plan)
        return;
    const StreamCopyAudioJob job = stream_copy_audio_job(w, ctx, *plan);
    ExportWorker::_write_filter_complex_script(ctx.td, QStringLiteral("smart_cut_audio"),
                                               job.graph);
    auto run = std::make_shared<BackgroundRun>();
    run->start(job.cmd);
    ctx.early_stream_copy_audio = std::move(run);
    ctx.early_stream_copy_audio_graph = job.graph;
}

void _run_cut_stage(ExportWorker &w, ExportRunContext &ctx)
{
    ctx.working_video = ctx.source_path;
    if (!ctx.has_cuts) {
        emit w.progress(QStringLiteral("Using original media as working file (no cuts)."));
        return;
    }
    if (ctx.use_keyframe_only) {
        run_stream_copy_cut(w, ctx);
    } else if (ctx.smart_cut_hybrid_mode) {
        try {
            _run_hybrid_smart_cut(w, ctx, ctx.keeps);
        } catch (const std::exception &e) {
            // A cancel that landed as an ordinary error must not start the fallback.
            w._check_cancelled();
            // Nor a full disk: a re-encode of everything would fill it again.
            if (full_temp_folder_failure(ctx.td, w.options().video_path,
                                         QString::fromUtf8(e.what())))
                throw;
            log_exception(e);
            emit w.progress(QStringLiteral("Smart Cut hybrid issue detected: ") +
                            QString::fromUtf8(e.what()));
            emit w.progress(QStringLiteral(
                "Smart Cut hybrid mode failed; switching to precise mode (video re-encode)."));
            const QString plain = _hybrid_fallback_line(QString::fromUtf8(e.what()));
            emit w.progress(plain);
            emit w.smart_cut_note(plain);
            _run_precise_cut(w, ctx, ctx.keeps);
        }
    } else {
        _run_precise_cut(w, ctx, ctx.keeps);
    }
    if (ctx.hybrid_audio_rebuild_deferred && ctx.hybrid_deferred_video_path) {
        ctx.working_video = *ctx.hybrid_deferred_video_path;
        return;
    }
    ctx.working_video = ctx.cut_video;
    // Where the first kept picture shows in the cut file against where the
    // re-timed subtitles will put it.
    if (ctx.has_video && !ctx.keeps.empty())
        ctx.subtitle_offset_s =
            stream_starts(ctx.cut_video).picture_s() - _kept_picture_start_s(ctx);
}

QString _run_deferred_smart_cut_audio_sync_fix(ExportWorker &w, ExportRunContext &ctx,
                                               const QString &input_video)
{
    const QString out = QDir(ctx.td).filePath(QStringLiteral("smart_cut_synced") + ctx.out_suffix);
    QStringList cmd{ctx.ffmpeg, "-y", "-i", input_video};
    if (ctx.has_video)
        cmd << "-map"
            << "0:v:0"
            << "-map"
            << "0:a:0"
            << "-map_metadata"
            << "-1"
            << "-map_chapters"
            << "-1"
            << "-c:v"
            << "copy";
    else
        cmd << "-map"
            << "0:a:0"
            << "-map_metadata"
            << "-1"
            << "-map_chapters"
            << "-1"
            << "-vn";
    cmd << "-af" << kAudioSyncFilter << _audio_encode_args(ctx, ctx.acodec_out);
    static const QStringList pcm{"pcm_s16le", "pcm_s24le", "pcm_s32le"};
    if (ctx.a_bps && *ctx.a_bps != 0 && !pcm.contains(ctx.acodec_out))
        cmd << "-b:a" << QString::number(*ctx.a_bps);
    cmd << out;
    emit w.progress(QStringLiteral("Finalizing Smart Cut audio sync..."));
    const int rc = w._run_stream(cmd);
    if (rc != 0)
        throw std::runtime_error(("Smart Cut deferred audio sync fix failed (exit " +
                                  QString::number(rc) + "). See log above.")
                                     .toStdString());
    return out;
}

} // namespace purlo

// The hybrid Smart Cut for HEVC and VP9 sources: the stretch between the
// first and last keyframe of each kept range is stream-copied, only the
// partial groups of pictures at its edges are re-encoded to match the
// source, and the pieces are joined again by stream copy.

#include "export/background_run.h"
#include "export/checks_beside.h"
#include "export/concat_list.h"
#include "export/cut_operations.h"
#include "export/cut_plan.h"
#include "export/encoder_choice.h"
#include "export/mpegts_times.h"
#include "export/stream_copy_pieces.h"
#include "export/stream_timeline.h"
#include "media/ffprobe_cache.h"
#include "media/filter_graphs.h"
#include "media/frame_rates.h"
#include "media/hevc_packets.h"
#include "media/keyframe_scan.h"
#include "media/media_duration.h"
#include "media/video_packets.h"
#include "media/video_stream_info.h"
#include "model/keyframe_snap.h"
#include "model/python_semantics.h"
#include "runtime/subprocess.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace purlo {

namespace {

constexpr double kSegEps = 0.001;
constexpr double kOnKeyframe = 1e-6;
// How far before a re-encoded piece's first frame its seek lands: less than
// any frame's length, more than a millisecond time base rounds away.
constexpr double kSeekLead = 0.0005;

std::runtime_error failure(const QString &message)
{
    return std::runtime_error(message.toStdString());
}

std::optional<QString> trimmed_or_none(const std::optional<QString> &value)
{
    const QString t = py::strip(value.value_or(QString()));
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// The source's frame times, ascending.
std::vector<double> shown_times(const std::vector<VideoPacket> &packets)
{
    std::vector<double> shown;
    for (const VideoPacket &p : packets)
        if (p.pts_s)
            shown.push_back(*p.pts_s);
    std::sort(shown.begin(), shown.end());
    return shown;
}

double frame_at_or_after(const std::vector<double> &shown, double t, double dur)
{
    const auto it = std::lower_bound(shown.begin(), shown.end(), t - 1e-6);
    return it == shown.end() ? std::max(t, dur) : *it;
}

// The kept ranges that hold a frame, and the same on the frames' times.
struct FrameKeeps
{
    std::vector<Range> planned;
    std::vector<Range> frames;
};

FrameKeeps frame_keeps_of(const std::vector<Range> &keep_ranges, const std::vector<double> &shown,
                          double dur)
{
    FrameKeeps k;
    if (shown.empty())
        return k;
    // The start that 0 stands for is the stream's own: a video that begins
    // after 0 (the AAC priming of most HEVC+AAC MKV files) has no frame
    // before its first frame, so a range from before it starts there, and a
    // range that ends before it holds nothing.
    for (const Range &r : _keeps_from_first_keyframe(keep_ranges, shown.front())) {
        // A range that holds no frame (after the last one) gives no piece.
        const auto first = std::lower_bound(shown.begin(), shown.end(), r.start_s() - 1e-6);
        if (first != shown.end() && *first < r.end_s() - 1e-6)
            k.planned.push_back(r);
    }
    for (const Range &r : k.planned) {
        const double a = frame_at_or_after(shown, r.start_s(), dur);
        const double b =
            r.end_s() >= dur - 1e-6 ? r.end_s() : frame_at_or_after(shown, r.end_s(), dur);
        if (b > a)
            k.frames.emplace_back(a, b);
    }
    return k;
}

} // namespace

void _start_hybrid_source_scans(ExportWorker &, ExportRunContext &ctx)
{
    if (!ctx.source_packet_scan && !ctx.source_packets)
        _start_source_packet_scan(ctx);
}

void _drop_hybrid_source_scans(ExportRunContext &ctx)
{
    ctx.source_packet_scan.reset();
}

std::vector<HybridPiece> _plan_hybrid_pieces(const std::vector<Range> &keep_ranges,
                                             const std::vector<double> &keyframes)
{
    return _plan_hybrid_pieces(keep_ranges, keyframes, keyframes);
}

std::vector<HybridPiece> _plan_hybrid_pieces(const std::vector<Range> &keep_ranges,
                                             const std::vector<double> &copy_starts,
                                             const std::vector<double> &copy_ends)
{
    std::vector<HybridPiece> raw;
    for (const Range &r : keep_ranges) {
        const double a = r.start_s();
        const double b = r.end_s();
        if (b - a <= kSegEps)
            continue;
        // A bound on a frame's time read from another scan may differ from
        // the key frame's by a rounding: it is on that key frame.
        const double right_kf = _right_keyframe(copy_starts, a - kOnKeyframe);
        const double left_kf = std::max(right_kf, _left_keyframe(copy_ends, b + kOnKeyframe));
        const HybridPiece lead{QStringLiteral("reencode"), a, std::min(b, right_kf)};
        const HybridPiece middle{QStringLiteral("copy"), std::max(a, right_kf),
                                 std::min(b, left_kf)};
        const HybridPiece trail{QStringLiteral("reencode"), std::max(a, left_kf), b};
        for (const HybridPiece &p : {lead, middle, trail})
            if (p.end_s - p.start_s > kSegEps)
                raw.push_back(p);
    }
    if (raw.empty())
        throw failure(QStringLiteral("Smart Cut hybrid mode: no keep segments were produced."));

    std::vector<HybridPiece> segments;
    for (const HybridPiece &p : raw) {
        if (p.end_s - p.start_s <= kSegEps)
            continue;
        if (!segments.empty() && segments.back().kind == p.kind &&
            p.start_s <= segments.back().end_s + kSegEps) {
            segments.back().end_s = std::max(segments.back().end_s, p.end_s);
        } else {
            segments.push_back(p);
        }
    }
    return segments;
}

std::vector<Range> _keeps_from_first_keyframe(const std::vector<Range> &keep_ranges,
                                              double first_keyframe_s)
{
    std::vector<Range> out;
    for (const Range &r : keep_ranges) {
        if (r.end_s() <= first_keyframe_s + kSegEps)
            continue;
        out.emplace_back(std::max(r.start_s(), first_keyframe_s), r.end_s());
    }
    return out;
}

double _reencode_piece_length_s(double start_s, double end_s, std::optional<double> anchor_s,
                                std::optional<double> frame_s)
{
    const double planned = std::max(0.0, end_s - start_s);
    if (!anchor_s || !frame_s || !(*frame_s > 0.0) || !std::isfinite(*frame_s))
        return planned;
    constexpr double eps = 1e-6;
    const double first = std::ceil((start_s - *anchor_s) / *frame_s - eps);
    const double last = std::ceil((end_s - *anchor_s) / *frame_s - eps); // first index not inside
    const double frames = last - first;
    if (frames < 1.0)
        return planned;
    return (frames - 0.5) * *frame_s;
}

QString _hybrid_fallback_line(const QString &error)
{
    QString why;
    if (error.contains(u"parameter sets differ"))
        why = QStringLiteral("its re-encoded pieces would carry other HEVC parameter sets than "
                             "the source, which would spoil the copied pictures");
    else if (error.contains(u"parameter sets change"))
        why = QStringLiteral("the source's HEVC parameter sets change partway through, so its "
                             "pictures cannot be copied safely");
    else if (error.contains(u"no keyframe-aligned copy segments"))
        why = QStringLiteral("no whole group of pictures lies between the cuts");
    else if (error.contains(u"would show out of order"))
        why = QStringLiteral("its copied pictures would show out of order after a join");
    else
        // The error itself (a command line, a library's words) is in the log.
        why = QStringLiteral("copying part of it failed");
    return QStringLiteral("Smart Cut re-encoded the whole file because ") + why + u'.';
}

double _hybrid_piece_tolerance_s(double seg_d)
{
    return std::max(0.2, std::min(1.0, std::max(0.25, seg_d) * 0.2));
}

void _run_hybrid_smart_cut(ExportWorker &w, ExportRunContext &ctx,
                           const std::vector<Range> &keep_ranges)
{
    if (!ctx.has_video) {
        _run_precise_cut(w, ctx, keep_ranges);
        return;
    }
    const ExportOptions &o = w.options();

    const VideoStreamInfo source_sig = ffprobe_video_stream_info(ctx.source_path);
    const std::optional<QString> source_profile = trimmed_or_none(source_sig.profile);
    const std::optional<QString> source_pix_fmt = trimmed_or_none(source_sig.pix_fmt);
    const std::optional<QJsonObject> source_stream =
        _ffprobe_first_stream_cached(ctx.source_path, QStringLiteral("v:0"));
    const bool source_without_b_frames =
        source_stream && source_stream->contains(QStringLiteral("has_b_frames")) &&
        source_stream->value(QStringLiteral("has_b_frames")).toInt(-1) == 0;
    // An HEVC source's unit types and parameter sets, read once beside the
    // packet scan: where a copy may start and end, and whether the sets stay.
    const std::optional<QString> source_encoder = _hybrid_source_encoder(ctx);
    const bool hevc_source =
        source_encoder && ExportWorker::_video_codec_family(*source_encoder) == u"hevc";
    std::future<std::vector<HevcPacket>> hevc_scan;
    if (hevc_source)
        hevc_scan = _check_beside(w, [&w, path = ctx.source_path] {
            return scan_hevc_packets(path, [&w] { return w._is_cancelled(); });
        });

    // The keyframes are read from the packet scans: a scan of their own
    // would decode every one of them to learn nothing more.
    if (o.keyframes_s.empty())
        emit w.progress(QStringLiteral("Smart Cut hybrid: pre-processing keyframes..."));
    // Copy pieces are cut on packets (an output "-ss"/"-t" drops frames of
    // B-frame sources): the packet list, scanned once. Its frame times also
    // place every piece on the joined time line and bound the audio to the
    // kept frames, so picture and sound stay together at every join.
    std::vector<VideoPacket> packets;
    std::exception_ptr packet_scan_error;
    try {
        packets = _source_video_packets(w, ctx);
    } catch (...) {
        packet_scan_error = std::current_exception();
    }
    const std::vector<double> shown = shown_times(packets);
    // The plan works on the packets' own times; the keep ranges count from
    // the file's start, which MPEG-TS puts well past 0.
    const StreamStarts starts = stream_starts(ctx.source_path);
    const double zero = starts.ranges_zero_s();
    const double stream_end_s = zero + ctx.dur;
    std::vector<Range> own_keeps;
    for (const Range &r : keep_ranges)
        own_keeps.emplace_back(zero + r.start_s(), zero + r.end_s());
    const FrameKeeps kept = frame_keeps_of(own_keeps, shown, stream_end_s);

    // The audio does not depend on the keyframes or the video pieces: it is
    // built by a child of its own while they are, and awaited where it was
    // built before.
    const bool defer_hybrid_audio_now = ctx.has_audio && o.do_censor && !ctx.auto_nudity_enabled &&
                                        !ctx.blur_stage_enabled && !o.word_level_enabled;
    BackgroundRun audio_run;
    QString audio_path;
    // The frames' spans on FFmpeg's time line of the source, where the audio is cut.
    std::vector<Range> audio_spans;
    const double audio_start_s = _source_audio_start_s(ctx);
    for (const Range &r : kept.frames)
        audio_spans.emplace_back(r.start_s() - starts.origin_s, r.end_s() - starts.origin_s);
    if (ctx.has_audio && !defer_hybrid_audio_now && !kept.frames.empty()) {
        const FilterGraph graph =
            build_audio_filter_complex(audio_spans, QStringLiteral("[0:a]"), audio_start_s);
        audio_path = QDir(ctx.td).filePath(QStringLiteral("smart_cut_hybrid_audio") +
                                           audio_file_suffix(ctx.acodec_out));
        QStringList audio_cmd =
            _audio_graph_command(ctx,
                                 ExportWorker::_write_filter_complex_script(
                                     ctx.td, QStringLiteral("hybrid_audio"), graph.first),
                                 graph.second.value(0));
        audio_cmd << _audio_encode_args(ctx, ctx.acodec_out);
        if (ctx.a_bps && *ctx.a_bps != 0)
            audio_cmd << "-b:a" << QString::number(*ctx.a_bps);
        audio_cmd << audio_path;
        audio_run.start(audio_cmd);
    }

    if (packet_scan_error)
        std::rethrow_exception(packet_scan_error);
    // A real keyframe lies on the frame grid; 0 and the duration need not.
    std::optional<double> grid_anchor;
    for (const VideoPacket &p : packets)
        if (p.key && p.pts_s && (!grid_anchor || *p.pts_s < *grid_anchor))
            grid_anchor = p.pts_s;
    if (!grid_anchor)
        throw failure(QStringLiteral("Smart Cut hybrid mode: no keyframes found."));
    std::vector<double> keyframes;
    // A copy starts and ends only where the source allows a clean one, read
    // from the packets' order: a key packet without leading pictures. That
    // is every VP9 keyframe (whose frame scan lists every frame) and every
    // HEVC IDR or closed-group keyframe, but not a CRA keyframe of an open
    // group, whose leading pictures refer to the group before it: the
    // pieces around it are re-encoded up to the next clean start.
    std::vector<double> copy_ends;
    std::vector<HevcPacket> hevc_packets;
    std::vector<HevcCopyPoint> hevc_points;
    if (hevc_source) {
        // An open group's CRA starts a copy too: its leading pictures are
        // left out and it is marked a broken link, so decoders start anew
        // there; the pictures those covered are re-encoded into the piece
        // before, and a copy that ends before the next CRA leaves that one's
        // leading pictures to the piece after.
        hevc_packets = hevc_scan.get();
        bool same = hevc_packets.size() == packets.size();
        for (std::size_t i = 0; same && i < packets.size(); ++i)
            same = packets[i].pts_s && hevc_packets[i].packet.pts_s &&
                   std::fabs(*packets[i].pts_s - *hevc_packets[i].packet.pts_s) < 1e-3;
        if (!same)
            throw failure(QStringLiteral(
                "Smart Cut hybrid mode: the source's packets read differently twice."));
        hevc_points = hevc_copy_points(hevc_packets);
        keyframes.clear();
        for (const HevcCopyPoint &p : hevc_points) {
            if (p.start_s)
                keyframes.push_back(*p.start_s);
            if (p.end_s)
                copy_ends.push_back(*p.end_s);
        }
        std::sort(copy_ends.begin(), copy_ends.end());
    } else {
        keyframes = clean_copy_start_times(packets);
        copy_ends = keyframes;
    }
    if (keyframes.empty())
        throw failure(
            QStringLiteral("Smart Cut hybrid mode: no keyframe-aligned copy segments available."));
    const double format_start_s = starts.origin_s;
    const auto frame_at_or_after = [&](double t) {
        return purlo::frame_at_or_after(shown, t, stream_end_s);
    };
    if (shown.empty())
        throw failure(QStringLiteral("Smart Cut hybrid mode: no keyframes found."));
    // Planned on the kept frames' spans, from a range's first frame to the
    // frame after its last: a cut on a key frame's whole second when the
    // picture starts after 0 (4.000 for a key frame at 4.023) is a cut on
    // that key frame, and no piece lies before a range's first frame.
    const std::vector<Range> &planned_keeps = kept.frames;
    if (planned_keeps.empty())
        throw failure(QStringLiteral("Smart Cut hybrid mode: no keep segments were produced."));
    keyframes = _keyframes_with_bounds(keyframes, stream_end_s);
    copy_ends = _keyframes_with_bounds(copy_ends, stream_end_s);

    // Re-encoded pieces end on the frame before the next piece only on a
    // constant frame grid; otherwise their planned length is used.
    std::optional<double> frame_s;
    {
        const std::optional<double> r_fps = ffprobe_frame_rate(ctx.source_path);
        const std::optional<double> avg_fps = ffprobe_avg_frame_rate(ctx.source_path);
        if (r_fps && *r_fps > 0.0 && !is_vfr_source(r_fps, avg_fps))
            frame_s = 1.0 / *r_fps;
    }

    // A piece that would hold no frame is left out: its encode writes nothing.
    std::vector<HybridPiece> segments;
    for (const HybridPiece &p : _plan_hybrid_pieces(planned_keeps, keyframes, copy_ends)) {
        const auto first = std::lower_bound(shown.begin(), shown.end(), p.start_s - 1e-6);
        if (first != shown.end() && *first < p.end_s - 1e-6)
            segments.push_back(p);
    }
    const auto copy_count = std::count_if(segments.begin(), segments.end(),
                                          [](const HybridPiece &p) { return p.kind == u"copy"; });
    const auto reencode_count = qsizetype(segments.size()) - copy_count;
    if (copy_count == 0)
        throw failure(
            QStringLiteral("Smart Cut hybrid mode: no keyframe-aligned copy segments available."));
    const std::optional<QString> seg_vcodec = _hybrid_source_encoder(ctx);
    if (!seg_vcodec)
        throw failure(
            QStringLiteral("Smart Cut hybrid mode: unsupported source codec for hybrid."));
    const QString family = ExportWorker::_video_codec_family(*seg_vcodec);
    std::optional<QStringList> seg_primary_v_args;
    std::optional<QStringList> seg_fallback_v_args;
    if (family == u"hevc") {
        const VideoEncoderChoice choice =
            w._preferred_video_encoder_args(ctx.ffmpeg, *seg_vcodec, o.preset, o.crf, ctx.v_bps);
        seg_primary_v_args = choice.primary;
        seg_fallback_v_args = choice.fallback;
        w._emit_encoder_choice_notice(QStringLiteral("Smart Cut hybrid boundaries"), *seg_vcodec,
                                      choice.selected);
    }
    // A copied HEVC piece carries no parameter sets of its own: the joined
    // file decodes every piece with the first piece's, so a re-encoded
    // piece whose sets decode otherwise than the source's would damage the
    // pictures of the copied ones (and they its). VP9 frames carry their
    // own headers.
    std::optional<QStringList> source_parameter_sets;
    if (family == u"hevc" && reencode_count > 0)
        source_parameter_sets = ffmpeg_hevc_decoding_parameters(ctx.ffmpeg, ctx.source_path);

    emit w.progress(QStringLiteral("Smart Cut hybrid plan: ") + QString::number(copy_count) +
                    QStringLiteral(" copy segment(s), ") + QString::number(reencode_count) +
                    QStringLiteral(" boundary re-encode segment(s)."));

    if (defer_hybrid_audio_now)
        emit w.progress(QStringLiteral(
            "Smart Cut hybrid: deferring audio rebuild to the final censor/output stage."));

    const QDir td(ctx.td);
    const QString parts_dir = td.filePath(QStringLiteral("smart_cut_hybrid_parts"));
    if (!QDir().mkpath(parts_dir))
        throw failure(QStringLiteral("Could not create folder ") + parts_dir);
    QStringList part_files;
    const std::vector<Range> &frame_keeps = kept.frames;
    if (frame_keeps.empty())
        throw failure(QStringLiteral("Smart Cut hybrid mode: no keep segments were produced."));
    const double expected_keep_s = _ranges_total(frame_keeps);
    std::vector<double> boundary_points_s;
    double running_out_s = 0.0;
    bool soft_diff_warned = false;

    const int stage_total = int(segments.size()) + 1 +
                            (defer_hybrid_audio_now ? 0
                             : ctx.has_audio        ? 2
                                                    : 1);
    int stage_done = 0;
    const int stage_base = w._progress_offset;
    const int stage_span = w._progress_span;
    const auto hybrid_stage_advance = [&]() {
        ++stage_done;
        const int done = std::max(0, std::min(stage_total, stage_done));
        w._emit_pct(stage_base + (done * stage_span) / std::max(1, stage_total));
    };
    w._emit_pct(stage_base);

    struct PieceJob
    {
        QStringList cmd;
        std::optional<QStringList> cmd_fallback;
        std::optional<StreamCopyPiece> copy_plan;
        // A piece whose command cannot be made fails when its turn comes.
        std::exception_ptr error;
        // An HEVC copy, written here instead of by a child.
        std::optional<HevcCopyRequest> hevc_copy;
        // The sizes of the source's packets a copied piece holds, in order
        // (of an HEVC packet, its units' bytes, however they are stored).
        std::optional<std::vector<long long>> copy_sizes;
    };
    // Where the source's sets first change: a copy from there on would
    // decode under the first ones.
    struct SetsChange : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };
    std::optional<std::string> sets_change;
    for (const HevcPacket &p : hevc_packets)
        if (!p.first_parameter_sets) {
            sets_change = (QStringLiteral("Smart Cut hybrid mode: the source's parameter sets "
                                          "change at ") +
                           py::fixed(p.packet.pts_s.value_or(0.0), 3) +
                           QStringLiteral(" s, so no part of it can be copied safely."))
                              .toStdString();
            break;
        }
    // The re-encoded pieces are read by seeks, which must land on key frames.
    const SeekableSource reencode_source = reencode_count > 0
                                               ? _seekable_source(w, ctx, ctx.source_path)
                                               : SeekableSource{ctx.source_path, 0.0};
    const auto piece_path = [&](size_t i) {
        return QDir(parts_dir).filePath(
            QStringLiteral("part_%1.mkv").arg(int(i), 4, 10, QChar(u'0')));
    };
    const auto piece_job = [&](size_t i) {
        const HybridPiece &seg = segments[i];
        const QString piece = piece_path(i);
        const double seg_d = std::max(0.0, seg.end_s - seg.start_s);
        const bool reencode = seg.kind == u"reencode";
        // With the seek on the input, "-t" runs from the seek point: half way
        // from the piece's last frame to the next one keeps exactly its frames.
        double seek_s = seg.start_s;
        double encode_s = _reencode_piece_length_s(seg.start_s, seg.end_s, grid_anchor, frame_s);
        {
            const auto next = std::lower_bound(shown.begin(), shown.end(), seg.end_s - 1e-6);
            const auto first = std::lower_bound(shown.begin(), shown.end(), seg.start_s - 1e-6);
            // The seek lands just before the first frame: the encoder counts
            // whole frames from it, and a first frame half a frame after it
            // would count as the next one and push the last past "-t".
            if (first != shown.end() && *first < seg.end_s - 1e-6)
                seek_s = std::max(0.0, *first - kSeekLead);
            if (next != shown.end() && next != shown.begin() && *(next - 1) >= seg.start_s - 1e-6)
                encode_s = (*(next - 1) + *next) / 2.0 - seek_s;
            else if (next == shown.end())
                encode_s = seg_d + 1.0; // to the end: no frame follows
            else
                seek_s = seg.start_s;
        }
        // "-ss" counts from the file's start time.
        const QString start =
            py::fixed(std::max(0.0, seek_s - format_start_s + reencode_source.seek_shift_s), 6);
        const QString encode_length = py::fixed(encode_s, 6);

        QStringList cmd;
        std::optional<QStringList> cmd_fallback;
        std::optional<StreamCopyPiece> copy_plan;
        if (!reencode && hevc_source) {
            const auto start =
                std::find_if(hevc_points.begin(), hevc_points.end(), [&](const HevcCopyPoint &p) {
                    return p.start_s && std::fabs(*p.start_s - seg.start_s) < 1e-6;
                });
            const auto end = std::find_if(start, hevc_points.end(), [&](const HevcCopyPoint &p) {
                return p.end_s && p.packet > start->packet &&
                       std::fabs(*p.end_s - seg.end_s) < 1e-6;
            });
            const bool to_stream_end =
                std::lower_bound(shown.begin(), shown.end(), seg.end_s - 1e-6) == shown.end();
            if (start == hevc_points.end() || (end == hevc_points.end() && !to_stream_end))
                throw failure(QStringLiteral(
                    "Smart Cut hybrid mode: a copy segment cannot be cut exactly on packets."));
            const std::size_t first = start->packet;
            const std::size_t last = end == hevc_points.end() ? hevc_packets.size() : end->packet;
            HevcCopyRequest request;
            request.source = ctx.source_path;
            request.output = piece;
            request.first_pts_s = *start->start_s;
            request.mark_broken_link = start->marks_broken_link;
            std::vector<long long> sizes;
            for (std::size_t k = first; k < last; ++k) {
                if (k > first && k < start->trailing_from)
                    continue; // a leading picture of the broken link
                const HevcPacket &p = hevc_packets[k];
                // The joined file decodes every copied picture with one
                // configuration: sets that change on the way would mislead it.
                if (!p.first_parameter_sets)
                    throw SetsChange(*sets_change);
                request.offsets.push_back(k - first);
                request.pts_s.push_back(*p.packet.pts_s);
                sizes.push_back(p.unit_bytes);
            }
            return PieceJob{{}, std::nullopt, std::nullopt, nullptr, request, sizes};
        }
        if (!reencode) {
            const auto plan =
                _plan_stream_copy_pieces({Range(seg.start_s, seg.end_s)}, packets, format_start_s);
            if (!plan || plan->size() != 1)
                throw failure(QStringLiteral(
                    "Smart Cut hybrid mode: a copy segment cannot be cut exactly on packets."));
            copy_plan = plan->front();
            cmd = QStringList{ctx.ffmpeg, "-y"};
            if (copy_plan->seek_s)
                cmd << "-ss" << py::fixed(std::max(0.0, *copy_plan->seek_s), 6);
            cmd << "-i" << ctx.source_path << "-map"
                << "0:v:0"
                << "-map_metadata"
                << "-1"
                << "-map_chapters"
                << "-1"
                << "-c:v"
                << "copy"
                << "-copypriorss"
                << "0"
                << "-frames:v" << QString::number(copy_plan->packet_count) << "-an"
                << "-fflags"
                << "+genpts"
                // Shifting to zero would move the pictures by the decoding
                // delay of B-frames; the join takes each piece from its start.
                << "-avoid_negative_ts"
                << "disabled"
                << "-muxpreload"
                << "0"
                << "-muxdelay"
                << "0" << _working_matroska_args() << piece;
        } else {
            // "-ss" before "-i": the decoder starts at the key frame before
            // the piece instead of the file's start, and FFmpeg drops the
            // frames before the seek point, so the frames are the same.
            const QStringList base{ctx.ffmpeg,           "-y", "-ss",           start,  "-i",
                                   reencode_source.path, "-t", encode_length,   "-map", "0:v:0",
                                   "-map_metadata",      "-1", "-map_chapters", "-1",   "-an"};
            QStringList v_primary;
            std::optional<QStringList> v_fallback;
            if (family != u"hevc") {
                v_primary = QStringList{"-c:v", *seg_vcodec, "-preset", o.preset};
            } else {
                if (!seg_primary_v_args || seg_primary_v_args->isEmpty())
                    throw failure(QStringLiteral(
                        "Smart Cut hybrid mode: no supported HEVC encoder available."));
                v_primary = *seg_primary_v_args;
                if (seg_fallback_v_args && !seg_fallback_v_args->isEmpty())
                    v_fallback = *seg_fallback_v_args;
            }
            QStringList tail;
            if (source_pix_fmt)
                tail << "-pix_fmt" << *source_pix_fmt;
            if (family == u"hevc") {
                if (const auto profile = _x265_profile_from_source(source_profile))
                    tail << "-profile:v" << *profile;
                // Pictures in decoding order, as the source has them: a
                // reordering piece between copied ones shows frames out of order.
                if (source_without_b_frames)
                    tail << "-bf"
                         << "0";
            }
            if (family == u"vp9") {
                if (const auto profile = _vp9_profile_from_source(source_profile))
                    tail << "-profile:v" << *profile;
                if (ctx.v_bps && *ctx.v_bps != 0)
                    tail << "-b:v" << QString::number(*ctx.v_bps);
                else
                    tail << "-b:v"
                         << "0"
                         << "-crf" << QString::number(std::max(18, std::min(42, o.crf + 8)));
                tail << "-row-mt"
                     << "1";
            }
            const std::pair<const char *, const std::optional<QString> *> colour[] = {
                {"-color_range", &source_sig.color_range},
                {"-colorspace", &source_sig.color_space},
                {"-color_trc", &source_sig.color_transfer},
                {"-color_primaries", &source_sig.color_primaries}};
            for (const auto &[option, value] : colour)
                if (*value && !(*value)->isEmpty())
                    tail << QString::fromLatin1(option) << **value;
            cmd = base + v_primary + tail + QStringList{piece};
            if (v_fallback)
                cmd_fallback = base + *v_fallback + tail + QStringList{piece};
        }
        std::optional<std::vector<long long>> sizes;
        if (copy_plan) {
            sizes.emplace();
            for (std::size_t k = 0; k < copy_plan->packet_count; ++k)
                sizes->push_back(packets[copy_plan->first_packet + k].size);
        }
        return PieceJob{cmd, cmd_fallback, copy_plan, nullptr, std::nullopt, sizes};
    };
    std::vector<PieceJob> jobs;
    for (size_t i = 0; i < segments.size(); ++i) {
        try {
            jobs.push_back(piece_job(i));
        } catch (const SetsChange &) {
            // Refused before any piece is written.
            throw;
        } catch (const std::exception &) {
            jobs.push_back(PieceJob{{},
                                    std::nullopt,
                                    std::nullopt,
                                    std::current_exception(),
                                    std::nullopt,
                                    std::nullopt});
            break;
        }
    }

    // What a written piece's checks found, in their order; a probe that
    // failed ends them there, as it ends the cut.
    struct PieceVerdict
    {
        int checks_done = 0;
        bool same_packets = true;
        VideoStreamInfo sig;
        bool same_parameter_sets = true;
        std::optional<QString> decode_failure;
        double duration = 0.0;
        std::exception_ptr error;
    };
    // Pieces re-encoded alike carry the same sets: each distinct
    // configuration is traced once, not once a piece.
    struct SetsVerdicts
    {
        std::mutex lock;
        std::map<std::vector<QByteArray>, bool> known;
        bool same(const QString &piece, const std::function<bool()> &trace)
        {
            const std::vector<QByteArray> units = hevc_parameter_set_units(piece);
            const std::lock_guard<std::mutex> held(lock);
            if (const auto it = known.find(units); it != known.end())
                return it->second;
            const bool verdict = trace();
            known.emplace(units, verdict);
            return verdict;
        }
    } sets_verdicts;
    const auto piece_verdict = [&source_parameter_sets, &sets_verdicts, hevc_source,
                                ffmpeg = ctx.ffmpeg](
                                   const QString &piece,
                                   const std::optional<std::vector<long long>> &copy_sizes) {
        PieceVerdict v;
        try {
            if (copy_sizes) {
                // An HEVC piece is read back through the same library that
                // wrote it, without a child's text to parse.
                std::vector<long long> got;
                if (hevc_source)
                    for (const HevcPacket &p : scan_hevc_packets(piece))
                        got.push_back(p.unit_bytes);
                else
                    for (const VideoPacket &p : ffprobe_video_packets(piece))
                        got.push_back(p.size);
                v.same_packets = got == *copy_sizes;
            }
            ++v.checks_done;
            if (!v.same_packets)
                return v;
            v.sig = ffprobe_video_stream_info(piece);
            if (source_parameter_sets && !copy_sizes)
                v.same_parameter_sets = sets_verdicts.same(piece, [&] {
                    return ffmpeg_hevc_decoding_parameters(ffmpeg, piece) == *source_parameter_sets;
                });
            ++v.checks_done;
            v.decode_failure = _decode_check_failure(ffmpeg, piece, 0.0, 0.9);
            ++v.checks_done;
            if (v.decode_failure)
                return v;
            v.duration = ffprobe_duration(piece);
            ++v.checks_done;
        } catch (...) {
            v.error = std::current_exception();
        }
        return v;
    };

    // The pieces are written a few at a time and each one's checks run as
    // soon as it is written, beside the others; its lines, its retry and its
    // verdict follow in plan order. A hardware encoder (it has a software
    // retry) gets one piece at a time: its sessions are few, and a refused
    // one would change the piece's encoder.
    const bool hardware_encoder = seg_fallback_v_args && !seg_fallback_v_args->isEmpty();
    const size_t writers_at_once = hardware_encoder ? 1 : 4;
    // The audio, a single thread, ends the cut later than the pieces: their
    // encoders' many threads leave it the processors first.
    const BackgroundRun::Priority writer_priority = audio_run.started()
                                                        ? BackgroundRun::Priority::BelowNormal
                                                        : BackgroundRun::Priority::Normal;
    std::vector<std::unique_ptr<BackgroundRun>> writers(jobs.size());
    std::vector<int> written_rc(jobs.size(), 0);
    std::vector<HevcCopyResult> copied(jobs.size());
    std::vector<std::future<PieceVerdict>> verdicts(jobs.size());
    size_t started = 0;
    size_t next_shown = 0;
    // A part's "building" line is told once its writer runs and every earlier
    // part has been shown, so it names the part being built and still comes
    // right before that part's own lines.
    size_t next_told = 0;
    const auto tell_part = [&](size_t i) {
        if (i != next_told || i >= started || i > next_shown)
            return;
        emit w.progress(QStringLiteral("Smart Cut hybrid: building part ") +
                        QString::number(i + 1) + u'/' + QString::number(segments.size()) +
                        QStringLiteral(" (") + segments[i].kind + QStringLiteral(")..."));
        ++next_told;
    };
    const auto show_piece = [&](size_t i) {
        const HybridPiece &seg = segments[i];
        const QString piece = piece_path(i);
        const double seg_d = std::max(0.0, seg.end_s - seg.start_s);
        const bool reencode = seg.kind == u"reencode";
        const std::optional<QStringList> &cmd_fallback = jobs[i].cmd_fallback;

        tell_part(i);
        if (writers[i]) {
            writers[i]->show(w);
            writers[i].reset();
        } else if (jobs[i].hevc_copy) {
            const HevcCopyResult &done = copied[i];
            emit w.progress(
                QStringLiteral("Smart Cut hybrid: copied ") +
                QString::number(done.packets_written) + QStringLiteral(" source packets from ") +
                py::fixed(jobs[i].hevc_copy->first_pts_s, 3) + u's' +
                (done.units_rewritten > 0 ? QStringLiteral(", its CRA marked as a broken link.")
                                          : QStringLiteral(".")));
        }
        int rc = written_rc[i];
        if (rc != 0 && reencode && cmd_fallback) {
            try {
                emit w.progress(
                    QStringLiteral("Smart Cut hybrid: hardware encode failed on part ") +
                    QString::number(i + 1) + QStringLiteral("; retrying software encoder..."));
                rc = w._run_stream(*cmd_fallback, false, true);
            } catch (const std::exception &) {
                // The piece keeps its first exit code.
            }
        }
        if (rc != 0)
            throw failure(QStringLiteral("Smart Cut hybrid part build failed (part ") +
                          QString::number(i + 1) + QStringLiteral(", exit ") + QString::number(rc) +
                          QStringLiteral(")."));

        hybrid_stage_advance();
        part_files << piece;
        running_out_s += seg_d;
        if (i + 1 < segments.size())
            boundary_points_s.push_back(running_out_s);

        const PieceVerdict v =
            verdicts[i].valid() ? verdicts[i].get() : piece_verdict(piece, jobs[i].copy_sizes);
        if (v.checks_done < 1)
            std::rethrow_exception(v.error);
        if (!v.same_packets)
            throw failure(QStringLiteral("Smart Cut hybrid segment packets differ from the "
                                         "source before concat."));
        if (v.checks_done < 2)
            std::rethrow_exception(v.error);
        if (const auto reason = ffprobe_video_signature_mismatch_reason(source_sig, v.sig);
            reason && !reason->isEmpty())
            throw failure(QStringLiteral("Smart Cut hybrid segment compatibility risk detected: ") +
                          *reason + QStringLiteral("."));
        if (!v.same_parameter_sets)
            throw failure(QStringLiteral("Smart Cut hybrid segment compatibility risk detected: "
                                         "its parameter sets differ from the source's."));
        if (!soft_diff_warned) {
            const QString soft = ffprobe_video_signature_soft_diff(source_sig, v.sig);
            if (!soft.isEmpty()) {
                emit w.progress(
                    QStringLiteral(
                        "Smart Cut hybrid note: stream metadata differs across parts (") +
                    soft + QStringLiteral(")."));
                soft_diff_warned = true;
            }
        }
        w._check_cancelled();
        if (v.checks_done < 3)
            std::rethrow_exception(v.error);
        if (v.decode_failure) {
            emit w.progress(QStringLiteral("Segment decode check failed: ") + *v.decode_failure);
            throw failure(
                QStringLiteral("Smart Cut hybrid segment decode validation failed before concat."));
        }
        if (v.checks_done < 4)
            std::rethrow_exception(v.error);
        if (std::fabs(v.duration - seg_d) > _hybrid_piece_tolerance_s(seg_d))
            throw failure(QStringLiteral("Smart Cut hybrid segment duration drift detected before "
                                         "concat (expected ~") +
                          py::fixed(seg_d, 3) + QStringLiteral("s, got ") +
                          py::fixed(v.duration, 3) + QStringLiteral("s)."));
    };
    const auto show_pieces_before = [&](size_t end, bool wait) {
        while (next_shown < end && (wait || !verdicts[next_shown].valid() ||
                                    verdicts[next_shown].wait_for(std::chrono::seconds(0)) ==
                                        std::future_status::ready)) {
            show_piece(next_shown++);
            tell_part(next_shown);
        }
    };
    for (size_t i = 0; i < segments.size(); ++i) {
        w._check_cancelled();
        if (jobs[i].error) {
            show_pieces_before(i, true);
            std::rethrow_exception(jobs[i].error);
        }
        while (started < jobs.size() && started < i + writers_at_once && !jobs[started].error) {
            if (!jobs[started].hevc_copy) {
                writers[started] = std::make_unique<BackgroundRun>();
                writers[started]->start(jobs[started].cmd, BackgroundRun::Output::Log,
                                        writer_priority);
            }
            ++started;
        }
        // The earlier parts are shown first, so this one's line is told while
        // it is written. A copy made here takes a moment: it does not wait for
        // their checks, which run on beside it and its own.
        show_pieces_before(i, !jobs[i].hevc_copy);
        tell_part(i);
        if (jobs[i].hevc_copy) {
            // Packets copied, not coded: quick enough for the worker itself.
            try {
                copied[i] =
                    copy_hevc_packets(*jobs[i].hevc_copy, [&w] { return w._is_cancelled(); });
            } catch (const std::exception &e) {
                w._check_cancelled();
                show_pieces_before(i, true);
                throw failure(QStringLiteral("Smart Cut hybrid part build failed (part ") +
                              QString::number(i + 1) + QStringLiteral("): ") +
                              QString::fromUtf8(e.what()));
            }
        } else {
            written_rc[i] = writers[i]->wait(w);
        }
        if (written_rc[i] == 0)
            verdicts[i] = _check_beside(
                w, [&piece_verdict, piece = piece_path(i), copy_sizes = jobs[i].copy_sizes] {
                    return piece_verdict(piece, copy_sizes);
                });
        else
            // Its retry, or its failure, comes before any later piece is written.
            show_pieces_before(i + 1, true);
        show_pieces_before(i + 1, false);
    }
    show_pieces_before(segments.size(), true);

    const QString list_path = td.filePath(QStringLiteral("smart_cut_hybrid_concat.txt"));
    QStringList lines;
    for (qsizetype k = 0; k < part_files.size(); ++k) {
        lines << ffconcat_file_line(part_files[k]);
        // Each piece lasts from its first frame to the next piece's.
        if (k + 1 < part_files.size()) {
            const HybridPiece &seg = segments[size_t(k)];
            lines << QStringLiteral("duration ") +
                         py::fixed(frame_at_or_after(seg.end_s) - frame_at_or_after(seg.start_s),
                                   6);
        }
    }
    _write_concat_list(list_path, lines);
    const QString joined = td.filePath(QStringLiteral("smart_cut_hybrid_video.mkv"));
    emit w.progress(QStringLiteral("Smart Cut hybrid: concatenating video parts..."));
    int rc =
        w._run_stream(QStringList{ctx.ffmpeg, "-y", "-fflags", "+genpts", "-f", "concat", "-safe",
                                  "0", "-i", list_path, "-map", "0:v:0", "-map_metadata", "-1",
                                  "-map_chapters", "-1", "-c:v", "copy", "-an",
                                  // Pictures from 0 as the audio is built.
                                  "-avoid_negative_ts", "disabled"} +
                          _working_matroska_args() + QStringList{joined},
                      false, true);
    if (rc != 0)
        throw failure(QStringLiteral("Smart Cut hybrid video concat failed (exit ") +
                      QString::number(rc) + QStringLiteral(")."));
    hybrid_stage_advance();
    // A copied piece opens on a key frame that need not start a new coded
    // sequence; after a re-encoded piece its pictures may then count on in a
    // way that shows them out of order. Decoded around such a join, the
    // frames must come out in time order. They are decoded beside the
    // joined file's own checks, and read after them. Those decode each join
    // here, beside the audio still being built, not in the cut file: it
    // holds the same packets, and its own checks are its length, start and
    // end.
    std::vector<std::future<std::vector<double>>> join_frames;
    for (size_t k = 0; k + 1 < segments.size() && k < boundary_points_s.size(); ++k) {
        if (segments[k].kind != u"reencode" || segments[k + 1].kind != u"copy")
            continue;
        const double at = boundary_points_s[k];
        join_frames.push_back(_check_beside(
            w, [&joined, at] { return ffprobe_decoded_frame_times(joined, at - 1.0, at + 1.5); }));
    }
    _validate_hybrid_output(w, ctx, joined, expected_keep_s, boundary_points_s);
    for (std::future<std::vector<double>> &frames : join_frames) {
        w._check_cancelled();
        const std::vector<double> times = frames.get();
        for (size_t n = 1; n < times.size(); ++n)
            if (times[n] < times[n - 1] - 1e-6)
                throw failure(QStringLiteral(
                    "Smart Cut hybrid mode: frames after a join would show out of order."));
    }

    // The later stages (subtitles above all) see what was kept.
    const auto commit_planned_keeps = [&] {
        if (frame_keeps == own_keeps)
            return;
        std::vector<Range> own_frames; // keep_ranges may be ctx.keeps
        for (const Range &r : frame_keeps)
            own_frames.emplace_back(r.start_s() - zero, r.end_s() - zero);
        const std::vector<Range> kept =
            kept_before_first_picture(keep_ranges, std::move(own_frames), starts.picture_s());
        ctx.removed_m = invert_ranges(kept, ctx.dur);
        ctx.keeps = kept;
    };

    // The joined pictures, with the sound when there is one, stream-copied
    // into the cut file in the output's own container.
    const auto mux_into_cut = [&](const QStringList &inputs_and_maps) {
        const int code =
            w._run_stream(QStringList{ctx.ffmpeg, "-y", "-fflags", "+genpts"} + inputs_and_maps +
                              QStringList{"-map_metadata", "-1", "-map_chapters", "-1", "-c:v",
                                          "copy", "-c:a", "copy",
                                          // As they are: a shift would move picture
                                          // and sound away from the subtitles.
                                          "-avoid_negative_ts", "disabled"} +
                              mpegts_source_times_args(ctx.source_path, ctx.out_suffix) +
                              QStringList{ctx.cut_video},
                          false, true);
        if (code != 0)
            throw failure(QStringLiteral("Smart Cut hybrid mux failed (exit ") +
                          QString::number(code) + QStringLiteral(")."));
        hybrid_stage_advance();
    };

    const CutJoinShifts shifts = _cut_join_shifts(ctx);
    if (!ctx.has_audio) {
        mux_into_cut(shifts.video + QStringList{"-i", joined, "-map", "0:v:0"});
        _validate_hybrid_output(w, ctx, ctx.cut_video, expected_keep_s, boundary_points_s, false);
        commit_planned_keeps();
        return;
    }

    if (defer_hybrid_audio_now) {
        ctx.hybrid_audio_rebuild_deferred = true;
        ctx.hybrid_deferred_video_path = joined;
        ctx.hybrid_deferred_keep_ranges = audio_spans;
        ctx.hybrid_deferred_expected_keep_s = expected_keep_s;
        commit_planned_keeps();
        return;
    }

    emit w.progress(QStringLiteral("Smart Cut hybrid: rebuilding audio..."));
    rc = audio_run.wait(w);
    audio_run.show(w);
    if (rc != 0)
        throw failure(QStringLiteral("Smart Cut hybrid audio build failed (exit ") +
                      QString::number(rc) + QStringLiteral(")."));
    hybrid_stage_advance();

    emit w.progress(QStringLiteral("Smart Cut hybrid: muxing final output..."));
    mux_into_cut(shifts.video + _join_video_input(joined) + shifts.audio +
                 _join_audio_input(audio_path) + QStringList{"-map", "0:v:0", "-map", "1:a:0"});
    _validate_hybrid_output(w, ctx, ctx.cut_video, expected_keep_s, boundary_points_s, false);
    commit_planned_keeps();
}

} // namespace purlo

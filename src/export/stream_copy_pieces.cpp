/*
 * Plans which packet runs of a video can be copied unchanged for the kept ranges, and supplies the
 * ffprobe scans such a plan is built on. The packet scan starts in the background and is stored in
 * the run context, where _source_video_packets later collects it; the key-frame scan hands its
 * result back through a future. The planner gives no value at all as soon as one range cannot be
 * cut exactly at key frames.
 */
#include "export/stream_copy_pieces.h"

#include "export/background_run.h"
#include "media/keyframe_scan.h"
#include "runtime/subprocess.h"

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

// Bounds come from key-frame scans printed to the microsecond or the millisecond.
constexpr double kBoundTol = 0.002;

// Reads pts_s without a test, so the caller must first make sure each key packet has a time. A
// bound of 4.0 matches a key packet at 4.001 but not one at 4.003.
std::optional<std::size_t> key_packet_at(const std::vector<VideoPacket> &packets, double t)
{
    for (std::size_t i = 0; i < packets.size(); ++i)
        if (packets[i].key && std::fabs(*packets[i].pts_s - t) <= kBoundTol)
            return i;
    return std::nullopt;
}

} // namespace

std::optional<std::vector<StreamCopyPiece>>
_plan_stream_copy_pieces(const std::vector<Range> &keeps, const std::vector<VideoPacket> &packets,
                         double format_start_s)
{
    if (packets.empty() || keeps.empty() || !packets.front().key)
        return std::nullopt;
    std::vector<double> shown;
    for (const VideoPacket &p : packets) {
        if (!p.pts_s)
            return std::nullopt;
        shown.push_back(*p.pts_s);
    }
    // Packets arrive in decoding order, which can differ from the order shown, so the neighbours
    // of a frame are looked up in this sorted copy.
    std::sort(shown.begin(), shown.end());
    const double first_frame = shown.front();
    const double last_frame = shown.back();

    std::vector<StreamCopyPiece> pieces;
    for (const Range &keep : keeps) {
        // A range without a frame (before the first or after the last) is
        // no piece.
        if (keep.end_s() <= first_frame + kBoundTol || keep.start_s() > last_frame + kBoundTol)
            continue;
        StreamCopyPiece piece;
        if (keep.start_s() <= first_frame + kBoundTol) {
            piece.first_packet = 0;
            piece.start_s = first_frame;
        } else {
            const auto at = key_packet_at(packets, keep.start_s());
            if (!at)
                return std::nullopt;
            piece.first_packet = *at;
            piece.start_s = *packets[*at].pts_s;
            // Half way back to the frame shown before it.
            const auto before = std::lower_bound(shown.begin(), shown.end(), piece.start_s);
            if (before == shown.begin())
                return std::nullopt;
            // Frames shown at 4.96 and 5.00 with a format start of 0.5 give 4.98 - 0.5 = 4.48, a
            // point clear of both frames.
            piece.seek_s = (piece.start_s + *(before - 1)) / 2.0 - format_start_s;
        }
        std::size_t end_packet = packets.size();
        if (keep.end_s() <= last_frame + kBoundTol) {
            const auto at = key_packet_at(packets, keep.end_s());
            if (!at)
                return std::nullopt;
            end_packet = *at;
            piece.end_s = *packets[*at].pts_s;
        } else {
            piece.end_s = keep.end_s();
        }
        // Also keeps the unsigned subtraction below from wrapping.
        if (end_packet <= piece.first_packet)
            return std::nullopt;
        piece.packet_count = end_packet - piece.first_packet;
        // Closed groups: the packets between the bounds in decoding order are
        // exactly the frames shown between them.
        for (std::size_t i = piece.first_packet; i < end_packet; ++i) {
            // An open group fails here: a frame shown at 4.96 but stored after the key packet at
            // 5.00 would belong to the previous piece.
            const double t = *packets[i].pts_s;
            if (t < piece.start_s - 1e-9 || t >= piece.end_s - 1e-9)
                return std::nullopt;
        }
        const auto lo = std::lower_bound(shown.begin(), shown.end(), piece.start_s - 1e-9);
        const auto hi = std::lower_bound(shown.begin(), shown.end(), piece.end_s - 1e-9);
        // Covers the reverse case: a frame shown inside the bounds but stored outside them makes
        // the counts differ.
        if (std::size_t(hi - lo) != piece.packet_count)
            return std::nullopt;
        pieces.push_back(piece);
    }
    if (pieces.empty())
        return std::nullopt;
    return pieces;
}

QString audio_file_suffix(const QString &acodec)
{
    return acodec == u"libmp3lame" ? QStringLiteral(".mp3")
           : acodec == u"libopus"  ? QStringLiteral(".opus")
                                   : QStringLiteral(".m4a");
}

void _start_source_packet_scan(ExportRunContext &ctx)
{
    auto scan = std::make_shared<BackgroundRun>();
    scan->start(ffprobe_video_packets_command(ctx.source_path), BackgroundRun::Output::Data);
    ctx.source_packet_scan = std::move(scan);
}

std::future<std::vector<double>> _start_keyframe_scan(ExportWorker &w, const QString &path,
                                                      bool allow_packet_fallback,
                                                      std::shared_ptr<std::atomic_bool> abandoned)
{
    // w is captured by reference and must outlive the task. Setting abandoned can stop the scan
    // without cancelling the job. The cancel context is restored on both exits, and an exception
    // reaches the caller through the future.
    return std::async(std::launch::async, [&w, path, allow_packet_fallback, abandoned] {
        const SubprocessCancelContextPtr previous = _push_thread_subprocess_cancel_context(
            [&w, abandoned] { return (abandoned && *abandoned) || w._is_cancelled(); });
        try {
            std::vector<double> found = ffprobe_keyframes(path, allow_packet_fallback);
            _restore_thread_subprocess_cancel_context(previous);
            return found;
        } catch (...) {
            _restore_thread_subprocess_cancel_context(previous);
            throw;
        }
    });
}

// Prefers packets already parsed, then the running scan, then a new probe. Both stores are emptied
// when read, so a later call probes again.
std::vector<VideoPacket> _source_video_packets(ExportWorker &w, ExportRunContext &ctx)
{
    if (ctx.source_packets) {
        std::vector<VideoPacket> packets = std::move(*ctx.source_packets);
        ctx.source_packets.reset();
        return packets;
    }
    const std::shared_ptr<BackgroundRun> scan = std::move(ctx.source_packet_scan);
    if (!scan)
        return ffprobe_video_packets(ctx.source_path);
    const int rc = scan->wait(w, FFPROBE_LONG_TIMEOUT_S);
    if (rc != 0)
        throw ProcessExitError(rc, scan->cmd(), {}, {});
    return parse_video_packets(scan->lines().join(u'\n'));
}

} // namespace purlo

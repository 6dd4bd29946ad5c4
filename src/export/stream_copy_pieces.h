#pragma once

// The Smart Cut stream copy as one stream-copied piece per kept range, each
// holding exactly the source's packets of that range.

#include "export/export_run_context.h"
#include "media/video_packets.h"
#include "model/range.h"

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace purlo {

struct StreamCopyPiece
{
    // Packets [first_packet, first_packet + packet_count) in decoding order.
    std::size_t first_packet = 0;
    std::size_t packet_count = 0;
    // The "-ss" before "-i" that lands on the piece's first key packet and
    // drops every earlier frame (half a frame before it); none: from the start.
    std::optional<double> seek_s;
    // The source span of the piece's frames: the audio to go with them, and
    // the piece's place on the joined timeline (end - start).
    double start_s = 0.0;
    double end_s = 0.0;
};

// The pieces for `keeps` (ascending, snapped to key frames), or none when a
// range cannot be copied exactly: a bound that is not a key packet, packets
// without times, or a group of pictures whose frames cross a bound in
// decoding order (open GOP). A first range that begins before the first
// frame starts at that frame, and a range that holds no frame gives no piece. `format_start_s` is
// the origin of "-ss".
std::optional<std::vector<StreamCopyPiece>>
_plan_stream_copy_pieces(const std::vector<Range> &keeps, const std::vector<VideoPacket> &packets,
                         double format_start_s);

class ExportWorker;

// The file suffix of audio encoded on its own with `acodec`.
QString audio_file_suffix(const QString &acodec);

// Starts the source's packet scan as a child of its own, to run beside the
// keyframe scan that comes next.
void _start_source_packet_scan(ExportRunContext &ctx);
// The source's keyframes scanned on a thread of its own, ended when the
// export is cancelled or `abandoned` is set; `allow_packet_fallback` as for
// ffprobe_keyframes.
std::future<std::vector<double>>
_start_keyframe_scan(ExportWorker &w, const QString &path, bool allow_packet_fallback,
                     std::shared_ptr<std::atomic_bool> abandoned = nullptr);
// The source's packets: from the scan started before, or scanned now.
// Throws std::runtime_error when ffprobe fails or times out.
std::vector<VideoPacket> _source_video_packets(ExportWorker &w, ExportRunContext &ctx);
// The pieces the cut most likely copies, planned on the packets near the
// bounds of the requested cuts only (a look at a few places, not a scan of
// the whole file), snapped to `keyframes`, or to the key packets found there
// when none are given; their packet places are those of the packets looked
// at, their spans the cut's own. None when those packets cannot tell.
std::optional<std::vector<StreamCopyPiece>>
_plan_stream_copy_pieces_early(const ExportRunContext &ctx, const std::vector<double> &keyframes);
// With audio, starts the stream copy's audio for those pieces; the cut adopts
// it when its own is the same.
void _start_stream_copy_audio_early(ExportWorker &w, ExportRunContext &ctx,
                                    const std::vector<double> &keyframes);

} // namespace purlo

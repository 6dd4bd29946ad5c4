#pragma once

// Bitrates of a source: the stream's and the container's from the probe, and
// a measured average from a scan of every packet (cached per file).

#include "model/processing_defaults.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace purlo
{

struct PacketStreamStats {
    long long total_bytes = 0;
    // From the earliest packet time to the end of the latest-ending packet.
    double timeline_span_s = 0.0;
    // Sum of the positive packet durations.
    double duration_sum_s = 0.0;

    bool operator==(const PacketStreamStats &) const = default;
};

// Stream index -> statistics; empty after a failed scan.
using PacketStats = std::map<long long, PacketStreamStats>;
using PacketStatsPtr = std::shared_ptr<const PacketStats>;

// ffprobe's numeric text as an integer (reals truncated); none for "", "N/A".
std::optional<long long> _parse_ffprobe_int(const QString &out);

std::optional<long long> ffprobe_stream_bitrate(const QString &video,
                                                const QString &stream_selector);
std::optional<long long> ffprobe_format_bitrate(const QString &video);

// One packet scan per file and ffprobe. A failed scan (time-out included) is
// logged and cached as an empty map; a cancelled one caches nothing.
PacketStatsPtr _ffprobe_packet_stream_stats(const QString &video,
                                            double timeout_s = BITRATE_PACKET_SCAN_TIMEOUT_S);
// The statistics of a packet listing ("key=value|..." lines); the cancel
// check runs before every 512th line.
PacketStats _parse_packet_listing_file(const QString &path);

std::optional<long long> ffprobe_packet_bitrate(const QString &video,
                                                const QString &stream_selector,
                                                double timeout_s = BITRATE_PACKET_SCAN_TIMEOUT_S);

// For tests.
int _ffprobe_packet_stats_cache_size();
void _ffprobe_packet_stats_cache_clear();

} // namespace purlo

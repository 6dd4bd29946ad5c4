#pragma once

// The packets of the first video stream in decoding order, by ffprobe: what a
// stream copy must reproduce to hold exactly the source's frames.

#include "model/processing_defaults.h"
#include "model/range.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace purlo {

struct VideoPacket
{
    std::optional<double> pts_s;
    bool key = false;
    long long size = 0;
};

// Throws std::runtime_error when ffprobe fails or times out.
std::vector<VideoPacket> ffprobe_video_packets(const QString &video,
                                               double timeout_s = FFPROBE_LONG_TIMEOUT_S);
// The same scan as a command to run elsewhere, and the reading of its
// standard output.
QStringList ffprobe_video_packets_command(const QString &video);
std::vector<VideoPacket> parse_video_packets(const QString &ffprobe_output);

// The packets read over each window [start, end): every window reads from
// the key packet at or before its start, so each holds the key packet that
// precedes it. In decoding order, windows ascending, no packet twice; a
// quick look near a few places instead of a scan of the whole file. Throws
// std::runtime_error when ffprobe fails or times out.
std::vector<VideoPacket> ffprobe_video_packets_near(const QString &video,
                                                    const std::vector<Range> &windows,
                                                    double timeout_s = FFPROBE_LONG_TIMEOUT_S);

// Presentation times of the first video stream's decoded frames, in the order
// the decoder gives them out, over about [from_s, to_s]. Throws
// std::runtime_error when ffprobe fails.
std::vector<double> ffprobe_decoded_frame_times(const QString &video, double from_s, double to_s,
                                                double timeout_s = FFPROBE_LONG_TIMEOUT_S);

// The "start_time" of the format (the earliest start of any stream), the
// origin of FFmpeg's "-ss"; 0 when unknown.
double ffprobe_format_start_time(const QString &video);

} // namespace purlo

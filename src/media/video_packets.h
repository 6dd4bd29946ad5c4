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

// The times of the key packets a copy can start from: every packet before
// one in decoding order is shown before it and every packet after it is
// shown after it. Such a keyframe has no leading pictures, so no picture
// from it on refers to one before it; an HEVC CRA keyframe of an open group
// of pictures, whose leading (RASL) pictures refer to the group before, is
// left out. Ascending; empty when a packet has no time.
std::vector<double> clean_copy_start_times(const std::vector<VideoPacket> &packets);

// The first video stream's HEVC parameter sets (VPS, SPS, PPS) as FFmpeg's
// trace_headers filter reads them from its decoder configuration and first
// packet: each set one block of "syntax element = value" lines, without what
// does not change how a picture decodes (the SPS's usability information, the
// VPS's timing, the level). Two streams with the same blocks decode each
// other's pictures alike. Sorted; empty for a stream that is not HEVC.
// Throws std::runtime_error when ffmpeg fails or times out.
QStringList ffmpeg_hevc_decoding_parameters(const QString &ffmpeg, const QString &video,
                                            double timeout_s = FFPROBE_TIMEOUT_S);
// The same read from the filter's log.
QStringList hevc_decoding_parameters_of(const QString &trace_log);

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

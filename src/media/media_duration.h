#pragma once

// How long a media file and its streams are, and where a stream starts. Each
// length gathers every candidate the probe offers and takes the largest.

#include "model/processing_defaults.h"

#include <QString>

#include <optional>

namespace purlo
{

// "num/den" as a number; none without "/", for an unreadable side or den 0.
std::optional<double> _parse_ratio(const QString &text);
// Seconds of a duration tag: a plain number, or "[h:]m:s[.fff]".
std::optional<double> _parse_duration_tag(const QString &text);

// The file's duration (> 0). After the cached probe, asks ffprobe for the
// format duration, then counts the first video stream's frames; throws
// std::runtime_error "Could not determine video duration (ffprobe)." when
// nothing gives a positive value. The time-outs are those two runs' limits.
double ffprobe_duration(const QString &video, double format_timeout_s = FFPROBE_TIMEOUT_S,
                        double count_timeout_s = FFPROBE_LONG_TIMEOUT_S);
// Duration (> 0) of the first stream matching the selector, from the probe.
std::optional<double> ffprobe_stream_duration(const QString &video, const QString &stream_selector);
// "start_time" of the first matching stream, any sign.
std::optional<double> ffprobe_stream_start_time(const QString &video,
                                                const QString &stream_selector);

} // namespace purlo

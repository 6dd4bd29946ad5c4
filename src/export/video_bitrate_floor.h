#pragma once

// The video bitrate a re-encode targets. The source's average is the target,
// but a dark or static source averages a few kb/s, and at such a rate the
// encoders quantise everything to mid grey and drop flashes; the target is
// never below a floor from the frame size and rate.

#include <QString>

#include <optional>

namespace purlo {

// Bits per pixel and the least rate of the floor.
inline constexpr double VIDEO_BITRATE_FLOOR_BITS_PER_PIXEL = 0.02;
inline constexpr long long VIDEO_BITRATE_FLOOR_MIN_BPS = 64000;

// The floor for frames of `width` x `height` at `fps` frames a second; an
// unknown size gives the least rate, an unknown or odd rate counts as 30
// and is held within [1, 120].
long long _video_bitrate_floor(std::optional<long long> width, std::optional<long long> height,
                               std::optional<double> fps);

// `source_bps` raised to the floor; none (no rate known) stays none, as the
// encoders then use their quality setting.
std::optional<long long> _reencode_video_bps(std::optional<long long> source_bps,
                                             std::optional<long long> width,
                                             std::optional<long long> height,
                                             std::optional<double> fps);

// The line that tells why a re-encode targets `target_bps` rather than the
// source's `source_bps`; none when the source's rate is the target.
std::optional<QString> _video_bitrate_floor_notice(std::optional<long long> source_bps,
                                                   std::optional<long long> target_bps,
                                                   std::optional<long long> width,
                                                   std::optional<long long> height,
                                                   std::optional<double> fps);

} // namespace purlo

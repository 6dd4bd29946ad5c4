#pragma once

// The two frame rates of the first video stream, from the probe cache, and
// the variable-frame-rate verdict.

#include <QString>

#include <optional>

namespace purlo
{

std::optional<double> ffprobe_frame_rate(const QString &video);
std::optional<double> ffprobe_avg_frame_rate(const QString &video);
// True when both rates are positive and differ by more than 1 % of r_fps.
bool is_vfr_source(std::optional<double> r_fps, std::optional<double> avg_fps);

} // namespace purlo

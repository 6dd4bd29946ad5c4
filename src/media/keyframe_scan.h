#pragma once

// The key-frame times of the first video stream, by ffprobe. Never cached.

#include "model/processing_defaults.h"

#include <QString>

#include <algorithm>

#include <vector>

namespace purlo
{

// Ascending key-frame times (duplicates kept). A run that times out is tried
// once more with the longer limit; two time-outs throw std::runtime_error
// "KEYFRAME_TIMEOUT:<first>:<retry>" with the retry's time-out nested. When
// the key-frame run lists nothing, packets flagged "K" are read instead
// (`allow_packet_fallback`); that run's failures are logged, not thrown.
std::vector<double> ffprobe_keyframes(const QString &video, bool allow_packet_fallback = true,
                                      double first_timeout_s = FFPROBE_LONG_TIMEOUT_S,
                                      double retry_timeout_s = KEYFRAME_RETRY_TIMEOUT_S,
                                      double packet_timeout_s = std::min(FFPROBE_LONG_TIMEOUT_S,
                                                                         90));

} // namespace purlo

#pragma once

// Time limits of the ffmpeg runs that convert and extract subtitles. Tests
// shorten them for one scope.

#include "model/processing_defaults.h"

#include <algorithm>

namespace purlo {

struct SubtitleToolLimits
{
    // One conversion to SRT.
    double conversion_s = FFPROBE_LONG_TIMEOUT_S;
    // Each run of an embedded-track extraction: the longest limit of any tool run.
    double extraction_s = std::max(KEYFRAME_RETRY_TIMEOUT_S, BITRATE_PACKET_SCAN_TIMEOUT_S);
};

SubtitleToolLimits subtitle_tool_limits();

// Replaces the limits until destroyed.
class ScopedSubtitleToolLimits
{
public:
    explicit ScopedSubtitleToolLimits(SubtitleToolLimits limits);
    ~ScopedSubtitleToolLimits();
    ScopedSubtitleToolLimits(const ScopedSubtitleToolLimits &) = delete;
    ScopedSubtitleToolLimits &operator=(const ScopedSubtitleToolLimits &) = delete;

private:
    SubtitleToolLimits previous_;
};

} // namespace purlo

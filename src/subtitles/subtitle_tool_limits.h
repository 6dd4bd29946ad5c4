#pragma once

// Time limits of the ffmpeg runs that convert and extract subtitles. Tests
// shorten them for one scope.

namespace purlo {

struct SubtitleToolLimits
{
    double conversion_s = 120.0; // one conversion to SRT
    double extraction_s = 300.0; // each run of an embedded-track extraction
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

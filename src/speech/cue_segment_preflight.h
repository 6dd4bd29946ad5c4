#pragma once

// Whether recognising only the stitched cue windows is cheaper than
// recognising the whole soundtrack, priced in seconds of recognised audio.

#include "speech/cue_segment_geometry.h"

#include <QString>

#include <utility>
#include <vector>

namespace purlo {

struct CueSegmentPreflight
{
    bool use_cue_windows = false;
    QString reason; // empty when the cue route is chosen
    // The nineteen figures in their fixed order, unrounded.
    std::vector<std::pair<QString, double>> metrics;

    // 0.0 for a key that is not there.
    double metric(const QString &key) const;
};

CueSegmentPreflight
_subtitle_cue_segment_preflight(const SpanList &windows, double duration_s, double timing_margin_s,
                                const QString &mode = QStringLiteral("accurate"));

} // namespace purlo

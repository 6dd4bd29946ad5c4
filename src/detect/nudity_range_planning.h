#pragma once

#include "model/processing_defaults.h"
#include "model/range.h"

#include <QList>

#include <QString>
#include <vector>

#include <optional>

namespace purlo
{

// Merges ranges, then joins neighbours whose gap is at most `gap_s` seconds.
std::vector<Range> merge_ranges_with_gap(const std::vector<Range> &ranges, double gap_s = 0.0);

// Mode cut: each detected range widened by the pads, kept inside the source,
// close neighbours joined.
std::vector<Range> build_auto_nudity_cut_ranges(const std::vector<Range> &detected_ranges,
                                                double duration_s,
                                                double pad_before_s = AUTO_NUDITY_CUT_PAD_BEFORE_S,
                                                double pad_after_s = AUTO_NUDITY_CUT_PAD_AFTER_S,
                                                double merge_gap_s = AUTO_NUDITY_RANGE_PAD_S);

// Effect windows for the selective renderer; `reason` set means refused.
struct AutoNudityEffectPlan {
    std::vector<Range> planned;
    std::optional<QString> reason;
};

AutoNudityEffectPlan plan_auto_nudity_selective_effect_ranges(
    const std::vector<Range> &detected_ranges, double duration_s,
    double merge_gap_s = AUTO_NUDITY_SELECTIVE_MERGE_GAP_S,
    double min_effect_s = AUTO_NUDITY_SELECTIVE_MIN_EFFECT_S,
    long long max_effect_segments = AUTO_NUDITY_SELECTIVE_MAX_EFFECT_SEGMENTS,
    double max_segments_per_min = AUTO_NUDITY_SELECTIVE_MAX_SEGMENTS_PER_MIN);

} // namespace purlo

#pragma once

// Carrying ranges from the source timeline onto the output timeline of a cut
// (removed ranges taken out, kept stretches placed end to end).

#include "model/masked_segments.h"
#include "model/processing_defaults.h"
#include "model/range.h"

#include <QVariant>

#include <vector>

namespace purlo {

// Clamped to [0, duration], mapped and merged.
std::vector<Range> map_ranges_after_removed_ranges(const std::vector<Range> &source_ranges,
                                                   const std::vector<Range> &removed_ranges,
                                                   double source_duration_s);

// Each mask range mapped alone (never joined with another mask), paired with
// its canonical payload (a QVariantMap), sorted stably by bounds.
std::vector<MaskedRange> map_blur_ranges_with_masks_after_removed_ranges(
    const std::vector<Range> &source_ranges, const QVariant &source_masks,
    const std::vector<Range> &removed_ranges, double source_duration_s);

// The mapped mask ranges at least min_segment_s long.
std::vector<MaskedRange> resolve_blur_ranges_for_cut_output(
    const std::vector<Range> &source_ranges, const QVariant &source_masks,
    const std::vector<Range> &removed_ranges, double source_duration_s,
    double min_segment_s = STANDALONE_BLUR_MIN_SEGMENT_S);

} // namespace purlo

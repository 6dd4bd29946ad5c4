#pragma once

#include "model/processing_defaults.h"
#include "model/range.h"

#include <QList>

#include <vector>

namespace purlo
{

// Turns one flag per sample (taken at `sample_fps`) into time ranges of the
// source: hits are widened, short holes closed, runs padded, then merged.
std::vector<Range> build_auto_nudity_ranges_from_sample_flags(
    const QList<bool> &flags, double sample_fps, double duration_s,
    double pad_s = AUTO_NUDITY_RANGE_PAD_S, double min_span_s = AUTO_NUDITY_MIN_SPAN_S);

} // namespace purlo

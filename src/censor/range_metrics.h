#pragma once

// Span arithmetic over range lists and the word-level diagnostics they feed.

#include "model/range.h"

#include <QString>

#include <vector>

namespace purlo
{

// Sum of the lengths; overlaps count twice.
double _range_total_span_s(const std::vector<Range> &ranges);
// Length covered by both lists (each merged first).
double _range_intersection_span_s(const std::vector<Range> &lhs, const std::vector<Range> &rhs);

struct WordAlignmentMetrics {
    double cue_span_s = 0.0;
    double word_span_s = 0.0;
    double overlap_percent = 0.0;
    double tighten_percent = 0.0;
    double alignment_score = 0.0;
};

WordAlignmentMetrics _word_alignment_metrics(const std::vector<Range> &cue_ranges,
                                             const std::vector<Range> &word_ranges);

double _word_level_compare_score(const std::vector<Range> &cue_ranges,
                                 const std::vector<Range> &word_ranges,
                                 const std::vector<Range> &final_ranges, const QString &reason);

} // namespace purlo

/*
 * Measures the time covered by range lists and condenses it into scores from 0 to 100. The
 * alignment metrics compare word ranges with cue ranges through their lengths and their
 * intersection, while the compare score rates the final ranges by length, word availability and
 * the reason text.
 */
#include "censor/range_metrics.h"

#include "model/python_semantics.h"

#include <algorithm>

namespace purlo
{

namespace
{
// Spans up to this many seconds count as empty, which also keeps the divisions below away from
// zero.
constexpr double kEmptySpan = 0.000001;
}

double _range_total_span_s(const std::vector<Range> &ranges)
{
    double total = 0.0;
    for (const Range &r : ranges) {
        if (r.end_s() > r.start_s())
            total += r.end_s() - r.start_s();
    }
    return std::max(0.0, total);
}

// Merging first gives sorted lists without inner overlap, which the parallel walk needs. [0, 4]
// and [6, 8] against [3, 7] give 1 + 1 = 2.
double _range_intersection_span_s(const std::vector<Range> &lhs, const std::vector<Range> &rhs)
{
    const std::vector<Range> a = merge_ranges(lhs);
    const std::vector<Range> b = merge_ranges(rhs);
    size_t i = 0;
    size_t j = 0;
    double total = 0.0;
    while (i < a.size() && j < b.size()) {
        const double lo = std::max(a[i].start_s(), b[j].start_s());
        const double hi = std::min(a[i].end_s(), b[j].end_s());
        if (hi > lo)
            total += hi - lo;
        // The range that ends first cannot meet anything further on in the other list.
        if (a[i].end_s() <= b[j].end_s())
            ++i;
        else
            ++j;
    }
    return std::max(0.0, total);
}

WordAlignmentMetrics _word_alignment_metrics(const std::vector<Range> &cue_ranges,
                                             const std::vector<Range> &word_ranges)
{
    WordAlignmentMetrics m;
    m.cue_span_s = _range_total_span_s(cue_ranges);
    m.word_span_s = _range_total_span_s(word_ranges);
    // The percentages and the score stay 0 here, but the measured spans are still returned.
    if (m.cue_span_s <= kEmptySpan || m.word_span_s <= kEmptySpan)
        return m;
    const double intersection = _range_intersection_span_s(cue_ranges, word_ranges);
    m.overlap_percent =
        py::clamp(intersection / std::max(m.word_span_s, kEmptySpan) * 100.0, 0.0, 100.0);
    m.tighten_percent =
        py::clamp((1.0 - m.word_span_s / std::max(m.cue_span_s, kEmptySpan)) * 100.0, 0.0, 100.0);
    // Words of 1 s lying wholly inside 4 s of cues give overlap 100 and tighten 75, so the score
    // is 70 + 22.5 = 92.5.
    m.alignment_score = py::clamp(
        py::round_half_even(m.overlap_percent * 0.7 + m.tighten_percent * 0.3, 1), 0.0, 100.0);
    return m;
}

double _word_level_compare_score(const std::vector<Range> &cue_ranges,
                                 const std::vector<Range> &word_ranges,
                                 const std::vector<Range> &final_ranges, const QString &reason)
{
    const double cue_span = _range_total_span_s(cue_ranges);
    const double final_span = _range_total_span_s(final_ranges);
    if (cue_span <= kEmptySpan)
        return final_span <= kEmptySpan ? 100.0 : 0.0;
    const double availability = word_ranges.empty() ? 0.0 : 1.0;
    const QString why = py::lower(py::strip(reason));
    const double fallback =
        (why.contains(u"cue_fallback") || why.contains(u"asr_no_word_ranges")) ? 0.0 : 1.0;
    // The gain is full once the final ranges are a quarter of the cue span or less. With 4 s cut
    // to 2 s, words present and no fallback, it is 1/3 and the score is 83.3.
    const double compression = cue_span / std::max(final_span, kEmptySpan);
    const double gain = std::max(0.0, std::min(compression - 1.0, 3.0)) / 3.0;
    const double score = (0.5 * availability + 0.25 * fallback) + 0.25 * gain;
    return py::clamp(py::round_half_even(score * 100.0, 1), 0.0, 100.0);
}

} // namespace purlo

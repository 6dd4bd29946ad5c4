/*
 * Turns the recognised start and end of one word into a padded interval in seconds, by ordering
 * the bounds, adding the margin and then enforcing the minimum length.
 */
#include "censor/word_timing.h"

#include "model/loose_number.h"

#include <algorithm>
#include <cmath>

namespace purlo
{

std::optional<std::pair<double, double>>
_stabilize_word_timing(const QVariant &start_f, const QVariant &end_f, double margin_s,
                       double min_span_s, bool adaptive_margin, bool adaptive_min_span)
{
    const auto s = variant_number_or_text_to_double(start_f);
    const auto e = variant_number_or_text_to_double(end_f);
    // A NaN time would otherwise turn into a range at the start of the media.
    if (!s || !e || std::isnan(*s) || std::isnan(*e))
        return std::nullopt;
    double start = *s;
    double end = *e;
    if (end < start)
        std::swap(start, end);
    // Used only by the adaptive formulas: a word of 0.2 s gets a margin of 0.04 + 0.45 * 0.2 =
    // 0.13 s and a minimum of 0.12 + 0.9 * 0.2 = 0.30 s.
    const double raw_span = std::max(0.0001, end - start);

    double margin = std::max(0.0, margin_s);
    double min_span = std::max(0.0, min_span_s);
    if (adaptive_margin)
        margin = std::max(0.04, std::min(0.45, 0.04 + 0.45 * raw_span));
    if (adaptive_min_span)
        min_span = std::max(0.12, std::min(1.2, 0.12 + 0.9 * raw_span));

    start = std::max(0.0, start - margin);
    end = std::max(start + 0.000001, end + margin);
    // With margin 0 and minimum 0.35, the span 1.0 to 1.1 has its centre at 1.05 and becomes 0.875
    // to 1.225.
    if (min_span > 0.0 && end - start < min_span) {
        const double centre = (start + end) * 0.5;
        const double half = min_span * 0.5;
        start = std::max(0.0, centre - half);
        end = centre + half;
    }
    // Two infinite bounds pass the NaN test and are still equal here, so they give no value.
    if (end <= start)
        return std::nullopt;
    return std::make_pair(start, end);
}

} // namespace purlo

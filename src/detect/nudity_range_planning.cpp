/*
 * Turns detected time ranges, in seconds, into ranges to cut out or windows to apply an effect to.
 * Both planners clamp to the source duration, drop what is nearly empty and finish with the same
 * gap-joining merge, so their results are ordered and apart. The effect planner also judges
 * whether the result is too fragmented. Nothing is kept between calls.
 */
#include "detect/nudity_range_planning.h"

#include <algorithm>
#include <cmath>

namespace purlo
{

namespace
{

constexpr double kEps = 1e-06;

} // namespace

std::vector<Range> merge_ranges_with_gap(const std::vector<Range> &ranges, double gap_s)
{
    // The loop below compares each range only with the last one kept, so it relies on the merged
    // list being ordered by start.
    const std::vector<Range> merged = merge_ranges(ranges);
    if (merged.empty())
        return {};
    const double gap = std::max(0.0, gap_s);
    if (gap <= 1e-09)
        return merged;
    std::vector<Range> out{merged.front()};
    for (size_t i = 1; i < merged.size(); ++i) {
        const Range &r = merged[i];
        const Range p = out.back();
        if (r.start_s() <= p.end_s() + gap + kEps)
            out.back() = Range(p.start_s(), std::max(p.end_s(), r.end_s()));
        else
            out.push_back(r);
    }
    return out;
}

std::vector<Range> build_auto_nudity_cut_ranges(const std::vector<Range> &detected_ranges,
                                                double duration_s, double pad_before_s,
                                                double pad_after_s, double merge_gap_s)
{
    const double dur = std::max(0.0, duration_s);
    if (dur <= 0.0)
        return {};
    const double pad_before = std::max(0.0, pad_before_s);
    const double pad_after = std::max(0.0, pad_after_s);
    std::vector<Range> kept;
    for (const Range &r : detected_ranges) {
        // Tested before clamping, which would turn an infinite end into the end of the source.
        if (!std::isfinite(r.start_s()) || !std::isfinite(r.end_s()))
            continue;
        const double a = std::max(0.0, std::min(r.start_s() - pad_before, dur));
        const double b = std::max(0.0, std::min(r.end_s() + pad_after, dur));
        if (b > a + kEps)
            kept.emplace_back(a, b);
    }
    return merge_ranges_with_gap(kept, merge_gap_s);
}

AutoNudityEffectPlan
plan_auto_nudity_selective_effect_ranges(const std::vector<Range> &detected_ranges,
                                         double duration_s, double merge_gap_s, double min_effect_s,
                                         long long max_effect_segments, double max_segments_per_min)
{
    const double dur = std::max(0.0, duration_s);
    if (dur <= 0.0)
        return {{}, QStringLiteral("source duration unavailable")};
    const double min_effect = std::max(0.0, min_effect_s);
    std::vector<Range> windows;
    for (const Range &r : merge_ranges_with_gap(detected_ranges, merge_gap_s)) {
        double a = std::max(0.0, std::min(r.start_s(), dur));
        double b = std::max(0.0, std::min(r.end_s(), dur));
        if (b <= a + kEps)
            continue;
        // Widens a short window around its centre, then shifts it back inside the source. With a
        // 10 s source and a 2 s minimum, 9.5-9.9 has its centre at 9.7: a becomes 8.7, b stops at
        // 10, and a moves to 8.
        if (b - a < min_effect) {
            const double center = (a + b) * 0.5;
            const double half = min_effect * 0.5;
            a = std::max(0.0, center - half);
            b = std::min(dur, a + min_effect);
            a = std::max(0.0, b - min_effect);
        }
        if (b > a + kEps)
            windows.emplace_back(a, b);
    }
    // Widening can make windows touch or overlap, so they are merged again before being counted.
    const std::vector<Range> planned = merge_ranges_with_gap(windows, merge_gap_s);
    if (planned.empty())
        return {{}, std::nullopt};
    if ((long long)planned.size() > std::max(1LL, max_effect_segments))
        return {planned,
                QStringLiteral("too many isolated censor windows for selective patch-render")};
    // The floor is one second in minutes: one window in a 0.5 s source counts as 60 per minute,
    // not 120.
    const double dur_min = std::max(0.016666666666666666, dur / 60.0);
    const double seg_density = double(planned.size()) / dur_min;
    if (seg_density > std::max(0.1, max_segments_per_min))
        return {
            planned,
            QStringLiteral("censor windows are too fragmented for stable selective patch-render")};
    return {planned, std::nullopt};
}

} // namespace purlo

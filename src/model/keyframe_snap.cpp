/*
 * Splits a timeline into copy and effect segments, and moves range bounds onto key frame times.
 * Both snapping functions look each bound up in an ascending key frame list, drop the ranges that
 * collapse and pass the rest through merge_ranges. With an empty list the lookups hand the bound
 * back, so snapping moves nothing.
 */
#include "model/keyframe_snap.h"

#include <algorithm>

namespace purlo {

namespace {

constexpr double kEps = 1e-06;

// Both bounds can land on one key frame: with key frames at 0 and 10, nearest snapping turns 1 to
// 3 into 0 to 0, which the kEps test drops.
template <typename Snap>
std::vector<Range> snap_each(const std::vector<Range> &ranges, Snap &&snap_start, Snap &&snap_end)
{
    std::vector<Range> kept;
    for (const Range &r : ranges) {
        const double a = snap_start(r.start_s());
        const double b = snap_end(r.end_s());
        if (b - a > kEps)
            kept.emplace_back(a, b);
    }
    return merge_ranges(kept);
}

} // namespace

// For a duration of 10 and one effect from 2 to 4 the result is copy 0 to 2, effect 2 to 4, copy 4
// to 10.
std::vector<PlainSegment>
split_ranges_into_copy_and_effect_segments(const std::vector<Range> &effect_ranges,
                                           double duration_s)
{
    // A NaN duration fails this comparison too and becomes 0, so it gives no segments.
    const double dur = duration_s > 0.0 ? duration_s : 0.0;
    if (!(dur > 0.0))
        return {};
    std::vector<Range> effects;
    for (const Range &r : merge_ranges(effect_ranges)) {
        // A range beyond the end shrinks to nothing: 12 to 15 in a duration of 10 becomes 10 to 10
        // and is dropped.
        const double a = std::max(0.0, std::min(r.start_s(), dur));
        const double b = std::max(0.0, std::min(r.end_s(), dur));
        if (b > a + kEps)
            effects.emplace_back(a, b);
    }
    if (effects.empty())
        return {PlainSegment{SegmentKind::Copy, Range(0.0, dur)}};
    std::vector<PlainSegment> out;
    double cur = 0.0;
    for (const Range &r : effects) {
        // A gap of at most kEps gets no copy segment.
        if (r.start_s() > cur + kEps)
            out.push_back({SegmentKind::Copy, Range(cur, r.start_s())});
        out.push_back({SegmentKind::Effect, r});
        cur = r.end_s();
    }
    if (cur < dur - kEps)
        out.push_back({SegmentKind::Copy, Range(cur, dur)});
    return out;
}

double nearest_in_sorted(const std::vector<double> &values, double x)
{
    if (values.empty())
        return x;
    const auto it = std::lower_bound(values.begin(), values.end(), x);
    if (it == values.begin())
        return values.front();
    if (it == values.end())
        return values.back();
    const double before = *(it - 1);
    const double after = *it;
    return (after - x) < (x - before) ? after : before;
}

double _left_keyframe(const std::vector<double> &values, double x)
{
    if (values.empty())
        return x;
    // The upper bound lies past an equal value, so an x exactly on a key frame finds that key
    // frame.
    const auto it = std::upper_bound(values.begin(), values.end(), x);
    if (it == values.begin())
        return values.front();
    return *(it - 1);
}

double _right_keyframe(const std::vector<double> &values, double x)
{
    if (values.empty())
        return x;
    const auto it = std::lower_bound(values.begin(), values.end(), x);
    if (it == values.end())
        return values.back();
    return *it;
}

std::vector<Range> snap_ranges_to_keyframes(const std::vector<Range> &ranges,
                                            const std::vector<double> &keyframes)
{
    auto nearest = [&keyframes](double x) { return nearest_in_sorted(keyframes, x); };
    return snap_each(ranges, nearest, nearest);
}

std::vector<Range> snap_ranges_to_keyframe_bounds(const std::vector<Range> &ranges,
                                                  const std::vector<double> &keyframes)
{
    // A bound given in whole milliseconds (as the window shows and takes
    // them) is on a key frame less than half of one away: an MPEG-TS file's
    // key frames lie on its 90 kHz clock, counted from its start.
    const double shown_s = keyframes.empty() ? 0.0 : 0.0005;
    std::vector<Range> kept;
    for (const Range &r : ranges) {
        // With a key frame at 4.0003, a start given as 4.000 is looked up as 4.0005 and finds it;
        // unshifted, it would fall to the key frame before.
        const double a = _left_keyframe(keyframes, r.start_s() + shown_s);
        const double b = _right_keyframe(keyframes, r.end_s() - shown_s);
        if (b - a > kEps)
            kept.emplace_back(a, b);
    }
    return merge_ranges(kept);
}

} // namespace purlo

#pragma once

// Plain copy/effect split of a timeline, and moving range bounds onto
// keyframe times (stream-copy cuts can only begin at a keyframe).

#include "model/range.h"
#include "model/segment_kind.h"

#include <vector>

namespace purlo {

struct PlainSegment {
    SegmentKind kind;
    Range range;

    friend bool operator==(const PlainSegment &, const PlainSegment &) = default;
};

std::vector<PlainSegment>
split_ranges_into_copy_and_effect_segments(const std::vector<Range> &effect_ranges,
                                           double duration_s);

// `values` ascending. Ties go to the earlier value; an empty list gives x.
double nearest_in_sorted(const std::vector<double> &values, double x);
// Last value at or before x (the first value when x lies before it).
double _left_keyframe(const std::vector<double> &values, double x);
// First value at or after x (the last value when x lies after it).
double _right_keyframe(const std::vector<double> &values, double x);

std::vector<Range> snap_ranges_to_keyframes(const std::vector<Range> &ranges,
                                            const std::vector<double> &keyframes);
std::vector<Range> snap_ranges_to_keyframe_bounds(const std::vector<Range> &ranges,
                                                  const std::vector<double> &keyframes);

} // namespace purlo

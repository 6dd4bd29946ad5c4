/*
 * These tests cover splitting a time line into copied and re-rendered parts, looking up key frames
 * around a time, and moving range ends onto key frames. There are two ways to snap: to the nearest
 * key frame, or outwards so that the result encloses the range where key frames allow it. Both
 * rest on the rules that the lookup test pins down, including what an empty list or a time outside
 * the list gives. Times are in seconds.
 */
#include "model/keyframe_snap.h"

#include "model_test_values.h"

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::ranges;

namespace {

std::vector<PlainSegment> segs(std::initializer_list<std::tuple<SegmentKind, double, double>> items)
{
    std::vector<PlainSegment> out;
    for (const auto &[kind, a, b] : items)
        out.push_back({kind, Range(a, b)});
    return out;
}

constexpr SegmentKind C = SegmentKind::Copy;
constexpr SegmentKind E = SegmentKind::Effect;

} // namespace

TEST(Model_KeyframeSnap, CopyEffectSplit)
{
    // Ranges are cut to 0..duration and merged before the gaps become copy segments: {1, 3} and
    // {2, 5} give one effect from 1 to 5. In the last row the gap of 0.0000005 before the effect
    // is too short for a copy segment, yet the effect keeps its own start and is not pulled to 0.
    const struct {
        const char *name;
        std::vector<Range> effects;
        double duration;
        std::vector<PlainSegment> expected;
    } cases[] = {
        {"zero duration", ranges({{1, 2}}), 0, {}},
        {"negative duration", ranges({{1, 2}}), -1, {}},
        {"none", {}, 10, segs({{C, 0, 10}})},
        {"beyond end", ranges({{10, 12}}), 10, segs({{C, 0, 10}})},
        {"before start", ranges({{-1, 2}}), 10, segs({{E, 0, 2}, {C, 2, 10}})},
        {"overlapping merged", ranges({{1, 3}, {2, 5}}), 10,
         segs({{C, 0, 1}, {E, 1, 5}, {C, 5, 10}})},
        {"past end", ranges({{8, 12}}), 10, segs({{C, 0, 8}, {E, 8, 10}})},
        {"leading sliver", ranges({{0.0000005, 2}}), 10, segs({{E, 0.0000005, 2}, {C, 2, 10}})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(split_ranges_into_copy_and_effect_segments(c.effects, c.duration), c.expected)
            << c.name;
}

TEST(Model_KeyframeSnap, Lookups)
{
    EXPECT_EQ(nearest_in_sorted({1.0, 2.0}, 1.5), 1.0);
    // The tie at 1.5 above goes to the earlier key frame; 1.6 is past the middle. With no key
    // frames the time itself comes back.
    EXPECT_EQ(nearest_in_sorted({1.0, 2.0}, 1.6), 2.0);
    EXPECT_EQ(nearest_in_sorted({1.0, 2.0}, 0.2), 1.0);
    EXPECT_EQ(nearest_in_sorted({1.0, 2.0}, 9.0), 2.0);
    EXPECT_EQ(nearest_in_sorted({1.0, 2.0}, 2.0), 2.0);
    EXPECT_EQ(nearest_in_sorted({}, 3.5), 3.5);

    const std::vector<double> kf{2, 4};
    EXPECT_EQ(_left_keyframe(kf, 4), 4);
    EXPECT_EQ(_right_keyframe(kf, 2), 2);
    // No key frame lies at or before 1, so the left lookup falls back to the first one, which is
    // to the right of the time. In the same way the right lookup for 5 gives the last one, 4.
    EXPECT_EQ(_left_keyframe(kf, 1), 2);
    EXPECT_EQ(_right_keyframe(kf, 5), 4);
    EXPECT_EQ(_left_keyframe(kf, 3.9), 2);
    EXPECT_EQ(_right_keyframe(kf, 2.1), 4);
    EXPECT_EQ(_left_keyframe({}, 1.5), 1.5);
    EXPECT_EQ(_right_keyframe({}, 1.5), 1.5);
    EXPECT_EQ(_left_keyframe({1, 2, 2, 3}, 2), 2);
}

TEST(Model_KeyframeSnap, NearestSnap)
{
    const std::vector<double> kf{0, 2, 4};
    EXPECT_EQ(snap_ranges_to_keyframes(ranges({{0.9, 3.2}}), kf), ranges({{0, 4}}));
    // Both ends are nearest to 0, so the range collapses and is dropped.
    EXPECT_TRUE(snap_ranges_to_keyframes(ranges({{0.4, 0.8}}), kf).empty());
    // With no key frames the times stay as they are, but the ranges still come back sorted.
    EXPECT_EQ(snap_ranges_to_keyframes(ranges({{3, 4}, {0.5, 1.5}}), {}),
              ranges({{0.5, 1.5}, {3, 4}}));
    EXPECT_EQ(snap_ranges_to_keyframe_bounds(ranges({{3, 4}, {0.5, 1.5}}), {}),
              ranges({{0.5, 1.5}, {3, 4}}));
}

TEST(Model_KeyframeSnap, BoundsSnap)
{
    const std::vector<double> kf{0, 2, 4, 6};
    EXPECT_EQ(snap_ranges_to_keyframe_bounds(ranges({{2.5, 3.5}}), kf), ranges({{2, 4}}));
    EXPECT_EQ(snap_ranges_to_keyframe_bounds(ranges({{2, 4}}), kf), ranges({{2, 4}}));
    // The end at 7 has no key frame after it and stops at the last one, so the result can be
    // shorter than the range. In the next case both ends land on 6 and nothing is left.
    EXPECT_EQ(snap_ranges_to_keyframe_bounds(ranges({{5, 7}}), kf), ranges({{4, 6}}));
    EXPECT_TRUE(snap_ranges_to_keyframe_bounds(ranges({{6.5, 7}}), kf).empty());
    EXPECT_TRUE(snap_ranges_to_keyframe_bounds(ranges({{0.2, 0.5}}), {1, 3}).empty());
    EXPECT_EQ(snap_ranges_to_keyframe_bounds(ranges({{0.5, 2}}), {1, 3}), ranges({{1, 3}}));
    // Both ranges widen to 0..2 and come back as a single range.
    EXPECT_EQ(snap_ranges_to_keyframe_bounds(ranges({{0.5, 1}, {1.5, 1.9}}), {0, 2}),
              ranges({{0, 2}}));
    // Whole milliseconds, as the window takes them, on key frames of a 90 kHz
    // clock counted from an MPEG-TS file's start; a millisecond off is not.
    const std::vector<double> ts{0.021333, 2.021333, 4.021333, 6.021333, 8.021333};
    // 2.021 is 0.333 ms before its key frame and counts as being on it; a strict lookup would step
    // back to 0.021333.
    EXPECT_EQ(snap_ranges_to_keyframe_bounds(ranges({{2.021, 4.021}}), ts),
              ranges({{2.021333, 4.021333}}));
    EXPECT_EQ(snap_ranges_to_keyframe_bounds(ranges({{2.022, 4.021}}), ts),
              ranges({{2.021333, 4.021333}}));
    // Here the start is 1.333 ms early and the end 1.667 ms late, so each moves on to the next key
    // frame outwards.
    EXPECT_EQ(snap_ranges_to_keyframe_bounds(ranges({{2.020, 4.023}}), ts),
              ranges({{0.021333, 6.021333}}));
}

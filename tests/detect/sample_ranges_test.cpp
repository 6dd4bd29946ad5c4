/*
 * Checks how per-sample flags become time ranges. Hits are widened to neighbouring samples, short
 * holes are bridged, and the result is turned into seconds, padded, cut to the duration and
 * filtered by a minimum length. The expected values are written as sample index over rate plus
 * padding, so the steps can be read from them.
 */
#include "detect/sample_ranges.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace purlo
{
namespace
{

// Hits are indexes into the list and must be below count.
QList<bool> flags_at(int count, std::initializer_list<int> hits)
{
    QList<bool> flags(count, false);
    for (int i : hits)
        flags[i] = true;
    return flags;
}

using Spans = std::vector<std::pair<double, double>>;

struct RangeCase {
    const char *name;
    QList<bool> flags;
    double fps;
    double duration;
    double pad_s;
    Spans expected;
};

TEST(Detect_SampleRanges, FromFlags)
{
    const double pad = AUTO_NUDITY_RANGE_PAD_S;
    // At 12/s a hit at 10 widens to samples 7..13, and the range ends where sample 14 would begin.
    // The pad of 0.18 applies in front and 1.5 times that, 0.27, behind. With hits at 10 and 22
    // the ranges end at 1.437 and start at 1.403, so they merge; a hit at 23 starts at 1.487 and
    // stays apart. A pad of 0 still leaves 1/30 s in front and 0.075 s behind.
    const RangeCase cases[] = {
        {"12/s, one hit",
         flags_at(40, {10}),
         12.0,
         100.0,
         pad,
         {{7 / 12.0 - 0.18, 14 / 12.0 + 0.27}}},
        {"12/s, hole of 5 stays but the ranges overlap",
         flags_at(40, {10, 22}),
         12.0,
         100.0,
         pad,
         {{7 / 12.0 - 0.18, 26 / 12.0 + 0.27}}},
        {"12/s, two ranges",
         flags_at(40, {10, 23}),
         12.0,
         100.0,
         pad,
         {{7 / 12.0 - 0.18, 14 / 12.0 + 0.27}, {20 / 12.0 - 0.18, 27 / 12.0 + 0.27}}},
        {"lead cut at the start", flags_at(40, {0}), 12.0, 100.0, pad, {{0.0, 4 / 12.0 + 0.27}}},
        {"tail cut at the duration", flags_at(21, {20}), 12.0, 1.7, pad, {{17 / 12.0 - 0.18, 1.7}}},
        {"too short after the cut", flags_at(1, {0}), 12.0, 0.05, pad, {}},
        {"8/s, hole of 3 stays, ranges merge",
         flags_at(40, {10, 20}),
         8.0,
         100.0,
         pad,
         {{0.695, 3.27}}},
        {"8/s, apart", flags_at(40, {10, 21}), 8.0, 100.0, pad, {{0.695, 2.02}, {2.07, 3.395}}},
        {"bridging counts after widening: hole of 4 closed",
         flags_at(40, {10, 21}),
         12.0,
         100.0,
         0.0,
         {{7 / 12.0 - 1 / 30.0, 25 / 12.0 + 0.075}}},
        {"hole of 5 kept",
         flags_at(40, {10, 22}),
         12.0,
         100.0,
         0.0,
         {{7 / 12.0 - 1 / 30.0, 14 / 12.0 + 0.075}, {19 / 12.0 - 1 / 30.0, 26 / 12.0 + 0.075}}},
        {"no flags set", flags_at(40, {}), 12.0, 100.0, pad, {}},
        {"empty list", {}, 12.0, 100.0, pad, {}},
        {"no duration", flags_at(40, {10}), 12.0, 0.0, pad, {}},
        {"negative duration", flags_at(40, {10}), 12.0, -3.0, pad, {}},
        // A zero rate reads as 0.001 per second: one sample spans 1000 s.
        {"zero rate", flags_at(2, {0}), 0.0, 5.0, pad, {{0.0, 5.0}}},
    };
    for (const RangeCase &c : cases) {
        const std::vector<Range> got =
            build_auto_nudity_ranges_from_sample_flags(c.flags, c.fps, c.duration, c.pad_s);
        // Stops the test before the loop could index past the expected list.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start_s(), c.expected[i].first, 1e-9) << c.name;
            EXPECT_NEAR(got[i].end_s(), c.expected[i].second, 1e-9) << c.name;
        }
    }
}

TEST(Detect_SampleRanges, MinimumSpan)
{
    // One hit at 12/s spans 1.0333 s: a larger minimum drops it, equality keeps it.
    const QList<bool> flags = flags_at(40, {10});
    EXPECT_TRUE(build_auto_nudity_ranges_from_sample_flags(flags, 12.0, 100.0, 0.18, 1.1).empty());
    const double interval = 1.0 / 12.0;
    // Built from the same terms as the range itself, because the check is for equality; a rounded
    // 1.0333 would lie below the true span and prove nothing.
    const double span = (14 * interval + 0.18 * 1.5) - (7 * interval - 0.18);
    EXPECT_EQ(build_auto_nudity_ranges_from_sample_flags(flags, 12.0, 100.0, 0.18, span).size(),
              1u);
    // A zero minimum still needs more than nothing: the duration cuts t1 to t0.
    EXPECT_TRUE(build_auto_nudity_ranges_from_sample_flags(flags_at(40, {39}), 12.0,
                                                           36 / 12.0 - 0.18, 0.18, 0.0)
                    .empty());
}

} // namespace
} // namespace purlo

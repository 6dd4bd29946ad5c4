/*
 * Checks the time arithmetic behind subtitle-guided recognition with plain numbers and no media.
 * Cues are padded and merged into source windows, each neighbouring pair gets a silent gap,
 * windows and gaps together give the map between source and stitched time, and that map carries
 * results back. The stages feed one another, so kWindows runs through the gap, map and map-back
 * tests with the same figures. Unusable windows and gaps have to be tolerated at each stage
 * without shifting the later ones wrongly.
 */
#include "speech/cue_segment_geometry.h"

#include <gtest/gtest.h>

#include <QString>

using namespace purlo;

namespace {

std::vector<std::pair<double, double>> bounds(const std::vector<Range> &ranges)
{
    std::vector<std::pair<double, double>> out;
    for (const Range &r : ranges)
        out.emplace_back(r.start_s(), r.end_s());
    return out;
}

void expect_bounds(const std::vector<Range> &ranges,
                   const std::vector<std::pair<double, double>> &expected)
{
    const auto got = bounds(ranges);
    // The loop below indexes both lists. A fatal assertion leaves only this helper, so the calling
    // test goes on with its next case.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, expected[i].first, 1e-9) << i;
        EXPECT_NEAR(got[i].second, expected[i].second, 1e-9) << i;
    }
}

// The worked example's three windows and their gaps.
const SpanList kWindows{{1.0, 3.0}, {10.0, 10.5}, {10.6, 12.0}};

} // namespace

TEST(Speech_CueWindows, PadClipAndMerge)
{
    struct Case
    {
        const char *name;
        SpanList cues;
        double duration;
        double pad;
        std::vector<std::pair<double, double>> expected;
    };
    // Padding comes first, then clipping, then merging. In the worked example, 10.0-12.0 becomes
    // 9.7-12.3 and 12.3-13.0 becomes 12.0-13.3, cut to 12.9 by the duration; they overlap and join
    // as 9.7-12.9. A cue starting at 100.0 survives because its padded start, 99.75, is still
    // inside the media, while 100.5 pads to 100.25 and is dropped. A duration of 0.0 means
    // unknown, so only the start is clamped, to 0.0.
    const std::vector<Case> cases{
        {"worked example", {{10.0, 12.0}, {12.3, 13.0}}, 12.9, 0.3, {{9.7, 12.9}}},
        {"no cues", {}, 100.0, 0.25, {}},
        {"only empty cues", {{5.0, 5.0}, {6.0, 6.0000005}, {8.0, 7.0}}, 100.0, 0.25, {}},
        {"no duration: ends not clipped", {{0.1, 2.0}}, 0.0, 0.25, {{0.0, 2.25}}},
        {"cue at the media end", {{100.0, 101.0}}, 100.0, 0.25, {{99.75, 100.0}}},
        {"padded start beyond the end", {{100.5, 101.0}}, 100.0, 0.25, {}},
        {"cue past the end is clipped", {{99.0, 104.0}}, 100.0, 0.25, {{98.75, 100.0}}},
        {"touching padded windows join", {{1.0, 2.0}, {2.5, 3.0}}, 100.0, 0.25, {{0.75, 3.25}}},
        {"unreadable cue skipped",
         {SpanItem(QVariant(QStringLiteral("x")), QVariant(2.0)), {4.0, 5.0}},
         100.0,
         0.25,
         {{3.75, 5.25}}},
        {"number texts convert",
         {SpanItem(QVariant(QStringLiteral("4")), QVariant(QStringLiteral("5")))},
         100.0,
         0.0,
         {{4.0, 5.0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_bounds(_subtitle_cue_windows_for_segment_asr(c.cues, c.duration, c.pad), c.expected);
    }
}

TEST(Speech_StitchGaps, AdaptiveGapValues)
{
    struct Case
    {
        const char *name;
        SpanList windows;
        double margin;
        std::vector<double> expected;
    };
    // The gap grows with the margin, when windows lie close and when one is short, up to 0.3. In
    // kWindows both pairs have a shorter window of 0.5 s, so nearness alone, 0.1 s instead of 7 s,
    // lifts 0.17 to 0.218. An unreadable window spoils the pair on each side of it, hence two
    // zeros before 0.1475.
    const std::vector<Case> cases{
        {"far apart, both long", {{0, 2}, {5, 7}}, 0.35, {0.1475}},
        {"close, one short", {{0, 2}, {2.1, 2.5}}, 0.35, {0.2255}},
        {"close, both long", {{0, 2}, {2.05, 4}}, 0.35, {0.2115}},
        {"touching, margin 0", {{0, 2}, {2, 2.4}}, 0.0, {0.17}},
        {"touching, clamped", {{0, 2}, {2, 2.4}}, 1.0, {0.3}},
        {"worked map example", kWindows, 0.35, {0.17, 0.218}},
        {"one window", {{0, 2}}, 0.35, {}},
        {"unreadable end gives 0.0, later pairs computed",
         {{0, 2}, SpanItem(QVariant(3.0), QVariant(QStringLiteral("bad"))), {10, 12}, {15, 17}},
         0.35,
         {0.0, 0.0, 0.1475}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> gaps = _adaptive_cue_segment_stitch_gaps(c.windows, c.margin);
        // One gap per neighbouring pair, unreadable ones included, so that gap i stays the one
        // after window i.
        ASSERT_EQ(gaps.size(), c.expected.size());
        for (std::size_t i = 0; i < gaps.size(); ++i)
            EXPECT_NEAR(gaps[i], c.expected[i], 1e-9);
    }
}

TEST(Speech_SegmentMap, WorkedExample)
{
    const auto gaps = _adaptive_cue_segment_stitch_gaps(kWindows, 0.35);
    const StitchedSegmentMap map = _build_stitched_segment_map(kWindows, gaps);
    ASSERT_EQ(map.size(), 3u);
    // Each row is source start and end, then stitched start and end. The second window starts at
    // 2.0 + 0.17 = 2.17 and ends at 2.67; the third starts at 2.67 + 0.218 = 2.888.
    const double expected[3][4] = {
        {1.0, 3.0, 0.0, 2.0}, {10.0, 10.5, 2.17, 2.67}, {10.6, 12.0, 2.888, 4.288}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(map[i].orig_start, expected[i][0], 1e-9);
        EXPECT_NEAR(map[i].orig_end, expected[i][1], 1e-9);
        EXPECT_NEAR(map[i].stitched_start, expected[i][2], 1e-9);
        EXPECT_NEAR(map[i].stitched_end, expected[i][3], 1e-9);
    }
    EXPECT_EQ(map[0].to_variant_map().keys(),
              (QStringList{"orig_end", "orig_start", "stitched_end", "stitched_start"}));
}

TEST(Speech_SegmentMap, SkippedWindowsAndMissingGaps)
{
    // One window: a single entry from 0.0.
    const auto one = _build_stitched_segment_map({{4.0, 6.5}}, {0.3});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (StitchedSegment{4.0, 6.5, 0.0, 2.5}));

    // A skipped window adds neither its length nor its gap; a missing or
    // non-positive gap adds nothing.
    const SpanList windows{{0, 1}, {3, 2}, {4, 5}, {6, 7}, {8, 9}};
    // Gaps are looked up by the window's place in the input, not in the map. Window 1 is skipped
    // along with its 0.2, so 4-5 starts at 1.0 + 0.1 = 1.1; the -0.5 after it counts as none and
    // the next gap is missing, giving 2.1 and 3.1.
    const auto map = _build_stitched_segment_map(windows, {0.1, 0.2, -0.5});
    ASSERT_EQ(map.size(), 4u);
    EXPECT_NEAR(map[1].stitched_start, 1.1, 1e-9);
    EXPECT_NEAR(map[2].stitched_start, 2.1, 1e-9);
    EXPECT_NEAR(map[3].stitched_start, 3.1, 1e-9);
}

TEST(Speech_MapBack, RangesAndMappableSpan)
{
    const auto map =
        _build_stitched_segment_map(kWindows, _adaptive_cue_segment_stitch_gaps(kWindows, 0.35));
    struct Case
    {
        const char *name;
        std::vector<Range> stitched;
        std::vector<std::pair<double, double>> mapped;
        double mappable;
    };
    // In the first case, 2.5-2.67 falls in the second window and 2.888-3.0 in the third, so 0.17 +
    // 0.112 = 0.282 s can be mapped and the rest is gap. In the last case, 0.5-1.0 and 0.8-1.2
    // merge to 0.7 s; with the other 0.3 s that makes 1.0, where counting the overlap twice would
    // give 1.2.
    const std::vector<Case> cases{
        {"worked example across a gap", {Range(2.5, 3.0)}, {{10.33, 10.5}, {10.6, 10.712}}, 0.282},
        {"wholly in a gap", {Range(2.7, 2.85)}, {}, 0.0},
        {"after the last window", {Range(5.0, 6.0)}, {}, 0.0},
        {"out of order and overlapping, merged",
         {Range(1.5, 1.8), Range(0.5, 1.0), Range(0.8, 1.2)},
         {{1.5, 2.2}, {2.5, 2.8}},
         1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto mapped = _map_stitched_ranges_back_to_source(c.stitched, map);
        expect_bounds(mapped, c.mapped);
        EXPECT_NEAR(_stitched_ranges_mappable_span_s(c.stitched, map), c.mappable, 1e-9);
    }
    EXPECT_TRUE(_map_stitched_ranges_back_to_source({}, map).empty());
    // Without a map there is no source time to return, so ranges are dropped instead of being
    // passed through in stitched time.
    EXPECT_TRUE(_map_stitched_ranges_back_to_source({Range(0, 1)}, {}).empty());
    EXPECT_EQ(_stitched_ranges_mappable_span_s({Range(0, 1)}, {}), 0.0);
}

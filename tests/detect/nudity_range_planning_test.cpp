/*
 * Checks how detected time ranges become the ranges to edit: merging across small gaps, padding
 * for cutting, and planning for selective effects. The tables write ranges as plain pairs, which
 * ranges() converts and expect_spans() compares after the call. The selective plan also carries an
 * optional reason, which is set when the plan is refused.
 */
#include "detect/nudity_range_planning.h"

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

using Spans = std::vector<std::pair<double, double>>;

std::vector<Range> ranges(const Spans &spans)
{
    std::vector<Range> out;
    for (const auto &[a, b] : spans)
        out.emplace_back(a, b);
    return out;
}

void expect_spans(const std::vector<Range> &got, const Spans &expected, const char *name)
{
    // A failed size check returns from this helper before the loop can index past the shorter
    // list; the calling test then goes on with its next case.
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].start_s(), expected[i].first, 1e-9) << name;
        EXPECT_NEAR(got[i].end_s(), expected[i].second, 1e-9) << name;
    }
}

TEST(Detect_RangePlanning, MergeWithGap)
{
    // The gap is measured from the end of one range to the start of the next: 2.15 - 2 = 0.15 fits
    // in 0.18 but not in 0.1. At 2.1800005 the excess is 0.0000005, which is within the tolerance.
    const struct {
        const char *name;
        Spans input;
        double gap;
        Spans expected;
    } cases[] = {
        {"within the gap", {{1, 2}, {2.15, 3}}, 0.18, {{1, 3}}},
        {"beyond a smaller gap", {{1, 2}, {2.15, 3}}, 0.1, {{1, 2}, {2.15, 3}}},
        {"no gap is the plain merge", {{1, 2}, {2.15, 3}}, 0.0, {{1, 2}, {2.15, 3}}},
        {"a tiny gap counts as none", {{1, 2}, {2.15, 3}}, 1e-09, {{1, 2}, {2.15, 3}}},
        {"tolerance of 1e-06", {{1, 2}, {2.1800005, 3}}, 0.18, {{1, 3}}},
        {"just beyond", {{1, 2}, {2.2, 3}}, 0.18, {{1, 2}, {2.2, 3}}},
        {"a later end never shrinks", {{1, 5}, {2, 3}}, 0.18, {{1, 5}}},
        {"unsorted input", {{5, 6}, {1, 2}, {2.1, 3}}, 0.18, {{1, 3}, {5, 6}}},
        {"empty", {}, 0.18, {}},
    };
    for (const auto &c : cases)
        expect_spans(merge_ranges_with_gap(ranges(c.input), c.gap), c.expected, c.name);
}

TEST(Detect_RangePlanning, CutRanges)
{
    // The default padding is 1 s on both sides. In the merge gap case 10..11 becomes 9..12 and
    // 13.15..14 becomes 12.15..15, and the 0.15 s left between them is closed.
    const struct {
        const char *name;
        Spans detected;
        double duration;
        Spans expected;
    } cases[] = {
        {"padded", {{10, 11}}, 100, {{9, 12}}},
        {"cut at the start", {{0.5, 1}}, 100, {{0, 2}}},
        {"cut at the end", {{99.5, 99.9}}, 100, {{98.5, 100}}},
        {"overlapping after padding", {{10, 11}, {12.1, 12.5}}, 100, {{9, 13.5}}},
        {"within the merge gap", {{10, 11}, {13.15, 14}}, 100, {{9, 15}}},
        {"after the end", {{105, 106}}, 100, {}},
        {"no duration", {{10, 11}}, 0, {}},
        {"negative duration", {{10, 11}}, -1, {}},
    };
    for (const auto &c : cases)
        expect_spans(build_auto_nudity_cut_ranges(ranges(c.detected), c.duration), c.expected,
                     c.name);
    // Negative pads count as none.
    expect_spans(build_auto_nudity_cut_ranges(ranges({{10, 11}}), 100, -1.0, -2.0), {{10, 11}},
                 "negative pads");
}

// The reasons are compared as exact text, so a change of wording in the planner has to be made
// here too.
const char *const kTooMany = "too many isolated censor windows for selective patch-render";
const char *const kFragmented =
    "censor windows are too fragmented for stable selective patch-render";

// Starts at 1 s so that no window touches the beginning. With 24 windows every 10 s the last is
// 231..231.5, inside the 240 s source.
Spans spaced_windows(int count, double spacing, double length)
{
    Spans out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(i * spacing + 1.0, i * spacing + 1.0 + length);
    return out;
}

TEST(Detect_RangePlanning, SelectivePlan)
{
    // Windows are widened to at least 0.3 s around their middle and shifted back inside the
    // source: 0.0..0.1 would become -0.1..0.2 and so ends as 0.0..0.3. Joining comes afterwards:
    // 1.35..1.5 grows to 1.275..1.575, close enough to 0.9..1.2 to merge.
    const struct {
        const char *name;
        Spans detected;
        // The duration sets the windows per minute, of which 10 are accepted. One window in 6.0 s
        // is exactly 10, in 5.9 s about 10.2. The 24 and 25 window cases both have 6 per minute,
        // so there the count alone decides.
        double duration;
        Spans expected;
        const char *reason;
    } cases[] = {
        {"short window widened", {{1.0, 1.1}}, 10, {{0.9, 1.2}}, nullptr},
        {"pushed right at the start", {{0.0, 0.1}}, 10, {{0.0, 0.3}}, nullptr},
        {"pushed left at the end", {{9.95, 10.0}}, 10, {{9.7, 10.0}}, nullptr},
        {"after the end", {{10.5, 11.0}}, 10, {}, nullptr},
        {"joined after widening", {{1.0, 1.1}, {1.35, 1.5}}, 10, {{0.9, 1.575}}, nullptr},
        {"24 windows accepted", spaced_windows(24, 10, 0.5), 240, spaced_windows(24, 10, 0.5),
         nullptr},
        {"25 windows refused", spaced_windows(25, 10, 0.5), 250, spaced_windows(25, 10, 0.5),
         kTooMany},
        {"11 per minute refused", spaced_windows(11, 5, 0.5), 60, spaced_windows(11, 5, 0.5),
         kFragmented},
        {"10 per minute accepted", spaced_windows(10, 5, 0.5), 60, spaced_windows(10, 5, 0.5),
         nullptr},
        {"5.9 s source refused", {{1, 2}}, 5.9, {{1, 2}}, kFragmented},
        {"6.0 s source accepted", {{1, 2}}, 6.0, {{1, 2}}, nullptr},
        {"whole short source", {{0.0, 0.2}}, 0.25, {{0.0, 0.25}}, kFragmented},
        {"nothing detected", {}, 10, {}, nullptr},
        {"no duration", {{1, 2}}, 0, {}, "source duration unavailable"},
    };
    for (const auto &c : cases) {
        const AutoNudityEffectPlan plan =
            plan_auto_nudity_selective_effect_ranges(ranges(c.detected), c.duration);
        // A plan refused for its windows still returns them, so the ranges are checked before the
        // reason and in both outcomes.
        expect_spans(plan.planned, c.expected, c.name);
        if (c.reason)
            EXPECT_EQ(plan.reason, std::optional<QString>(QString::fromUtf8(c.reason))) << c.name;
        else
            EXPECT_FALSE(plan.reason.has_value()) << c.name;
    }
}

} // namespace
} // namespace purlo

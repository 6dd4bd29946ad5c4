/*
 * Checks how ranges on a source timeline move once other ranges are cut out of it: removed parts
 * are lost and the rest shifts left by the removed time before it. Plain ranges come first, then
 * ranges that carry mask payloads, then the variant that also drops pieces below a minimum length.
 */
#include "model/mask_payload.h"
#include "model/range_mapping.h"

#include "model_test_values.h"

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::payload;
using purlo::test::ranges;
using purlo::test::vlist;

TEST(Model_RangeMapping, PlainRangesMoveOntoTheOutputTimeline)
{
    // With 0-1 and 2-3 removed, 4-6 has 2 of removed time before it and lands on 2-4. Clamping to
    // the duration comes before the shift: 8-12 becomes 8-10 and then, with 1 removed earlier,
    // 7-9. Ranges that touch after the move are joined, so 1-2 and 3-4 become 1-3 when 2-3 is
    // gone.
    const struct {
        const char *name;
        std::vector<Range> source;
        std::vector<Range> removed;
        double duration;
        std::vector<Range> expected;
    } cases[] = {
        {"zero duration", ranges({{1, 2}}), ranges({{0, 1}}), 0, {}},
        {"negative duration", ranges({{1, 2}}), {}, -3, {}},
        {"nothing removed", ranges({{-1, 2}, {1.5, 3}}), {}, 10, ranges({{0, 3}})},
        {"removed beyond end", ranges({{-1, 2}, {1.5, 3}}), ranges({{10, 12}}), 10,
         ranges({{0, 3}})},
        {"spans removal", ranges({{1, 5}}), ranges({{2, 3}}), 10, ranges({{1, 4}})},
        {"meet across removal", ranges({{1, 2}, {3, 4}}), ranges({{2, 3}}), 10, ranges({{1, 3}})},
        {"inside removal", ranges({{2.2, 2.8}}), ranges({{2, 3}}), 10, {}},
        {"after two removals", ranges({{4, 6}}), ranges({{0, 1}, {2, 3}}), 10, ranges({{2, 4}})},
        {"clamped first", ranges({{8, 12}}), ranges({{1, 2}}), 10, ranges({{7, 9}})},
        {"all removed", ranges({{1, 2}, {5, 6}}), ranges({{0, 10}}), 10, {}},
        {"overlaps end of removal", ranges({{2.5, 4}}), ranges({{2, 3}}), 10, ranges({{2, 3}})},
        {"unsorted inputs", ranges({{6, 7}, {1, 2}}), ranges({{4, 5}, {0, 0.5}}), 10,
         ranges({{0.5, 1.5}, {4.5, 5.5}})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(map_ranges_after_removed_ranges(c.source, c.removed, c.duration), c.expected)
            << c.name;
}

TEST(Model_RangeMapping, MaskRangesKeepTheirOwnPayloads)
{
    const QVariantMap A = payload({{{0.1, 0.1}}});
    const QVariantMap B = payload({{{0.9, 0.9}}});
    // Payloads belong to ranges by position in the two lists. The output is sorted by start, so
    // each payload has to move with its range; the two equal ranges stay separate and keep their
    // input order, A before B.
    auto pairs = map_blur_ranges_with_masks_after_removed_ranges(ranges({{5, 6}, {1, 2}, {1, 2}}),
                                                                 vlist({A, A, B}), {}, 10);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].range, Range(1, 2));
    EXPECT_EQ(blur_mask_payload_text(pairs[0].payload), blur_mask_payload_text(A));
    EXPECT_EQ(pairs[1].range, Range(1, 2));
    EXPECT_EQ(blur_mask_payload_text(pairs[1].payload), blur_mask_payload_text(B));
    EXPECT_EQ(pairs[2].range, Range(5, 6));

    // Strokeless or missing payloads give no pair; a range across a cut stays one range.
    pairs = map_blur_ranges_with_masks_after_removed_ranges(
        ranges({{1, 5}, {6, 7}, {8, 9}}), vlist({A, QVariantMap()}), ranges({{2, 3}}), 10);
    // The payload list is one shorter than the range list, which is allowed: 8-9 simply has no
    // mask. The range 1-5 loses 1 in the middle and ends at 4.
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].range, Range(1, 4));

    EXPECT_TRUE(map_blur_ranges_with_masks_after_removed_ranges(ranges({{1, 2}}), vlist({A}), {}, 0)
                    .empty());
    // A strokes value of the wrong type throws, unlike an empty or missing payload, which is
    // skipped quietly.
    EXPECT_THROW(map_blur_ranges_with_masks_after_removed_ranges(
                     ranges({{1, 2}}), vlist({QVariantMap{{"strokes", 5}}}), {}, 10),
                 MaskPayloadTypeError);
}

TEST(Model_RangeMapping, ResolveDropsPiecesShorterThanTheMinimum)
{
    const QVariantMap A = payload({{{0.1, 0.1}}});
    // Both ranges get the same payload, so only their lengths decide how many pieces remain.
    auto lengths = [&](const std::vector<Range> &src, double min_seg) {
        return resolve_blur_ranges_for_cut_output(src, vlist({A, A}), {}, 10, min_seg).size();
    };
    // 0.0625 and 1.0625 are exact in binary, so the first piece is exactly as long as the minimum
    // and stays; the second, 0.062, is dropped.
    EXPECT_EQ(lengths(ranges({{1.0, 1.0625}, {2.0, 2.062}}), 0.0625), 1u);
    // Without an explicit minimum the default applies, which keeps a piece of 0.05 and drops one
    // of 0.04.
    EXPECT_EQ(resolve_blur_ranges_for_cut_output(ranges({{1.0, 1.05}, {2.0, 2.04}}), vlist({A, A}),
                                                 {}, 10)
                  .size(),
              1u);
    EXPECT_EQ(lengths(ranges({{1.0, 1.00001}, {2.0, 2.04}}), 0.0), 2u);
    EXPECT_TRUE(resolve_blur_ranges_for_cut_output(ranges({{1, 2}}), vlist({A}), {}, -1).empty());
}

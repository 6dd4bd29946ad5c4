/*
 * Checks how overlapping or nearby detection boxes are ranked, limited and joined. Merging puts
 * the best scores first, keeps at most twelve boxes, joins those within a gap that grows with box
 * size, and gives back at most four. Because the better box decides the gap, the order set by
 * ranking changes which boxes join. The overlap ratio is tested separately.
 */
#include "detect/box_merging.h"

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

AutoNudityBox box(long long x1, long long y1, long long x2, long long y2, double score)
{
    return AutoNudityBox{x1, y1, x2, y2, score};
}

TEST(Detect_BoxIou, Values)
{
    EXPECT_DOUBLE_EQ(_auto_nudity_box_iou(PlainBox{0, 0, 10, 10}, PlainBox{0, 0, 10, 10}), 1.0);
    EXPECT_DOUBLE_EQ(_auto_nudity_box_iou(PlainBox{0, 0, 10, 10}, PlainBox{10, 0, 20, 10}), 0.0);
    // The small box lies wholly inside: 25 shared over 100 + 25 - 25 = 100.
    EXPECT_DOUBLE_EQ(_auto_nudity_box_iou(PlainBox{0, 0, 10, 10}, PlainBox{0, 0, 5, 5}), 0.25);
    // A box whose right edge is left of its left edge has no area, so the result is 0 and not a
    // negative ratio.
    EXPECT_DOUBLE_EQ(_auto_nudity_box_iou(PlainBox{10, 0, 0, 10}, PlainBox{0, 0, 10, 10}), 0.0);
    EXPECT_NEAR(_auto_nudity_box_iou(PlainBox{0, 0, 100, 100}, PlainBox{90, 0, 190, 100}),
                1000.0 / 19000.0, 1e-12);
    // Fractional coordinates are truncated toward zero: (0, 0, 10, 10) twice.
    EXPECT_DOUBLE_EQ(_auto_nudity_box_iou(std::array<double, 4>{-0.5, -0.5, 10.9, 10.9},
                                          std::array<double, 4>{0, 0, 10, 10}),
                     1.0);
}

TEST(Detect_BoxRanking, LimitAndOrder)
{
    // Scores decide first and area breaks the tie: 0.9 leads despite its area of 25, then the 0.5
    // boxes follow with areas 400 and 100.
    const AutoNudityBoxes boxes = {box(0, 0, 10, 10, 0.5), box(0, 0, 20, 20, 0.5),
                                   box(0, 0, 5, 5, 0.9)};
    const AutoNudityBoxes ranked = _auto_nudity_sort_and_limit_boxes(boxes, 10);
    ASSERT_EQ(ranked.size(), 3);
    EXPECT_EQ(ranked[0], boxes[2]);
    EXPECT_EQ(ranked[1], boxes[1]);
    EXPECT_EQ(ranked[2], boxes[0]);
    // A limit of zero or less still returns the best box; only empty input gives an empty result.
    EXPECT_EQ(_auto_nudity_sort_and_limit_boxes(boxes, 0).size(), 1);
    EXPECT_EQ(_auto_nudity_sort_and_limit_boxes(boxes, -3).size(), 1);
    EXPECT_TRUE(_auto_nudity_sort_and_limit_boxes({}, 4).isEmpty());
}

struct MergeCase {
    const char *name;
    AutoNudityBoxes input;
    long long width;
    long long height;
    AutoNudityBoxes expected;
};

TEST(Detect_BoxMerging, Examples)
{
    // A union takes the outer edges of both boxes and the better score. In the growing case the
    // first box reaches 108, enough for the box at 105 but not for the one at 210; the union
    // ending at 205 then reaches it. In the two cases with a distance of 10, the 200 pixel box
    // bridges it when it ranks first and the 40 pixel box does not. Clamping shows on unions,
    // while the lone box keeps its edges outside the frame.
    const MergeCase cases[] = {
        {"single box kept as is, even outside the frame",
         {box(-5, -5, 2000, 90, 0.3)},
         1920,
         1080,
         {box(-5, -5, 2000, 90, 0.3)}},
        {"gap of 8 reaches 108",
         {box(0, 0, 100, 100, 0.9), box(108, 10, 150, 60, 0.5)},
         1920,
         1080,
         {box(0, 0, 150, 100, 0.9)}},
        {"109 is too far",
         {box(0, 0, 100, 100, 0.9), box(109, 10, 150, 60, 0.5)},
         1920,
         1080,
         {box(0, 0, 100, 100, 0.9), box(109, 10, 150, 60, 0.5)}},
        {"low IoU overlap still merges",
         {box(0, 0, 100, 100, 0.9), box(90, 0, 190, 100, 0.8)},
         1920,
         1080,
         {box(0, 0, 190, 100, 0.9)}},
        {"A first: A's gap 16 applies",
         {box(0, 0, 200, 200, 0.9), box(210, 0, 250, 40, 0.8)},
         1920,
         1080,
         {box(0, 0, 250, 200, 0.9)}},
        {"B first: B's gap 8 applies",
         {box(0, 0, 200, 200, 0.8), box(210, 0, 250, 40, 0.9)},
         1920,
         1080,
         {box(210, 0, 250, 40, 0.9), box(0, 0, 200, 200, 0.8)}},
        {"a union keeps growing within a pass",
         {box(0, 0, 100, 100, 0.9), box(105, 0, 205, 100, 0.8), box(210, 0, 310, 100, 0.7)},
         1920,
         1080,
         {box(0, 0, 310, 100, 0.9)}},
        {"unions are clamped to the frame",
         {box(-5, 10, 60, 50, 0.9), box(50, 10, 700, 50, 0.4)},
         640,
         480,
         {box(0, 10, 640, 50, 0.9)}},
        {"a zero-width frame clamps the right edge to 1",
         {box(0, 0, 10, 10, 0.9), box(5, 0, 20, 10, 0.4)},
         0,
         0,
         {box(0, 0, 1, 1, 0.9)}},
    };
    for (const MergeCase &c : cases)
        EXPECT_EQ(_auto_nudity_merge_detected_boxes(c.input, c.width, c.height), c.expected)
            << c.name;
}

TEST(Detect_BoxMerging, GapFollowsLargerSide)
{
    // Larger side L: a box starting exactly cur_gap to the right merges, one pixel
    // further does not.
    const struct {
        long long side;
        long long gap;
    } gaps[] = {{100, 8}, {106, 8}, {107, 9}, {119, 10}, {200, 16}, {640, 51}};
    for (const auto &g : gaps) {
        // A height of 50 keeps the width the larger side, and the score of 0.9 ranks this box
        // first, so its gap is used and not that of the 5 pixel box.
        const AutoNudityBox a = box(0, 0, g.side, 50, 0.9);
        const AutoNudityBoxes near = {a, box(g.side + g.gap, 0, g.side + g.gap + 5, 5, 0.5)};
        const AutoNudityBoxes far = {a, box(g.side + g.gap + 1, 0, g.side + g.gap + 6, 5, 0.5)};
        EXPECT_EQ(_auto_nudity_merge_detected_boxes(near, 4000, 4000).size(), 1) << g.side;
        EXPECT_EQ(_auto_nudity_merge_detected_boxes(far, 4000, 4000).size(), 2) << g.side;
    }
}

TEST(Detect_BoxMerging, OnlyTwelveBestTakePartAndFourComeBack)
{
    // 13 boxes far apart: the 13th best (lowest score) would merge with the
    // best one but is dropped before merging.
    AutoNudityBoxes boxes;
    // Neighbours are 80 pixels apart, too far to join, and the falling scores make the ranked
    // order equal the insertion order.
    for (int i = 0; i < 12; ++i)
        boxes.append(box(i * 100, 0, i * 100 + 20, 20, 0.9 - 0.01 * i));
    // Starts 5 pixels right of the first box, within its reach. Had it taken part, out[0] would
    // end at 40 instead of 20.
    boxes.append(box(25, 0, 40, 20, 0.1));
    const AutoNudityBoxes out = _auto_nudity_merge_detected_boxes(boxes, 4000, 4000);
    ASSERT_EQ(out.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], boxes[i]) << i;
}

TEST(Detect_BoxMerging, EqualScoresPutLargerAreaFirst)
{
    const AutoNudityBoxes out = _auto_nudity_merge_detected_boxes(
        {box(0, 0, 10, 10, 0.5), box(500, 500, 600, 600, 0.5)}, 1000, 1000);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0], box(500, 500, 600, 600, 0.5));
}

} // namespace
} // namespace purlo

/*
 * Checks the area added around a detected box to give it context. The label selects a padding
 * ratio, the ratio is applied to width and height separately, and the result is cut to the frame.
 * The helpers for expansion and ratio are also tested on their own, so a failure in the combined
 * test can be traced to one of them.
 */
#include "detect/context_boxes.h"

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

struct ContextCase {
    PlainBox box;
    const char *label;
    PlainBox expected;
};

TEST(Detect_ContextBoxes, WidenByLabel)
{
    // For "nipple" the ratio is 1.1: the width of 192 adds 211 on the left and right, the height
    // of 96 adds 106 above and below. Padding alone would take the large make_love box only to 0,
    // 20, 1640, 980, so the full frame there comes from a separate rule.
    const ContextCase cases[] = {
        {{864, 492, 1056, 588}, "nipple", {653, 386, 1267, 694}},
        // make_love's small ratio, whatever the letter case and blanks.
        {{864, 492, 1056, 588}, " MAKE_Love ", {845, 482, 1075, 598}},
        // A large make_love region covers the whole frame.
        {{100, 100, 1500, 900}, "make_love", {0, 0, 1920, 1080}},
        // Cut at the frame's corner, not shifted.
        {{1800, 1000, 1920, 1080}, "vagina", {1650, 900, 1920, 1080}},
        {{10, 10, 50, 50}, "face", {0, 0, 76, 76}},
        {{10, 10, 50, 50}, "", {0, 0, 76, 76}},
    };
    for (const ContextCase &c : cases) {
        EXPECT_EQ(_auto_nudity_context_box(c.box, 1920, 1080, QString::fromUtf8(c.label),
                                           QStringLiteral("normal")),
                  c.expected)
            << c.label;
    }
}

TEST(Detect_ContextBoxes, ExpansionRoundsTiesToEvenWithTwoPixelFloor)
{
    // 10 * 1.25 = 12.5 rounds to 12 and 2 * 1.25 = 2.5 rounds to 2; rounding halves up would give
    // 13 and 3.
    EXPECT_EQ(_auto_nudity_expand_box({100, 100, 110, 102}, 1920, 1080, 1.25),
              (PlainBox{88, 98, 122, 104}));
    // 0.1 pixel would round to nothing, so the floor adds 2. The left and top stay at 0 because of
    // the frame.
    EXPECT_EQ(_auto_nudity_expand_box({0, 0, 1, 1}, 1920, 1080, 0.1), (PlainBox{0, 0, 3, 3}));
    // The default ratio is 0.28: 100 px grows by 28 on each side.
    EXPECT_EQ(_auto_nudity_expand_box({200, 200, 300, 300}, 1920, 1080),
              (PlainBox{172, 172, 328, 328}));
}

TEST(Detect_ContextBoxes, PadRatioIgnoresMode)
{
    const struct {
        const char *label;
        double ratio;
    } ratios[] = {{"make_love", 0.1}, {"nipple", 1.1}, {"penis", 1.2}, {"vagina", 1.25},
                  {"anus", 1.05},     {"face", 0.65},  {"", 0.65},     {" Penis ", 1.2}};
    for (const auto &r : ratios) {
        // Includes a mode that does not exist, to show that the text is not rejected either.
        for (const char *mode : {"off", "normal", "cut", "whatever"}) {
            EXPECT_DOUBLE_EQ(
                _auto_nudity_context_pad_ratio(QString::fromUtf8(r.label), QString::fromUtf8(mode)),
                r.ratio)
                << r.label << " / " << mode;
        }
    }
}

} // namespace
} // namespace purlo

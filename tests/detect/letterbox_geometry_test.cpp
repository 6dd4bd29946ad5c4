/*
 * Checks how a frame is fitted into a 640 square: the scaled size, the four border widths and the
 * factor that leads back to frame pixels.
 */
#include "detect/letterbox_geometry.h"

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

struct LetterboxCase {
    int w, h;
    int new_w, new_h, left, top, right, bottom;
    double inv_scale;
};

TEST(Detect_Letterbox, Geometry)
{
    // Sizes are rounded, not cut off: 100x101 is scaled by 640 / 101, so the width 633.66 becomes
    // 634. For 1000x333 the height 213.12 becomes 213, and the 427 spare rows split into 213 above
    // and 214 below.
    const LetterboxCase cases[] = {
        {1920, 1080, 640, 360, 0, 140, 0, 140, 3.0},
        {1000, 333, 640, 213, 0, 213, 0, 214, 1000.0 / 640.0},
        {720, 1280, 360, 640, 140, 0, 140, 0, 2.0},
        {100, 50, 640, 320, 0, 160, 0, 160, 1.0 / 6.4},
        {640, 640, 640, 640, 0, 0, 0, 0, 1.0},
        // An odd horizontal margin: the extra column goes to the right.
        {333, 1000, 213, 640, 213, 0, 214, 0, 1000.0 / 640.0},
        {641, 100, 640, 100, 0, 270, 0, 270, 641.0 / 640.0},
        {100, 101, 634, 640, 3, 0, 3, 0, 101.0 / 640.0},
    };
    for (const LetterboxCase &c : cases) {
        const LetterboxGeometry g = letterbox_geometry(c.w, c.h, 640);
        EXPECT_EQ(g.new_w, c.new_w) << c.w << "x" << c.h;
        EXPECT_EQ(g.new_h, c.new_h) << c.w << "x" << c.h;
        EXPECT_EQ(g.left, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(g.top, c.top) << c.w << "x" << c.h;
        EXPECT_EQ(g.right, c.right) << c.w << "x" << c.h;
        EXPECT_EQ(g.bottom, c.bottom) << c.w << "x" << c.h;
        EXPECT_NEAR(g.inv_scale, c.inv_scale, 1e-9) << c.w << "x" << c.h;
        // Picture and borders must fill the square exactly, whatever the rounding did.
        EXPECT_EQ(g.left + g.new_w + g.right, 640);
        EXPECT_EQ(g.top + g.new_h + g.bottom, 640);
    }
}

} // namespace
} // namespace purlo

/*
 * Checks the loaded vision routines on small pictures and boxes whose results can be worked out by
 * hand: JPEG decoding to BGR bytes, letterboxing into a planar RGB float tensor, and suppression
 * of overlapping boxes. Each test builds its VisionWorld before it calls VisionFunctions::load(),
 * so the test pack is set up by the time the functions are loaded. The tests share no state, as
 * each has its own world and its own loaded functions.
 */
#include "detect/vision_functions.h"

#include "detect_test_world.h"

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

using test::EnvGuard;
using test::TempDir;

// Members are destroyed in reverse order, so env goes before the folder that the pack setup was
// given; keep dir declared first.
struct VisionWorld {
    TempDir dir;
    EnvGuard env;
    VisionWorld() { test::use_detect_test_pack(env, dir.path()); }
};

BgrImage solid(int w, int h, unsigned char b, unsigned char g, unsigned char r)
{
    BgrImage img;
    img.cols = w;
    img.rows = h;
    for (int i = 0; i < w * h; ++i)
        img.pixels.insert(img.pixels.end(), {b, g, r});
    return img;
}

TEST(Detect_Vision, ReadsJpegAsBgr)
{
    VisionWorld world;
    const VisionFunctions vision = VisionFunctions::load();
    const std::optional<BgrImage> red = vision.read_image_bgr(test::flat_jpeg("red", 320, 240));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->cols, 320);
    EXPECT_EQ(red->rows, 240);
    EXPECT_EQ(red->channels, 3);
    ASSERT_EQ(red->pixels.size(), size_t(320 * 240 * 3));
    // The centre pixel, row 120 and column 160, starts at byte (120 * 320 + 160) * 3 = 115680.
    // JPEG is lossy, so the channels are held to bounds, not exact values.
    const unsigned char *px = red->pixels.data() + (120 * 320 + 160) * 3;
    EXPECT_LT(px[0], 40);  // blue
    EXPECT_GT(px[2], 200); // red
    EXPECT_FALSE(vision.read_image_bgr(world.dir.file("missing.jpg")));
    EXPECT_FALSE(vision.read_image_bgr(world.dir.write("bad.jpg", "no picture")));
}

TEST(Detect_Vision, LetterboxPadsWithGreyInRgbPlanes)
{
    VisionWorld world;
    const VisionFunctions vision = VisionFunctions::load();
    // 64 x 32 of pure blue into 64: no resize, 16 grey rows above and below.
    const BgrImage blue = solid(64, 32, 255, 0, 0);
    const LetterboxGeometry g = letterbox_geometry(64, 32, 64);
    ASSERT_EQ(g.top, 16);
    // -1 lies outside the 0 to 1 output range, so a checked element that was never written fails.
    std::vector<float> t(3 * 64 * 64, -1.0f);
    vision.letterbox_to_tensor(blue, g, t.data());
    const size_t plane = 64 * 64;
    auto at = [&](int c, int y, int x) {
        return t[size_t(c) * plane + size_t(y) * 64 + size_t(x)];
    };
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(at(c, 0, 0), 114.0f / 255.0f);
        EXPECT_FLOAT_EQ(at(c, 63, 63), 114.0f / 255.0f);
    }
    EXPECT_FLOAT_EQ(at(0, 32, 10), 0.0f); // red plane first
    EXPECT_FLOAT_EQ(at(1, 32, 10), 0.0f);
    EXPECT_FLOAT_EQ(at(2, 32, 10), 1.0f); // blue last
    EXPECT_FLOAT_EQ(at(2, 15, 10), 114.0f / 255.0f);
    EXPECT_FLOAT_EQ(at(2, 16, 10), 1.0f);
    EXPECT_FLOAT_EQ(at(2, 47, 10), 1.0f);
    EXPECT_FLOAT_EQ(at(2, 48, 10), 114.0f / 255.0f);
}

TEST(Detect_Vision, LetterboxResizesBilinearly)
{
    VisionWorld world;
    const VisionFunctions vision = VisionFunctions::load();
    // Left half black, right half white: enlarged 4 times, the edge is blended.
    BgrImage img = solid(8, 8, 0, 0, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                img.pixels[size_t((y * 8 + x) * 3 + c)] = 255;
    const LetterboxGeometry g = letterbox_geometry(8, 8, 32);
    ASSERT_EQ(g.new_w, 32);
    std::vector<float> t(3 * 32 * 32);
    vision.letterbox_to_tensor(img, g, t.data());
    EXPECT_FLOAT_EQ(t[16 * 32 + 0], 0.0f);
    EXPECT_FLOAT_EQ(t[16 * 32 + 31], 1.0f);
    // With pixel centres aligned, column 15 maps to 15.5 / 4 - 0.5 = 3.375, between black column 3
    // and white column 4.
    const float edge = t[16 * 32 + 15];
    EXPECT_GT(edge, 0.0f);
    EXPECT_LT(edge, 1.0f);
}

TEST(Detect_Vision, SuppressionKeepsBestFirst)
{
    VisionWorld world;
    const VisionFunctions vision = VisionFunctions::load();
    // Boxes are x, y, width, height. Box 1 overlaps box 0 by 95 * 95 = 9025 of a union of 10975,
    // about 0.82, so the better score removes it.
    const std::vector<std::array<int, 4>> boxes = {
        {0, 0, 100, 100}, {5, 5, 100, 100}, {300, 300, 50, 50}, {0, 0, 100, 100}};
    const std::vector<float> scores = {0.5f, 0.9f, 0.3f, 0.2f};
    EXPECT_EQ(vision.nms_boxes(boxes, scores, 0.1f, 0.45f), (std::vector<int>{1, 2}));
    // Only scores above the score threshold take part.
    EXPECT_EQ(vision.nms_boxes(boxes, scores, 0.3f, 0.45f), (std::vector<int>{1}));
    EXPECT_TRUE(vision.nms_boxes({}, {}, 0.1f, 0.45f).empty());
}

} // namespace
} // namespace purlo

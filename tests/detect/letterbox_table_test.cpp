// The detector input written in one pass through a byte table is bit for
// bit the tensor of the plain form: grey border, BGR to RGB planes, / 255.

#include "detect/letterbox_geometry.h"
#include "detect/vision_functions.h"
#include "detect_test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace purlo {
namespace {

TEST(Detect_VisionLetterbox, TableGivesTheSameBitsAsDividing)
{
    test::TempDir dir;
    test::EnvGuard env;
    test::use_detect_test_pack(env, dir.path());
    const VisionFunctions vision = VisionFunctions::load();
    std::mt19937 rng(640);
    for (const auto &[w, h] : {std::pair{128, 70}, {70, 128}, {128, 128}, {128, 1}}) {
        BgrImage img;
        img.cols = w;
        img.rows = h;
        for (int i = 0; i < w * h * 3; ++i)
            img.pixels.push_back((unsigned char)(rng() % 256));
        const LetterboxGeometry g = letterbox_geometry(w, h, 128);
        ASSERT_EQ(g.new_w, w);
        ASSERT_EQ(g.new_h, h);
        std::vector<float> got(3 * 128 * 128, -1.0f);
        vision.letterbox_to_tensor(img, g, got.data());
        std::vector<float> want(3 * 128 * 128, 114.0f / 255.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    want[size_t(c) * 128 * 128 + size_t(y + g.top) * 128 + size_t(x + g.left)] =
                        float(img.pixels[size_t((y * w + x) * 3 + (2 - c))]) / 255.0f;
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
            << w << "x" << h;
    }
}

} // namespace
} // namespace purlo

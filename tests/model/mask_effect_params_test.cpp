/*
 * Loosely typed settings go through the parsers here and must come out as a strength from 4 to 16
 * or as one of the names blur, pixelate and black. Opacity, blur radius and preview divisor are
 * then derived from the strength, and they accept the same raw values because they apply the same
 * reading rules.
 */
#include "model/mask_effect_params.h"

#include <gtest/gtest.h>

using namespace purlo;

TEST(Model_MaskEffectParams, StrengthIsRoundedAndHeld)
{
    // Halves round to the even number (12.5 gives 12, 13.5 gives 14) before the result is held to
    // 4..16. Text that gives no finite number takes the default, and so does a list. Booleans
    // count as 1 and 0, so both end at the lower limit.
    const std::pair<QVariant, int> cases[] = {
        {QVariant(), 16},
        {"", 16},
        {"abc", 16},
        {"inf", 16},
        {"-inf", 16},
        {"nan", 16},
        {12.5, 12},
        {13.5, 14},
        {" 7 ", 7},
        {"1e1", 10},
        {"1_2", 12},
        {100, 16},
        {1e300, 16},
        {-5, 4},
        {0, 4},
        {3.5, 4},
        {true, 4},
        {false, 4},
        {QVariantList{8}, 16},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(parse_standalone_blur_strength(value), expected)
            << value.toString().toStdString();
    EXPECT_EQ(parse_standalone_blur_strength("abc", 8), 8);
    // A fallback of 8 shows that infinity takes the fallback and not the upper limit. The fallback
    // is held to the range as well, as the next two lines show.
    EXPECT_EQ(parse_standalone_blur_strength("inf", 8), 8);
    EXPECT_EQ(parse_standalone_blur_strength("abc", 100), 16);
    EXPECT_EQ(parse_standalone_blur_strength("abc", 2), 4);
}

TEST(Model_MaskEffectParams, DerivedValuesForEveryStrength)
{
    // Opacity is strength / 16, for example 5 / 16 = 0.3125, which a double holds exactly, so
    // EXPECT_EQ is enough.
    const struct {
        int strength;
        double opacity;
        int radius;
        int divisor;
    } table[] = {
        {4, 0.25, 6, 5},    {5, 0.3125, 7, 6},    {6, 0.375, 8, 6},    {7, 0.4375, 11, 8},
        {8, 0.5, 13, 8},    {9, 0.5625, 16, 10},  {10, 0.625, 20, 12}, {11, 0.6875, 24, 14},
        {12, 0.75, 28, 16}, {13, 0.8125, 33, 18}, {14, 0.875, 37, 20}, {15, 0.9375, 43, 24},
        {16, 1.0, 48, 26},
    };
    for (const auto &row : table) {
        EXPECT_EQ(standalone_mask_black_opacity(row.strength), row.opacity) << row.strength;
        EXPECT_EQ(standalone_mask_blur_radius(row.strength), row.radius) << row.strength;
        EXPECT_EQ(standalone_mask_preview_downsample_divisor(row.strength), row.divisor)
            << row.strength;
    }
    EXPECT_EQ(standalone_mask_black_opacity(20), 1.0);
    EXPECT_EQ(standalone_mask_black_opacity("abc"), 1.0);
    EXPECT_EQ(standalone_mask_blur_radius("abc"), 48);
    EXPECT_EQ(standalone_mask_blur_radius(0), 6);
    EXPECT_EQ(standalone_mask_preview_downsample_divisor("abc"), 26);
}

TEST(Model_MaskEffectParams, EffectChoice)
{
    EXPECT_EQ(parse_standalone_mask_effect(" Pixelate "), "pixelate");
    EXPECT_EQ(parse_standalone_mask_effect("BLACK"), "black");
    EXPECT_EQ(parse_standalone_mask_effect("sepia"), "blur");
    // The fallback is trimmed and lowercased like the value itself; if it is unknown too, blur is
    // used.
    EXPECT_EQ(parse_standalone_mask_effect("sepia", QStringLiteral("Black ")), "black");
    EXPECT_EQ(parse_standalone_mask_effect("sepia", QStringLiteral("sepia")), "blur");
    EXPECT_EQ(parse_standalone_mask_effect(QVariant(), QStringLiteral("black")), "black");
    EXPECT_EQ(parse_standalone_mask_effect(2, QStringLiteral("pixelate")), "pixelate");
    EXPECT_EQ(parse_standalone_mask_effect(true), "blur");
}

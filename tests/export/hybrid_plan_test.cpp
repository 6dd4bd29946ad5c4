#include "export/cut_operations.h"

#include <gtest/gtest.h>

namespace purlo {
namespace {

struct PlanCase
{
    const char *name;
    std::vector<Range> keeps;
    std::vector<HybridPiece> pieces; // empty: "no keep segments" failure
};

void PrintTo(const PlanCase &c, std::ostream *os)
{
    *os << c.name;
}

HybridPiece copy(double a, double b)
{
    return {QStringLiteral("copy"), a, b};
}

HybridPiece reencode(double a, double b)
{
    return {QStringLiteral("reencode"), a, b};
}

class Export_HybridPlan : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P(Export_HybridPlan, SplitsKeepsOnKeyframes)
{
    const std::vector<double> keyframes{0, 2, 4, 6, 8, 10};
    const PlanCase &c = GetParam();
    if (c.pieces.empty()) {
        try {
            _plan_hybrid_pieces(c.keeps, keyframes);
            FAIL() << "no failure";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "Smart Cut hybrid mode: no keep segments were produced.");
        }
        return;
    }
    EXPECT_EQ(_plan_hybrid_pieces(c.keeps, keyframes), c.pieces);
}

const PlanCase kPlanCases[] = {
    {"lead_copy_trail", {Range(1.0, 9.0)}, {reencode(1, 2), copy(2, 8), reencode(8, 9)}},
    {"on_keyframes", {Range(2.0, 8.0)}, {copy(2, 8)}},
    {"no_keyframe_inside", {Range(2.5, 3.5)}, {reencode(2.5, 3.5)}},
    {"one_keyframe_inside", {Range(3.0, 5.0)}, {reencode(3, 5)}},
    {"gap_within_tolerance",
     {Range(0.0, 5.0), Range(5.0005, 10.0)},
     {copy(0, 4), reencode(4, 6), copy(6, 10)}},
    {"whole_timeline", {Range(0.0, 10.0)}, {copy(0, 10)}},
    {"tiny_range", {Range(3.0, 3.001)}, {}},
};

INSTANTIATE_TEST_SUITE_P(KeyframesEveryTwoSeconds, Export_HybridPlan,
                         ::testing::ValuesIn(kPlanCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Export_HybridPlanTolerances, PieceDrift)
{
    EXPECT_DOUBLE_EQ(_hybrid_piece_tolerance_s(0.5), 0.2);
    EXPECT_DOUBLE_EQ(_hybrid_piece_tolerance_s(3.0), 0.6000000000000001);
    EXPECT_DOUBLE_EQ(_hybrid_piece_tolerance_s(12.0), 1.0);
}

TEST(Export_HybridPlanTolerances, ReencodedPieceEndsBeforeTheNextFrame)
{
    const double T = 0.04;
    // Starts between frames (first frame 5.607), ends on the keyframe 6.007: ten frames.
    EXPECT_NEAR(_reencode_piece_length_s(5.6, 6.007, 0.007, T), 9.5 * T, 1e-12);
    // Starts on a frame: 3.007 .. 3.367 are inside, 3.407 is not.
    EXPECT_NEAR(_reencode_piece_length_s(3.007, 3.4, 0.007, T), 9.5 * T, 1e-12);
    EXPECT_NEAR(_reencode_piece_length_s(2.0, 2.5, 0.0, T), 12.5 * T, 1e-12);
    // No grid, or no frame inside: the planned length.
    EXPECT_DOUBLE_EQ(_reencode_piece_length_s(5.6, 6.007, 0.007, std::nullopt), 6.007 - 5.6);
    EXPECT_DOUBLE_EQ(_reencode_piece_length_s(5.601, 5.605, 0.007, T), 5.605 - 5.601);
}

} // namespace
} // namespace purlo

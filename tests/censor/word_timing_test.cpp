/*
 * Checks how _stabilize_word_timing turns a word's start and end into a widened interval, or
 * nullopt when either time cannot be used. The table sets both adaptive flags together, and the
 * second test switches them on one at a time to show which result each one changes.
 */
#include "censor/word_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace purlo
{
namespace
{

struct TimingCase {
    QVariant start;
    QVariant end;
    double margin;
    double min_span;
    bool adaptive;
    std::optional<std::pair<double, double>> expected;
};

TEST(Censor_WordTiming, WidensAndHoldsTheMinimumSpan)
{
    using P = std::pair<double, double>;
    // Reversed times are swapped before widening: 2.0 and 1.5 give 1.5 - 0.35 = 1.15 and 2.0 +
    // 0.35 = 2.35. A short span grows around its middle, so 1.0 to 1.1 becomes 1.05 plus and minus
    // 0.175. The cut at zero is not made up for at the end: 0.0 to 0.05 yields 0.0 to 0.2, shorter
    // than the minimum.
    const TimingCase cases[] = {
        {1.0, 1.2, 0.35, 0.35, false, P{0.65, 1.55}},
        {1.0, 1.2, 0.35, 0.35, true, P{0.87, 1.33}},
        {5.0, 7.0, 0.35, 0.35, true, P{4.55, 7.45}},
        {1.0, 1.1, 0.0, 0.35, false, P{0.875, 1.225}},
        {0.0, 0.05, 0.0, 0.35, false, P{0.0, 0.2}},
        {0.1, 0.2, 0.35, 0.35, false, P{0.0, 0.55}},
        {2.0, 1.5, 0.35, 0.35, false, P{1.15, 2.35}},
        {1.0, 1.0, 0.0, 0.0, false, P{1.0, 1.000001}},
        {QVariant(), 1.0, 0.35, 0.35, false, std::nullopt},
        {1.0, QStringLiteral("late"), 0.35, 0.35, false, std::nullopt},
        {QStringLiteral(" 1.0 "), QStringLiteral("1.2"), 0.35, 0.35, false, P{0.65, 1.55}},
        {std::numeric_limits<double>::quiet_NaN(), 1.0, 0.35, 0.35, false, std::nullopt},
    };
    for (const TimingCase &c : cases) {
        const auto got =
            _stabilize_word_timing(c.start, c.end, c.margin, c.min_span, c.adaptive, c.adaptive);
        // Must stop the test on a mismatch, because the checks below read c.expected whenever got
        // holds a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value())
            << c.start.toString().toStdString() << " " << c.end.toString().toStdString();
        if (got) {
            EXPECT_NEAR(got->first, c.expected->first, 1e-9);
            EXPECT_NEAR(got->second, c.expected->second, 1e-9);
            EXPECT_GE(got->first, 0.0);
            EXPECT_GT(got->second, got->first);
        }
    }
}

TEST(Censor_WordTiming, AdaptiveFlagsActAlone)
{
    // Adaptive margin only: 0.04 + 0.45 * 0.2 = 0.13, then the fixed 0.35 span is met.
    const auto m = _stabilize_word_timing(1.0, 1.2, 0.35, 0.35, true, false);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->first, 0.87, 1e-9);
    EXPECT_NEAR(m->second, 1.33, 1e-9);
    // Adaptive minimum span only: margin 0 leaves 0.1, widened to 0.12 + 0.09 = 0.21.
    const auto s = _stabilize_word_timing(1.0, 1.1, 0.0, 5.0, false, true);
    ASSERT_TRUE(s);
    // The fixed minimum of 5.0 has no effect here, so the adaptive value replaces it.
    EXPECT_NEAR(s->second - s->first, 0.21, 1e-9);
}

} // namespace
} // namespace purlo

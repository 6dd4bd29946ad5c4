// Number and time writers on values that hostile files can carry.

#include "model/python_semantics.h"
#include "model/time_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace purlo {
namespace {

TEST(Model_HostileNumbers, RoundHalfEvenWithManyDigits)
{
    // No fraction: the value itself, never bytes the writer left unwritten.
    EXPECT_EQ(py::round_half_even(1e308, 300), 1e308);
    EXPECT_EQ(py::round_half_even(-1.7976931348623157e308, 330), -1.7976931348623157e308);
    EXPECT_EQ(py::round_half_even(4503599627370497.0, 5), 4503599627370497.0);
    // With a fraction and many decimals: the value (every digit kept).
    EXPECT_EQ(py::round_half_even(123456.789, 300), 123456.789);
    EXPECT_EQ(py::round_half_even(2.675, 2), 2.67);
}

TEST(Model_HostileNumbers, HugeTimesAreWrittenWithAllTheirHours)
{
    EXPECT_EQ(seconds_to_srt_time(3600.0 * 1e9 + 1.5), "1000000000:00:01,500");
    EXPECT_EQ(seconds_to_srt_time(1e20), "27777777777777775:26:51,392");
    // Even where the milliseconds overflow a double.
    EXPECT_EQ(seconds_to_srt_time(1.7976931348623157e308).right(9), "26:08,000");
    EXPECT_EQ(seconds_to_hms_ms_signed(-1e20), "-27777777777777775:26:51.392");
    EXPECT_EQ(seconds_to_srt_time(9.0e15), "2500000000000:00:00,000");
    EXPECT_THROW(seconds_to_srt_time(INFINITY), std::invalid_argument);
}

} // namespace
} // namespace purlo

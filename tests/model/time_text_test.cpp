/*
 * Checks conversion between times and text in both directions: display and SRT text out of
 * numbers, then SRT times, ranges-file times and float settings back into numbers. The writers
 * turn plain negatives into zero unless the signed form is used. The two time readers throw
 * std::invalid_argument on bad text, whereas the settings reader falls back to a default.
 */
#include "model/time_text.h"

#include <gtest/gtest.h>

#include <limits>

using namespace purlo;

TEST(Model_TimeText, DisplayTextFromMilliseconds)
{
    // Hours are not wrapped at a day or cut to two digits: 360000000 ms is 100 hours.
    const std::pair<long long, const char *> cases[] = {
        {3723004, "01:02:03.004"}, {360000000, "100:00:00.000"}, {-5, "00:00:00.000"},
        {59999, "00:00:59.999"},   {0, "00:00:00.000"},
    };
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(ms_to_hms_ms(ms).toStdString(), text) << ms;
}

TEST(Model_TimeText, SignedDisplayTextFollowsTheValue)
{
    // Halves go to the even millisecond: 1062.5 gives 062 and 1187.5 gives 188. The sign follows
    // the value before rounding, so -0.0001 keeps its minus although every digit is zero, while
    // -0.0 has none.
    const std::pair<QVariant, const char *> cases[] = {
        {-1.0625, "-00:00:01.062"},   {1.1875, "00:00:01.188"},          {-0.0001, "-00:00:00.000"},
        {-0.0, "00:00:00.000"},       {" -2.5 ", "-00:00:02.500"},       {"abc", "00:00:00.000"},
        {QVariant(), "00:00:00.000"}, {QVariantList{1}, "00:00:00.000"}, {7, "00:00:07.000"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(seconds_to_hms_ms_signed(value).toStdString(), text) << text;
    EXPECT_THROW(seconds_to_hms_ms_signed(std::numeric_limits<double>::infinity()),
                 std::invalid_argument);
    // Unlike "abc", which counts as zero, the text "nan" reads as a number that is not finite, and
    // so it throws.
    EXPECT_THROW(seconds_to_hms_ms_signed(QVariant("nan")), std::invalid_argument);
}

TEST(Model_TimeText, SrtTextCarriesRoundingIntoEveryField)
{
    // Rounding must come before the split into fields: 359999.9996 becomes 360000.000 seconds and
    // carries through seconds and minutes to 100:00:00,000.
    const std::pair<double, const char *> cases[] = {
        {3661.5, "01:01:01,500"},
        {-2, "00:00:00,000"},
        {0.0625, "00:00:00,062"},
        {359999.9996, "100:00:00,000"},
    };
    for (const auto &[x, text] : cases)
        EXPECT_EQ(seconds_to_srt_time(x).toStdString(), text) << x;
    EXPECT_THROW(seconds_to_srt_time(std::numeric_limits<double>::quiet_NaN()),
                 std::invalid_argument);
}

TEST(Model_TimeText, SrtTimeReader)
{
    // The fields are read as separate signed numbers and then added. A minus on zero hours is
    // therefore lost, while "-01,500" in the seconds gives -1 + 0.5 = -0.5. Minutes may pass 59,
    // and ",5" means half a second, not 5 ms.
    const std::pair<const char *, double> cases[] = {
        {"01:02:03,5", 3723.5},   {"1:02.25", 62.25},     {"00:00:01.1234", 1.123},
        {"00:90:00,000", 5400.0}, {"00:00:01", 1.0},      {"00:00:01,", 1.0},
        {"00:00:01,500,9", 1.5},  {"-00:00:01,000", 1.0}, {"00:00:-01,500", -0.5},
        {" 00:01:02,500 ", 62.5}, {"1:2:3,4", 3723.4},    {"00:00:0\xd9\xa1,5", 1.5},
    };
    for (const auto &[text, seconds] : cases)
        EXPECT_DOUBLE_EQ(srt_time_to_seconds(QString::fromUtf8(text)), seconds) << text;

    // The message repeats the text as given, with the spaces around " 5 " kept.
    const std::pair<const char *, const char *> failures[] = {
        {"1:2:3:4", "Invalid subtitle time: 1:2:3:4"},
        {"", "Invalid subtitle time: "},
        {" 5 ", "Invalid subtitle time:  5 "},
    };
    for (const auto &[text, message] : failures) {
        try {
            srt_time_to_seconds(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    EXPECT_THROW(srt_time_to_seconds(QStringLiteral("00:aa:01,000")), std::invalid_argument);
}

TEST(Model_TimeText, RangesFileTimeReader)
{
    const std::pair<const char *, double> cases[] = {
        {"00:01:02.5", 62.5},
        {"00:01:02", 62.0},
        {"01:02,5", 62.5},
        {" 1:00:00 ", 3600.0},
    };
    for (const auto &[text, seconds] : cases)
        EXPECT_DOUBLE_EQ(hms_ms_to_seconds(QString::fromUtf8(text)), seconds) << text;

    // This reader is stricter than the SRT one: two fields pass with a comma, as "01:02,5" does
    // above, but fail with a dot or with no fraction.
    for (const char *bad : {"01:02.5", "00:01:02.5.1", "1.5:00:00", "01:02", "a:b:c"})
        EXPECT_THROW(hms_ms_to_seconds(QString::fromUtf8(bad)), std::invalid_argument) << bad;
    for (const char *blank : {"", "  \t"}) {
        try {
            hms_ms_to_seconds(QString::fromUtf8(blank));
            ADD_FAILURE() << "accepted blank";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "empty time");
        }
    }
}

TEST(Model_TimeText, ParseFloatSetting)
{
    // Values are limited to 0 through 10, infinities included, so "inf" gives 10 and "-inf" gives
    // 0. Booleans, "nan", containers and unreadable text give the default 5. Underscores between
    // digits are accepted: "1_000" is read as 1000 and then cut to 10.
    const std::pair<QVariant, double> cases[] = {
        {" 2.5 ", 2.5},
        {"15", 10},
        {"abc", 5},
        {"", 5},
        {QVariant(), 5},
        {true, 5},
        {false, 5},
        {"inf", 10},
        {"Infinity", 10},
        {"-inf", 0},
        {"+3", 3},
        {"1_000", 10},
        {"0x10", 5},
        {"1,5", 5},
        {0, 0},
        {7.25, 7.25},
        {"nan", 5},
        {QVariantList{1}, 5},
        {QVariantMap{}, 5},
        {12, 10},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(_parse_float(value, 5, 0, 10), expected) << value.toString().toStdString();
    // The default is returned as it is, even outside the limits: 50 stays 50 with an upper limit
    // of 1.
    EXPECT_EQ(_parse_float("", 50, 0, 1), 50.0);
    // Bounds are tested low first.
    EXPECT_EQ(_parse_float(3, 5, 8, 2), 8.0);
    // With the limits crossed, 9 is not below 8 and so reaches the upper test, which gives 2; the
    // 3 before it stopped at the lower one.
    EXPECT_EQ(_parse_float(9, 5, 8, 2), 2.0);
}

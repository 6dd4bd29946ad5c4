/*
 * Checks the confidence a detection needs before it counts, chosen by label and mode. Mode "cut"
 * accepts lower scores than the normal one for the labels tested, and labels without a value of
 * their own share a default.
 */
#include "detect/detector_thresholds.h"

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

struct ThresholdCase {
    const char *mode;
    const char *label;
    double expected;
};

TEST(Detect_Thresholds, FollowLabelAndMode)
{
    // Blanks and letter case are ignored on both sides, so " Cut" with "NIPPLE " gives 0.11. The
    // mode must then match whole: "cutting", "off" and an empty mode act as normal and give
    // "nipple" 0.15.
    const ThresholdCase cases[] = {
        {"normal", "anus", 0.155},   {"cut", "anus", 0.115},      {"normal", "make_love", 0.14},
        {"cut", "make_love", 0.11},  {"normal", "nipple", 0.15},  {"cut", "nipple", 0.11},
        {"normal", "penis", 0.155},  {"cut", "penis", 0.115},     {"normal", "vagina", 0.155},
        {"cut", "vagina", 0.115},    {"normal", "face", 0.17},    {"cut", "face", 0.15},
        {"normal", "", 0.17},        {"cut", "", 0.15},           {" Cut", "NIPPLE ", 0.11},
        {"CUT", " Make_Love", 0.11}, {"extreme", "nipple", 0.15}, {"off", "nipple", 0.15},
        {"", "penis", 0.155},        {"cutting", "nipple", 0.15},
    };
    for (const ThresholdCase &c : cases) {
        const double t = _auto_nudity_detector_conf_threshold(QString::fromUtf8(c.mode),
                                                              QString::fromUtf8(c.label));
        EXPECT_NEAR(t, c.expected, 1e-12) << c.mode << " / " << c.label;
        // These limits hold for the whole table, so a changed value cannot accept almost
        // everything or nothing.
        EXPECT_GE(t, 0.05);
        EXPECT_LE(t, 0.95);
    }
}

TEST(Detect_Thresholds, MissingTextsActAsEmpty)
{
    // A null QString is a different state from an empty one, yet both must reach the defaults of
    // 0.17 and, for "cut", 0.15.
    EXPECT_NEAR(_auto_nudity_detector_conf_threshold(QString(), QString()), 0.17, 1e-12);
    EXPECT_NEAR(_auto_nudity_detector_conf_threshold(QStringLiteral("cut"), QString()), 0.15,
                1e-12);
}

} // namespace
} // namespace purlo

/*
 * Pins how Smart Cut reads its threshold setting and words the notice for falling back to precise
 * re-encoding. The first test feeds raw setting values to the parser, and the others build notices
 * from a requested and an actual duration. Fields are compared as numbers, while the message is
 * compared as text rounded to three decimals.
 */
#include "model/smart_cut_notice.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace purlo;

TEST(Model_SmartCut, ThresholdIsClampedDefaultIncluded)
{
    // Numbers and trimmed numeric text are held within 0.05 to 1.0, so 5 becomes 1.0 and -1
    // becomes 0.05. Text that is no finite number, an empty value and a list give the default 0.1
    // instead.
    const std::pair<QVariant, double> cases[] = {
        {0.3, 0.3},   {"0.3", 0.3}, {" 0.25 ", 0.25},  {5, 1.0},
        {0, 0.05},    {-1, 0.05},   {true, 1.0},       {"abc", 0.1},
        {"nan", 0.1}, {"inf", 0.1}, {QVariant(), 0.1}, {QVariantList{0.3}, 0.1},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(parse_smart_cut_threshold(value), expected) << value.toString().toStdString();
    // A caller's own default passes through the same limits: 0.02 is raised to 0.05.
    EXPECT_EQ(parse_smart_cut_threshold("abc", 0.02), 0.05);
}

TEST(Model_SmartCut, LostNoticeHasFixedKeysAndMessage)
{
    const SmartCutFallbackNotice n =
        smart_cut_duration_fallback_notice(QStringLiteral("C:\\clips\\a.mp4"), 60.0, 59.75, 0.1);
    QStringList keys;
    for (const auto &entry : n.entries())
        keys.append(entry.first);
    // Comparing whole lists fixes the order of the entries as well as their names.
    EXPECT_EQ(keys, QStringList({"media", "direction", "difference_s", "threshold_s",
                                 "expected_keep_s", "actual_keep_s", "message"}));
    const QVariantMap map = n.to_variant_map();
    EXPECT_EQ(map.value("media").toString(), QStringLiteral("C:\\clips\\a.mp4"));
    EXPECT_EQ(map.value("direction").toString(), "lost");
    // 60.0 - 59.75 is exact in binary, so plain equality is enough here.
    EXPECT_EQ(map.value("difference_s").toDouble(), 0.25);
    EXPECT_EQ(map.value("threshold_s").toDouble(), 0.1);
    EXPECT_EQ(map.value("expected_keep_s").toDouble(), 60.0);
    EXPECT_EQ(map.value("actual_keep_s").toDouble(), 59.75);
    EXPECT_EQ(n.message.toStdString(),
              "Smart Cut safety fallback: the provisional output would lose 0.250 seconds of "
              "requested kept content, exceeding the 0.100-second safety threshold. Stream-copy "
              "cuts must align to keyframes, which can shift the requested boundaries. Purlo "
              "discarded that provisional output and is switching this file to precise "
              "re-encoding.");
}

TEST(Model_SmartCut, ExtraNoticeAndRoundingOfTexts)
{
    const auto extra = smart_cut_duration_fallback_notice("/m/a.mp4", 10.0, 10.5);
    EXPECT_EQ(extra.direction, "extra");
    EXPECT_EQ(extra.difference_s, 0.5);
    EXPECT_TRUE(extra.message.contains("would keep 0.500 seconds more than requested"));

    // Equal durations have no direction of their own and count as "extra" with a difference of
    // zero.
    const auto same = smart_cut_duration_fallback_notice("/m/a.mp4", 4.0, 4.0);
    EXPECT_EQ(same.direction, "extra");
    EXPECT_EQ(same.difference_s, 0.0);
    EXPECT_TRUE(same.message.contains("would keep 0.000 seconds"));

    // The negative duration becomes 0 before the subtraction, so the difference is 2.0 and not
    // 5.0.
    const auto negative = smart_cut_duration_fallback_notice("/m/a.mp4", -3.0, 2.0);
    EXPECT_EQ(negative.expected_keep_s, 0.0);
    EXPECT_EQ(negative.difference_s, 2.0);

    // 0.0625 is exact in binary and lies halfway between two results; the tie goes to the even
    // digit, 0.062.
    const auto tie = smart_cut_duration_fallback_notice("/m/a.mp4", 1.0, 1.0005, 0.0625);
    EXPECT_TRUE(tie.message.contains("exceeding the 0.062-second")) << tie.message.toStdString();
    const auto tiny = smart_cut_duration_fallback_notice("/m/a.mp4", 0.0, 0.0005);
    EXPECT_TRUE(tiny.message.contains("would keep 0.001 seconds")) << tiny.message.toStdString();
}

/*
 * Checks how loosely typed recognition results become uniform occurrence entries with a start, an
 * end and perhaps a confidence. Confidence values are first brought to the range 0 to 1, entries
 * of several shapes are then coerced to one map shape, and lists of them are sorted with unusable
 * items left out. Bad input gives an empty result at each stage and is not an error, so the tables
 * mix good and bad rows.
 */
#include "censor/token_occurrences.h"

#include "model/range.h"

#include <gtest/gtest.h>

#include <limits>

namespace purlo
{
namespace
{

struct ConfidenceCase {
    QVariant value;
    std::optional<double> expected;
};

TEST(Censor_Confidence, NormalisesFractionsAndPercentages)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Values up to 1 are taken as fractions and values above 1 up to 100 as percentages. The step
    // is sharp: 1 stays 1.0, while 1.01 becomes 0.0101. Anything outside 0 to 100 is refused, not
    // clamped, and text is trimmed and parsed as a number.
    const ConfidenceCase cases[] = {
        {0.5, 0.5},
        {50, 0.5},
        {QStringLiteral("85"), 0.85},
        {QStringLiteral("  85 "), 0.85},
        {QStringLiteral("8.5e1"), 0.85},
        {1, 1.0},
        {1.0, 1.0},
        {1.5, 0.015},
        {1.01, 0.0101},
        {100, 1.0},
        {100.5, std::nullopt},
        {-0.1, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {inf, std::nullopt},
        {QStringLiteral("nan"), std::nullopt},
        {true, 1.0},
        {false, 0.0},
        {0, 0.0},
        {QString(), std::nullopt},
        {QStringLiteral("high"), std::nullopt},
        {QVariant(), std::nullopt},
        {QVariant::fromValue(nullptr), std::nullopt},
        {QVariantList{0.5}, std::nullopt},
    };
    for (const ConfidenceCase &c : cases) {
        const auto got = _normalize_model_confidence(c.value);
        // Stops the test on a mismatch, so that the expected value is not read when it is absent.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value.toString().toStdString();
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << c.value.toString().toStdString();
        }
    }
}

TEST(Censor_Confidence, WordItemTakesTheFirstUsableKey)
{
    // A key whose value cannot be used does not block the next one: a null score gives way to
    // probability. When both are usable, score wins, as the 0.2 below shows.
    EXPECT_EQ(_word_item_native_confidence(
                  QVariantMap{{"score", QVariant::fromValue(nullptr)}, {"probability", 0.7}}),
              0.7);
    EXPECT_EQ(_word_item_native_confidence(
                  QVariantMap{{"score", QStringLiteral("n/a")}, {"confidence", 80}}),
              0.8);
    EXPECT_EQ(_word_item_native_confidence(QVariantMap{{"score", 0.2}, {"probability", 0.7}}), 0.2);
    EXPECT_EQ(_word_item_native_confidence(QVariantMap{{"word", "x"}}), std::nullopt);
    EXPECT_EQ(_word_item_native_confidence(QVariantList{0.5}), std::nullopt);
    EXPECT_EQ(_word_item_native_confidence(0.5), std::nullopt);
}

TEST(Censor_Occurrence, EntryOmitsAnUnknownConfidence)
{
    const QVariantMap with = _token_occurrence_entry(1.0, 2.0, 0.5);
    EXPECT_EQ(with.value("start_s").toDouble(), 1.0);
    EXPECT_EQ(with.value("end_s").toDouble(), 2.0);
    EXPECT_EQ(with.value("confidence").toDouble(), 0.5);
    // The key is left out rather than set to null, so contains() is enough to tell whether a
    // confidence is known.
    EXPECT_FALSE(_token_occurrence_entry(1.0, 2.0, std::nullopt).contains("confidence"));
}

// The defaults let a row for an unusable entry end after the flag, and a usable row without a
// confidence leave that out.
struct CoerceCase {
    const char *name;
    QVariant entry;
    bool usable;
    double start = 0.0;
    double end = 0.0;
    std::optional<double> confidence = std::nullopt;
};

TEST(Censor_Occurrence, CoercesEveryAcceptedShape)
{
    // A null stored under a key differs from a missing key: a null start_s hides start, and a null
    // confidence hides score.
    const QVariant none = QVariant::fromValue(nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An entry must end after it starts by more than a trace: 1.0 to 1.0000005 is dropped. A list
    // under range is ignored in favour of start and end, and a bare list of two numbers is no
    // entry at all.
    const CoerceCase cases[] = {
        {"range", QVariant::fromValue(Range(2.0, 3.0)), true, 2.0, 3.0},
        {"too short", QVariantMap{{"start", 1.0}, {"end", 1.0000005}}, false},
        {"texts", QVariantMap{{"start_s", "1.5"}, {"end_s", "2"}}, true, 1.5, 2.0},
        {"start_s none hides start", QVariantMap{{"start_s", none}, {"start", 1}, {"end", 2}},
         false},
        {"range with score",
         QVariantMap{{"range", QVariant::fromValue(Range(1.0, 2.0))}, {"score", 0.9}}, true, 1.0,
         2.0, 0.9},
        {"range as list falls back",
         QVariantMap{{"range", QVariantList{5.0, 6.0}}, {"start", 1.0}, {"end", 2.0}}, true, 1.0,
         2.0},
        {"confidence none hides score",
         QVariantMap{{"start", 1.0}, {"end", 2.0}, {"confidence", none}, {"score", 0.9}}, true, 1.0,
         2.0},
        {"probability percent", QVariantMap{{"start", 1}, {"end", 2}, {"probability", 40}}, true,
         1.0, 2.0, 0.4},
        {"reversed", QVariantMap{{"start_s", 3.0}, {"end_s", 2.0}}, false},
        {"missing end", QVariantMap{{"start_s", 3.0}}, false},
        {"nan bound", QVariantMap{{"start_s", nan}, {"end_s", 2.0}}, false},
        {"list", QVariantList{1.0, 2.0}, false},
        {"number", 1.0, false},
        {"none", none, false},
    };
    for (const CoerceCase &c : cases) {
        const auto got = _coerce_token_occurrence(c.entry);
        ASSERT_EQ(got.has_value(), c.usable) << c.name;
        // An unusable row has no bounds to compare, so the checks on the map are skipped.
        if (!got)
            continue;
        EXPECT_DOUBLE_EQ(got->value("start_s").toDouble(), c.start) << c.name;
        EXPECT_DOUBLE_EQ(got->value("end_s").toDouble(), c.end) << c.name;
        ASSERT_EQ(got->contains("confidence"), c.confidence.has_value()) << c.name;
        if (c.confidence) {
            EXPECT_DOUBLE_EQ(got->value("confidence").toDouble(), *c.confidence) << c.name;
        }
    }
}

// Entries are ordered by start and then by end, which puts 1 to 2 ahead of 1 to 4. The text item
// is dropped, so six items give five.
TEST(Censor_Occurrence, SortsStablyAndDropsOtherShapes)
{
    const QVariantList input{
        QVariantMap{{"start_s", 2}, {"end_s", 3}},
        QVariantMap{{"start_s", 1}, {"end_s", 4}, {"confidence", 0.1}},
        QStringLiteral("garbage"),
        QVariantMap{{"start_s", 1}, {"end_s", 2}, {"confidence", 0.2}},
        QVariantMap{{"start_s", 1}, {"end_s", 2}, {"confidence", 0.3}},
        QVariant::fromValue(Range(0.5, 0.6)),
    };
    const QVariantList sorted = _sorted_token_occurrences(input);
    // The indexes below rely on this size, hence a check that ends the test.
    ASSERT_EQ(sorted.size(), 5);
    auto bounds = [&](int i) {
        const QVariantMap m = sorted[i].toMap();
        return std::make_pair(m.value("start_s").toDouble(), m.value("end_s").toDouble());
    };
    EXPECT_EQ(bounds(0), std::make_pair(0.5, 0.6));
    EXPECT_EQ(bounds(1), std::make_pair(1.0, 2.0));
    // These two have the same bounds, so their confidences show that they kept their input order,
    // 0.2 before 0.3.
    EXPECT_EQ(sorted[1].toMap().value("confidence").toDouble(), 0.2);
    EXPECT_EQ(sorted[2].toMap().value("confidence").toDouble(), 0.3);
    EXPECT_EQ(bounds(3), std::make_pair(1.0, 4.0));
    EXPECT_EQ(bounds(4), std::make_pair(2.0, 3.0));
    EXPECT_EQ(input.size(), 6); // the input is left alone

    // A value that holds no list gives an empty list, just as an empty one does.
    EXPECT_TRUE(_sorted_token_occurrences(QVariant()).isEmpty());
    EXPECT_TRUE(_sorted_token_occurrences(QVariantList{}).isEmpty());
}

} // namespace
} // namespace purlo

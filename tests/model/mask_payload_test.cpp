/*
 * Untyped mask data, as a settings or project map might hold it, is brought into one canonical
 * form: a map with strokes and thickness_norm, or an empty map for no mask. Most checks compare
 * the compact text of that form, which shows structure, order and number format at once. On top of
 * it come filling a list to a wanted length, merging two masks without repeated strokes, and
 * pairing masks with time ranges. The pairing uses the merge whenever two ranges have equal
 * bounds, so a change to the stroke comparison shows there too.
 */
#include "model/mask_payload.h"
#include "model/masked_range_lists.h"

#include "model_test_values.h"

#include <gtest/gtest.h>

#include <limits>

using namespace purlo;
using purlo::test::payload;
using purlo::test::pt;
using purlo::test::ranges;
using purlo::test::vlist;

namespace {

// Leaves out thickness_norm, so a payload built this way also exercises the default thickness.
QVariantMap with_strokes(const QVariant &strokes)
{
    return {{"strokes", strokes}};
}

QString text_of(const QVariant &v)
{
    return blur_mask_payload_text(v);
}

const QVariantMap A = payload({{{0.1, 0.1}, {0.2, 0.2}}});
const QVariantMap B = payload({{{0.5, 0.5}, {0.6, 0.6}}});
const QVariantMap C = payload({{{0.7, 0.7}}});

} // namespace

TEST(Model_MaskPayload, NonMapsAndStrokelessMapsAreNoMask)
{
    // The fourth value has the shape of a strokes list but is not inside a map, so it counts as no
    // mask. Under the strokes key, 0 and false are treated like an empty list.
    const QVariant values[] = {QVariant(),
                               QVariant(3),
                               QVariant("x"),
                               vlist({vlist({pt(0, 0)})}),
                               QVariantMap{{"thickness_norm", 0.1}},
                               with_strokes(QVariantList{}),
                               with_strokes("abc"),
                               with_strokes(QVariantMap{{"a", 1}}),
                               with_strokes(0),
                               with_strokes(false)};
    for (const QVariant &v : values) {
        EXPECT_TRUE(normalized_blur_mask_payload(v).isEmpty());
        EXPECT_FALSE(blur_mask_payload_has_strokes(v));
        EXPECT_EQ(text_of(v), "{}");
    }
}

TEST(Model_MaskPayload, NumericStrokesEntryIsATypeError)
{
    // These numbers are not zero, so they are not taken for a missing entry as 0 and false are.
    // The error also has to pass through the range pairing without being swallowed.
    for (const QVariant &bad : {QVariant(5), QVariant(true), QVariant(0.5)}) {
        EXPECT_THROW(normalized_blur_mask_payload(with_strokes(bad)), MaskPayloadTypeError);
        EXPECT_THROW(blur_mask_payload_has_strokes(with_strokes(bad)), std::exception);
        EXPECT_THROW(
            normalize_blur_ranges_with_masks(vlist({vlist({0, 1})}), vlist({with_strokes(bad)})),
            MaskPayloadTypeError);
    }
}

TEST(Model_MaskPayload, PointsAreReadLeniently)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Coordinates are held to 0..1, with NaN ending at 1.0 and negative zero written as 0.0. A
    // point needs two readable elements; further ones are ignored. Very small values use the
    // exponent form, such as 1e-05.
    const struct {
        const char *name;
        QVariant point;
        QString expected_stroke; // canonical text of the single stroke, "" = skipped
    } cases[] = {
        {"clamped", vlist({1.7, -3}), "[[1.0,0.0]]"},
        {"negative zero", vlist({-0.0, 0.2}), "[[0.0,0.2]]"},
        {"texts", vlist({" 0.25 ", " 0.75 "}), "[[0.25,0.75]]"},
        {"one element", vlist({0.1}), ""},
        {"null element", vlist({0.1, QVariant()}), ""},
        {"extra elements", vlist({0.1, 0.2, 0.3}), "[[0.1,0.2]]"},
        {"nan and inf", vlist({nan, "inf"}), "[[1.0,1.0]]"},
        {"minus inf", vlist({"-inf", 0.5}), "[[0.0,0.5]]"},
        {"map point", QVariantMap{{"x", 0.1}, {"y", 0.2}}, ""},
        {"whole numbers", vlist({1, 0}), "[[1.0,0.0]]"},
        {"bools", vlist({true, false}), "[[1.0,0.0]]"},
        {"tiny", vlist({0.00001, 0.5}), "[[1e-05,0.5]]"},
    };
    for (const auto &c : cases) {
        // The point is the only one in the only stroke. If it is skipped, the stroke is empty and
        // goes too, which leaves no mask at all and the text "{}".
        const QVariantMap p = with_strokes(vlist({vlist({c.point})}));
        const QString expected =
            c.expected_stroke.isEmpty()
                ? QStringLiteral("{}")
                : "{\"strokes\":[" + c.expected_stroke + "],\"thickness_norm\":0.028}";
        EXPECT_EQ(text_of(p), expected) << c.name;
    }
}

TEST(Model_MaskPayload, ThicknessIsReadAndClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0, false and "" count as not given and take 0.028, while the text "0" is read as a number
    // and raised to the minimum 0.002. The upper limit is 0.25, which is also where NaN ends.
    const std::pair<QVariant, double> cases[] = {
        {QVariant(), 0.028},
        {0, 0.028},
        {false, 0.028},
        {"", 0.028},
        {"0", 0.002},
        {0.001, 0.002},
        {1, 0.25},
        {true, 0.25},
        {"thick", 0.028},
        {vlist({1}), 0.028},
        {QVariantMap{{"a", 1}}, 0.028},
        {nan, 0.25},
        {" 0.1 ", 0.1},
    };
    for (const auto &[value, expected] : cases) {
        QVariantMap p = payload({{{0.5, 0.5}}});
        // An invalid QVariant stands for a map without the entry.
        if (value.isValid())
            p.insert("thickness_norm", value);
        else
            p.remove("thickness_norm");
        EXPECT_EQ(_normalized_blur_mask_payload(p).thickness_norm, expected)
            << value.toString().toStdString();
    }
}

TEST(Model_MaskPayload, CanonicalFormAndText)
{
    const QVariantMap one = payload({{{0.25, 0.5}, {0.75, 0.5}}});
    EXPECT_EQ(text_of(one), R"({"strokes":[[[0.25,0.5],[0.75,0.5]]],"thickness_norm":0.028})");
    const QVariantMap canonical = normalized_blur_mask_payload(one);
    EXPECT_EQ(canonical.keys(), QStringList({"strokes", "thickness_norm"}));
    // Normalizing a canonical map again must not change it, so callers may pass on payloads that
    // were already normalized.
    EXPECT_EQ(text_of(canonical), text_of(one));

    const QVariantMap dot = payload({{{0.5, 0.5}}});
    EXPECT_EQ(text_of(dot), R"({"strokes":[[[0.5,0.5]]],"thickness_norm":0.028})");

    // An unreadable stroke is dropped while the others keep their order.
    const QVariantMap mixed = with_strokes(
        vlist({vlist({pt(0.9, 0.9)}), vlist({"x", vlist({1})}), "stroke", vlist({pt(0.1, 0.1)})}));
    // The second entry has no readable point and the third is not a list; the first and the last
    // remain.
    EXPECT_EQ(text_of(mixed), R"({"strokes":[[[0.9,0.9]],[[0.1,0.1]]],"thickness_norm":0.028})");
    // The signature writes six decimals per coordinate, and the merge test below shows strokes
    // being compared at that precision.
    EXPECT_EQ(_blur_mask_stroke_signature({{0.25, 0.5}, {0.75, 0.5}}),
              "0.250000,0.500000|0.750000,0.500000");
}

TEST(Model_MaskPayload, ListLinesUpWithTargetCount)
{
    const QString a = text_of(A);
    const QString f = text_of(C);
    auto texts = [](const QList<QVariantMap> &list) {
        QStringList out;
        for (const QVariantMap &m : list)
            out.append(blur_mask_payload_text(m));
        return out;
    };
    // One mask for three places: the last two are filled with C. A target of zero or less gives an
    // empty list, and a list that is too long is cut at the end.
    EXPECT_EQ(texts(normalize_blur_mask_payload_list(vlist({A}), 3, C)), QStringList({a, f, f}));
    EXPECT_TRUE(normalize_blur_mask_payload_list(vlist({A}), 0, C).isEmpty());
    EXPECT_TRUE(normalize_blur_mask_payload_list(vlist({A}), -2, C).isEmpty());
    EXPECT_EQ(texts(normalize_blur_mask_payload_list(vlist({A, B, C}), 2)),
              QStringList({a, text_of(B)}));
    // A single map is not read as a list of one, so its strokes are ignored and each place gets
    // the fill, or an empty mask when none is given.
    EXPECT_EQ(texts(normalize_blur_mask_payload_list(QVariant(A), 2, C)), QStringList({f, f}));
    EXPECT_EQ(texts(normalize_blur_mask_payload_list(QVariant(A), 2)), QStringList({"{}", "{}"}));
    // An entry without strokes is filled in its own place and does not shift the ones after it.
    EXPECT_EQ(texts(normalize_blur_mask_payload_list(vlist({QVariantMap(), A}), 2, C)),
              QStringList({f, a}));
    EXPECT_EQ(texts(normalize_blur_mask_payload_list(vlist({QVariantMap(), A}), 2)),
              QStringList({"{}", a}));
}

TEST(Model_MaskPayload, UnionDropsRepeatedStrokes)
{
    const QVariantMap ab = merge_blur_mask_payloads(A, B);
    EXPECT_EQ(
        text_of(ab),
        R"({"strokes":[[[0.1,0.1],[0.2,0.2]],[[0.5,0.5],[0.6,0.6]]],"thickness_norm":0.028})");
    EXPECT_EQ(text_of(merge_blur_mask_payloads(ab, B)), text_of(ab));

    const QVariantMap near1 = payload({{{0.1234561, 0.5}, {0.2, 0.2}}});
    const QVariantMap near2 = payload({{{0.1234564, 0.5}, {0.2, 0.2}}});
    // Both first coordinates become 0.123456 at six decimals, so the strokes count as equal. The
    // one from the first payload stays, with all its digits.
    EXPECT_EQ(text_of(merge_blur_mask_payloads(near1, near2)), text_of(near1));

    const QVariantMap reversed = payload({{{0.2, 0.2}, {0.1, 0.1}}});
    // The same points in the opposite order are a different stroke, so both are kept.
    EXPECT_EQ(_normalized_blur_mask_payload(merge_blur_mask_payloads(A, reversed)).strokes.size(),
              2u);

    const QVariantMap twice = payload({{{0.1, 0.1}}, {{0.1, 0.1}}});
    // The repeat inside the first payload is dropped as well: one stroke from twice and one from
    // B. When the other side has no strokes, as in the next line, the payload keeps its repeat.
    EXPECT_EQ(_normalized_blur_mask_payload(merge_blur_mask_payloads(twice, B)).strokes.size(), 2u);
    EXPECT_EQ(text_of(merge_blur_mask_payloads(twice, QVariant())), text_of(twice));

    const QVariantMap thin = payload({{{0.1, 0.1}}}, 0.02);
    const QVariantMap thick = payload({{{0.9, 0.9}}}, 0.05);
    // The merged mask takes the larger of the two thicknesses.
    EXPECT_EQ(_normalized_blur_mask_payload(merge_blur_mask_payloads(thin, thick)).thickness_norm,
              0.05);
    EXPECT_TRUE(merge_blur_mask_payloads(QVariant(), QVariantMap()).isEmpty());
}

TEST(Model_MaskedRangeLists, PairsByPositionAndCombinesEqualBounds)
{
    auto texts = [](const BlurRangesWithMasks &r) {
        QStringList out;
        for (const QVariantMap &m : r.masks)
            out.append(blur_mask_payload_text(m));
        return out;
    };
    const QString a = text_of(A);
    const QString b = text_of(B);
    const QString c = text_of(C);

    EXPECT_TRUE(normalize_blur_ranges_with_masks(QVariant(), vlist({A})).ranges.empty());
    EXPECT_TRUE(normalize_blur_ranges_with_masks(vlist({}), vlist({A})).masks.isEmpty());

    auto r = normalize_blur_ranges_with_masks(vlist({vlist({0, 1}), vlist({2, 3})}), vlist({A}));
    EXPECT_EQ(r.ranges, ranges({{0, 1}, {2, 3}}));
    EXPECT_EQ(texts(r), QStringList({a, "{}"}));

    // Masks are matched by position before ranges are dropped. The empty range 5..5 takes A with
    // it, and B and C stay with their own ranges.
    r = normalize_blur_ranges_with_masks(vlist({vlist({5, 5}), vlist({1, 2}), vlist({3, 4})}),
                                         vlist({A, B, C}));
    EXPECT_EQ(r.ranges, ranges({{1, 2}, {3, 4}}));
    EXPECT_EQ(texts(r), QStringList({b, c}));

    r = normalize_blur_ranges_with_masks(vlist({vlist({0, 1})}), QVariant(A));
    EXPECT_EQ(texts(r), QStringList({"{}"}));

    // Equal bounds become one range whose mask is the union, so no stroke is lost.
    r = normalize_blur_ranges_with_masks(vlist({vlist({0, 2}), vlist({0, 2})}), vlist({A, B}));
    EXPECT_EQ(r.ranges, ranges({{0, 2}}));
    EXPECT_EQ(texts(r), QStringList({text_of(merge_blur_mask_payloads(A, B))}));

    // Bounds that differ by half a microsecond count as equal; in the next case the starts are two
    // microseconds apart and both ranges stay.
    r = normalize_blur_ranges_with_masks(vlist({vlist({0, 2}), vlist({0.0000005, 2.0000005})}),
                                         vlist({A, B}));
    EXPECT_EQ(r.ranges, ranges({{0, 2}}));
    r = normalize_blur_ranges_with_masks(vlist({vlist({0, 2}), vlist({0.000002, 2})}),
                                         vlist({A, B}));
    EXPECT_EQ(r.ranges.size(), 2u);

    // Overlapping ranges are not merged, because each has a mask of its own.
    r = normalize_blur_ranges_with_masks(vlist({vlist({0, 4}), vlist({1, 3})}), vlist({A, B}));
    EXPECT_EQ(r.ranges, ranges({{0, 4}, {1, 3}}));
    EXPECT_EQ(texts(r), QStringList({a, b}));

    // The output is sorted by start and the masks move along with their ranges.
    r = normalize_blur_ranges_with_masks(vlist({vlist({3, 4}), vlist({1, 2})}), vlist({A, B}));
    EXPECT_EQ(r.ranges, ranges({{1, 2}, {3, 4}}));
    EXPECT_EQ(texts(r), QStringList({b, a}));

    // Each entry is compared with the first range of its run, not the last.
    r = normalize_blur_ranges_with_masks(
        vlist({vlist({0, 2}), vlist({0.0000008, 2}), vlist({0.0000016, 2})}), vlist({A, B, C}));
    // The third start is 0.0000008 from the second but 0.0000016 from the first, so it begins a
    // new entry. Comparing neighbours instead would let a run drift without limit.
    EXPECT_EQ(r.ranges, ranges({{0, 2}, {0.0000016, 2}}));
    EXPECT_EQ(texts(r), QStringList({text_of(merge_blur_mask_payloads(A, B)), c}));

    // With false as the last argument, a range without a mask is left out; 2..3 has none.
    r = normalize_blur_ranges_with_masks(vlist({vlist({0, 1}), vlist({2, 3})}), vlist({A}), false);
    EXPECT_EQ(r.ranges, ranges({{0, 1}}));
    r = normalize_blur_ranges_with_masks(vlist({vlist({2, 1})}), vlist({A}));
    // Bounds given in reverse are swapped, not dropped.
    EXPECT_EQ(r.ranges, ranges({{1, 2}}));
}

TEST(Model_MaskedRangeLists, OutputPayloadsAreCopies)
{
    QVariantList masks{A};
    auto r = normalize_blur_ranges_with_masks(vlist({vlist({0, 1})}), masks);
    // Clearing the strokes in the result must leave the caller's list as it was.
    r.masks[0].insert("strokes", QVariantList());
    EXPECT_EQ(text_of(masks.at(0)), text_of(A));
}

/*
 * Checks Range and the functions that work on lists of them: merging, reading loose values,
 * cleaning up cut lists, subtracting and inverting. Bounds are doubles, so merging, subtracting
 * and inverting use a small tolerance, and gaps or slivers of 0.0000005 vanish. Tables name their
 * rows, and the name is printed when a row fails.
 */
#include "model/range.h"

#include "model_test_values.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace purlo;
using purlo::test::ranges;
using purlo::test::vlist;

namespace {

// Shared by the merge and the invert tests, which both turn one list into another.
struct ListCase {
    const char *name;
    std::vector<Range> input;
    std::vector<Range> expected;
};

// Neither list has to be sorted, and the base may overlap itself: with nothing removed, 0-1 and
// 0.5-2 still come back merged as 0-2.
struct SubtractCase {
    const char *name;
    std::vector<Range> base;
    std::vector<Range> removed;
    std::vector<Range> expected;
};

} // namespace

TEST(Model_Range, ConstructionNeedsEndAfterStart)
{
    EXPECT_NO_THROW(Range(-2, -1));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with NaN are false, so the constructor has to demand end > start; a check for
    // end <= start would accept both NaN rows.
    for (auto [a, b] : {std::pair{1.0, 1.0}, {2.0, 1.0}, {nan, 1.0}, {0.0, nan}}) {
        // A try block is used instead of EXPECT_THROW because the message is checked as well. The
        // failure line is reached only when the constructor did not throw.
        try {
            Range r(a, b);
            ADD_FAILURE() << "accepted " << a << ", " << b;
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "Range end must be > start.");
        }
    }
}

TEST(Model_Range, EqualRangesHashAlike)
{
    EXPECT_EQ(Range(0.0, 1.0), Range(-0.0, 1.0));
    // 0.0 and -0.0 are equal but differ in their bits. Hashing the raw bits would give equal
    // ranges different hashes and break look-up in sets.
    EXPECT_EQ(qHash(Range(0.0, 1.0)), qHash(Range(-0.0, 1.0)));
    EXPECT_NE(Range(0, 1), Range(0, 2));
    std::unordered_set<Range> set{Range(1, 2), Range(1, 2), Range(2, 3)};
    EXPECT_EQ(set.size(), 2u);
    QSet<Range> qset{Range(1, 2), Range(1, 2)};
    EXPECT_EQ(qset.size(), 1);
}

TEST(Model_Range, MergeJoinsWithinTolerance)
{
    // A gap of 0.0000005 is closed and one of 0.000002 stays. The literal 1.000001 is not exact in
    // binary, so its row pins what happens right at the limit. In the chain each gap is measured
    // from the end reached so far, so small gaps don't add up.
    const ListCase cases[] = {
        {"empty", {}, {}},
        {"sorted", ranges({{2, 3}, {0, 1}}), ranges({{0, 1}, {2, 3}})},
        {"touching", ranges({{0, 1}, {1, 2}}), ranges({{0, 2}})},
        {"half eps gap", ranges({{0, 1}, {1.0000005, 2}}), ranges({{0, 2}})},
        {"eps gap as written", ranges({{0, 1}, {1.000001, 2}}), ranges({{0, 2}})},
        {"two eps gap", ranges({{0, 1}, {1.000002, 2}}), ranges({{0, 1}, {1.000002, 2}})},
        {"inside", ranges({{0, 5}, {1, 2}}), ranges({{0, 5}})},
        {"chain", ranges({{0, 1}, {1.0000008, 2}, {2.0000008, 3}}), ranges({{0, 3}})},
    };
    for (const ListCase &c : cases)
        EXPECT_EQ(merge_ranges(c.input), c.expected) << c.name;
}

TEST(Model_Range, CoerceReadsLooseForms)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Reversed bounds are swapped, so 5 and 2 give 2-5, and list items after the second are
    // ignored. NaN is refused as a number and as text, but an infinite end is accepted. Anything
    // unreadable gives an empty optional and does not throw.
    const struct {
        const char *name;
        QVariant value;
        // A smaller minimum does not remove the limit entirely: with 0.0 a span of 0.000000002
        // passes, but one of 0.0000000005 is still refused.
        double min_span;
        std::optional<Range> expected;
    } cases[] = {
        {"map reversed", QVariantMap{{"start_s", 5}, {"end_s", 2}}, 1e-06, Range(2, 5)},
        {"list of three", vlist({3, 4, "x"}), 1e-06, Range(3, 4)},
        {"list of one", vlist({3}), 1e-06, std::nullopt},
        {"texts", QVariantMap{{"start_s", "1.5"}, {"end_s", " 2.5 "}}, 1e-06, Range(1.5, 2.5)},
        {"no end", QVariantMap{{"start_s", 1}}, 1e-06, std::nullopt},
        {"too short", vlist({1, 1.0000005}), 1e-06, std::nullopt},
        {"tiny span allowed", vlist({1, 1.000000002}), 0.0, Range(1, 1.000000002)},
        {"below floor", vlist({1, 1.0000000005}), 0.0, std::nullopt},
        {"bool start", vlist({true, 3}), 1e-06, Range(1, 3)},
        {"nan start", vlist({"nan", 3}), 1e-06, std::nullopt},
        {"nan number", vlist({nan, 3}), 1e-06, std::nullopt},
        {"infinite end", vlist({0, "inf"}), 1e-06,
         Range(0, std::numeric_limits<double>::infinity())},
        {"nan end", vlist({1, "nan"}), 1e-06, std::nullopt},
        {"negative", vlist({-2, -1}), 1e-06, Range(-2, -1)},
        {"range value", QVariant::fromValue(Range(1, 2)), 1e-06, Range(1, 2)},
        {"number", QVariant(3.0), 1e-06, std::nullopt},
        {"text", QVariant("1,2"), 1e-06, std::nullopt},
        {"null", QVariant(), 1e-06, std::nullopt},
        {"list bound", vlist({vlist({1}), 2}), 1e-06, std::nullopt},
        {"bad text", vlist({"abc", 2}), 1e-06, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_coerce_range_like(c.value, c.min_span), c.expected) << c.name;
}

TEST(Model_Range, NormalizeCutRangesTakesOnlyLists)
{
    EXPECT_TRUE(normalize_cut_ranges_list(QVariant()).empty());
    // A single map or Range is not treated as a list of one, even though each could be read as a
    // range by itself.
    EXPECT_TRUE(normalize_cut_ranges_list(QVariantMap{{"start_s", 1}, {"end_s", 2}}).empty());
    EXPECT_TRUE(normalize_cut_ranges_list(QVariant::fromValue(Range(1, 2))).empty());
    // Unreadable items are skipped without losing the others: 5,1 is read as 1-5 and merges with
    // 0.5-2 into 0.5-5.
    EXPECT_EQ(normalize_cut_ranges_list(vlist({vlist({5, 1}), QVariant(), vlist({0.5, 2})})),
              ranges({{0.5, 5}}));
    EXPECT_EQ(normalize_cut_ranges_list(QVariant(ranges_to_variant_list(ranges({{3, 4}, {1, 2}})))),
              ranges({{1, 2}, {3, 4}}));
}

TEST(Model_Range, SubtractKeepsUncoveredParts)
{
    // A removal is ignored when the part inside the base is too small: -1 to 0.0000005 overlaps
    // 0-10 by only 0.0000005, so the base stays whole. One removal can cut two base ranges, as 4-7
    // shortens 0-5 at its end and 6-10 at its start.
    const SubtractCase cases[] = {
        {"middle", ranges({{0, 10}}), ranges({{2, 3}}), ranges({{0, 2}, {3, 10}})},
        {"sliver before", ranges({{0, 10}}), ranges({{-1, 0.0000005}}), ranges({{0, 10}})},
        {"sliver after", ranges({{0, 10}}), ranges({{9.9999995, 20}}), ranges({{0, 10}})},
        {"all", ranges({{0, 10}}), ranges({{0, 10}}), {}},
        {"tiny removal", ranges({{0, 10}}), ranges({{2, 2.0000005}}), ranges({{0, 10}})},
        {"across two", ranges({{0, 5}, {6, 10}}), ranges({{4, 7}}), ranges({{0, 4}, {7, 10}})},
        {"nothing removed", ranges({{3, 4}, {0, 1}, {0.5, 2}}), {}, ranges({{0, 2}, {3, 4}})},
        {"empty base", {}, ranges({{0, 1}}), {}},
        {"unsorted removed", ranges({{0, 10}}), ranges({{6, 7}, {1, 2}}),
         ranges({{0, 1}, {2, 6}, {7, 10}})},
    };
    for (const SubtractCase &c : cases)
        EXPECT_EQ(subtract_ranges(c.base, c.removed), c.expected) << c.name;
}

TEST(Model_Range, InvertGivesKeptIntervalsInGivenOrder)
{
    // The input is walked in the given order without sorting. In the last row 5-6 moves the
    // position to 6, so the later 1-2 lies behind it and cuts nothing. Callers that need every
    // removal to count have to pass a sorted list.
    const ListCase cases[] = {
        {"none", {}, ranges({{0, 10}})},
        {"middle", ranges({{2, 3}}), ranges({{0, 2}, {3, 10}})},
        {"start", ranges({{0, 3}}), ranges({{3, 10}})},
        {"past end", ranges({{8, 12}}), ranges({{0, 8}})},
        {"all", ranges({{0, 10}}), {}},
        {"sliver dropped", ranges({{0.0000005, 3}}), ranges({{3, 10}})},
        {"negative", ranges({{-2, 1}}), ranges({{1, 10}})},
        {"unsorted", ranges({{5, 6}, {1, 2}}), ranges({{0, 5}, {6, 10}})},
    };
    for (const ListCase &c : cases)
        EXPECT_EQ(invert_ranges(c.input, 10.0), c.expected) << c.name;
    // With a duration of 0 the outcome depends on the input: a removal from 1 on throws, while one
    // that starts at 0 leaves nothing to keep and gives an empty list.
    EXPECT_THROW(invert_ranges(ranges({{1, 2}}), 0.0), std::invalid_argument);
    EXPECT_TRUE(invert_ranges(ranges({{0, 2}}), 0.0).empty());
}

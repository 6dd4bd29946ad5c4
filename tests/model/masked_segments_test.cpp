/*
 * Turns masked time ranges into a list of copy and effect segments, compacts segments too short to
 * encode, and checks both results. Expected timelines are written as one string, which plan()
 * builds from the kind, bounds and payload text of each segment. The payload part of an expected
 * string comes from the same text function that plan() calls, so the tests don't depend on its
 * exact format. The last test feeds the output of the split into the compaction and checks the
 * bounds as numbers.
 */
#include "model/mask_payload.h"
#include "model/masked_segments.h"

#include "model_test_values.h"

#include <gtest/gtest.h>

#include <limits>

using namespace purlo;
using purlo::test::payload;

namespace {

// The two payloads differ in their strokes, so their texts differ too, and a mix-up or a wrong
// join of segments shows in the plan string.
const QVariantMap A = payload({{{0.1, 0.1}, {0.2, 0.2}}});
const QVariantMap B = payload({{{0.5, 0.5}, {0.6, 0.6}}});

// "copy 0-2 | effect 2-5 {...}" for readable comparisons.
std::string plan(const std::vector<MaskedSegment> &segments)
{
    std::string out;
    for (const MaskedSegment &s : segments) {
        if (!out.empty())
            out += " | ";
        // Ten significant digits are enough to print 3.0000005 in full, while tiny rounding errors
        // in the last bits of a bound stay out of the text.
        out += segment_kind_text(s.kind).toStdString() + " " +
               QString::number(s.range.start_s(), 'g', 10).toStdString() + "-" +
               QString::number(s.range.end_s(), 'g', 10).toStdString();
        // The payload is printed whatever the kind is, so a copy segment that wrongly carried one
        // would make the comparison fail.
        if (s.payload) {
            // Not " " + text: GCC 12 warns falsely (-Wrestrict) on that.
            out += ' ';
            out += blur_mask_payload_text(*s.payload).toStdString();
        }
    }
    return out;
}

std::string text(const QVariantMap &m)
{
    return blur_mask_payload_text(m).toStdString();
}

// Range refuses an end that is not above its start, so a table row can only hold well-formed
// bounds; they may still lie outside the timeline.
MaskedRange masked(double a, double b, const QVariant &p)
{
    return MaskedRange{Range(a, b), p};
}

// The kind stays free text here, so rows can pass untrimmed, upper-case or unknown kinds. Leaving
// out p gives an invalid QVariant, which means no payload.
LooseMaskedSegment loose(const char *kind, double a, double b, const QVariant &p = QVariant())
{
    return LooseMaskedSegment{QString::fromLatin1(kind), Range(a, b), p};
}

} // namespace

TEST(Model_MaskedSegments, SplitNeedsAPositiveDuration)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with every number, so a plain "d <= 0" test would let it through. The
    // inputs are not empty, so the empty results can only come from the duration.
    for (double d : {0.0, -1.0, nan}) {
        EXPECT_TRUE(
            split_masked_ranges_into_copy_and_effect_segments({masked(0, 1, A)}, d).empty());
        // The vector type is spelled out because the function also accepts the segments that the
        // split returns. The parentheses around the pair keep its template comma from splitting
        // the macro arguments.
        EXPECT_EQ(compact_masked_segments_for_encode(
                      std::vector<LooseMaskedSegment>{loose("copy", 0, 1)}, d, 0.045),
                  (std::pair<std::vector<MaskedSegment>, int>{{}, 0}));
    }
}

TEST(Model_MaskedSegments, SplitCases)
{
    const std::string a = text(A);
    const std::string b = text(B);
    // Where two masks overlap, the segment must carry the merge of both payloads: with 1-4 A and
    // 3-6 B, the stretch 3-4 shows this text.
    const std::string ab = text(merge_blur_mask_payloads(A, B));
    // Every row runs on a timeline of 10. Ranges are clipped to it first: 10-12 vanishes, and -2
    // to 0.0000005 leaves a sliver too short to become a segment. In the last row the gap of
    // 0.0000005 gets no copy segment, yet the second effect keeps its own start of 3.0000005.
    const struct
    {
        const char *name;
        std::vector<MaskedRange> input;
        std::string expected;
    } cases[] = {
        {"none", {}, "copy 0-10"},
        {"strokeless", {masked(1, 2, QVariantMap()), masked(3, 4, QVariant())}, "copy 0-10"},
        {"slivers", {masked(10, 12, A), masked(-2, 0.0000005, A)}, "copy 0-10"},
        {"one mask", {masked(2, 5, A)}, "copy 0-2 | effect 2-5 " + a + " | copy 5-10"},
        {"past both ends", {masked(-1, 12, A)}, "effect 0-10 " + a},
        {"overlap",
         {masked(1, 4, A), masked(3, 6, B)},
         "copy 0-1 | effect 1-3 " + a + " | effect 3-4 " + ab + " | effect 4-6 " + b +
             " | copy 6-10"},
        {"equal payloads join",
         {masked(1, 3, A), masked(3, 6, A)},
         "copy 0-1 | effect 1-6 " + a + " | copy 6-10"},
        {"no gap between different masks",
         {masked(1, 3, A), masked(3.0000005, 6, B)},
         "copy 0-1 | effect 1-3 " + a + " | effect 3.0000005-6 " + b + " | copy 6-10"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plan(split_masked_ranges_into_copy_and_effect_segments(c.input, 10.0)),
                  c.expected)
            << c.name;
}

TEST(Model_MaskedSegments, CompactionCases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string a = text(A);
    const std::string b = text(B);
    // In the first row the copy 2-2.03 lasts 0.03, which is below 0.045, so it is absorbed; the
    // effects on both sides have equal payloads and become one segment 0-5. A short part goes to
    // its earlier neighbour, as in copy 0-2.03, and a short first part goes to the next one. A
    // lone short part has no neighbour and stays.
    const struct
    {
        const char *name;
        std::vector<LooseMaskedSegment> input;
        double duration;
        // Zero and NaN both leave the segment of 0.00001 alone, while a negative minimum still
        // absorbs one of 0.000005.
        double min_seg;
        std::string expected;
        // Counts the parts swallowed for being too short, not the joins. Three parts that join
        // because a strokeless effect turns into copy give 0, while five parts with two slivers
        // give 2.
        int absorbed;
    } cases[] = {
        {"short copy between equal masks",
         {loose("effect", 0, 2, A), loose("copy", 2, 2.03), loose("effect", 2.03, 5, A),
          loose("copy", 5, 10)},
         10,
         0.045,
         "effect 0-5 " + a + " | copy 5-10",
         1},
        {"short mask is absorbed and not drawn",
         {loose("copy", 0, 2), loose("effect", 2, 2.03, A), loose("effect", 2.03, 5, B)},
         5,
         0.045,
         "copy 0-2.03 | effect 2.03-5 " + b,
         1},
        {"short first part",
         {loose("effect", 0, 0.02, A), loose("copy", 0.02, 10)},
         10,
         0.045,
         "copy 0-10",
         1},
        {"short last part",
         {loose("copy", 0, 9.98), loose("effect", 9.98, 10, A)},
         10,
         0.045,
         "copy 0-10",
         1},
        {"lone short part stays",
         {loose("effect", 0, 0.03, A)},
         0.03,
         0.045,
         "effect 0-0.03 " + a,
         0},
        {"zero minimum",
         {loose("copy", 0, 1), loose("effect", 1, 1.00001, A), loose("copy", 1.00001, 2)},
         2,
         0.0,
         "copy 0-1 | effect 1-1.00001 " + a + " | copy 1.00001-2",
         0},
        {"negative minimum absorbs below 8e-6",
         {loose("copy", 0, 1), loose("effect", 1, 1.000005, A), loose("copy", 1.000005, 2)},
         2,
         -1.0,
         "copy 0-2",
         1},
        {"nan minimum",
         {loose("copy", 0, 1), loose("effect", 1, 1.00001, A), loose("copy", 1.00001, 2)},
         2,
         nan,
         "copy 0-1 | effect 1-1.00001 " + a + " | copy 1.00001-2",
         0},
        {"overlap goes to the earlier",
         {loose("effect", 0, 5, A), loose("effect", 3, 8, B)},
         10,
         0.045,
         "effect 0-5 " + a + " | effect 5-8 " + b + " | copy 8-10",
         0},
        {"equal bounds: first wins",
         {loose("effect", 0, 5, A), loose("effect", 0, 5, B)},
         5,
         0.045,
         "effect 0-5 " + a,
         0},
        {"gaps become copy",
         {loose("copy", 0, 2), loose("effect", 4, 6, A)},
         10,
         0.045,
         "copy 0-4 | effect 4-6 " + a + " | copy 6-10",
         0},
        {"kind text is trimmed and lower-cased",
         {loose(" Effect ", 2, 4, A)},
         10,
         0.045,
         "copy 0-2 | effect 2-4 " + a + " | copy 4-10",
         0},
        {"strokeless effect joins copy",
         {loose("copy", 0, 2), loose("effect", 2, 4, QVariantMap()), loose("copy", 4, 10)},
         10,
         0.045,
         "copy 0-10",
         0},
        {"unknown kind is copy",
         {loose("", 0, 5, A), loose("blur", 5, 10, A)},
         10,
         0.045,
         "copy 0-10",
         0},
        {"empty input", {}, 10, 0.045, "copy 0-10", 0},
        {"three-way join counts once",
         {loose("copy", 0, 3), loose("effect", 3, 3.01, A), loose("copy", 3.01, 6),
          loose("effect", 6, 6.01, B), loose("copy", 6.01, 10)},
         10,
         0.045,
         "copy 0-10",
         2},
    };
    for (const auto &c : cases) {
        const auto [segments, absorbed] =
            compact_masked_segments_for_encode(c.input, c.duration, c.min_seg);
        EXPECT_EQ(plan(segments), c.expected) << c.name;
        EXPECT_EQ(absorbed, c.absorbed) << c.name;
    }
}

TEST(Model_MaskedSegments, SplitThenCompactKeepsTheTimelineCovered)
{
    // The split makes two short parts: the overlap 3.98-4, lasting 0.02, and the copy 7-7.01,
    // lasting 0.01. Both are below 0.045, hence the count of 2 at the end.
    const auto split = split_masked_ranges_into_copy_and_effect_segments(
        {masked(1, 4, A), masked(3.98, 7, B), masked(7.01, 9, B)}, 10.0);
    const auto [segments, absorbed] = compact_masked_segments_for_encode(split, 10.0, 0.045);
    // This must stop the test, since front() and back() on an empty vector are undefined.
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().range.start_s(), 0.0);
    EXPECT_EQ(segments.back().range.end_s(), 10.0);
    for (size_t i = 1; i < segments.size(); ++i) {
        // Compared exactly and without a tolerance: each segment has to start on the very same
        // double its predecessor ends on.
        EXPECT_EQ(segments[i].range.start_s(), segments[i - 1].range.end_s());
        EXPECT_GE(segments[i].range.end_s() - segments[i].range.start_s(), 0.045);
    }
    EXPECT_EQ(absorbed, 2);
}

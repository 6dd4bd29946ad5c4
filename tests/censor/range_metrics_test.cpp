/*
 * Checks the arithmetic that compares cue ranges with word ranges, in seconds. Spans are summed
 * and intersected first, and the alignment metrics and the comparison score are then checked
 * against tables of worked rows. Empty inputs are covered throughout, since they would otherwise
 * lead to division by zero.
 */
#include "censor/range_metrics.h"

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

using Ranges = std::vector<Range>;

TEST(Censor_RangeSpans, TotalCountsOverlapsTwiceIntersectionMerges)
{
    const Ranges lhs{Range(0, 1), Range(0.5, 2)};
    // 1 + 1.5 = 2.5, as the stretch from 0.5 to 1 is counted twice.
    EXPECT_DOUBLE_EQ(_range_total_span_s(lhs), 2.5);
    EXPECT_DOUBLE_EQ(_range_intersection_span_s(lhs, {Range(1, 3)}), 1.0);
    EXPECT_DOUBLE_EQ(_range_total_span_s({}), 0.0);
    EXPECT_DOUBLE_EQ(_range_intersection_span_s({}, lhs), 0.0);
    EXPECT_DOUBLE_EQ(_range_intersection_span_s(lhs, {}), 0.0);
    // The shared parts are 1 to 2, 4 to 5 and 5.5 to 6, so 1 + 1 + 0.5.
    EXPECT_DOUBLE_EQ(
        _range_intersection_span_s({Range(0, 2), Range(4, 6)}, {Range(1, 5), Range(5.5, 9)}), 2.5);
}

struct MetricsCase {
    Ranges cue;
    Ranges word;
    WordAlignmentMetrics expected;
};

TEST(Censor_AlignmentMetrics, Table)
{
    // The scores fit 0.7 * overlap + 0.3 * tighten, rounded to one decimal: the second row gives
    // 0.7 * 33.33 + 0.3 * 70 = 44.33, so 44.3. With either side empty the score is 0.
    const MetricsCase cases[] = {
        {{Range(0, 10)}, {Range(2, 3), Range(5, 6)}, {10, 2, 100, 80, 94.0}},
        {{Range(0, 10)}, {Range(9, 12)}, {10, 3, 100.0 / 3.0, 70, 44.3}},
        {{Range(0, 2), Range(1, 3)}, {Range(0, 3)}, {4, 3, 100, 25, 77.5}},
        {{Range(0, 10)}, {}, {10, 0, 0, 0, 0}},
        {{}, {Range(1, 2)}, {0, 1, 0, 0, 0}},
    };
    for (const MetricsCase &c : cases) {
        const WordAlignmentMetrics m = _word_alignment_metrics(c.cue, c.word);
        EXPECT_NEAR(m.cue_span_s, c.expected.cue_span_s, 1e-9);
        EXPECT_NEAR(m.word_span_s, c.expected.word_span_s, 1e-9);
        EXPECT_NEAR(m.overlap_percent, c.expected.overlap_percent, 1e-9);
        EXPECT_NEAR(m.tighten_percent, c.expected.tighten_percent, 1e-9);
        EXPECT_DOUBLE_EQ(m.alignment_score, c.expected.alignment_score);
    }
}

struct CompareCase {
    Ranges cue;
    Ranges word;
    Ranges final_ranges;
    const char *reason;
    double score;
};

TEST(Censor_CompareScore, Table)
{
    const Ranges cue{Range(0, 10)};
    // Final ranges wider than the word ranges cost points: 1 s scores 100, 5 s 83.3 and 6 s 80.6.
    // Muting the full cue as a phrase fallback scores 50, and nothing on any side counts as full
    // agreement.
    const CompareCase cases[] = {
        {cue, {Range(2, 3)}, {Range(2, 3)}, "word_ranges_found", 100.0},
        {cue, {Range(2, 3)}, {Range(0, 5)}, "word_ranges_found", 83.3},
        {cue, {Range(2, 3)}, {Range(0, 6)}, "word_ranges_found", 80.6},
        {cue, {}, cue, "asr_no_word_ranges", 0.0},
        {cue, {}, cue, " ASR_NO_WORD_RANGES_after_language_filter ", 0.0},
        {cue, {Range(2, 3)}, cue, "phrase_strict_cue_fallback", 50.0},
        {{}, {}, {}, "", 100.0},
        {{}, {Range(1, 2)}, {Range(1, 2)}, "word_ranges_found", 0.0},
    };
    for (const CompareCase &c : cases) {
        EXPECT_DOUBLE_EQ(
            _word_level_compare_score(c.cue, c.word, c.final_ranges, QString::fromLatin1(c.reason)),
            c.score)
            << c.reason;
    }
}

} // namespace
} // namespace purlo

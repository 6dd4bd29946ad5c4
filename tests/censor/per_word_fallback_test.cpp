/*
 * Checks when a whole cue is censored because the heard words do not fit its text. For each
 * flagged cue, the place of a target in the text is compared with where it was heard, both as a
 * share of the cue, and a misfit yields the full cue range and a log line with the reason. The log
 * opens with a line on the confidence gate, so a size of 1 means no fallback. `run` passes the
 * fixture's log and run data, which the function fills.
 */
#include "censor/per_word_fallback.h"

#include "censor/profanity_matcher.h"
#include "censor/word_timing.h"
#include "censor_fixtures.h"
#include "model/loose_number.h"

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

using test::bounds;
using test::occurrence;
using P = std::pair<double, double>;

class Censor_PerWord : public test::CutoffIsolation
{
protected:
    std::vector<Range> run(const std::vector<SrtCue> &cues, const QList<bool> &matches,
                           const QVariantMap &matched, const QSet<QString> &targets = {"heck"})
    {
        // Only the log starts afresh; `meta` carries over from one run to the next within a test.
        log.clear();
        return _per_word_fallback_ranges_from_subtitles(cues, matches, targets, matched, &log,
                                                        &meta);
    }
    // The single fallback line of a one-cue run (after the gate line).
    QString reason_line(const SrtCue &cue, const QVariantList &heard)
    {
        run({cue}, {true}, QVariantMap{{"heck", heard}});
        // Two lines are the gate line and one fallback. Any other count gives the marker, so a
        // test can also expect that no fallback took place.
        return log.size() == 2 ? log[1] : QStringLiteral("<no line>");
    }

    QStringList log;
    QVariantMap meta{{"engine", "fast"}};
};

// With no cues or no flags the function returns before the gate is resolved, so neither the log
// nor the run data changes.
TEST_F(Censor_PerWord, EmptyInputTouchesNothing)
{
    EXPECT_TRUE(run({}, {true}, {}).empty());
    EXPECT_TRUE(run({SrtCue{0, 1, "heck"}}, {}, {}).empty());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(meta, QVariantMap({{"engine", "fast"}}));
}

TEST_F(Censor_PerWord, GateLineAndRunMetaWithoutFallback)
{
    const auto ranges = run({SrtCue{0, 2, "nothing here"}}, {true}, {});
    EXPECT_TRUE(ranges.empty());
    EXPECT_EQ(log, QStringList({"confidence_gate=off source=none"}));
    // The key must be there with a null value: "no cut-off" is recorded, not left out. value()
    // alone could not tell the two apart.
    EXPECT_TRUE(meta.contains("word_confidence_cutoff"));
    EXPECT_TRUE(variant_is_none(meta.value("word_confidence_cutoff")));
    EXPECT_EQ(meta.value("word_confidence_cutoff_source").toString(), "none");

    env.set("PURLO_WORD_CONFIDENCE_CUTOFF", "0.5");
    run({SrtCue{0, 2, "nothing here"}}, {true}, {});
    EXPECT_EQ(log, QStringList({"confidence_gate=0.500 source=env:any"}));
    EXPECT_DOUBLE_EQ(meta.value("word_confidence_cutoff").toDouble(), 0.5);
    EXPECT_EQ(meta.value("word_confidence_cutoff_source").toString(), "env:any");
}

// In the first case heck is token 0 of 4, expected at 0.5 / 4 = 0.125, but its middle is at 1.3 /
// 2 = 0.65, beyond 0.125 + 0.24. The second fits by position (0.2 against 0.1), but starts more
// than 0.25 s into the cue. The third misses by 0.33, within the 0.35 allowed for early words, so
// it takes the stricter tail test to catch it.
TEST_F(Censor_PerWord, WorkedReasons)
{
    struct {
        SrtCue cue;
        QVariantList heard;
        const char *line;
    } cases[] = {
        {{0, 2, "heck one two three"},
         {occurrence(1.2, 1.4)},
         "cue#1 0.000-2.000 token=heck decision=full_cue_fallback reason=late_position "
         "expected_rel=0.125 actual_rel=0.650 tol=0.240"},
        {{10, 12, "heck one two three four"},
         {occurrence(10.3, 10.5)},
         "cue#1 10.000-12.000 token=heck decision=full_cue_fallback reason=late_start "
         "expected_rel=0.100 actual_start=10.300 limit=10.250"},
        {{0, 5, "one two three four five six seven eight nine heck"},
         {occurrence(3.0, 3.2)},
         "cue#1 0.000-5.000 token=heck decision=full_cue_fallback reason=tail_underreach "
         "expected_rel=0.950 actual_rel=0.620 required_min_rel=0.950 cue_span=5.000"},
        {{0, 1, "heck heck"},
         {occurrence(0.55, 0.65), occurrence(0.75, 0.85)},
         "cue#1 0.000-1.000 token=heck decision=full_cue_fallback reason=late_position "
         "expected_rel=0.250 actual_rel=0.600 tol=0.240"},
        {{0, 2, "one two three heck"},
         {occurrence(0.0, 0.2)},
         "cue#1 0.000-2.000 token=heck decision=full_cue_fallback reason=early_position "
         "expected_rel=0.875 actual_rel=0.050 tol=0.350"},
        {{0, 2, "heck, oh heck"},
         {occurrence(0.0, 0.4)},
         "cue#1 0.000-2.000 token=heck decision=full_cue_fallback reason=missing_occurrence "
         "expected=2 actual=1"},
        // Touching the cue is not overlapping it.
        {{1, 2, "heck"},
         {occurrence(0.5, 1.0), occurrence(2.0, 2.5)},
         "cue#1 1.000-2.000 token=heck decision=full_cue_fallback reason=missing_occurrence "
         "expected=1 actual=0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reason_line(c.cue, c.heard), QString::fromLatin1(c.line));
}

// The places are those of the tail_underreach case, 0.95 expected and 0.62 heard. Only the cue is
// shorter, 3.9 s instead of 5 s, so the ordinary early tolerance of 0.35 applies and the gap of
// 0.33 passes.
TEST_F(Censor_PerWord, ShortCuesNeverGetTheTailTest)
{
    // Ten tokens over 3.9 s, target last, heard at 0.62 of the cue: fine.
    run({SrtCue{0, 3.9, "one two three four five six seven eight nine heck"}}, {true},
        QVariantMap{{"heck", QVariantList{occurrence(2.34, 2.496)}}});
    EXPECT_EQ(log.size(), 1);
}

TEST_F(Censor_PerWord, ConfidenceGate)
{
    env.set("PURLO_WORD_CONFIDENCE_CUTOFF", "0.5");
    // Heard at 0.2 / 2 = 0.1 against an expected 0.125, the word fits by position, so only its
    // confidence can cause a fallback here.
    const SrtCue cue{0, 2, "heck one two three"};
    EXPECT_EQ(reason_line(cue, {occurrence(0.1, 0.3, 0.3)}),
              "cue#1 0.000-2.000 token=heck decision=full_cue_fallback reason=low_confidence "
              "conf=0.300 cutoff=0.500 expected_rel=0.125");
    EXPECT_EQ(reason_line(cue, {occurrence(0.1, 0.3)}),
              "cue#1 0.000-2.000 token=heck decision=full_cue_fallback reason=missing_confidence "
              "expected_rel=0.125 cutoff=0.500");
    // A shortfall of 0.0000005 is tolerated, so rounding noise at the cut-off does not censor a
    // whole cue.
    EXPECT_EQ(reason_line(cue, {occurrence(0.1, 0.3, 0.4999995)}), "<no line>");

    // With the gate off, the occurrence without a confidence, which failed above, is accepted.
    for (const char *off : {"0", ""}) {
        env.set("PURLO_WORD_CONFIDENCE_CUTOFF", off);
        run({cue}, {true}, QVariantMap{{"heck", QVariantList{occurrence(0.1, 0.3)}}});
        EXPECT_EQ(log.size(), 1) << off;
    }
}

TEST_F(Censor_PerWord, EqualDistanceTakesTheEarlierAndPairsForward)
{
    // Expected 0.625 and 0.875; heard at 0.5 and 0.75, both 0.125 from 0.625.
    // The earlier pairs with 0.625, which leaves 0.75 for 0.875; had the later
    // been taken, the second place would find no candidate after it.
    run({SrtCue{0, 1, "one two heck heck"}}, {true},
        QVariantMap{
            {"heck", QVariantList{test::occurrence_at_rel(0.5), test::occurrence_at_rel(0.75)}}});
    EXPECT_EQ(log.size(), 1);
    // Pairing only moves forward: an occurrence before the one taken for the
    // first place is never used for the second.
    run({SrtCue{0, 1, "one two heck heck"}}, {true},
        QVariantMap{
            {"heck", QVariantList{test::occurrence_at_rel(0.5), test::occurrence_at_rel(0.625)}}});
    // Two are expected and two are heard, so the count passes. The first place takes the exact hit
    // at 0.625, and nothing later is left for 0.875.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], "cue#1 0.000-1.000 token=heck decision=full_cue_fallback "
                      "reason=no_position_match");
}

// Nothing is heard in the first two cues. In the first both targets fail, and heck is reported
// although zonk comes earlier in the cue: the order is alphabetical. The two cues overlap and
// merge into 0 to 3, but log a line each.
TEST_F(Censor_PerWord, FirstFailingTokenByTextAndMergedCues)
{
    // The third cue is not flagged and so is not checked; the fourth has its word heard at 0.45,
    // close to the expected 0.5.
    const std::vector<SrtCue> cues{
        {0, 2, "zonk and heck"}, {1.5, 3, "heck"}, {5, 6, "heck"}, {7, 8, "heck"}};
    const auto ranges =
        run(cues, {true, true, false, true},
            QVariantMap{{"heck", QVariantList{occurrence(7.0, 7.9)}}}, {"heck", "zonk"});
    EXPECT_EQ(bounds(ranges), (std::vector<P>{{0, 3}}));
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[1], "cue#1 0.000-2.000 token=heck decision=full_cue_fallback "
                      "reason=missing_occurrence expected=1 actual=0");
    EXPECT_EQ(log[2], "cue#2 1.500-3.000 token=heck decision=full_cue_fallback "
                      "reason=missing_occurrence expected=1 actual=0");
}

// No word is heard at all, so a cue that did get checked would show up as missing_occurrence.
TEST_F(Censor_PerWord, SkipsEmptyCuesAndCuesWithoutTargets)
{
    const auto ranges = run({SrtCue{1, 1, "heck"}, SrtCue{2, 3, "..."}, SrtCue{4, 5, "fine words"}},
                            {true, true, true}, {});
    EXPECT_TRUE(ranges.empty());
    EXPECT_EQ(log.size(), 1);
}

TEST_F(Censor_PerWord, InnerPunctuationEntryIsChecked)
{
    const QSet<QString> targets = _single_word_profanity_tokens({"don't"});
    // Fixes the form of the key under which the heard word is stored below; under another spelling
    // it would count as missing.
    ASSERT_EQ(targets, QSet<QString>({"dont"}));
    const SrtCue cue{0, 2, "Oh don't do that"};

    // Nothing heard: the listed word would stay audible without the fallback.
    auto ranges = run({cue}, {true}, {}, targets);
    EXPECT_EQ(bounds(ranges), (std::vector<P>{{0, 2}}));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], "cue#1 0.000-2.000 token=dont decision=full_cue_fallback "
                      "reason=missing_occurrence expected=1 actual=0");

    // Heard in place (engines store the widened time of the word).
    const auto widened = _stabilize_word_timing(0.45, 0.75);
    // The widened time, not the raw one, has to pass the position and start checks, so the test
    // feeds that in.
    ASSERT_TRUE(widened);
    ranges = run({cue}, {true},
                 QVariantMap{{"dont", QVariantList{occurrence(widened->first, widened->second)}}},
                 targets);
    EXPECT_TRUE(ranges.empty());
    EXPECT_EQ(log.size(), 1);
}

} // namespace
} // namespace purlo

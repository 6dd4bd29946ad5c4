/*
 * Checks how phrases in flagged subtitle cues become time ranges built from heard hits, and when
 * the whole cue is muted instead. The fixture passes one log and one metadata map to each run; the
 * log is cleared first, while the map lives for the whole test, so a cutoff stored by one run
 * reaches the next. Token i of n, counted from 0, is expected at (i + 0.5) / n of the cue, which
 * puts the tokens of a two-word cue at 0.25 and 0.75. A fallback logs its reason; a placed phrase
 * logs nothing.
 */
#include "censor/phrase_ranges.h"

#include "censor_fixtures.h"
#include "model/loose_number.h"

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

using test::bounds;
using test::occurrence;
using test::occurrence_at_rel;
using P = std::pair<double, double>;
using Spans = std::vector<std::pair<qsizetype, qsizetype>>;

TEST(Censor_PhraseSpans, ListsEveryPlace)
{
    // Both ends of a span are included, and places may overlap: token 2 closes the first place and
    // opens the second.
    EXPECT_EQ(_phrase_occurrence_spans_in_tokens({"a", "b", "a", "b", "a"}, {"a", "b", "a"}),
              (Spans{{0, 2}, {2, 4}}));
    EXPECT_EQ(_phrase_occurrence_spans_in_tokens({"a", "b"}, {"a", "b", "c"}), Spans{});
    EXPECT_EQ(_phrase_occurrence_spans_in_tokens({}, {"a"}), Spans{});
    EXPECT_EQ(_phrase_occurrence_spans_in_tokens({"a"}, {}), Spans{});
    EXPECT_EQ(_phrase_occurrence_spans_in_tokens({"x", "bad", "word"}, {"bad", "word"}),
              (Spans{{1, 2}}));
}

class Censor_Phrase : public test::CutoffIsolation
{
protected:
    PhraseRangesResult run(const std::vector<SrtCue> &cues, const QList<bool> &matches,
                           const QVariantMap &heard, const QSet<QString> &phrases = {"bad word"})
    {
        log.clear();
        return _phrase_word_ranges_and_fallback_from_subtitles(cues, matches, phrases, heard, &log,
                                                               &meta);
    }

    QStringList log;
    // An unrelated entry, so a test can tell a map that was left alone from one that was written
    // to.
    QVariantMap meta{{"engine", "fast"}};
};

TEST_F(Censor_Phrase, EmptyInputsLeaveRunMetaAlone)
{
    const SrtCue cue{0, 1, "bad word"};
    // Without cues, flags or phrases the call ends with no cutoff stored, so meta keeps just its
    // first entry.
    for (const auto &r : {run({}, {true}, {}), run({cue}, {}, {}), run({cue}, {true}, {}, {})}) {
        EXPECT_TRUE(r.phrase_ranges.empty());
        EXPECT_TRUE(r.fallback_ranges.empty());
    }
    EXPECT_EQ(meta, QVariantMap({{"engine", "fast"}}));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(Censor_Phrase, ShortPhrasesStillStoreTheCutoff)
{
    // Neither entry has two tokens, so there is no phrase to place. The cutoff is stored all the
    // same, unlike with an empty phrase set.
    const auto r = run({SrtCue{0, 1, "bad"}}, {true}, {}, {"bad", "heck!"});
    EXPECT_TRUE(r.phrase_ranges.empty());
    EXPECT_TRUE(r.fallback_ranges.empty());
    EXPECT_TRUE(meta.contains("word_confidence_cutoff"));
    EXPECT_EQ(meta.value("word_confidence_cutoff_source").toString(), "none");
}

TEST_F(Censor_Phrase, CachedCutoffIsReusedAndNullIsResolvedAgain)
{
    const QVariantMap heard{{"bad", QVariantList{occurrence_at_rel(0.25, 0.3)}},
                            {"word", QVariantList{occurrence_at_rel(0.75, 0.9)}}};
    // A number already in meta is used as it stands: 0.3 is below 0.5, so bad fails and the cue is
    // muted whole.
    meta.insert("word_confidence_cutoff", 0.5);
    auto r = run({SrtCue{0, 1, "bad word"}}, {true}, heard);
    EXPECT_FALSE(meta.contains("word_confidence_cutoff_source")); // nothing written
    EXPECT_EQ(bounds(r.fallback_ranges), (std::vector<P>{{0, 1}}));
    EXPECT_EQ(log, QStringList({"cue#1 0.000-1.000 phrase=bad word decision=full_cue_fallback "
                                "reason=low_confidence token=bad conf=0.300 cutoff=0.500 "
                                "expected_rel=0.250"}));

    // A null counts as not yet resolved, so the environment is read and both keys are written. At
    // 0.95 the hit for word (0.9) is too low as well, but the phrase is given up at its first
    // failing token, which leaves one line.
    meta.insert("word_confidence_cutoff", QVariant::fromValue(nullptr));
    env.set("PURLO_WORD_CONFIDENCE_CUTOFF", "0.95");
    r = run({SrtCue{0, 1, "bad word"}}, {true}, heard);
    EXPECT_DOUBLE_EQ(meta.value("word_confidence_cutoff").toDouble(), 0.95);
    EXPECT_EQ(meta.value("word_confidence_cutoff_source").toString(), "env:any");
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith("cutoff=0.950 expected_rel=0.250")) << log[0].toStdString();
}

TEST_F(Censor_Phrase, CutoffOffAcceptsHitsWithoutConfidence)
{
    const QVariantMap heard{{"bad", QVariantList{occurrence_at_rel(0.25)}},
                            {"word", QVariantList{occurrence_at_rel(0.75)}}};
    for (const char *off : {"0", ""}) {
        // The run before stored its cutoff in meta; left there, it would be used in place of the
        // new environment value.
        meta.remove("word_confidence_cutoff");
        env.set("PURLO_WORD_CONFIDENCE_CUTOFF", off);
        const auto r = run({SrtCue{0, 1, "bad word"}}, {true}, heard);
        // Hits are 0.125 wide here, so the range runs from 0.25 - 0.0625 = 0.1875, the start of
        // the first token's hit, to 0.75 + 0.0625 = 0.8125, the end of the last one's.
        EXPECT_EQ(bounds(r.phrase_ranges), (std::vector<P>{{0.1875, 0.8125}})) << off;
        EXPECT_TRUE(r.fallback_ranges.empty());
    }
    // With a cutoff in force, a hit that carries no confidence fails rather than passing as good
    // enough.
    env.set("PURLO_WORD_CONFIDENCE_CUTOFF", "0.5");
    meta.remove("word_confidence_cutoff");
    run({SrtCue{0, 1, "bad word"}}, {true}, heard);
    EXPECT_EQ(log, QStringList({"cue#1 0.000-1.000 phrase=bad word decision=full_cue_fallback "
                                "reason=missing_confidence token=bad expected_rel=0.250 "
                                "cutoff=0.500"}));
}

TEST_F(Censor_Phrase, WorkedDecisionLine)
{
    std::vector<SrtCue> cues;
    // Six unflagged cues in front show that the number in the log is the place in the full cue
    // list, counted from 1, and not a count of examined cues.
    for (int i = 0; i < 6; ++i)
        cues.push_back(SrtCue{double(i), i + 0.5, "bad word"});
    cues.push_back(SrtCue{12.5, 15.25, "bad word"});
    const QVariantMap heard{{"bad", QVariantList{occurrence(12.6, 13.4)}}};
    const auto r = run(cues, {false, false, false, false, false, false, true}, heard);
    EXPECT_TRUE(r.phrase_ranges.empty());
    EXPECT_EQ(bounds(r.fallback_ranges), (std::vector<P>{{12.5, 15.25}}));
    EXPECT_EQ(log, QStringList({"cue#7 12.500-15.250 phrase=bad word "
                                "decision=full_cue_fallback reason=missing_occurrence token=word "
                                "expected_rel=0.750 actual=0"}));
}

TEST_F(Censor_Phrase, HeardInOrderGivesAClippedRange)
{
    // Together the hits reach from 9.5 to 11.2, past both ends of the cue, so the range is cut to
    // 10 and 11. The hit at 30 lies outside the cue and plays no part.
    const QVariantMap heard{{"bad", QVariantList{occurrence(9.5, 10.4)}},
                            {"word", QVariantList{occurrence(10.4, 11.2), occurrence(30, 31)}}};
    const auto r = run({SrtCue{10, 11, "Bad... word!"}}, {true}, heard);
    EXPECT_EQ(bounds(r.phrase_ranges), (std::vector<P>{{10, 11}}));
    EXPECT_TRUE(r.fallback_ranges.empty());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(Censor_Phrase, PositionBoundsAreStrict)
{
    // "bad word x y": bad expected at 0.125, word at 0.375.
    const double late_edge = 0.125 + 0.24;
    // A token may be heard up to 0.24 of the cue later than expected, or 0.35 earlier. A hit right
    // on the edge still passes: 0.365 is accepted for bad and 0.366 is not.
    const double early_edge = 0.375 - 0.35;
    struct {
        double bad_rel;
        double word_rel;
        bool ok;
        const char *reason;
    } cases[] = {
        {late_edge, 0.4, true, ""},
        {0.125, early_edge, false, "phrase_non_monotonic"}, // earlier than bad
        {0.0625, 0.0625, true, ""},
        {late_edge + 0.001, 0.4, false, "late_position token=bad"},
        {0.0625, early_edge - 0.001, false, "phrase_non_monotonic"},
    };
    // Where word comes ahead of bad, the order is what gets reported. Equal positions, 0.0625 for
    // both, still count as in order.
    for (const auto &c : cases) {
        const QVariantMap heard{{"bad", QVariantList{occurrence_at_rel(c.bad_rel)}},
                                {"word", QVariantList{occurrence_at_rel(c.word_rel)}}};
        const auto r = run({SrtCue{0, 1, "bad word x y"}}, {true}, heard);
        EXPECT_EQ(r.fallback_ranges.empty(), c.ok) << c.bad_rel << " " << c.word_rel;
        if (!c.ok) {
            ASSERT_EQ(log.size(), 1);
            EXPECT_TRUE(log[0].contains(QLatin1String("reason=") + c.reason))
                << log[0].toStdString();
        }
    }
    // The early edge on its own: "x y bad word", word expected at 0.875.
    const double word_early = 0.875 - 0.35;
    // Here bad at 0.5 comes before both values of word, so order cannot be the cause and the
    // tolerance alone decides: 0.525 passes, 0.524 does not.
    for (const double rel : {word_early, word_early - 0.001}) {
        const QVariantMap heard{{"bad", QVariantList{occurrence_at_rel(0.5)}},
                                {"word", QVariantList{occurrence_at_rel(rel)}}};
        const auto r = run({SrtCue{0, 1, "x y bad word"}}, {true}, heard);
        EXPECT_EQ(r.fallback_ranges.empty(), rel == word_early);
        if (rel != word_early) {
            ASSERT_EQ(log.size(), 1);
            EXPECT_EQ(log[0], "cue#1 0.000-1.000 phrase=bad word decision=full_cue_fallback "
                              "reason=early_position token=word expected_rel=0.875 "
                              "actual_rel=0.524 tol=0.350");
        }
    }
}

TEST_F(Censor_Phrase, EqualDistanceTakesTheEarlierHit)
{
    // bad expected at 0.125; hits at 0.0625 and 0.1875 are equally near.
    const QVariantMap heard{
        {"bad", QVariantList{occurrence_at_rel(0.1875), occurrence_at_rel(0.0625)}},
        {"word", QVariantList{occurrence_at_rel(0.375)}}};
    // Taking the hit at 0.0625 starts the range at 0.0; the one at 0.1875 would start it at 0.125.
    // The later hit is listed first, so list order alone cannot explain the result.
    const auto r = run({SrtCue{0, 1, "bad word x y"}}, {true}, heard);
    EXPECT_EQ(bounds(r.phrase_ranges), (std::vector<P>{{0.0, 0.4375}}));
}

TEST_F(Censor_Phrase, RepeatedPlacesNeedRepeatedHits)
{
    // The phrase twice, heard once at the first place.
    QVariantMap heard{{"bad", QVariantList{occurrence_at_rel(0.125)}},
                      {"word", QVariantList{occurrence_at_rel(0.375)}}};
    // A hit serves one place only. The first place uses up both, so the second, with bad expected
    // at 2.5 / 4 = 0.625, finds none left. The range of the first place is kept although the whole
    // cue is muted as well.
    auto r = run({SrtCue{0, 1, "bad word bad word"}}, {true}, heard);
    EXPECT_EQ(bounds(r.phrase_ranges), (std::vector<P>{{0.0625, 0.4375}}));
    EXPECT_EQ(bounds(r.fallback_ranges), (std::vector<P>{{0, 1}}));
    EXPECT_EQ(log, QStringList({"cue#1 0.000-1.000 phrase=bad word decision=full_cue_fallback "
                                "reason=missing_occurrence token=bad expected_rel=0.625 "
                                "actual=0"}));

    // Overlapping phrases share "word": it must be heard twice.
    heard = {{"bad", QVariantList{occurrence_at_rel(1.0 / 6)}},
             {"word", QVariantList{occurrence_at_rel(0.5)}},
             {"now", QVariantList{occurrence_at_rel(5.0 / 6)}}};
    // The phrase bad word takes the single hit for word, which leaves word now without one even
    // though now was heard.
    r = run({SrtCue{0, 1, "bad word now"}}, {true}, heard, {"word now", "bad word"});
    EXPECT_EQ(r.phrase_ranges.size(), 1u);
    EXPECT_EQ(bounds(r.fallback_ranges), (std::vector<P>{{0, 1}}));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], "cue#1 0.000-1.000 phrase=word now decision=full_cue_fallback "
                      "reason=missing_occurrence token=word expected_rel=0.500 actual=0");
}

TEST_F(Censor_Phrase, CuesThatAreNotExamined)
{
    // The token bad is heard across all the cues and word nowhere, so a phrase that was looked up
    // would fall back and log. The empty log shows that these cues were skipped.
    const QVariantMap heard{{"bad", QVariantList{occurrence(0.0, 100.0)}}};
    const std::vector<SrtCue> cues{
        {0, 1, "bad word"}, // flag false
        {1, 2, "just bad"}, // no phrase
        {2, 2, "bad word"}, // empty span
        {3, 4, "..."},      // no tokens
        {5, 6, "bad word"}, // beyond the last flag
    };
    const auto r = run(cues, {false, true, true, true}, heard);
    EXPECT_TRUE(r.phrase_ranges.empty());
    EXPECT_TRUE(r.fallback_ranges.empty());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(Censor_Phrase, ListsMergeSeparately)
{
    const QVariantMap heard{{"bad", QVariantList{occurrence(0.1, 0.5), occurrence(1.1, 1.5)}},
                            {"word", QVariantList{occurrence(0.5, 1.0), occurrence(1.5, 1.9)}}};
    const std::vector<SrtCue> cues{
        {0, 1, "bad word"}, {1, 2, "bad word"}, {2, 3, "bad word"}, {3, 4, "bad word"}};
    // The first two cues give ranges 0.1 apart, which stay separate. The last two have no hits;
    // they touch at 3 and merge into one range, yet each logs its own line.
    const auto r = run(cues, {true, true, true, true}, heard);
    EXPECT_EQ(bounds(r.phrase_ranges), (std::vector<P>{{0.1, 1.0}, {1.1, 1.9}}));
    EXPECT_EQ(bounds(r.fallback_ranges), (std::vector<P>{{2, 4}}));
    EXPECT_EQ(log.size(), 2);
}

TEST_F(Censor_Phrase, PhraseWithInnerPunctuationFallsBack)
{
    // Its tokens are don, t, stop, while recognition hears "dont": the cue is
    // muted whole, which over-mutes but never lets the phrase through.
    const QVariantMap heard{{"dont", QVariantList{occurrence(0.0, 0.5)}},
                            {"stop", QVariantList{occurrence(0.5, 1.0)}}};
    const auto r = run({SrtCue{0, 1, "don't stop"}}, {true}, heard, {"don't stop"});
    EXPECT_EQ(bounds(r.fallback_ranges), (std::vector<P>{{0, 1}}));
    ASSERT_EQ(log.size(), 1);
    // The space after don matters: without it the check would also accept a token logged as dont.
    EXPECT_TRUE(log[0].contains("reason=missing_occurrence token=don ")) << log[0].toStdString();
}

} // namespace
} // namespace purlo

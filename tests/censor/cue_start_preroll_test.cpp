/*
 * Checks the extra range that starts a little before a cue and lasts until a target word near its
 * opening is heard. A test describes cues, a match flag for each and the heard times; `preroll`
 * runs the function and returns the merged ranges with the log lines, which tell which cue and
 * token led to a range. Expected ranges are compared with a small tolerance.
 */
#include "censor/cue_start_preroll.h"

#include "censor/profanity_matcher.h"
#include "censor_fixtures.h"

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

using test::bounds;
using test::occurrence;
using P = std::pair<double, double>;

struct Preroll {
    std::vector<P> ranges;
    QStringList log;
};

Preroll preroll(const std::vector<SrtCue> &cues, const QList<bool> &matches,
                const QVariantMap &heard, std::optional<double> pre = 0.28,
                const QSet<QString> &targets = {"heck", "dang"})
{
    Preroll out;
    out.ranges = bounds(
        _cue_start_preroll_ranges_from_subtitles(cues, matches, targets, heard, &out.log, pre));
    return out;
}

// The token is the lookup key and must be in normalised form, so "don't" is passed as "dont".
QVariantMap heard(const char *token, double start, double end)
{
    return QVariantMap{{QString::fromLatin1(token), QVariantList{occurrence(start, end)}}};
}

void expect_ranges(const Preroll &got, const std::vector<P> &expected)
{
    // Stops before the loop can index past the end of a shorter result.
    ASSERT_EQ(got.ranges.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(got.ranges[i].first, expected[i].first, 1e-9);
        EXPECT_NEAR(got.ranges[i].second, expected[i].second, 1e-9);
    }
}

TEST(Censor_Preroll, WorkedCaseAndItsLine)
{
    // The range starts at 10 - 0.28 = 9.72 and ends where the word is heard, at 10.15.
    const auto got = preroll({SrtCue{10, 12, "Heck no"}}, {true}, heard("heck", 10.15, 10.40));
    expect_ranges(got, {{9.72, 10.15}});
    EXPECT_EQ(got.log, QStringList({"cue#1 10.000-12.000 token=heck decision=start_preroll "
                                    "range=9.720-10.150"}));
}

TEST(Censor_Preroll, PrerollAmount)
{
    const SrtCue cue{10, 12, "Heck no"};
    for (const std::optional<double> none :
         {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-1.0)}) {
        const auto got = preroll({cue}, {true}, heard("heck", 10.15, 10.4), none);
        EXPECT_TRUE(got.ranges.empty());
        EXPECT_TRUE(got.log.isEmpty());
    }
    // An amount of 1.0 is cut to 0.6, which gives 10 - 0.6 = 9.4.
    expect_ranges(preroll({cue}, {true}, heard("heck", 10.15, 10.4), 1.0), {{9.4, 10.15}});
}

// The range ends at the heard start, but not before the cue start: a word heard from 9.90 in a cue
// at 10 still gives an end of 10.0. The start stops at 0, so 0.1 - 0.28 becomes 0.0, and a range
// left without length is dropped.
TEST(Censor_Preroll, RangeBounds)
{
    struct {
        SrtCue cue;
        double heard_start;
        double heard_end;
        std::vector<P> expected;
    } cases[] = {
        {{10, 12, "Heck no"}, 9.90, 10.10, {{9.72, 10.0}}}, // heard before the cue start
        {{0.1, 2, "Heck no"}, 0.3, 0.5, {{0.0, 0.3}}},      // not below time 0
        {{0, 2, "Heck no"}, 0.0, 0.3, {}},                  // nothing to pre-roll
        {{10, 12, "Heck no"}, 12.5, 13.0, {}},              // heard outside the cue
        {{10, 12, "Heck no"}, 13.0, 14.0, {}},
        {{10, 12, "one two three heck"}, 11.0, 11.3, {}}, // neither near the start nor opening
    };
    for (const auto &c : cases)
        expect_ranges(preroll({c.cue}, {true}, heard("heck", c.heard_start, c.heard_end)),
                      c.expected);
}

// A token's place is (index + 0.5) / count, so index 3 of ten lies at 0.35. Being early enough or
// opening a sentence each qualifies a target; "one heck" passes although its place is 0.75.
TEST(Censor_Preroll, WhichTargetQualifies)
{
    struct {
        const char *text;
        std::vector<P> expected;
        const char *token;
    } cases[] = {
        // Ten tokens: index 3 (0.35) is too far in, index 2 (0.25) is not.
        {"one two three heck five six seven eight nine ten", {}, nullptr},
        {"one two heck four five six seven eight nine ten", {{9.72, 10.5}}, "heck"},
        // Index 1 always counts.
        {"one heck", {{9.72, 10.5}}, "heck"},
        // Five tokens, the target fourth but opening a sentence.
        {"one two three. Heck five", {{9.72, 10.5}}, "heck"},
        // A target opening a sentence wins over an earlier one inside one.
        {"oh heck we go. Dang it", {{9.72, 10.5}}, "dang"},
    };
    // Both words are heard at the same time, so the range is the same whichever is chosen, and
    // only the logged token tells them apart.
    QVariantMap both = heard("heck", 10.5, 10.8);
    both.insert("dang", QVariantList{occurrence(10.5, 10.8)});
    for (const auto &c : cases) {
        const auto got = preroll({SrtCue{10, 12, QString::fromLatin1(c.text)}}, {true}, both);
        expect_ranges(got, c.expected);
        if (c.token) {
            ASSERT_EQ(got.log.size(), 1) << c.text;
            EXPECT_TRUE(got.log[0].contains(QStringLiteral(" token=") + c.token)) << c.text;
        }
    }
}

TEST(Censor_Preroll, OverlappingCuesMergeAndNumbersCountAllCues)
{
    const std::vector<SrtCue> cues{{1, 2, "Heck"}, {2.1, 3, "Heck"}, {2.45, 4, "Heck"}};
    const QVariantMap occ{
        {"heck", QVariantList{occurrence(2.3, 2.5), occurrence(1.2, 1.4), occurrence(2.4, 2.6)}}};
    // The first cue is not flagged, so its occurrence at 1.2 adds no range, yet it still takes
    // number 1. The other two ranges merge into one, but each cue keeps its own log line.
    const auto got = preroll(cues, {false, true, true}, occ);
    // (1.82, 2.3) and, heard before its start, (2.17, 2.45).
    expect_ranges(got, {{1.82, 2.45}});
    ASSERT_EQ(got.log.size(), 2);
    EXPECT_TRUE(got.log[0].startsWith("cue#2 2.100-3.000 token=heck")) << got.log[0].toStdString();
    EXPECT_TRUE(got.log[1].startsWith("cue#3 2.450-4.000 token=heck")) << got.log[1].toStdString();
}

// Empties one input at a time, and last clears only the match flag, so each is shown to be enough
// by itself to give no range.
TEST(Censor_Preroll, EmptyInputsGiveNothing)
{
    const SrtCue cue{10, 12, "Heck"};
    EXPECT_TRUE(preroll({}, {true}, heard("heck", 10.2, 10.4)).ranges.empty());
    EXPECT_TRUE(preroll({cue}, {}, heard("heck", 10.2, 10.4)).ranges.empty());
    EXPECT_TRUE(preroll({cue}, {true}, {}).ranges.empty());
    EXPECT_TRUE(preroll({cue}, {true}, heard("heck", 10.2, 10.4), 0.28, {}).ranges.empty());
    EXPECT_TRUE(preroll({cue}, {false}, heard("heck", 10.2, 10.4)).ranges.empty());
}

TEST(Censor_Preroll, CueOpeningWithInnerPunctuationEntry)
{
    // List entry, cue text and heard key must all reduce to "dont"; if one kept its apostrophe,
    // the word would not be found.
    const QSet<QString> targets = _single_word_profanity_tokens({"don't"});
    const auto got = preroll({SrtCue{10, 12, "Don't do that"}}, {true}, heard("dont", 10.2, 10.5),
                             0.28, targets);
    expect_ranges(got, {{9.72, 10.2}});
    EXPECT_EQ(got.log, QStringList({"cue#1 10.000-12.000 token=dont decision=start_preroll "
                                    "range=9.720-10.200"}));
}

} // namespace
} // namespace purlo

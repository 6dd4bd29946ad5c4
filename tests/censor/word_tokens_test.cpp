/*
 * Pins down how subtitle text becomes comparable tokens and how target words are found among them.
 * _normalize_word_token reduces a whole string to one token, while _normalized_text_tokens splits
 * at non-word characters. The sentence and cue searches report positions in that split list, so
 * their indexes only make sense next to it. _codepoint_less is checked separately for its
 * ordering.
 */
#include "censor/word_tokens.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

namespace purlo
{
namespace
{

struct TokenCase {
    const char16_t *text;
    const char16_t *token;
};

TEST(Censor_WordToken, NormalisesToFoldedWordCharacters)
{
    // Characters that are not word characters vanish without splitting, so "a_b" gives "ab" here
    // but two tokens in the splitting function. Compatibility forms are expanded first, which is
    // how a single fraction character contributes both 1 and 2.
    const TokenCase cases[] = {
        {u"Don\u2019t!", u"dont"},
        {u"\uFF21\uFF42\uFF43", u"abc"}, // full-width
        {u"a_b", u"ab"},
        {u"\u00BDx", u"12x"}, // vulgar fraction: 1, fraction slash, 2
        {u"\u216B", u"xii"},  // Roman numeral twelve
        {u"Stra\u00DFe", u"strasse"},
        {u"  Heck  ", u"heck"},
        {u"\u0928\u092E\u0938\u094D\u0924\u0947", u"\u0928\u092E\u0938\u0924"}, // marks dropped
        {u" \t ", u""},
        {u"!?", u""},
        {u"", u""},
        {u"\U0001D400b", u"ab"}, // mathematical bold A, a surrogate pair
    };
    for (const TokenCase &c : cases) {
        EXPECT_EQ(_normalize_word_token(QString::fromUtf16(c.text)), QString::fromUtf16(c.token))
            << QString::fromUtf16(c.text).toStdString();
    }
}

struct TokensCase {
    const char16_t *text;
    QStringList tokens;
};

TEST(Censor_TextTokens, SplitsAtNonWordCharacters)
{
    // An apostrophe splits like a blank, so "don't" yields "don" and "t"; the cue search further
    // down has to join them again. Repeated words are kept, because later lookups count positions.
    const TokensCase cases[] = {
        {u"", {}},
        {u"... !!", {}},
        {u"don't stop", {"don", "t", "stop"}},
        {u"R2-D2", {"r2", "d2"}},
        {u"x\u00B2", {"x2"}},
        {u"Stra\u00DFe", {"strasse"}},
        {u"\uFF21\uFF42\uFF43 def", {"abc", "def"}},
        {u"Wow wow, WOW", {"wow", "wow", "wow"}},
        {u"line one\nline_two", {"line", "one", "line", "two"}},
    };
    for (const TokensCase &c : cases)
        EXPECT_EQ(_normalized_text_tokens(QString::fromUtf16(c.text)), c.tokens)
            << QString::fromUtf16(c.text).toStdString();
}

struct SentenceCase {
    const char16_t *text;
    QSet<qsizetype> expected;
};

TEST(Censor_SentenceStarts, FindsTargetsThatOpenASentence)
{
    const QSet<QString> targets{"wow"};
    // Expected values are token indexes, not character offsets: in "Hey. Wow!" the match is token
    // 1. A comma or a leading dash does not open a sentence, while a semicolon or a line break
    // does. In "wow wow" only the first one counts.
    const SentenceCase cases[] = {
        {u"Hey. Wow!", {1}}, {u"Hey, wow", {}},
        {u"(Wow)", {0}},     {u"\"wow", {0}},
        {u"\u201Cwow", {}}, // typographic quote is not an opening character
        {u"- wow", {}},      {u"Hey\u2026 wow", {1}}, // ellipsis is three full stops after NFKC
        {u"Hey\nwow", {1}},  {u"Hey\rwow", {1}},
        {u"Hey; wow", {1}},  {u"Hey\uFF01 wow", {1}}, // full-width exclamation mark
        {u"wow wow", {0}},   {u"\u00BFwow", {}},
        {u"Hey. 'Wow", {1}}, {u"", {}},
    };
    for (const SentenceCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QSet<qsizetype> got = _sentence_start_target_token_indexes(text, targets);
        EXPECT_EQ(got, c.expected) << text.toStdString();
        // Ties the two functions together: a reported index must lie inside the token list and
        // point at a target there.
        const QStringList tokens = _normalized_text_tokens(text);
        for (const qsizetype i : got) {
            ASSERT_LT(i, tokens.size());
            EXPECT_TRUE(targets.contains(tokens[i]));
        }
    }
}

TEST(Censor_SentenceStarts, EmptyTargetsGiveNothing)
{
    EXPECT_TRUE(_sentence_start_target_token_indexes(QStringLiteral("Wow. Wow."), {}).isEmpty());
}

TEST(Censor_CueTargets, JoinsTokensGluedByPunctuation)
{
    // The text splits into don, t, oh, don, t, do, f, ing, that. A match built from several pieces
    // is reported at its first piece, so "dont" is at 0 and 3, "do" at 5 and "fing" at 6.
    const auto got = _cue_target_token_positions(QStringLiteral("Don't. Oh don't do f-ing that"),
                                                 {"dont", "fing", "do"});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].index, 0);
    EXPECT_EQ(got[0].token, "dont");
    EXPECT_TRUE(got[0].opens_sentence);
    EXPECT_EQ(got[1].index, 3);
    EXPECT_EQ(got[1].token, "dont");
    // The second "don't" follows "Oh" within the same sentence, so the flag belongs to the
    // position and not to the word.
    EXPECT_FALSE(got[1].opens_sentence);
    EXPECT_EQ(got[2].index, 5);
    EXPECT_EQ(got[2].token, "do");
    EXPECT_EQ(got[3].index, 6);
    EXPECT_EQ(got[3].token, "fing");
}

TEST(Censor_CueTargets, WhitespaceBreaksTheJoin)
{
    // The apostrophe is still there, but a blank or line break beside it is enough to keep the
    // pieces apart.
    EXPECT_TRUE(_cue_target_token_positions(QStringLiteral("don 't"), {"dont"}).empty());
    EXPECT_TRUE(_cue_target_token_positions(QStringLiteral("don\n't"), {"dont"}).empty());
}

TEST(Censor_CodepointOrder, SupplementaryCharactersSortAfterTheBmp)
{
    const QString bmp_high = QString(QChar(0xFF21)); // full-width A
    // Stored as a surrogate pair starting with 0xD83D, which is below 0xFF21. Comparing UTF-16
    // units, as QString's own operator does, would therefore sort it first.
    const QString supplementary = QString::fromUcs4(U"\U0001F600");
    EXPECT_TRUE(_codepoint_less(bmp_high, supplementary));
    EXPECT_FALSE(_codepoint_less(supplementary, bmp_high));
    EXPECT_TRUE(_codepoint_less("ab", "abc"));
    EXPECT_TRUE(_codepoint_less("abc", "abd"));
    EXPECT_FALSE(_codepoint_less("abc", "abc"));
}

} // namespace
} // namespace purlo

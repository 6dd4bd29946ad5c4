/*
 * Checks the matcher that finds and masks listed words in subtitle text. A word list is compiled
 * into one cached record with search patterns, replace patterns, a token set and a phrase set, and
 * the text helpers are tried with lists of the same kind. The cache is shared by the whole
 * process, so the fixture empties it before each test and the tests that count records start from
 * nothing. Later tests use the cache from several threads at once and run the file search on real
 * files and on paths that cannot be read.
 */
#include "censor/profanity_matcher.h"

#include "censor/word_tokens.h"
#include "child_case.h"
#include "temp_dir.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace purlo {
namespace {

QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

class Censor_Matcher : public ::testing::Test
{
protected:
    void SetUp() override { _clear_profanity_matcher_cache(); }
};

TEST_F(Censor_Matcher, DuplicatesFoldIntoTheFirstEntry)
{
    // Trimming and caseless comparison make the three spellings one entry, and its one pattern
    // finds them all.
    const auto m = _compiled_profanity_matcher({"Heck", "heck ", "HECK"});
    EXPECT_EQ(m->search_patterns.size(), 1u);
    EXPECT_EQ(m->replace_patterns.size(), 1u);
    // The flag is false for a single word, which is masked character by character, and true for a
    // phrase, which becomes three asterisks.
    EXPECT_FALSE(m->replace_patterns[0].first);
    EXPECT_EQ(m->single_tokens, QSet<QString>({"heck"}));
    EXPECT_TRUE(m->phrase_targets.isEmpty());
    for (const char *text : {"heck", "HECK", "hEcK"})
        EXPECT_TRUE(cue_has_profanity(QString::fromLatin1(text), {"Heck"})) << text;
}

struct EdgeCase
{
    QStringList words;
    const char16_t *text;
    bool found;
};

// A match may not touch a letter, digit or underscore on either side. A plain regex word boundary
// would not do for #tag: it needs a word character on one side, so it would miss #tag at the start
// of a text and accept x#tag. A space in an entry stands for a run of white space, line breaks
// included.
TEST_F(Censor_Matcher, UnicodeEdges)
{
    const EdgeCase cases[] = {
        {{"heck"}, u"Heck!", true},
        {{"heck"}, u"heck-yes", true},
        {{"heck"}, u"heckle", false},
        {{"heck"}, u"heck_yes", false},
        {{"heck"}, u"_heck", false},
        {{"heck"}, u"\u00E9heck", false}, // a letter of another script touches it
        {{"heck"}, u"heck\u0663", false}, // Arabic-Indic digit three
        {{"the heck"}, u"bathe heckle", false},
        {{"the heck"}, u"the heck_", false},
        {{"the heck"}, u"the\nheck", true},
        {{"the heck"}, u"the\r\n  heck", true},
        {{"the heck"}, u"the\u001Fheck", true},
        {{"the heck"}, u"the\u001Check", true},
        {{"the heck"}, u"the\u0085heck", true},
        {{"the heck"}, u"the\u00A0heck", true},
        {{"the heck"}, u"the\u2028heck", true},
        {{"the heck"}, u"the\u200Bheck", false}, // zero-width space is no white space
        {{"the heck"}, u"theheck", false},
        // One character matches one character only.
        {{"strasse"}, u"Stra\u00DFe", false},
        {{"stra\u00DFe"}, u"STRA\u1E9EE", true},
        {{"sin"}, u"\u017Fin", true},   // long s
        {{"kilo"}, u"\u212Ailo", true}, // Kelvin sign
        {{"\u03C3\u03BF\u03C6\u03CC\u03C2"}, u"\u03A3\u039F\u03A6\u038C\u03A3", true},
        // Entries are literal.
        {{"c++"}, u"I like c++ a lot", true},
        {{"a.b"}, u"axb", false},
        {{"(x"}, u"a (x b", true},
        // Non-word end characters take the phrase-style edge test.
        {{"#tag"}, u"#tag", true},
        {{"#tag"}, u"a #tag here", true},
        {{"#tag"}, u"x#tag", false},
        {{"#tag"}, u"#tagx", false},
        {{"cash$"}, u"cash$ now", true},
        {{"\u0928\u092E\u0938\u094D\u0924\u0947"}, u"\u0928\u092E\u0938\u094D\u0924\u0947", true},
        {{"\u0928\u092E\u0938\u094D\u0924\u0947"},
         u"\u0928\u092E\u0938\u094D\u0924\u0947 \u091C\u0940",
         true},
        {{"\U00010428b"}, u"x \U00010400B y", true}, // Deseret letters, case pair
        {{"\U00010428b"}, u"x\U00010400B y", false},
    };
    for (const EdgeCase &c : cases) {
        EXPECT_EQ(cue_has_profanity(u16(c.text), c.words), c.found)
            << c.words.join('|').toStdString() << " in " << u16(c.text).toStdString();
    }
}

TEST_F(Censor_Matcher, PunctuationOnlyEntryAddsNoToken)
{
    const auto m = _compiled_profanity_matcher({"!!!"});
    // The entry can still be found in text, but it has no letters or digits to make a token from.
    EXPECT_EQ(m->search_patterns.size(), 1u);
    EXPECT_TRUE(m->single_tokens.isEmpty());
    EXPECT_TRUE(cue_has_profanity("Stop !!! now", {"!!!"}));
    EXPECT_FALSE(cue_has_profanity("Stop!!! now", {"!!!"})); // glued to a word
}

TEST_F(Censor_Matcher, PhraseIsNormalisedAndSpansLineBreaks)
{
    // Runs of spaces inside an entry shrink to one before it is stored as a phrase target.
    const QStringList words{"what  the   heck"};
    const auto m = _compiled_profanity_matcher(words);
    EXPECT_EQ(m->phrase_targets, QSet<QString>({"what the heck"}));
    EXPECT_TRUE(m->single_tokens.isEmpty());
    ASSERT_EQ(m->replace_patterns.size(), 1u);
    EXPECT_TRUE(m->replace_patterns[0].first);
    // The whole match, line break included, gives way to three asterisks whatever its length; the
    // comma after it stays.
    EXPECT_EQ(censor_text("Oh WHAT the\nheck, man", words), "Oh ***, man");
}

struct CensorCase
{
    QStringList words;
    const char16_t *text;
    const char16_t *censored;
};

// Each entry works on the text left by the ones before it. With heck first, the text already reads
// "what the ****" when the phrase is tried, so the phrase finds nothing; with the phrase first,
// nothing is left for heck.
TEST_F(Censor_Matcher, CensorsInListOrder)
{
    const CensorCase cases[] = {
        {{"heck", "what the heck"}, u"what the heck", u"what the ****"},
        {{"what the heck", "heck"}, u"what the heck", u"***"},
        {{"heck"}, u"HECK heck", u"**** ****"},
        {{"heck"}, u"heckle heck_ heck.", u"heckle heck_ ****."},
        {{"dang", "heck"}, u"dang-heck", u"****-****"},
        // One asterisk per code point, not per UTF-16 unit.
        {{"\U00010428b"}, u"\U00010400b!", u"**!"},
        {{}, u"heck", u"heck"},
    };
    for (const CensorCase &c : cases)
        EXPECT_EQ(censor_text(u16(c.text), c.words), u16(c.censored))
            << c.words.join('|').toStdString();
}

// Tokens and patterns compare letters differently. A token has its sharp s folded to ss, so both
// spellings give strasse, whereas a pattern pairs one character with one and so finds nothing in
// the text.
TEST_F(Censor_Matcher, SharpSHasTheTokenButNotTheMatch)
{
    EXPECT_FALSE(cue_has_profanity(u16(u"Stra\u00DFe"), {"strasse"}));
    EXPECT_EQ(_single_word_profanity_tokens({"strasse"}), QSet<QString>({"strasse"}));
    EXPECT_EQ(_normalize_word_token(u16(u"Stra\u00DFe")), "strasse");
}

TEST_F(Censor_Matcher, FindIterCountsCodePoints)
{
    const auto m = _compiled_profanity_matcher({"heck"});
    // U+1D400 is one code point but two UTF-16 units, so the first match starts at 2 in code
    // points and at 3 in units. Ends are exclusive: 2 + 4 = 6, and after the space the next match
    // starts at 7.
    const auto matches = m->search_patterns[0].finditer(u16(u"\U0001D400 heck HECK"));
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].start, 2);
    EXPECT_EQ(matches[0].end, 6);
    EXPECT_EQ(matches[0].start_utf16, 3);
    EXPECT_EQ(matches[0].end_utf16, 7);
    EXPECT_EQ(matches[1].start, 7);
    EXPECT_EQ(matches[1].text, "HECK");
}

TEST_F(Censor_Matcher, EmptyListMatchesNothing)
{
    EXPECT_FALSE(cue_has_profanity("heck", {}));
    // With no pattern to apply, the text comes back unchanged.
    EXPECT_EQ(censor_text("heck", {}), "heck");
    EXPECT_TRUE(_single_word_profanity_tokens({}).isEmpty());
    EXPECT_TRUE(_phrase_profanity_targets({" ", ""}).isEmpty());
}

TEST_F(Censor_Matcher, ReturnedSetsAreCopies)
{
    // If the call handed out the cached set itself, these edits would reach later calls: heck
    // would go missing and other would count as listed.
    QSet<QString> tokens = _single_word_profanity_tokens({"heck"});
    tokens.insert("other");
    tokens.remove("heck");
    EXPECT_EQ(_single_word_profanity_tokens({"heck"}), QSet<QString>({"heck"}));
    QSet<QString> phrases = _phrase_profanity_targets({"oh my"});
    phrases.clear();
    EXPECT_EQ(_phrase_profanity_targets({"oh my"}), QSet<QString>({"oh my"}));
}

TEST_F(Censor_Matcher, CacheIsKeyedByNormalisedEntriesAndEmptiedWhole)
{
    // Holding this record keeps it alive after the cache is emptied, so its address cannot be
    // reused for the new record and comparing the pointers below is meaningful.
    const auto first = _compiled_profanity_matcher({"w0"});
    // With w0 this makes 33 lists. The last one finds the cache full, which empties it, and is
    // then stored alone, hence a size of 1 and not 32.
    for (int i = 1; i < 33; ++i)
        _compiled_profanity_matcher({QStringLiteral("w%1").arg(i)});
    EXPECT_EQ(_profanity_matcher_cache_size(), 1);

    const auto again = _compiled_profanity_matcher({"w0"});
    EXPECT_NE(again.get(), first.get());
    ASSERT_EQ(again->search_patterns.size(), first->search_patterns.size());
    EXPECT_EQ(again->search_patterns[0].pattern(), first->search_patterns[0].pattern());
    EXPECT_EQ(again->single_tokens, first->single_tokens);
    EXPECT_EQ(again->phrase_targets, first->phrase_targets);

    // The key is the list after duplicates are folded, so Heck with heck shares the record of Heck
    // alone. The spelling of the kept entry is part of the key, which gives Heck and heck separate
    // records.
    EXPECT_EQ(_compiled_profanity_matcher({"Heck", "heck"}).get(),
              _compiled_profanity_matcher({"Heck"}).get());
    EXPECT_NE(_compiled_profanity_matcher({"Heck"}).get(),
              _compiled_profanity_matcher({"heck"}).get());
}

TEST_F(Censor_Matcher, CacheIsSafeAcrossThreads)
{
    // Compilers push far past the cache bound while readers keep using records
    // they hold; every answer must stay right and nothing may crash.
    std::atomic<bool> stop{false};
    // The threads just count wrong answers; the total is checked once they have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        // The loop variable is captured by value, as the thread may outlive the pass that started
        // it.
        readers.emplace_back([&, r] {
            const QString word = QStringLiteral("reader%1").arg(r);
            // Held for the whole run, this record must stay usable after the cache has dropped it.
            // The cue_has_profanity calls below look the list up again and may have to compile it
            // anew.
            const auto held = _compiled_profanity_matcher({word});
            const QString text = QStringLiteral("say ") + word + QStringLiteral(" now");
            while (!stop.load()) {
                if (!held->search_patterns[0].search(text))
                    ++wrong;
                if (!cue_has_profanity(text, {word}))
                    ++wrong;
                if (cue_has_profanity(QStringLiteral("nothing here"), {word}))
                    ++wrong;
            }
        });
    }
    std::vector<std::thread> compilers;
    for (int t = 0; t < 4; ++t) {
        compilers.emplace_back([&, t] {
            // Each pass asks for two new lists, so the four threads request 4 * 200 * 2 = 1600 and
            // the cache is emptied again and again.
            for (int i = 0; i < 200; ++i) {
                const QString word = QStringLiteral("c%1x%2").arg(t).arg(i);
                const auto m = _compiled_profanity_matcher({word, "shared"});
                if (!m->single_tokens.contains(word) || !m->single_tokens.contains("shared"))
                    ++wrong;
                // The word is plain ASCII, so its size in UTF-16 units equals the number of
                // characters to mask.
                if (censor_text(word, {word}) != QString(word.size(), QLatin1Char('*')))
                    ++wrong;
            }
        });
    }
    for (auto &t : compilers)
        t.join();
    // Set after the compilers have finished, so the readers go on matching while the cache is
    // being churned. Without it the joins below would not return.
    stop = true;
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Censor_Matcher, ThreadsThatMatchedEndCleanly)
{
    // Apart, as a thread that faults while it ends takes its whole process.
    // Each thread compiles and matches patterns of its own, as a worker does.
    if (!test::case_runs_in_child())
        return;
    // A new word each round makes each thread compile its patterns rather than find them in the
    // cache.
    for (int round = 0; round < 20; ++round) {
        const QString word = QStringLiteral("w%1").arg(round);
        bool found = false;
        // The worker writes found and the test reads it after join, so the two do not touch it at
        // the same time.
        std::thread worker([&] { found = cue_has_profanity("say " + word + " now", {word}); });
        worker.join();
        EXPECT_TRUE(found);
        // The same for a thread made by Qt. Masking turns w0x into three asterisks, which no
        // longer contain w0.
        std::unique_ptr<QThread> qt_worker(QThread::create(
            [&] { found = !censor_text(word + "x", {word + "x"}).contains(word); }));
        qt_worker->start();
        ASSERT_TRUE(qt_worker->wait(30000));
        EXPECT_TRUE(found);
    }
    // The rounds ask for 40 lists, two apiece, and the cache must still keep to its bound.
    EXPECT_LE(_profanity_matcher_cache_size(), _PROFANITY_MATCHER_CACHE_MAX);
}

class Censor_FileTest : public Censor_Matcher
{
protected:
    test::TempDir dir;
};

TEST_F(Censor_FileTest, SearchesTheWholeFile)
{
    const QString srt = dir.write("a.srt", "12\n00:00:12,000 --> 00:00:13,000\nHello there\n");
    // The file is searched as plain text, so cue numbers and times count too: 12 is found though
    // nobody says it.
    EXPECT_TRUE(subtitle_file_text_has_profanity(srt, {"12"}));
    EXPECT_FALSE(subtitle_file_text_has_profanity(srt, {"heck"}));
    EXPECT_TRUE(subtitle_file_text_has_profanity(srt, {"hello there"}));
}

// The two bad bytes sit inside heck, so the word is found only if they are dropped and not
// replaced by a marker. The literal is split before ck because c is a hex digit and would be read
// as part of the escape.
TEST_F(Censor_FileTest, DecodesLikeTheSubtitleReader)
{
    // Byte order mark dropped, bad bytes dropped, CR LF read as LF.
    const QString srt = dir.write("b.srt", "\xEF\xBB\xBFhe\xFF\xFE"
                                           "ck\r\nwhat the\r\nheck\r\n");
    EXPECT_TRUE(subtitle_file_text_has_profanity(srt, {"heck"}));
    EXPECT_EQ(censor_text("x", {"heck"}), "x");
    const QString bom = dir.write("c.srt", "\xEF\xBB\xBFheck");
    EXPECT_TRUE(subtitle_file_text_has_profanity(bom, {"heck"}));
}

TEST_F(Censor_FileTest, UnreadableOrNoWordsIsFalse)
{
    // A path that cannot be read counts as no match and not as an error, whether it is missing, a
    // folder or a name beneath a regular file.
    EXPECT_FALSE(subtitle_file_text_has_profanity(dir.file("missing.srt"), {"heck"}));
    EXPECT_FALSE(subtitle_file_text_has_profanity(dir.path(), {"heck"})); // a folder
    const QString srt = dir.write("d.srt", "heck");
    EXPECT_FALSE(subtitle_file_text_has_profanity(srt, {}));
    EXPECT_FALSE(subtitle_file_text_has_profanity(srt + "/under-a-file", {"heck"}));
}

} // namespace
} // namespace purlo

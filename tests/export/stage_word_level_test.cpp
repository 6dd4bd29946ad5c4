/*
 * Runs the whole detection with scripted recognition results and checks which ranges end up
 * censored and which reason text explains them. Recognised words are used where there are any;
 * matched subtitle cues fill in when recognition is off, finds nothing or misses a cue. With mixed
 * languages, a first pass may be followed by a second one that uses only the words of the detected
 * languages. The last test looks at how long decision logs are shortened.
 */
#include "censor/token_occurrences.h"
#include "export/stage_word_level.h"
#include "stage_profanity_world.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// The cues lie two seconds apart, so their ranges stay separate. Both hold "damn", and the second
// also holds the phrase "well well well", which makes it possible to leave one cue unheard or to
// match by phrase alone.
const QByteArray kTwoCues = "1\n00:00:01,000 --> 00:00:03,000\nDamn it all\n\n"
                            "2\n00:00:05,000 --> 00:00:07,000\nwell well well damn\n";

// Turns start and end times into the entries that a recogniser lists for one word, with the same
// third figure for all of them.
QVariantList occurrences(std::initializer_list<std::pair<double, double>> spans)
{
    QVariantList out;
    for (const auto &[s, e] : spans)
        out << _token_occurrence_entry(s, e, 0.95);
    return out;
}

// Builds a table from each word to its occurrences, the form in which matched_token_ranges is
// passed on.
QVariantMap tokens(std::initializer_list<std::pair<const char *, QVariantList>> items)
{
    QVariantMap out;
    for (const auto &[k, v] : items)
        out.insert(QString::fromLatin1(k), v);
    return out;
}

} // namespace

// No recognition result is scripted, so the final ranges equal the cue ranges in all five cases
// and the reason tells the cases apart. With recognition off, the cue ranges are the normal result
// and not a fallback, so the strict fallback stays empty although cues matched.
TEST(Export_WordLevelReason, CuePathCases)
{
    struct Case
    {
        const char *name;
        QByteArray words;
        bool word_level;
        QByteArray srt;
        const char *reason;
        bool strict_fallback;
        // Null where the case has no line of its own to look for.
        const char *message;
        // True when no range is left: either there are no words, or neither cues nor recognition
        // found one.
        bool no_profanity;
    };
    const QByteArray matched = kTwoCues;
    const QByteArray unmatched = "1\n00:00:01,000 --> 00:00:02,000\nclean words\n";
    const std::vector<Case> cases = {
        {"recognition off", "damn", false, matched, "word_level_disabled", false, nullptr, false},
        {"no words", "", true, matched, "no_words_loaded", false, nullptr, true},
        {"phrase only", "well well well", true, matched, "phrase_only_targets_strict_cue_fallback",
         true,
         "Word-level ASR skipped for phrase-only targets; using cue-level spans for phrase "
         "matches.",
         false},
        {"nothing recognised", "damn", true, matched, "asr_no_word_ranges_strict_cue_fallback",
         true, "Word-level ranges unavailable; using cue-level spans.", false},
        {"nothing recognised, nothing matched", "damn", true, unmatched, "asr_no_word_ranges",
         false, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProfanityWorld world(c.srt, c.words);
        world.options.word_level_enabled = c.word_level;
        world.options.word_language_mode = "specific";
        world.options.word_language_code = "en";
        const ProfanityFindings f = world.run();
        EXPECT_EQ(f.word_level_reason.toStdString(), c.reason);
        EXPECT_EQ(f.censor_ranges, f.cue_ranges);
        EXPECT_TRUE(f.detected_word_phrase_ranges.empty());
        EXPECT_EQ(f.full_cue_fallback_ranges,
                  c.strict_fallback ? f.cue_ranges : std::vector<Range>{});
        EXPECT_EQ(
            world.rec->has_line_starting("Strict cue fallback active: word-level timing found "
                                         "no usable matches; using cue-level subtitle matches."),
            c.strict_fallback);
        if (c.message) {
            EXPECT_TRUE(world.rec->has_line(QString::fromLatin1(c.message)));
        }
        EXPECT_EQ(f.no_profanity, c.no_profanity);
        EXPECT_EQ(world.rec->count_lines_starting("Word-level diagnostics: "), 1);
    }
}

// With no cues at all, the recognised range stands alone: it is censored as returned, without a
// fallback, and is enough to clear no_profanity.
TEST(Export_WordLevelReason, WordsRecognisedWhereNoCueMatched)
{
    ProfanityWorld world("", "damn");
    world.options.word_level_enabled = true;
    world.speech.results = {{Range(2.0, 2.4)}};
    const ProfanityFindings f = world.run();
    EXPECT_EQ(f.word_level_reason, QStringLiteral("word_ranges_found"));
    EXPECT_EQ(f.censor_ranges, (std::vector<Range>{Range(2.0, 2.4)}));
    EXPECT_FALSE(f.no_profanity);
}

TEST(Export_WordLevelReason, PrerollAndPerWordFallbackSuffixes)
{
    ProfanityWorld world(kTwoCues, "damn");
    world.options.word_level_enabled = true;
    world.options.word_language_mode = "specific";
    world.options.word_language_code = "en";
    world.speech.results = {{Range(1.1, 1.4)}};
    // The token table has to agree with the range above, as it tells which word was heard at that
    // time.
    world.speech.metas = {
        QVariantMap{{"matched_token_ranges", tokens({{"damn", occurrences({{1.1, 1.4}})}})}}};
    const ProfanityFindings f = world.run();
    EXPECT_EQ(f.word_level_reason.toStdString(),
              "word_ranges_found_start_preroll_per_word_fallback");
    EXPECT_EQ(f.full_cue_fallback_ranges, (std::vector<Range>{Range(5.0, 7.0)}));
    ASSERT_FALSE(f.detected_word_phrase_ranges.empty());
    EXPECT_LT(f.detected_word_phrase_ranges.front().start_s(), 1.0);
    EXPECT_TRUE(
        world.rec->has_line("Start-word preroll active: extending 1 cue-start word range(s)."));
    EXPECT_TRUE(
        world.rec->has_line("Per-word fallback active: adding 1 subtitle-derived range(s) for "
                            "missed words/phrases."));
    EXPECT_TRUE(world.rec->has_line_starting("Per-word coverage: confidence_gate="));
    EXPECT_EQ(f.censor_ranges.back(), Range(5.0, 7.0));
}

// "oh", "my" and "god" follow each other from 1.5 to 2.9 s inside the first cue and form one
// phrase range. "damn" at 6.6 s covers the second cue. Both cues are thus confirmed and no whole
// cue is added; nor is there a preroll suffix, as "damn" comes late in its cue.
TEST(Export_WordLevelReason, ConfirmedPhrasesWithoutFallback)
{
    ProfanityWorld world("1\n00:00:01,000 --> 00:00:03,000\nsay oh my god\n\n"
                         "2\n00:00:05,000 --> 00:00:07,000\nwell well well damn\n",
                         "damn\noh my god");
    world.options.word_level_enabled = true;
    world.options.word_language_mode = "specific";
    world.options.word_language_code = "en";
    const QVariantList damn = occurrences({{6.6, 6.9}});
    world.speech.results = {{Range(6.6, 6.9)}};
    // No all_token_ranges: the phrase builder reads the matched table.
    world.speech.metas = {
        QVariantMap{{"matched_token_ranges", tokens({{"damn", damn},
                                                     {"oh", occurrences({{1.5, 1.9}})},
                                                     {"my", occurrences({{2.0, 2.3}})},
                                                     {"god", occurrences({{2.4, 2.9}})}})}}};
    const ProfanityFindings f = world.run();
    EXPECT_EQ(f.word_level_reason.toStdString(), "word_ranges_found_phrase_ranges");
    EXPECT_TRUE(f.full_cue_fallback_ranges.empty());
    EXPECT_TRUE(world.rec->has_line(
        "Per-phrase surgical ranges: 1 range(s) derived from ASR token chains."));
}

// Languages can come from the scan before recognition or from the first pass itself, and either
// way a second pass follows. Its result replaces the first: with "en" the range from 1.1 to 1.4 is
// dropped because the second pass returns nothing, and the cues take over.
TEST(Export_WordLevelLanguages, SecondPassOnTheDetectedLanguages)
{
    struct Case
    {
        const char *name;
        QStringList scanned;
        QStringList heard;
        std::vector<std::vector<Range>> results;
        const char *reason;
        QStringList second_words;
    };
    const std::vector<Case> cases = {
        {"scan found en",
         {"en"},
         {},
         {{Range(1.1, 1.4)}, {}},
         "asr_no_word_ranges_after_language_filter_strict_cue_fallback",
         {"damn", "hell"}},
        {"first pass hears es",
         {},
         {"es"},
         {{}, {Range(5.5, 5.9)}},
         "word_ranges_found_after_language_filter_per_word_fallback",
         {"damn", "mierda"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProfanityWorld world(kTwoCues, "@lang:mixed\ndamn\n@lang:en\nhell\n@lang:es\nmierda\n");
        world.options.word_level_enabled = true;
        world.speech.scan_result = c.scanned;
        world.speech.heard_languages = {c.heard};
        world.speech.results = c.results;
        const ProfanityFindings f = world.run();
        ASSERT_EQ(world.speech.passes.size(), 2u);
        // The first pass gets a set in which to report languages and the second does not, so the
        // second cannot change the choice again. Both still run with "mixed" as their language.
        EXPECT_TRUE(world.speech.passes[0].had_detected_set);
        EXPECT_EQ(world.speech.passes[0].language, QStringLiteral("mixed"));
        EXPECT_FALSE(world.speech.passes[1].had_detected_set);
        EXPECT_EQ(world.speech.passes[1].language, QStringLiteral("mixed"));
        EXPECT_EQ(sorted(world.speech.passes[1].words), sorted(c.second_words));
        EXPECT_EQ(f.word_level_reason.toStdString(), c.reason);
        EXPECT_EQ(f.word_ranges, c.results[1]);
        const QString detected = QStringLiteral("Detected audio language(s): ") +
                                 (c.scanned.isEmpty() ? c.heard : c.scanned).join(", ");
        // Logged after the scan and again after the first pass, so a language known from the scan
        // appears twice and one heard later appears once.
        EXPECT_EQ(world.rec->lines.count(detected), c.scanned.isEmpty() ? 1 : 2);
    }
}

// The first pass finds a range, but the language it hears, "es", has just a phrase and no single
// word to listen for. The range is therefore discarded, no second pass runs, and the whole matched
// cue from 1.0 to 3.0 is censored.
TEST(Export_WordLevelLanguages, DetectedLanguagesThatOnlyHoldPhrases)
{
    ProfanityWorld world("1\n00:00:01,000 --> 00:00:03,000\nay caramba amigo\n",
                         "@lang:en\nhell\n@lang:es\nay caramba\n");
    world.options.word_level_enabled = true;
    world.speech.heard_languages = {{"es"}};
    world.speech.results = {{Range(1.1, 1.4)}};
    const ProfanityFindings f = world.run();
    EXPECT_EQ(world.speech.passes.size(), 1u);
    EXPECT_TRUE(f.word_ranges.empty());
    EXPECT_EQ(f.word_level_reason.toStdString(),
              "phrase_only_targets_after_language_filter_strict_cue_fallback");
    EXPECT_TRUE(world.rec->has_line("Detected languages are phrase-only for word targets; using "
                                    "cue-level spans for phrase matches."));
    EXPECT_EQ(f.censor_ranges, (std::vector<Range>{Range(1.0, 3.0)}));
}

// Neither the scan nor the pass names a language, so there is nothing to narrow the words by and
// the first result stands. Switching on cue segments sends the pass through the cue-guided
// recogniser.
TEST(Export_WordLevelLanguages, NoLanguageFoundRunsOnePass)
{
    ProfanityWorld world(kTwoCues);
    world.options.word_level_enabled = true;
    world.options.subtitle_cue_segments_enabled = true;
    world.speech.results = {{Range(1.1, 1.4)}};
    const ProfanityFindings f = world.run();
    ASSERT_EQ(world.speech.passes.size(), 1u);
    EXPECT_TRUE(world.speech.passes[0].cue_guided);
    EXPECT_TRUE(world.rec->has_line("Could not confidently detect audio language(s); using mixed "
                                    "language profanity list."));
    // Only the beginning is compared, since fallback or preroll suffixes may follow it.
    EXPECT_TRUE(f.word_level_reason.startsWith(QStringLiteral("word_ranges_found")));
}

// The limit counts entries, and the closing line comes on top: 30 entries with a limit of 24 give
// 24 + 1 = 25 lines, the last naming the 6 left out. One entry too many is already enough, exactly
// 12 of 12 gives no closing line, and an empty log gives no line at all.
TEST(Export_WordLevelLog, LongDecisionLogsAreCut)
{
    struct Case
    {
        int entries;
        int limit;
        const char *prefix;
        int lines;
        const char *last;
    };
    const std::vector<Case> cases = {
        {30, 24, "Per-word coverage: ", 25,
         "Per-word coverage: ... 6 more decision line(s) omitted."},
        {25, 24, "Per-phrase coverage: ", 25,
         "Per-phrase coverage: ... 1 more decision line(s) omitted."},
        {13, 12, "Start-word preroll: ", 13,
         "Start-word preroll: ... 1 more decision line(s) omitted."},
        {12, 12, "Start-word preroll: ", 12, "Start-word preroll: entry 12"},
        {0, 12, "Start-word preroll: ", 0, nullptr},
    };
    for (const Case &c : cases) {
        ExportWorker w(job_options("/nowhere/in.mp4", "/nowhere/out.mp4"));
        SignalRecorder rec(w);
        QStringList log;
        for (int i = 1; i <= c.entries; ++i)
            log << QStringLiteral("entry %1").arg(i);
        emit_decision_log(w, log, QString::fromLatin1(c.prefix), c.limit);
        // Has to stop the test on a mismatch, because first() and last() below must not be called
        // on an empty list.
        ASSERT_EQ(rec.lines.size(), c.lines);
        if (c.last) {
            EXPECT_EQ(rec.lines.last().toStdString(), c.last);
        }
        if (c.lines > 0) {
            EXPECT_EQ(rec.lines.first(), QString::fromLatin1(c.prefix) + "entry 1");
        }
    }
}

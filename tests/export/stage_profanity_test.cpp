/*
 * Runs subtitle profanity detection on small SRT texts and checks the word list, the matched cues
 * and the merged time ranges that come out. A test first adjusts the options and scripted scan of
 * a ProfanityWorld, then calls detect(), which builds the worker and returns the findings. Two
 * tests start the worker themselves, because they must act on it before or during the call: one
 * cancels it, the other answers a review request while detection waits on a second thread. One
 * more fills the cues by hand and calls the matching step directly.
 */
#include "export/stage_profanity_matching.h"
#include "stage_profanity_world.h"

#include <gtest/gtest.h>

#include <thread>

using namespace purlo;
using namespace purlo::test;

namespace {

// Cues 1 and 2 overlap from 2.5 to 3.0 s and each hold a listed word, so they must merge into one
// range; cue 3 holds none and must stay unmatched.
const QByteArray kCues = "1\n00:00:01,000 --> 00:00:03,000\nDamn it all\n\n"
                         "2\n00:00:02,500 --> 00:00:04,000\noh hell\n\n"
                         "3\n00:00:05,000 --> 00:00:07,000\nnothing to see\n";

// Must list the same entries as kWordsFile, since it is compared with the result when no language
// narrows the list.
QStringList all_words()
{
    return {"damn", "hell", "oh my god", "scheisse", "mierda", "sacre bleu"};
}

} // namespace

// Word level is on in two cases and no scan may run in either: a specific language needs none, and
// "auto" is not treated as "mixed". German still gets "damn", because the mixed section joins the
// section of the chosen language.
TEST(Export_ProfanityWords, LanguageModesChooseTheWordList)
{
    struct Case
    {
        const char *name;
        QString mode;
        QString code;
        bool word_level;
        QStringList cached;
        QStringList words;
        int scans;
    };
    const std::vector<Case> cases = {
        {"specific de, no scan", "specific", "de", true, {}, {"damn", "scheisse"}, 0},
        {"mixed without word level", "mixed", "mixed", false, {"fr"}, all_words(), 0},
        {"other mode text", "auto", "mixed", true, {}, all_words(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProfanityWorld world(kCues);
        world.options.word_language_mode = c.mode;
        world.options.word_language_code = c.code;
        world.options.word_level_enabled = c.word_level;
        world.options.cached_detected_languages = c.cached;
        const ProfanityFindings f = world.detect();
        EXPECT_EQ(sorted(f.words_list), sorted(c.words));
        EXPECT_EQ(world.speech.scans, c.scans);
        // Cached languages are reported even when they do not narrow the words: "fr" comes back
        // while all six entries stay in force.
        EXPECT_EQ(sorted(f.detected_audio_languages), c.cached);
        EXPECT_EQ(world.rec->lines.first(), QStringLiteral("Checking subtitles for profanity..."));
    }
}

// The scan's "EN" folds into the cached "en", "es" is new, and "mixed" and the empty code are
// dropped. The words then come from the mixed, en and es sections, four in total.
TEST(Export_ProfanityWords, ScanAddsNormalisedCodesToTheCachedOnes)
{
    ProfanityWorld world(kCues);
    world.options.word_level_enabled = true;
    world.options.cached_detected_languages = {"en"};
    world.speech.scan_result = {"EN", "es", "mixed", ""};
    const ProfanityFindings f = world.detect();
    EXPECT_EQ(world.speech.scans, 1);
    EXPECT_EQ(sorted(f.detected_audio_languages), (QStringList{"en", "es"}));
    EXPECT_TRUE(world.rec->has_line("Using cached detected audio language(s): en"));
    EXPECT_TRUE(world.rec->has_line("Detected audio language(s): en, es"));
    EXPECT_EQ(sorted(f.words_list), sorted(QStringList{"damn", "hell", "oh my god", "mierda"}));
}

// The same exception from the scan means two things. If the worker was cancelled, the export must
// stop with ExportCancelled; if not, only the scan is given up and detection goes on with the
// cached "de".
TEST(Export_ProfanityWords, ScanCancelledWithoutARequestKeepsTheCachedLanguages)
{
    for (const bool cancel_requested : {false, true}) {
        ProfanityWorld world(kCues);
        world.options.word_level_enabled = true;
        world.options.cached_detected_languages =
            cancel_requested ? QStringList{} : QStringList{"de"};
        world.speech.scan_cancels = true;
        ExportWorker &w = world.start();
        if (cancel_requested) {
            // Comes after start(), which creates the worker, and before the stage runs; detect()
            // would leave no room for it.
            w.cancel();
            EXPECT_THROW(detect_profanity_in_subtitles(w, world.ctx, world.speech.services()),
                         ExportWorker::ExportCancelled);
            continue;
        }
        const ProfanityFindings f =
            detect_profanity_in_subtitles(w, world.ctx, world.speech.services());
        EXPECT_EQ(sorted(f.words_list), (QStringList{"damn", "scheisse"}));
    }
}

// The words file has an en section and no mixed one, so a scan that finds "ja" leaves nothing to
// look for. Smart review is on, yet the call must return without a request, as nobody here would
// answer it.
TEST(Export_ProfanityWords, DetectedLanguagesWithoutWords)
{
    ProfanityWorld world(kCues);
    world.options.word_level_enabled = true;
    world.options.smart_review_enabled = true;
    world.speech.scan_result = {"ja"};
    world.options.words = world.dir.write("words.txt", "@lang:en\nhell\n");
    const ProfanityFindings f = world.detect();
    EXPECT_TRUE(world.rec->has_line("No custom words found for detected audio language(s)."));
    EXPECT_TRUE(f.words_list.isEmpty());
    EXPECT_TRUE(f.cue_matches.isEmpty());
    EXPECT_TRUE(f.single_word_targets.isEmpty());
    EXPECT_TRUE(f.smart_review_detections.isEmpty());
}

// Targets come from the word list and not from the matches: "oh my god" is a phrase target
// although no cue contains it. Entries with spaces go to the phrases, the others to the single
// words.
TEST(Export_ProfanityCues, MatchesRangesAndTargets)
{
    ProfanityWorld world(kCues);
    world.options.word_language_mode = "specific";
    world.options.word_language_code = "en";
    const ProfanityFindings f = world.detect();
    EXPECT_EQ(f.cues.size(), 3u);
    EXPECT_EQ(f.cue_matches, (QList<bool>{true, true, false}));
    ASSERT_EQ(f.cue_ranges.size(), 1u); // the two overlapping matched cues merge
    EXPECT_EQ(f.cue_ranges[0], Range(1.0, 4.0));
    EXPECT_TRUE(f.subtitle_text_has_prof);
    EXPECT_EQ(sorted(f.single_word_targets), (QStringList{"damn", "hell"}));
    EXPECT_EQ(sorted(f.phrase_targets), (QStringList{"oh my god"}));
    EXPECT_FALSE(world.rec->has_line_starting("Subtitle parse warning"));
}

// The cues are set by hand, so the one from 2.0 to 2.0 reaches the matching step without passing a
// parser. It counts as matched but gives no range, so matches and ranges can differ in number.
TEST(Export_ProfanityCues, ZeroLengthMatchedCueAddsNoRange)
{
    TempDir dir;
    ProfanityFindings f;
    f.cues = {{2.0, 2.0, QStringLiteral("damn")}, {3.0, 4.0, QStringLiteral("hell")}};
    apply_cue_match_procedure(f, dir.write("cut.srt", "damn hell"), {"damn", "hell"});
    EXPECT_EQ(f.cue_matches, (QList<bool>{true, true}));
    EXPECT_EQ(f.cue_ranges, (std::vector<Range>{Range(3.0, 4.0)}));
}

// The raw text is tested apart from the cues, so a file without a single timing still reports
// profanity while matches and ranges stay empty.
TEST(Export_ProfanityCues, NoCuesLeavesOnlyTheTextTest)
{
    ProfanityWorld world("just some damn text without timings\n");
    const ProfanityFindings f = world.detect();
    EXPECT_TRUE(f.cues.empty());
    EXPECT_TRUE(f.cue_matches.isEmpty());
    EXPECT_TRUE(f.cue_ranges.empty());
    EXPECT_TRUE(f.subtitle_text_has_prof);
}

// Blocks 2 and 3 end before they start (3 to 2 s, 5 to 4 s), which leaves one cue of three.
// Counting the lines shows that two bad blocks give one warning.
TEST(Export_ProfanityCues, SuspiciousParseWarnsOnce)
{
    ProfanityWorld world("1\n00:00:01,000 --> 00:00:02,000\ndamn\n\n"
                         "2\n00:00:03,000 --> 00:00:02,000\nbroken\n\n"
                         "3\n00:00:05,000 --> 00:00:04,000\nbroken too\n");
    const ProfanityFindings f = world.detect();
    EXPECT_EQ(f.cues.size(), 1u);
    EXPECT_EQ(world.rec->count_lines_starting(
                  "Subtitle parse warning: preserving subtitle structure during text censoring."),
              1);
}

TEST(Export_ProfanityReview, ReviewShortensTheWordList)
{
    ProfanityWorld world(kCues);
    world.options.smart_review_enabled = true;
    ExportWorker &w = world.start();
    // The recorder is the context object, so a signal emitted on the detection thread is queued
    // and the answer is given on the test's thread.
    QObject::connect(&w, &ExportWorker::smart_review_requested, world.rec.get(),
                     [&w](const QList<SmartReviewDetection> &d) {
                         // Two detections, because "damn" and "hell" occur in the cues and "oh my
                         // god" does not.
                         ASSERT_EQ(d.size(), 2);
                         w.submit_smart_review(QStringList{"hell"}, false);
                     });
    ProfanityFindings f;
    std::atomic<bool> done{false};
    std::thread t([&] {
        f = detect_profanity_in_subtitles(w, world.ctx, world.speech.services());
        done = true;
    });
    // Keeps the test's event loop turning so that the queued request arrives. Joining first would
    // block both threads: detection would wait for an answer that could not be given.
    EXPECT_TRUE(wait_until([&] { return done.load(); }));
    t.join();
    EXPECT_EQ(f.words_list, (QStringList{"hell"}));
    ASSERT_TRUE(f.smart_review_approved_terms.has_value());
    // Cue 1 holds only "damn", so it drops out once "hell" is the sole approved term: cues are
    // matched against the reviewed list.
    EXPECT_EQ(f.cue_matches, (QList<bool>{false, true, false}));
}

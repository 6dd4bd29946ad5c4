/*
 * Checks the small building blocks of the model: records with their equality and hashes,
 * cancellation errors, a cache of limited size, subtitle patterns and language tables. The tests
 * share no state, since each one builds its own objects. The cache is also run from several
 * threads at once.
 */
#include "model/bounded_cache.h"
#include "model/cancellation_errors.h"
#include "model/language_tables.h"
#include "model/records.h"
#include "model/subtitle_patterns.h"

#include <gtest/gtest.h>

#include <QSet>

#include <atomic>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace purlo;

TEST(Model_Records, DefaultsEqualityAndHashes)
{
    // The braces fill the fields in the order they are declared, so reordering them in the record
    // would change what these values mean.
    const BatchJob a{"/v.mp4", "/v.srt"};
    const BatchJob b{"/v.mp4", "/v.srt"};
    EXPECT_EQ(a.audio_track_index, 0);
    EXPECT_FALSE(a.out_video.has_value());
    EXPECT_FALSE(a.out_srt.has_value());
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    const BatchJob c{"/v.mp4", "/v.srt", 0, QString("/o.mp4")};
    EXPECT_NE(a, c);
    // a and b are equal and count once. The extra parentheses keep the commas in the braces from
    // splitting the macro arguments.
    EXPECT_EQ((QSet<BatchJob>{a, b, c}).size(), 2);
    EXPECT_EQ((std::unordered_set<BatchJob>{a, b, c}).size(), 2u);

    const SmartReviewDetection d{"darn", "Darn", "Oh darn it", 1.0, 2.0, 3};
    SmartReviewDetection e = d;
    EXPECT_EQ(d, e);
    EXPECT_EQ(qHash(d), qHash(e));
    e.occurrence_count = 4;
    EXPECT_NE(d, e);
    EXPECT_EQ((QSet<SmartReviewDetection>{d, e, d}).size(), 2);

    SrtCue cue{1.0, 2.0, "hi"};
    EXPECT_EQ(cue, (SrtCue{1.0, 2.0, "hi"}));
    cue.text = "ho";
    EXPECT_NE(cue, (SrtCue{1.0, 2.0, "hi"}));
}

TEST(Model_Records, CancellationErrorsAreOrdinaryErrors)
{
    // Catches only what derives from std::exception; anything else would escape the helper and
    // fail the test.
    auto caught_as_exception = [](auto thrower) {
        try {
            thrower();
        } catch (const std::exception &) {
            return true;
        }
        return false;
    };
    EXPECT_TRUE(caught_as_exception([] { throw AutoNudityCancelled(); }));
    EXPECT_TRUE(caught_as_exception([] { throw LanguageDetectionCancelled(); }));
    EXPECT_STREQ(AutoNudityCancelled().what(), "Auto nudity censor cancelled.");
    EXPECT_TRUE((std::is_base_of_v<std::runtime_error, AutoNudityCancelled>));
}

TEST(Model_BoundedCache, FullCacheEmptiesWholeBeforeStoring)
{
    BoundedCache<QString, int> cache(256);
    for (int i = 0; i < 256; ++i)
        cache.store(QString::number(i), i);
    EXPECT_EQ(cache.size(), 256u);
    const auto kept = cache.get("7");
    // The entry beyond the capacity clears all 256 stored ones and is then stored itself, so the
    // size drops to 1 and does not stay at 256.
    cache.store("new", 257);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains("new"));
    EXPECT_FALSE(cache.get("7"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, 7); // a handle outlives the emptying

    // Keys 0 to 31 fill the cache; storing 32 empties it and leaves that one entry.
    BoundedCache<std::string, int> small(32);
    for (int i = 0; i < 33; ++i)
        small.store(std::to_string(i), i);
    EXPECT_EQ(small.size(), 1u);
}

TEST(Model_BoundedCache, ManyThreadsStayConsistent)
{
    // Eight threads use 200 keys on 64 places, so the cache is emptied again and again while
    // others read. Every value repeats its key three times, so a damaged or misplaced entry can be
    // recognised.
    BoundedCache<int, std::vector<int>> cache(64);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&cache, &bad, t] {
            for (int i = 0; i < 5000; ++i) {
                // 7 and 200 have no common factor, so each thread walks through all 200 keys, 25
                // times in 5000 steps; t only shifts the starting point.
                const int key = (i * 7 + t) % 200;
                // One get() both looks up and keeps the value. Asking contains() first would leave
                // room for another thread to empty the cache in between.
                if (auto hit = cache.get(key)) {
                    if (hit->size() != 3 || (*hit)[0] != key)
                        ++bad;
                } else {
                    // Two threads can miss the same key and both store it. Their values are equal,
                    // so it doesn't matter which one wins.
                    cache.store(key, std::vector<int>{key, key, key});
                }
                if (cache.size() > 64)
                    ++bad;
            }
        });
    }
    // The threads hold references to cache and bad, so they must have ended before the final
    // checks and before both go out of scope.
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_LE(cache.size(), 64u);
}

TEST(Model_SubtitlePatterns, TimingLines)
{
    // The line has a one-digit fraction and settings after the end time. The SRT pattern tolerates
    // this, the stricter WebVTT pattern does not.
    const QString srt_only = QStringLiteral("00:00:01.5 --> 00:00:02.250 align:start");
    EXPECT_TRUE(_SRT_TIME_RE().match(srt_only).hasMatch());
    EXPECT_FALSE(_WEBVTT_TIME_RE().match(srt_only).hasMatch());
    const auto m = _SRT_TIME_RE().match(QStringLiteral("1:00:01,500  -->  01:00:02,000"));
    ASSERT_TRUE(m.hasMatch());
    // The named groups hold just the times, without the doubled spaces around the arrow.
    EXPECT_EQ(m.captured("a"), "1:00:01,500");
    EXPECT_EQ(m.captured("b"), "01:00:02,000");
    EXPECT_TRUE(_WEBVTT_TIME_RE().match("00:01.000 --> 00:02.000").hasMatch());
    // Digits of other scripts must match as well, here Arabic-Indic ones, and the hours may be
    // left out.
    EXPECT_TRUE(
        _SRT_TIME_RE().match(QString::fromUtf16(u"\u0660\u0661:02,5 --> 00:03,0")).hasMatch());
    EXPECT_TRUE(_SUBTITLE_BR_TAG_RE().match("a< BR />b").hasMatch());
    EXPECT_TRUE(_SUBTITLE_HTML_TAG_RE().match("<Font color=\"red\">").hasMatch());
    EXPECT_FALSE(_SUBTITLE_HTML_TAG_RE().match("<div>").hasMatch());
    // The C++ literal stands for {\an8}. The backslash is what marks an override, so braces around
    // plain text are left alone.
    EXPECT_TRUE(_SUBTITLE_ASS_OVERRIDE_RE().match("{\\an8}").hasMatch());
    EXPECT_FALSE(_SUBTITLE_ASS_OVERRIDE_RE().match("{an8}").hasMatch());
}

TEST(Model_LanguageTables, Sizes)
{
    // The counts catch an entry that was lost or added by mistake. The check of the last code also
    // depends on the order of the list.
    EXPECT_EQ(_FALLBACK_ASR_LANGUAGE_CODES().size(), 100);
    EXPECT_EQ(_FALLBACK_ASR_LANGUAGE_CODES().last(), "yue");
    EXPECT_EQ(_FALLBACK_ASR_LANGUAGE_NAMES().value("ht"), "haitian creole");
    EXPECT_EQ(SUBTITLE_LANGUAGE_CODE_ALIASES().size(), 64);
    // value() gives an empty text for an unknown key, so a missing alias fails the comparison and
    // does not throw.
    EXPECT_EQ(SUBTITLE_LANGUAGE_CODE_ALIASES().value("ger"), "de");
}

#include "speech/cue_guided_asr.h"

#include "fake_tool.h"
#include "media_fixtures.h"
#include "speech_test_util.h"
#include "spoken_audio.h"
#include "standin_runtime.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>

#include <stdexcept>

using namespace purlo;
using namespace purlo::test;

namespace {

const QStringList kList{"darn", "heck"};
// On the spoken fixture these cues give the windows 1.65-3.35 and 6.65-8.35
// (margin 0.35) with one gap of 0.1475 s between them.
const std::vector<Range> kCues{Range(7.0, 8.0), Range(2.0, 3.0)};

struct Call
{
    QString media;
    // True when the dispatcher received the very run_meta pointer the caller passed in, so
    // whatever recognition writes lands in the caller's map.
    bool own_meta;
};

// A recognition stand-in that records its calls and returns fixed ranges.
struct FakeRecognition
{
    std::vector<Call> calls;
    std::vector<Range> result;
    // Codes the fake reports as detected; they are inserted only if the options it receives carry
    // a language set.
    QStringList inner_languages;
    bool throw_error = false;
    // Has to be set before the run for own_meta to mean anything: left null, own_meta is true only
    // when the options carry no run_meta.
    QVariantMap *caller_meta = nullptr;

    // The callable captures this, so the fake must outlive the run and must not be moved
    // meanwhile. Fields changed after fn() still take effect, as they are read at call time.
    RecognitionDispatcher fn()
    {
        return [this](const QString &media, const QStringList &, const WordPassOptions &o) {
            // Recorded before the throw, so a failing recognition still counts as a call.
            calls.push_back({media, o.run_meta == caller_meta});
            if (throw_error)
                throw std::runtime_error("recognition broke");
            if (o.detected_languages)
                for (const QString &c : inner_languages)
                    o.detected_languages->insert(c);
            return result;
        };
    }
};

void expect_range(const Range &r, double start, double end)
{
    EXPECT_NEAR(r.start_s(), start, 1e-6);
    EXPECT_NEAR(r.end_s(), end, 1e-6);
}

} // namespace

TEST(Speech_CueGuided, EarlyReturnsAndFallbacks)
{
    StandinRuntime rt;
    const QString spoken = spoken_fixture();
    const QString not_media = rt.dir().write("notes.txt", "no media here");
    const QString short_media = media_fixture(audio_only_recipe(3.0));
    struct Case
    {
        const char *name;
        QString media;
        QStringList words;
        std::vector<Range> cues;
        bool cancel;
        // Expected start of the single progress line; when empty, the run must report nothing at
        // all.
        QString line_start;
        // Number of recognition runs: 0 when the function returns by itself, 1 when it falls back
        // to full audio.
        int calls;
    };
    // The first two cases return without recognition: "oh my" is a phrase, not a single word, and
    // a cancelled run ends silently. The other three must still search the whole source, because
    // missing cues, an unknown duration or a refused preflight say nothing about whether the words
    // are spoken.
    const std::vector<Case> cases{
        {"phrases only",
         spoken,
         {"oh my"},
         kCues,
         false,
         "Word-level ASR skipped: only phrase matches are configured.",
         0},
        {"cancelled at the start", spoken, kList, kCues, true, "", 0},
        {"no cue ranges",
         spoken,
         kList,
         {},
         false,
         "Subtitle-guided ASR skipped: no subtitle cue ranges; using full-audio word-level ASR.",
         1},
        {"no duration", not_media, kList, kCues, false,
         "Subtitle-guided ASR skipped: media duration unavailable; using full-audio word-level "
         "ASR.",
         1},
        {"preflight declines",
         short_media,
         kList,
         {Range(1.0, 2.0)},
         false,
         "Subtitle-guided ASR skipped: 1 window(s) over 1.7s of 3.0s (",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRecognition fake;
        Lines lines;
        QVariantMap meta;
        fake.caller_meta = &meta;
        WordPassOptions o;
        o.progress_cb = lines.sink();
        o.run_meta = &meta;
        o.should_cancel = [&] { return c.cancel; };
        EXPECT_TRUE(
            word_level_censor_ranges_asr_cue_segments(c.media, c.words, c.cues, o, fake.fn())
                .empty());
        if (c.line_start.isEmpty()) {
            EXPECT_TRUE(lines.lines.isEmpty());
        } else {
            ASSERT_EQ(lines.lines.size(), 1);
            EXPECT_TRUE(lines.lines[0].startsWith(c.line_start)) << lines.lines[0].toStdString();
        }
        ASSERT_EQ(int(fake.calls.size()), c.calls);
        if (c.calls) {
            // A fallback passes on the untouched source and the caller's own metadata map, not a
            // stitched file or a private map.
            EXPECT_EQ(fake.calls[0].media, c.media);
            EXPECT_TRUE(fake.calls[0].own_meta);
        }
    }
}

TEST(Speech_CueGuided, DeclinedPreflightWritesItsKeys)
{
    StandinRuntime rt;
    FakeRecognition fake;
    Lines lines;
    QVariantMap meta;
    WordPassOptions o;
    o.progress_cb = lines.sink();
    o.run_meta = &meta;
    word_level_censor_ranges_asr_cue_segments(media_fixture(audio_only_recipe(3.0)), kList,
                                              {Range(1.0, 2.0)}, o, fake.fn());
    // QVariantMap keeps its keys sorted, so this list is alphabetical. It is also complete: a
    // refused preflight writes these nine keys and none of the gap or mapping keys, since nothing
    // was stitched.
    EXPECT_EQ(meta.keys(),
              (QStringList{"cue_segments_avg_window_s", "cue_segments_clusters_per_hour",
                           "cue_segments_count", "cue_segments_coverage_pct",
                           "cue_segments_estimated_cue_cost", "cue_segments_estimated_full_cost",
                           "cue_segments_estimated_savings", "cue_segments_span_s",
                           "cue_segments_windows_per_stitched_min"}));
    EXPECT_EQ(meta.value("cue_segments_count").toInt(), 1);
    // The cue 1.0-2.0 widened by 0.35 on both sides gives 0.65-2.35, which is 1.7 s.
    EXPECT_DOUBLE_EQ(meta.value("cue_segments_span_s").toDouble(), 1.7);
    ASSERT_EQ(lines.lines.size(), 1);
    EXPECT_TRUE(lines.lines[0].contains(
        "; subtitle-guided ASR cost model chose full-audio ASR (cue_cost="));
    EXPECT_TRUE(lines.lines[0].endsWith(QStringLiteral("); using full-audio word-level ASR.")));
    EXPECT_TRUE(lines.lines[0].contains(", cluster_cost=1.6); using"));
}

TEST(Speech_CueGuided, EndToEndWithTheStandinWhisperx)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    // Word times here are on the stitched time line, where the windows lie at 0-1.7 and
    // 1.8475-3.5475. No device is set to fail, in keeping with the "gpu" expected below.
    StandinRuntime rt(json_object(R"({"fail_devices": [], "language": "en", "segments": [
        {"words": [{"word": "darn", "start": 0.4, "end": 0.8, "score": 0.8},
                   {"word": "hello", "start": 1.6, "end": 1.75, "score": 0.6},
                   {"word": "heck", "start": 2.4, "end": 2.7, "score": 0.4}]}]})"));
    Lines lines;
    QVariantMap meta;
    QSet<QString> languages;
    WordPassOptions o;
    o.progress_cb = lines.sink();
    o.run_meta = &meta;
    o.detected_languages = &languages;
    const auto ranges =
        word_level_censor_ranges_asr_cue_segments(spoken_fixture(), kList, kCues, o);

    ASSERT_EQ(ranges.size(), 2u);
    // "darn" at 0.4-0.8 is padded by 0.35 to 0.05-1.15; adding the first window's start, 1.65,
    // gives 1.70-2.80.
    expect_range(ranges[0], 1.70, 2.80);
    // "heck" at 2.4-2.7 is padded to 2.05-3.05. It lies 0.2025 to 1.2025 into the second window,
    // which begins at 6.65 in the source. The cues were passed in reverse order, yet the results
    // come out by time.
    expect_range(ranges[1], 6.8525, 7.8525);

    // A lower bound only: the first three lines and the last are fixed, and others may come
    // between.
    ASSERT_GE(lines.lines.size(), 4);
    // The span is 2 x 1.7 = 3.4 s without the gap, and 2 windows in 3.4 s make 35.3 per minute.
    // The cost does include the gap: 3.5475 stitched + 14.4 scan + 0.8 windows + 0.18 transition +
    // 1.6 cluster + 8.0 fixed = 28.5275.
    EXPECT_EQ(lines.lines[0],
              "Subtitle-guided ASR: stitching 2 subtitle window(s), 3.4s of 120.0s "
              "(2.8%, avg 1.7s/window, 35.3 windows/stitched-min, 1 cluster(s), est "
              "cost 28.5 vs 120.0).");
    EXPECT_EQ(lines.lines[1],
              "Subtitle-guided ASR adaptive boundary gaps: min=0.15s avg=0.15s max=0.15s.");
    EXPECT_EQ(lines.lines[2], "Running WhisperX for word-level timing...");
    EXPECT_EQ(lines.lines.last(), "Subtitle-guided ASR mapped ranges: 2 (adaptive gap avg 0.15s).");

    EXPECT_EQ(meta.value("engine"), "precise");
    EXPECT_EQ(meta.value("device"), "gpu");
    EXPECT_DOUBLE_EQ(meta.value("word_confidence_runtime_cutoff").toDouble(), 0.4);
    // The token maps hold padded source times, the same as the returned range, and not the bare
    // word times.
    const QVariantList darn = meta.value("matched_token_ranges").toMap().value("darn").toList();
    ASSERT_EQ(darn.size(), 1);
    EXPECT_NEAR(darn[0].toMap().value("start_s").toDouble(), 1.70, 1e-6);
    EXPECT_NEAR(darn[0].toMap().value("end_s").toDouble(), 2.80, 1e-6);
    EXPECT_DOUBLE_EQ(darn[0].toMap().value("confidence").toDouble(), 0.8);
    // "hello" ran across the stitch gap: one entry per window it touches.
    EXPECT_EQ(meta.value("all_token_ranges").toMap().value("hello").toList().size(), 2);
    for (const char *key : {"cue_segments_gap_min_s", "cue_segments_gap_avg_s",
                            "cue_segments_gap_max_s", "cue_segments_stitch_gap_s",
                            "cue_segments_stitched_span_s", "cue_segments_mappable_span_s",
                            "cue_segments_mapped_span_s", "cue_segments_mapping_loss_s"})
        EXPECT_TRUE(meta.contains(key)) << key;
    // Both padded matches lie wholly inside a window, so no part of them is lost in the gap.
    EXPECT_DOUBLE_EQ(meta.value("cue_segments_mapping_loss_s").toDouble(), 0.0);
    EXPECT_EQ(languages, QSet<QString>{"en"});

    const auto wx = rt.calls_of("whisperx");
    // One WhisperX run covers both windows; that is the point of stitching them.
    ASSERT_EQ(wx.size(), 1);
    EXPECT_TRUE(wx[0].value("audio").toString().contains("/purlo_cue_asr_"));
    EXPECT_TRUE(wx[0].value("audio").toString().endsWith("/cue_segments.wav"));
    EXPECT_TRUE(rt.work_dirs("purlo_cue_asr_").isEmpty());
}

TEST(Speech_CueGuided, StitchFailureFallsBackUnlessCancelled)
{
    // The same ffmpeg failure is run twice; only the answer of should_cancel differs.
    for (bool cancel_after_stitch : {false, true}) {
        SCOPED_TRACE(cancel_after_stitch);
        StandinRuntime rt;
        EnvGuard env;
        env.set(kToolOverrideEnv, QFile::encodeName(rt.dir().file("tools")));
        // The override points the tool lookup at a folder whose ffmpeg exits with 1, so the stitch
        // fails without touching any audio.
        write_fake_tool(rt.dir().file("tools"), "ffmpeg", FakeStep{.exit_code = 1});
        FakeRecognition fake;
        Lines lines;
        bool stitched = false;
        WordPassOptions o;
        o.progress_cb = [&](const QString &l) {
            lines.lines << l;
            // The failure line serves as the trigger, so cancellation becomes true only once the
            // stitch has failed and before the fallback would start.
            if (l.startsWith("Subtitle-guided stitch failed"))
                stitched = true;
        };
        o.should_cancel = [&] { return cancel_after_stitch && stitched; };
        word_level_censor_ranges_asr_cue_segments(spoken_fixture(), kList, kCues, o, fake.fn());
        if (cancel_after_stitch) {
            // A cancelled run must not begin the costly full-audio pass, and so the line
            // announcing it is missing too.
            EXPECT_TRUE(fake.calls.empty());
            EXPECT_EQ(lines.lines.last(), "Subtitle-guided stitch failed (exit 1).");
        } else {
            ASSERT_EQ(fake.calls.size(), 1u);
            EXPECT_EQ(fake.calls[0].media, spoken_fixture());
            EXPECT_EQ(
                lines.lines.last(),
                "Subtitle-guided ASR failed to stitch audio; using full-audio word-level ASR.");
        }
        // The work folder has to go on both ways out, fallback and cancellation.
        EXPECT_TRUE(rt.work_dirs("purlo_cue_asr_").isEmpty());
    }
}

TEST(Speech_CueGuided, StitchedRouteResultsAndErrors)
{
    StandinRuntime rt;
    {
        // Nothing recognised: a valid result, no fallback.
        FakeRecognition fake;
        // Only "fr" is a real language code here; the other two must not reach the caller's set.
        fake.inner_languages = {"fr", "mixed", ""};
        Lines lines;
        QSet<QString> languages;
        WordPassOptions o;
        o.progress_cb = lines.sink();
        o.detected_languages = &languages;
        EXPECT_TRUE(
            word_level_censor_ranges_asr_cue_segments(spoken_fixture(), kList, kCues, o, fake.fn())
                .empty());
        // Exactly one call: an empty answer from the stitched audio is final and must not trigger
        // a second pass over the source.
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_TRUE(fake.calls[0].media.endsWith("/cue_segments.wav"));
        EXPECT_EQ(lines.lines.last(),
                  "Subtitle-guided ASR mapped ranges: 0 (adaptive gap avg 0.15s).");
        EXPECT_EQ(languages, QSet<QString>{"fr"});
    }
    {
        // An error of the recognition passes, and the folder still goes.
        FakeRecognition fake;
        fake.throw_error = true;
        // Unlike a failed stitch, a recognition error reaches the caller instead of turning into a
        // fallback. The empty options also show that no callback or metadata map is required.
        EXPECT_THROW(word_level_censor_ranges_asr_cue_segments(spoken_fixture(), kList, kCues, {},
                                                               fake.fn()),
                     std::runtime_error);
    }
    EXPECT_TRUE(rt.work_dirs("purlo_cue_asr_").isEmpty());
}

TEST(Speech_CueGuided, TokenMapsMoveToSourceTime)
{
    // Windows 1-3 and 10-10.5 with a 0.2 s gap: stitched 0-2, then 2.2-2.7.
    const StitchedSegmentMap map = _build_stitched_segment_map({{1, 3}, {10, 10.5}}, {0.2});
    // "gap" lies between 2.0 and 2.2, where no source audio exists. "across" covers the end of the
    // first window and the start of the second. "sorted" has its entries out of order, a start
    // given as text and an item that is no map.
    const QVariantMap local{
        {"gap", QVariantList{QVariantMap{{"start_s", 2.05}, {"end_s", 2.15}, {"confidence", 0.5}}}},
        {"across", QVariantList{QVariantMap{{"start_s", 1.5}, {"end_s", 2.5}, {"confidence", 90}}}},
        {"sorted", QVariantList{QVariantMap{{"start_s", 2.3}, {"end_s", 2.4}},
                                QVariantMap{{"start_s", "0.5"}, {"end_s", 0.6}}, QVariant(7)}},
    };
    const QVariantMap mapped = _map_token_occ_dict(local, map);
    // A word whose entries all vanish loses its key, rather than keeping an empty list.
    EXPECT_EQ(mapped.keys(), (QStringList{"across", "sorted"}));
    const QVariantList across = mapped.value("across").toList();
    ASSERT_EQ(across.size(), 2);
    EXPECT_NEAR(across[0].toMap().value("start_s").toDouble(), 2.5, 1e-9);
    // The part of "across" from 2.2 to 2.5 is 0.3 s into the second window, hence 10.0 + 0.3.
    EXPECT_NEAR(across[1].toMap().value("end_s").toDouble(), 10.3, 1e-9);
    // A confidence of 90 is read as a percentage and brought to the 0-1 scale.
    EXPECT_DOUBLE_EQ(across[1].toMap().value("confidence").toDouble(), 0.9);
    const QVariantList sorted = mapped.value("sorted").toList();
    ASSERT_EQ(sorted.size(), 2);
    EXPECT_NEAR(sorted[0].toMap().value("start_s").toDouble(), 1.5, 1e-9);
    // A missing confidence stays missing; it is not filled in with a default.
    EXPECT_FALSE(sorted[0].toMap().contains("confidence"));
    EXPECT_NEAR(sorted[1].toMap().value("start_s").toDouble(), 10.1, 1e-9);
    // A value that is no map gives an empty result, not an error.
    EXPECT_TRUE(_map_token_occ_dict(QVariant(3), map).isEmpty());
}

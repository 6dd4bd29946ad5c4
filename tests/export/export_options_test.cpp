#include "export_test_support.h"

#include "export/export_worker.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace purlo {
namespace {

QVariantMap one_stroke_mask()
{
    const QVariantList stroke{QVariant(QVariantList{0.1, 0.1}), QVariant(QVariantList{0.5, 0.5})};
    return QVariantMap{{"strokes", QVariantList{QVariant(stroke)}}, {"thickness_norm", 0.05}};
}

struct OptionCase
{
    const char *name;
    std::function<void(ExportOptions &)> given;
    std::function<void(const ExportOptions &)> check;
};

void PrintTo(const OptionCase &c, std::ostream *os)
{
    *os << c.name;
}

class Export_Options : public ::testing::TestWithParam<OptionCase>
{
};

TEST_P(Export_Options, NormalisesLikeTheJob)
{
    ExportOptions o = test::job_options("/media/in.mp4", "/media/out.mp4");
    GetParam().given(o);
    const ExportWorker w(o);
    GetParam().check(w.options());
}

const OptionCase kOptionCases[] = {
    {"review_needs_censor",
     [](ExportOptions &o) { o.smart_review_enabled = true, o.do_censor = false; },
     [](const ExportOptions &o) { EXPECT_FALSE(o.smart_review_enabled); }},
    {"review_kept_with_censor",
     [](ExportOptions &o) { o.smart_review_enabled = true, o.do_censor = true; },
     [](const ExportOptions &o) { EXPECT_TRUE(o.smart_review_enabled); }},
    {"engine_accurate_trimmed", [](ExportOptions &o) { o.word_timing_engine = "  Accurate "; },
     [](const ExportOptions &o) { EXPECT_EQ(o.word_timing_engine, "accurate"); }},
    {"engine_other_word", [](ExportOptions &o) { o.word_timing_engine = "slow"; },
     [](const ExportOptions &o) { EXPECT_EQ(o.word_timing_engine, "fast"); }},
    {"engine_empty", [](ExportOptions &o) { o.word_timing_engine = ""; },
     [](const ExportOptions &o) { EXPECT_EQ(o.word_timing_engine, "fast"); }},
    {"mode_beep_capitals", [](ExportOptions &o) { o.word_level_mode = "BEEP"; },
     [](const ExportOptions &o) { EXPECT_EQ(o.word_level_mode, "beep"); }},
    {"mode_other_word", [](ExportOptions &o) { o.word_level_mode = "bleep"; },
     [](const ExportOptions &o) { EXPECT_EQ(o.word_level_mode, "mute"); }},
    {"language_english", [](ExportOptions &o) { o.word_language_code = "English"; },
     [](const ExportOptions &o) { EXPECT_EQ(o.word_language_code, "en"); }},
    {"language_blanks", [](ExportOptions &o) { o.word_language_code = "   "; },
     [](const ExportOptions &o) { EXPECT_EQ(o.word_language_code, "mixed"); }},
    {"language_region", [](ExportOptions &o) { o.word_language_code = "pt-BR"; },
     [](const ExportOptions &o) { EXPECT_EQ(o.word_language_code, "pt-br"); }},
    {"language_mode_lowered", [](ExportOptions &o) { o.word_language_mode = " Specific "; },
     [](const ExportOptions &o) { EXPECT_EQ(o.word_language_mode, "specific"); }},
    {"cached_languages",
     [](ExportOptions &o) {
         o.cached_detected_languages = {"EN", "mixed", "", "de", "en"};
     },
     [](const ExportOptions &o) {
         EXPECT_EQ(o.cached_detected_languages, (QStringList{"en", "de", "en"}));
     }},
    {"track_negative", [](ExportOptions &o) { o.audio_track_index = -3; },
     [](const ExportOptions &o) { EXPECT_EQ(o.audio_track_index, 0); }},
    {"margin_negative", [](ExportOptions &o) { o.word_timing_margin_s = -0.2; },
     [](const ExportOptions &o) { EXPECT_EQ(o.word_timing_margin_s, 0.0); }},
    {"min_span_negative", [](ExportOptions &o) { o.word_timing_min_span_s = -1.0; },
     [](const ExportOptions &o) { EXPECT_EQ(o.word_timing_min_span_s, 0.0); }},
    {"beep_values_unclamped",
     [](ExportOptions &o) { o.word_level_freq = -5.0, o.word_level_volume = 40.0; },
     [](const ExportOptions &o) {
         EXPECT_EQ(o.word_level_freq, -5.0);
         EXPECT_EQ(o.word_level_volume, 40.0);
     }},
    {"blur_without_strokes",
     [](ExportOptions &o) {
         o.blur_enabled = true;
         o.blur_ranges = {Range(1, 2), Range(3, 4)};
         o.blur_range_masks = {QVariantMap(), QVariantMap{{"strokes", QVariantList()}}};
     },
     [](const ExportOptions &o) { EXPECT_FALSE(o.blur_enabled); }},
    {"blur_with_one_stroke",
     [](ExportOptions &o) {
         o.blur_enabled = true;
         o.blur_ranges = {Range(1, 2), Range(3, 4)};
         o.blur_range_masks = {QVariantMap(), one_stroke_mask()};
     },
     [](const ExportOptions &o) { EXPECT_TRUE(o.blur_enabled); }},
    {"masks_padded_with_fallback",
     [](ExportOptions &o) {
         o.blur_ranges = {Range(1, 2), Range(3, 4), Range(5, 6)};
         o.blur_range_masks = {QVariantMap()};
         o.blur_mask_payload = one_stroke_mask();
     },
     [](const ExportOptions &o) {
         ASSERT_EQ(o.blur_range_masks.size(), 3);
         for (const QVariantMap &m : o.blur_range_masks)
             EXPECT_EQ(m, o.blur_mask_payload);
         EXPECT_FALSE(o.blur_mask_payload.isEmpty());
     }},
    {"masks_cut_to_ranges",
     [](ExportOptions &o) {
         o.blur_ranges = {Range(1, 2)};
         o.blur_range_masks = {one_stroke_mask(), one_stroke_mask(), one_stroke_mask()};
     },
     [](const ExportOptions &o) { EXPECT_EQ(o.blur_range_masks.size(), 1); }},
    {"blur_strength_high", [](ExportOptions &o) { o.blur_strength = 40; },
     [](const ExportOptions &o) { EXPECT_EQ(o.blur_strength, 16); }},
    {"blur_effect_capitals", [](ExportOptions &o) { o.blur_effect = "Pixelate"; },
     [](const ExportOptions &o) { EXPECT_EQ(o.blur_effect, "pixelate"); }},
    {"nudity_extreme", [](ExportOptions &o) { o.auto_nudity_mode = "extreme"; },
     [](const ExportOptions &o) { EXPECT_EQ(o.auto_nudity_mode, "normal"); }},
    {"threshold_high", [](ExportOptions &o) { o.smart_cut_threshold_s = 5.0; },
     [](const ExportOptions &o) { EXPECT_EQ(o.smart_cut_threshold_s, 1.0); }},
    {"relative_paths_made_absolute",
     [](ExportOptions &o) {
         o.video_path = "in dir/a.mp4", o.srt_path = "a.srt", o.out_video = "../out.mp4",
         o.out_srt = "out.srt", o.words = "w.txt";
     },
     [](const ExportOptions &o) {
         const QDir here = QDir::current();
         EXPECT_EQ(o.video_path, here.absoluteFilePath("in dir/a.mp4"));
         EXPECT_EQ(o.srt_path, here.absoluteFilePath("a.srt"));
         EXPECT_EQ(o.out_video, QFileInfo(here.absoluteFilePath("../out.mp4")).absoluteFilePath());
         EXPECT_EQ(o.out_srt, here.absoluteFilePath("out.srt"));
         EXPECT_EQ(o.words, here.absoluteFilePath("w.txt"));
     }},
    {"empty_paths_stay_empty", [](ExportOptions &o) { o.srt_path.clear(), o.words.clear(); },
     [](const ExportOptions &o) {
         EXPECT_TRUE(o.srt_path.isEmpty());
         EXPECT_TRUE(o.words.isEmpty());
         // Made absolute: on Windows on the current drive.
         EXPECT_EQ(o.video_path, QFileInfo("/media/in.mp4").absoluteFilePath());
     }},
};

INSTANTIATE_TEST_SUITE_P(EdgeList, Export_Options, ::testing::ValuesIn(kOptionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Export_Job, DefaultsOfTheLastNineAndInitialState)
{
    // Only the 28 required options given.
    const ExportWorker w(test::job_options("/media/in.mp4", "/media/out.mp4"));
    const ExportOptions &o = w.options();
    EXPECT_TRUE(o.cached_detected_languages.isEmpty());
    EXPECT_FALSE(o.blur_enabled);
    EXPECT_TRUE(o.blur_ranges.empty());
    EXPECT_TRUE(o.blur_range_masks.isEmpty());
    EXPECT_TRUE(o.blur_mask_payload.isEmpty());
    EXPECT_EQ(o.blur_strength, 16);
    EXPECT_EQ(o.blur_effect, "blur");
    EXPECT_EQ(o.auto_nudity_mode, "off");
    EXPECT_EQ(o.smart_cut_threshold_s, 0.1);
    EXPECT_EQ(w.parent(), nullptr);
    EXPECT_EQ(w._progress_offset, 0);
    EXPECT_EQ(w._progress_span, 100);
    EXPECT_EQ(w._last_emitted_pct, 0);
    EXPECT_TRUE(w._smart_review_skipped);
    EXPECT_FALSE(w._duration_s.has_value());
    EXPECT_EQ(w._current_proc(), nullptr);
}

TEST(Export_Job, CancelWithoutChildSetsFlagAndWakesReview)
{
    ExportWorker w(test::job_options("/media/in.mp4", "/media/out.mp4"));
    w.cancel();
    EXPECT_TRUE(w._is_cancelled());
    EXPECT_TRUE(w._smart_review_event.is_set());
    EXPECT_THROW(w._check_cancelled(), ExportWorker::ExportCancelled);
}

} // namespace
} // namespace purlo

/*
 * Checks the one-line summary that word_level_diagnostics_line builds from the options, the
 * findings and the recogniser's metadata map. One test fixes the complete line for empty metadata,
 * others fill in values to show how they are cleaned, rounded and replaced, and the last feeds a
 * text where a number belongs. Field names and their order are part of what is checked, so adding
 * or moving a field means changing the expected line and the count.
 */
#include "export/stage_word_diagnostics.h"
#include "export_test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace purlo;
using namespace purlo::test;

namespace {

// Passed through normalize_export_options, so the expected defaults are those that hold after
// normalising.
ExportOptions diagnostics_options()
{
    ExportOptions o =
        job_options(QStringLiteral("/nowhere/in.mp4"), QStringLiteral("/nowhere/out.mp4"));
    return normalize_export_options(o);
}

// Cuts the heading off by its length, splits at ", " and keeps what stands before the first "=".
// This works as long as no value contains a comma followed by a space.
QStringList field_names(const QString &line)
{
    QStringList names;
    const QString body = line.mid(QStringLiteral("Word-level diagnostics: ").size());
    for (const QString &part : body.split(QStringLiteral(", ")))
        names << part.section(QLatin1Char('='), 0, 0);
    return names;
}

} // namespace

// A missing entry does not drop its field: it prints a default such as "unknown", "off" or a zero
// with the field's own number of decimals. The 41 names make a lost or extra field show up.
TEST(Export_WordDiagnostics, EmptyMetaGivesTheDefaultsOfEveryField)
{
    ExportOptions o = diagnostics_options();
    ProfanityFindings f;
    f.word_level_reason = QStringLiteral("no_words_loaded");
    const QString line = word_level_diagnostics_line(o, f);
    EXPECT_EQ(line.toStdString(),
              std::string(
                  "Word-level diagnostics: mode=fast, backend_device=unknown, backend_compute=n/a, "
                  "enabled=false, audio_mode=mute, single_targets=0, phrase_targets=0, "
                  "cue_matches=0, cue_ranges=0, word_ranges=0, final_ranges=0, "
                  "reason=no_words_loaded, cue_span_s=0.000, word_span_s=0.000, "
                  "alignment_overlap_pct=0.0, alignment_tighten_pct=0.0, alignment_score=0.0, "
                  "timing_margin_s=0.350, timing_min_span_s=0.350, timing_margin_adaptive=false, "
                  "timing_min_span_adaptive=false, confidence_cutoff=off, confidence_source=none, "
                  "compare_score=100.0, cue_segments_enabled=false, cue_segments_count=0, "
                  "cue_segments_span_s=0.000, cue_segments_coverage_pct=0.0, "
                  "cue_segments_avg_window_s=0.00, cue_segments_windows_per_stitched_min=0.00, "
                  "cue_segments_clusters_per_hour=0.00, cue_segments_estimated_cue_cost=0.00, "
                  "cue_segments_estimated_full_cost=0.00, cue_segments_estimated_savings=0.00, "
                  "cue_segments_gap_min_s=0.00, cue_segments_gap_avg_s=0.00, "
                  "cue_segments_gap_max_s=0.00, cue_segments_stitched_span_s=0.000, "
                  "cue_segments_mappable_span_s=0.000, cue_segments_mapping_loss_s=0.000, "
                  "cue_segments_mapped_span_s=0.000"));
    EXPECT_EQ(field_names(line).size(), 41);
}

// Follows values from their source to the text: engine "accurate" prints as precise, and device
// and compute type lose their outer spaces, the device its capitals too.
TEST(Export_WordDiagnostics, FilledMetaAndFindings)
{
    ExportOptions o = diagnostics_options();
    o.word_timing_engine = QStringLiteral("accurate");
    o.word_level_enabled = true;
    o.word_level_mode = QStringLiteral("beep");
    o.subtitle_cue_segments_enabled = true;
    o.word_timing_margin_adaptive = true;
    ProfanityFindings f;
    f.single_word_targets = {QStringLiteral("damn"), QStringLiteral("hell")};
    f.phrase_targets = {QStringLiteral("oh no")};
    // The printed figure is the number of true entries, so three cues with one miss give
    // cue_matches=2.
    f.cue_matches = {true, false, true};
    // Spans are summed lengths: 3.0 - 1.0 prints as 2.000, and the word range below as 0.500.
    f.cue_ranges = {Range(1.0, 3.0)};
    f.word_ranges = {Range(1.5, 2.0)};
    f.censor_ranges = {Range(1.5, 2.0)};
    f.word_level_reason = QStringLiteral("word_ranges_found");
    f.asr_meta = QVariantMap{
        {"device", QStringLiteral(" CUDA ")},
        {"compute_type", QStringLiteral(" float16 ")},
        {"word_confidence_cutoff", 0.42},
        {"word_confidence_cutoff_source", QStringLiteral("calibration")},
        {"cue_segments_count", 3.7},
        {"cue_segments_span_s", 12.34567},
        {"cue_segments_coverage_pct", 45.25},
        {"cue_segments_stitch_gap_s", 0.225},
        {"cue_segments_mapped_span_s", QString()},
    };
    const QString line = word_level_diagnostics_line(o, f);
    for (const char *expected :
         {"mode=precise, backend_device=cuda, backend_compute=float16, enabled=true, "
          "audio_mode=beep, single_targets=2, phrase_targets=1, cue_matches=2, cue_ranges=1, "
          "word_ranges=1, final_ranges=1, reason=word_ranges_found, cue_span_s=2.000, "
          "word_span_s=0.500, ",
          "timing_margin_adaptive=true, timing_min_span_adaptive=false, "
          "confidence_cutoff=0.42, confidence_source=calibration, ",
          "cue_segments_enabled=true, cue_segments_count=3, cue_segments_span_s=12.346, "
          "cue_segments_coverage_pct=45.2, ",
          "cue_segments_gap_avg_s=0.23, ", "cue_segments_mapped_span_s=0.000"}) {
        EXPECT_TRUE(line.contains(QString::fromLatin1(expected))) << expected << "\n"
                                                                  << line.toStdString();
    }
    // Same names in the same order whether or not the metadata is filled, so lines from different
    // runs can be compared field by field.
    EXPECT_EQ(field_names(line),
              field_names(word_level_diagnostics_line(diagnostics_options(), {})));

    // A cutoff that is present but null prints as "None", while an absent key prints as "off".
    f.asr_meta[QStringLiteral("word_confidence_cutoff")] = QVariant();
    // The average's own key wins over the stitch gap, which is still in the map.
    f.asr_meta[QStringLiteral("cue_segments_gap_avg_s")] = 1.0;
    const QString second = word_level_diagnostics_line(o, f);
    EXPECT_TRUE(second.contains(QStringLiteral("confidence_cutoff=None, ")));
    EXPECT_TRUE(second.contains(QStringLiteral("cue_segments_gap_avg_s=1.00, ")));
}

// Wrong metadata must raise an error and not turn into a zero, which would look like a measured
// value.
TEST(Export_WordDiagnostics, AFigureThatIsNoNumberFails)
{
    ProfanityFindings f;
    f.asr_meta = QVariantMap{{"cue_segments_span_s", QStringLiteral("lots")}};
    EXPECT_THROW(word_level_diagnostics_line(diagnostics_options(), f), std::runtime_error);
}

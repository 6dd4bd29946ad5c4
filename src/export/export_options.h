#pragma once

// The options of one export job, in the order the window's export control
// fills them, and their normalisation.

#include "model/processing_defaults.h"
#include "model/range.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace purlo {

struct ExportOptions
{
    QString video_path;
    QString srt_path;
    std::vector<Range> cut_ranges;
    QString out_video;
    QString out_srt;
    // Folders on the way to the outputs that the export's start made for
    // them: a stopped export takes them away while empty, as its own.
    QStringList folders_made_for_outputs = {};
    QString vcodec;
    QString acodec;
    int crf = DEFAULT_CRF;
    QString preset;
    bool keyframe_only = false;
    // Empty when the window has not scanned keyframes.
    std::vector<double> keyframes_s;
    bool vfr = false;
    bool do_censor = false;
    QString words;
    bool smart_review_enabled = false;
    bool word_level_enabled = false;
    QString word_timing_engine;
    QString word_language_mode;
    QString word_language_code;
    int audio_track_index = 0;
    QString word_level_mode;
    double word_level_freq = 0.0;
    double word_level_volume = 0.0;
    double word_timing_margin_s = 0.0;
    double word_timing_min_span_s = 0.0;
    bool word_timing_margin_adaptive = false;
    bool word_timing_min_span_adaptive = false;
    bool subtitle_cue_segments_enabled = false;
    QStringList cached_detected_languages = {};
    bool blur_enabled = false;
    std::vector<Range> blur_ranges = {};
    QList<QVariantMap> blur_range_masks = {};
    QVariantMap blur_mask_payload = {};
    int blur_strength = STANDALONE_BLUR_STRENGTH_DEFAULT;
    QString blur_effect = STANDALONE_MASK_EFFECT_DEFAULT;
    QString auto_nudity_mode = AUTO_NUDITY_MODE_DEFAULT;
    double smart_cut_threshold_s = SMART_CUT_MISSING_KEEP_MAX_S;
    // The source media's size and modification time when it was loaded;
    // none when unknown.
    std::optional<qint64> loaded_video_size = std::nullopt;
    std::optional<qint64> loaded_video_modified_ns = std::nullopt;
};

// The options as the job keeps them: texts trimmed and lower-cased to their
// known words, lists and masks normalised, numbers raised or clamped.
ExportOptions normalize_export_options(ExportOptions options);

} // namespace purlo

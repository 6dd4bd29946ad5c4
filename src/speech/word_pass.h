#pragma once

// Word-level recognition: the engine dispatcher, the fast pass (faster-whisper
// through the carried script) and the precise pass (the WhisperX tool). Each
// turns the recognised single-word targets into mute ranges.

#include "model/processing_defaults.h"
#include "model/range.h"
#include "speech/speech_callbacks.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace purlo {

struct WordPassOptions
{
    QString mode = QStringLiteral("accurate");   // dispatcher only: "fast" or anything else
    std::optional<QString> language;             // none or "mixed": the model finds it
    QSet<QString> *detected_languages = nullptr; // the caller's set, only added to
    double timing_margin_s = 0.35;
    double timing_min_span_s = 0.35;
    bool timing_margin_adaptive = false;
    bool timing_min_span_adaptive = false;
    ProgressCallback progress_cb;
    CancelCallback should_cancel;
    ActiveProcessCallback set_active_process;
    QVariantMap *run_meta = nullptr; // the caller's diagnostics map
    // Precise pass: time limit of the audio copy made for long file names.
    double audio_copy_timeout_s = FFPROBE_LONG_TIMEOUT_S;
};

// Never fails for engine problems (they are reported and give an empty list);
// SubprocessCancellationRequested passes.
std::vector<Range> word_level_censor_ranges_asr(const QString &media_path,
                                                const QStringList &words_list,
                                                const WordPassOptions &options = {});

std::vector<Range> word_level_censor_ranges_faster_whisper(const QString &media_path,
                                                           const QStringList &words_list,
                                                           const WordPassOptions &options = {});

std::vector<Range> word_level_censor_ranges_whisperx(const QString &media_path,
                                                     const QStringList &words_list,
                                                     const WordPassOptions &options = {});

// The shared word loop of both passes.
struct WordLoopOutcome
{
    bool cancelled = false; // at a 256-word check
    std::vector<Range> ranges;
    QVariantMap matched_token_ranges;
    QVariantMap all_token_ranges;
    std::vector<double> confidences;
};
// `text_fallback`: read `text` when `word` is missing or empty (WhisperX items).
WordLoopOutcome _collect_word_ranges(const QVariantList &word_items, const QSet<QString> &targets,
                                     const WordPassOptions &options, bool text_fallback);

// The confidence at the 20th percentile (index round(0.2 * (n - 1))); none
// for an empty list.
std::optional<double> _runtime_confidence_cutoff(std::vector<double> confidences);

} // namespace purlo

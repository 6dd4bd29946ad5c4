#pragma once

// Which languages are spoken in a media file whose word language is "mixed":
// up to six short chunks, each probed with faster-whisper for language
// probabilities and transcribed by WhisperX, whose log and result name
// languages too. The probe scores decide; the WhisperX counts only when no
// probe gave a value.

#include "model/cancellation_errors.h"
#include "speech/speech_callbacks.h"

#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace purlo {

struct LanguageScanOptions
{
    ProgressCallback progress_cb;
    CancelCallback should_cancel;
    ActiveProcessCallback set_active_process;
    // Base environment of every child; none or empty: the speech environment.
    std::optional<QProcessEnvironment> run_env;
    int max_chunks = 6;
    int chunk_seconds = 40;
    double probe_timeout_s = 120.0;
};

// Best first: at most 5 codes from the probe scores, at most 4 from the
// WhisperX counts. Throws LanguageDetectionCancelled when cancelled;
// SubprocessCancellationRequested from an FFmpeg or probe run passes.
QStringList detect_audio_languages_whisperx_mixed(const QString &media_path,
                                                  const LanguageScanOptions &options = {});

// The scan's child environment: `run_env` (none or empty: the speech
// environment) with the FFmpeg and FFprobe folders first on the search path,
// in the platform's form, and FFMPEG_BINARY/IMAGEIO_FFMPEG_EXE naming FFmpeg.
QProcessEnvironment _language_scan_environment(const std::optional<QProcessEnvironment> &run_env,
                                               const std::optional<QString> &ffmpeg,
                                               const std::optional<QString> &ffprobe);

struct LanguageChunkPlan
{
    std::vector<double> starts;
    int chunk_seconds = 40;
};
LanguageChunkPlan _language_scan_chunk_plan(double duration_s, int max_chunks, int chunk_seconds);

// Probe values per code, keys in the order first added.
using LanguageScores = std::vector<std::pair<QString, std::vector<double>>>;
using LanguageCounts = std::vector<std::pair<QString, int>>;

QStringList _select_languages_from_probe_scores(const LanguageScores &fw_scores, int planned_chunks,
                                                const ProgressCallback &progress_cb = {});
QStringList _select_languages_from_whisperx_counts(const LanguageCounts &wx_counts,
                                                   const ProgressCallback &progress_cb = {});

// One probe result line's payload added to the scores (at most one value per
// code). `supported` empty accepts every code. Throws on unreadable values;
// what was added before stays.
void _add_language_probe_payload(const QString &payload, const QSet<QString> &supported,
                                 LanguageScores &fw_scores);

} // namespace purlo

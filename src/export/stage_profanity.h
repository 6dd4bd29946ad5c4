#pragma once

// The profanity stage of an export: the word list in force (by language mode,
// narrowed to the languages heard in mixed mode), the subtitle cues, the
// optional review, the cue matches, then word-level recognition and the final
// censor ranges with the diagnostics line.

#include "export/export_run_context.h"
#include "export/export_worker.h"
#include "export/stage_profanity_findings.h"
#include "speech/language_scan.h"
#include "speech/word_pass.h"

#include <functional>

namespace purlo {

// The speech services the stage calls; tests put scripted ones in.
struct SpeechServices
{
    using LanguageScan =
        std::function<QStringList(const QString &media, const LanguageScanOptions &options)>;
    using Recognition = std::function<std::vector<Range>(
        const QString &media, const QStringList &words, const WordPassOptions &options)>;
    using CueRecognition = std::function<std::vector<Range>(
        const QString &media, const QStringList &words, const std::vector<Range> &cue_ranges,
        const WordPassOptions &options)>;

    LanguageScan detect_languages;
    Recognition recognize;
    CueRecognition recognize_cue_segments;

    // The real scan, full-audio and cue-guided recognition.
    static SpeechServices real();
};

// The first half: word list, languages, cues, review and cue matches.
ProfanityFindings detect_profanity_in_subtitles(ExportWorker &w, const ExportRunContext &ctx,
                                                const SpeechServices &speech);

// The whole stage: the first half, word-level ranges and the diagnostics line.
ProfanityFindings run_profanity_detection(ExportWorker &w, const ExportRunContext &ctx,
                                          const SpeechServices &speech = SpeechServices::real());

// The codes sorted ascending and joined by ", ".
QString sorted_language_codes_text(const QSet<QString> &codes);

} // namespace purlo

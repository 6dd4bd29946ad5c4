/*
 * Builds the findings record in a fixed order: word list, audio languages for word-level timing in
 * mixed mode, cues, optional review, then cue matches. run_profanity_detection passes the same
 * record on to settle_word_level_ranges, which adds the recognised words and the final censor
 * ranges. Language scanning and recognition go through the function members of SpeechServices, so
 * a caller can replace them. Cancellation is checked between the steps and leaves as an exception
 * from _check_cancelled.
 */
#include "export/stage_profanity.h"

#include "export/smart_review_filter.h"
#include "export/stage_profanity_matching.h"
#include "export/stage_smart_review.h"
#include "export/stage_word_level.h"
#include "model/cancellation_errors.h"
#include "speech/cue_guided_asr.h"
#include "subtitles/custom_words.h"
#include "subtitles/language_codes.h"
#include "subtitles/srt_parser.h"
#include "subtitles/text_file.h"

namespace purlo {

namespace {

// QSet has no stable iteration order; sorting keeps the log lines and the order of languages
// handed to the word list merge repeatable.
QStringList sorted_codes(const QSet<QString> &codes)
{
    QStringList out(codes.begin(), codes.end());
    out.sort();
    return out;
}

} // namespace

SpeechServices SpeechServices::real()
{
    SpeechServices s;
    s.detect_languages = [](const QString &media, const LanguageScanOptions &options) {
        return detect_audio_languages_whisperx_mixed(media, options);
    };
    s.recognize = [](const QString &media, const QStringList &words,
                     const WordPassOptions &options) {
        return word_level_censor_ranges_asr(media, words, options);
    };
    s.recognize_cue_segments = [](const QString &media, const QStringList &words,
                                  const std::vector<Range> &cue_ranges,
                                  const WordPassOptions &options) {
        return word_level_censor_ranges_asr_cue_segments(media, words, cue_ranges, options);
    };
    return s;
}

QString sorted_language_codes_text(const QSet<QString> &codes)
{
    return sorted_codes(codes).join(QStringLiteral(", "));
}

ProfanityFindings detect_profanity_in_subtitles(ExportWorker &w, const ExportRunContext &ctx,
                                                const SpeechServices &speech)
{
    const ExportOptions &opt = w.options();
    ProfanityFindings f;

    emit w.progress(QStringLiteral("Checking subtitles for profanity..."));
    w._emit_pct(w._progress_offset + w._progress_span);

    const bool specific = opt.word_language_mode == u"specific";
    const bool mixed = opt.word_language_mode == u"mixed";
    // Every mode other than specific starts from the mixed list, so word_language_code counts only
    // in specific mode.
    f.words_list =
        merged_words_list(opt.words, specific ? opt.word_language_code : QStringLiteral("mixed"));
    for (const QString &code : opt.cached_detected_languages)
        f.detected_audio_languages.insert(code);

    if (opt.word_level_enabled && mixed) {
        // Cached codes do not replace the scan: it still runs, and what it finds is added to them.
        if (!f.detected_audio_languages.isEmpty())
            emit w.progress(QStringLiteral("Using cached detected audio language(s): ") +
                            sorted_language_codes_text(f.detected_audio_languages));
        LanguageScanOptions scan;
        scan.progress_cb = [&w](const QString &text) { emit w.progress(text); };
        scan.should_cancel = [&w] { return w._is_cancelled(); };
        scan.set_active_process = [&w](ChildProcessPtr p) { w._set_proc(std::move(p)); };
        try {
            const QStringList scanned = speech.detect_languages(ctx.working_video, scan);
            for (const QString &code : scanned) {
                const QString n = _normalize_language_code(code);
                // A code that normalises to nothing, or to the mixed marker, names no single
                // language and would be no use for choosing words.
                if (!n.isEmpty() && n != MIXED_LANGUAGE_CODE)
                    f.detected_audio_languages.insert(n);
            }
        } catch (const LanguageDetectionCancelled &) {
            // Without a cancel request the export goes on with what it had.
            w._check_cancelled();
        }
        // The list is narrowed only when at least one language is known; otherwise the full mixed
        // list stays in force. With en cached and es scanned, the words are merged for [en, es].
        if (!f.detected_audio_languages.isEmpty()) {
            const QStringList codes = sorted_codes(f.detected_audio_languages);
            emit w.progress(QStringLiteral("Detected audio language(s): ") +
                            codes.join(QStringLiteral(", ")));
            f.words_list = merged_words_list_for_languages(opt.words, codes);
            // An empty list is not an error: the review is skipped, no cue matches, and the export
            // ends up with no_profanity set.
            if (f.words_list.isEmpty())
                emit w.progress(
                    QStringLiteral("No custom words found for detected audio language(s)."));
        }
    }

    f.cues = parse_srt_file(ctx.cut_srt);
    // The mutes take the cut's times before the file rounded them, so no
    // sample of a censored word is left at either edge.
    f.mute_cues = cues_with_exact_times(f.cues, ctx.cut_cues);
    w._check_cancelled();

    try {
        f.cut_srt_text = read_subtitle_text(ctx.cut_srt);
    } catch (const std::exception &) {
        // Failing to read the raw text leaves this field empty and the stage goes on, since the
        // cues have already been parsed.
        f.cut_srt_text.clear();
    }
    if (_subtitle_parse_is_suspicious(f.cut_srt_text, int(f.cues.size())))
        emit w.progress(QStringLiteral(
            "Subtitle parse warning: preserving subtitle structure during text censoring."));

    // The review comes before the matching, so that cue matches and targets are built from the
    // words left in force.
    if (opt.smart_review_enabled && !f.words_list.isEmpty()) {
        f.smart_review_detections = collect_smart_review_detections(f.cues, f.words_list);
        w._check_cancelled();
        if (!f.smart_review_detections.isEmpty()) {
            auto [reviewed, approved] =
                review_detected_words(w, f.smart_review_detections, f.words_list);
            f.words_list = std::move(reviewed);
            f.smart_review_approved_terms = std::move(approved);
            w._check_cancelled();
        }
    }

    // Needs the cues, the mute times and the reviewed list, so it comes last here. Word-level
    // recognition calls it again when it narrows the list.
    apply_cue_match_procedure(f, ctx.cut_srt, f.words_list);
    w._check_cancelled();
    return f;
}

ProfanityFindings run_profanity_detection(ExportWorker &w, const ExportRunContext &ctx,
                                          const SpeechServices &speech)
{
    ProfanityFindings f = detect_profanity_in_subtitles(w, ctx, speech);
    settle_word_level_ranges(w, ctx, f, speech);
    return f;
}

} // namespace purlo

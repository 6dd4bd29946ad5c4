/*
 * Decides which time ranges are censored and records the path taken in word_level_reason.
 * settle_word_level_ranges runs recognition when the list has single-word targets, and in mixed
 * mode runs it again with the words of the detected languages. Ranges found this way are joined
 * with phrase, preroll and fallback ranges; without them, the matched cues are censored whole. The
 * findings record carries all state between these steps, so its word list, cues and cue matches
 * must be filled in before the call.
 */
#include "export/stage_word_level.h"

#include "censor/cue_start_preroll.h"
#include "censor/per_word_fallback.h"
#include "censor/phrase_ranges.h"
#include "export/smart_review_filter.h"
#include "export/stage_profanity_matching.h"
#include "export/stage_word_diagnostics.h"
#include "subtitles/custom_words.h"

#include <QMetaType>

namespace purlo {

namespace {

// Takes pointers because an initializer list of vectors would copy each one; the vectors need to
// live only for the call.
std::vector<Range> joined(std::initializer_list<const std::vector<Range> *> lists)
{
    std::vector<Range> all;
    for (const std::vector<Range> *l : lists)
        all.insert(all.end(), l->begin(), l->end());
    return merge_ranges(all);
}

// A missing key or a value of another type gives an empty table, so callers need no check of their
// own.
QVariantMap token_table(const QVariantMap &meta, const QString &key)
{
    const QVariant v = meta.value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

bool any_match(const QList<bool> &matches)
{
    for (bool m : matches) {
        if (m)
            return true;
    }
    return false;
}

// One recognition pass; language-filter passes leave the detected set alone.
std::vector<Range> recognition_pass(ExportWorker &w, const ExportRunContext &ctx,
                                    ProfanityFindings &f, const SpeechServices &speech,
                                    const QString &language, bool first_pass)
{
    const ExportOptions &opt = w.options();
    WordPassOptions o;
    o.mode = opt.word_timing_engine;
    o.language = language;
    // The second pass gets no pointer, so the detected set stays the one its word list was built
    // from.
    o.detected_languages = first_pass ? &f.detected_audio_languages : nullptr;
    o.timing_margin_s = opt.word_timing_margin_s;
    o.timing_min_span_s = opt.word_timing_min_span_s;
    o.timing_margin_adaptive = opt.word_timing_margin_adaptive;
    o.timing_min_span_adaptive = opt.word_timing_min_span_adaptive;
    o.progress_cb = [&w](const QString &text) { emit w.progress(text); };
    o.should_cancel = [&w] { return w._is_cancelled(); };
    o.set_active_process = [&w](ChildProcessPtr p) { w._set_proc(std::move(p)); };
    // Both passes are given the same map. The token tables for the fallback steps and the figures
    // of the diagnostics line are read from it later.
    o.run_meta = &f.asr_meta;
    // Cue-guided recognition works from cue_ranges, so these must belong to the current word list.
    // That is why the matching is repeated before the second pass.
    if (opt.subtitle_cue_segments_enabled)
        return speech.recognize_cue_segments(ctx.working_video, f.words_list, f.cue_ranges, o);
    return speech.recognize(ctx.working_video, f.words_list, o);
}

// The marker need not occur in the suffix: _per_word_fallback, for example, is held back when the
// reason already mentions cue_fallback.
void append_reason_once(QString &reason, const QString &marker, const QString &suffix)
{
    if (!reason.contains(marker))
        reason += suffix;
}

} // namespace

void emit_decision_log(ExportWorker &w, const QStringList &log, const QString &prefix, int limit)
{
    if (log.isEmpty())
        return;
    // With 30 entries and a limit of 24, this prints 24 lines and the line below reports 6
    // omitted.
    for (qsizetype i = 0; i < log.size() && i < limit; ++i)
        emit w.progress(prefix + log.at(i));
    if (log.size() > limit)
        emit w.progress(prefix + QStringLiteral("... ") + QString::number(log.size() - limit) +
                        QStringLiteral(" more decision line(s) omitted."));
}

void settle_word_level_ranges(ExportWorker &w, const ExportRunContext &ctx, ProfanityFindings &f,
                              const SpeechServices &speech)
{
    const ExportOptions &opt = w.options();
    const bool mixed = opt.word_language_mode == u"mixed";
    // Cleared first, so that when recognition is skipped the branches below do not see results of
    // an earlier run.
    f.word_ranges.clear();
    f.asr_meta.clear();
    f.word_level_reason = QStringLiteral("word_level_disabled");

    if (!f.words_list.isEmpty() && opt.word_level_enabled) {
        f.word_level_reason = QStringLiteral("word_level_enabled");
        // Without single-word targets no recognition runs and word_ranges stays empty, which leads
        // to the whole-cue branch further down.
        if (f.single_word_targets.isEmpty()) {
            if (!f.phrase_targets.isEmpty()) {
                f.word_level_reason = QStringLiteral("phrase_only_targets");
                emit w.progress(QStringLiteral("Word-level ASR skipped for phrase-only targets; "
                                               "using cue-level spans for phrase matches."));
            } else {
                f.word_level_reason = QStringLiteral("no_single_word_targets");
                emit w.progress(QStringLiteral("Word-level ASR skipped: no single-word targets "
                                               "available; using cue-level spans."));
            }
        } else {
            const QString lang_for_asr = opt.word_language_mode == u"specific"
                                             ? opt.word_language_code
                                             : QStringLiteral("mixed");
            // This pass can do two jobs in mixed mode: it returns word ranges and may add
            // languages to the detected set, which decides whether the list is narrowed below.
            f.word_ranges = recognition_pass(w, ctx, f, speech, lang_for_asr, true);
            w._check_cancelled();
            f.word_level_reason = f.word_ranges.empty() ? QStringLiteral("asr_no_word_ranges")
                                                        : QStringLiteral("word_ranges_found");
            if (f.word_ranges.empty() && any_match(f.cue_matches))
                emit w.progress(
                    QStringLiteral("Word-level ranges unavailable; using cue-level spans."));

            if (mixed && !f.detected_audio_languages.isEmpty()) {
                const QString codes = sorted_language_codes_text(f.detected_audio_languages);
                QStringList detected_sorted(f.detected_audio_languages.begin(),
                                            f.detected_audio_languages.end());
                detected_sorted.sort();
                emit w.progress(QStringLiteral("Detected audio language(s): ") + codes);
                // Rebuilt from the configured words, not from words_list: the first pass may have
                // added a language whose words the current list lacks.
                QStringList filtered = merged_words_list_for_languages(opt.words, detected_sorted);
                // Starting again from opt.words would bring back words rejected in the review, so
                // the approved terms are applied once more.
                if (f.smart_review_approved_terms)
                    filtered = filter_smart_review_words(filtered, *f.smart_review_approved_terms);
                f.words_list = filtered;
                // Cue matches, cue ranges and targets all depend on the list, and the test and
                // second pass below read them.
                apply_cue_match_procedure(f, ctx.cut_srt, f.words_list);
                if (!f.single_word_targets.isEmpty()) {
                    // Replaces the ranges of the first pass instead of adding to them, since those
                    // were found with the earlier list.
                    f.word_ranges =
                        recognition_pass(w, ctx, f, speech, QStringLiteral("mixed"), false);
                    w._check_cancelled();
                    f.word_level_reason =
                        f.word_ranges.empty()
                            ? QStringLiteral("asr_no_word_ranges_after_language_filter")
                            : QStringLiteral("word_ranges_found_after_language_filter");
                } else {
                    // The first pass's ranges belong to the earlier list; dropping them sends the
                    // code below to the whole-cue branch.
                    f.word_ranges.clear();
                    if (!f.phrase_targets.isEmpty()) {
                        f.word_level_reason =
                            QStringLiteral("phrase_only_targets_after_language_filter");
                        emit w.progress(QStringLiteral(
                            "Detected languages are phrase-only for word targets; using "
                            "cue-level spans for phrase matches."));
                    } else if (!filtered.isEmpty()) {
                        f.word_level_reason =
                            QStringLiteral("no_single_word_targets_after_language_filter");
                        emit w.progress(QStringLiteral("Detected languages have no single-word "
                                                       "targets; using cue-level spans."));
                    } else {
                        f.word_level_reason = QStringLiteral("no_words_for_detected_languages");
                        emit w.progress(QStringLiteral(
                            "No custom words found for detected audio language(s)."));
                    }
                }
            } else if (mixed) {
                emit w.progress(QStringLiteral("Could not confidently detect audio language(s); "
                                               "using mixed language profanity list."));
            }
        }
    } else if (f.words_list.isEmpty()) {
        f.word_level_reason = QStringLiteral("no_words_loaded");
    }

    f.detected_word_phrase_ranges.clear();
    f.full_cue_fallback_ranges.clear();
    // Precise ranges are used only when recognition found at least one word; otherwise the else
    // branch takes whole cues.
    if (opt.word_level_enabled && !f.word_ranges.empty()) {
        const QVariantMap matched = token_table(f.asr_meta, QStringLiteral("matched_token_ranges"));
        QVariantMap all = token_table(f.asr_meta, QStringLiteral("all_token_ranges"));
        // Without a table of all tokens, the phrase search works with the matched ones.
        if (all.isEmpty())
            all = matched;

        // These cues have the same length and order as f.cues, so cue_matches can be applied to
        // them by index.
        const std::vector<SrtCue> &timed_cues = cues_to_mute(f);
        QStringList per_word_decisions;
        const std::vector<Range> per_word_fallback = _per_word_fallback_ranges_from_subtitles(
            timed_cues, f.cue_matches, f.single_word_targets, matched, &per_word_decisions,
            &f.asr_meta);
        emit_decision_log(w, per_word_decisions, QStringLiteral("Per-word coverage: "), 24);

        QStringList per_phrase_decisions;
        std::vector<Range> phrase_ranges;
        std::vector<Range> phrase_fallback;
        if (!f.phrase_targets.isEmpty()) {
            // Gets the table of all tokens, unlike the per-word and preroll steps, because the
            // words inside a phrase need not be targets themselves.
            PhraseRangesResult phrases = _phrase_word_ranges_and_fallback_from_subtitles(
                timed_cues, f.cue_matches, f.phrase_targets, all, &per_phrase_decisions,
                &f.asr_meta);
            phrase_ranges = std::move(phrases.phrase_ranges);
            phrase_fallback = std::move(phrases.fallback_ranges);
            emit_decision_log(w, per_phrase_decisions, QStringLiteral("Per-phrase coverage: "), 24);
        }

        QStringList start_preroll_decisions;
        const std::vector<Range> start_preroll_ranges = _cue_start_preroll_ranges_from_subtitles(
            timed_cues, f.cue_matches, f.single_word_targets, matched, &start_preroll_decisions);
        emit_decision_log(w, start_preroll_decisions, QStringLiteral("Start-word preroll: "), 12);

        const std::vector<Range> combined_fallback = joined({&per_word_fallback, &phrase_fallback});
        // Detected and fallback ranges are stored apart, so the findings still show which kind a
        // span came from after both are joined.
        f.detected_word_phrase_ranges =
            joined({&f.word_ranges, &phrase_ranges, &start_preroll_ranges});
        f.full_cue_fallback_ranges = combined_fallback;
        // A detected range from 10.0 to 10.4 s and a fallback from 10.2 to 12.0 s become one range
        // from 10.0 to 12.0 s.
        f.censor_ranges = joined({&f.detected_word_phrase_ranges, &f.full_cue_fallback_ranges});

        if (!start_preroll_ranges.empty()) {
            emit w.progress(QStringLiteral("Start-word preroll active: extending %1 cue-start "
                                           "word range(s).")
                                .arg(start_preroll_ranges.size()));
            // Suffixes build up in order: word_ranges_found with both preroll and fallback ends as
            // word_ranges_found_start_preroll_per_word_fallback.
            append_reason_once(f.word_level_reason, QStringLiteral("start_preroll"),
                               QStringLiteral("_start_preroll"));
        }
        if (!phrase_ranges.empty())
            emit w.progress(QStringLiteral("Per-phrase surgical ranges: %1 range(s) derived from "
                                           "ASR token chains.")
                                .arg(phrase_ranges.size()));
        if (!combined_fallback.empty()) {
            emit w.progress(QStringLiteral("Per-word fallback active: adding %1 subtitle-derived "
                                           "range(s) for missed words/phrases.")
                                .arg(combined_fallback.size()));
            append_reason_once(f.word_level_reason, QStringLiteral("cue_fallback"),
                               QStringLiteral("_per_word_fallback"));
        } else if (!phrase_ranges.empty()) {
            // Added only when there is no fallback, so with both present the reason names the
            // fallback and leaves out the phrase ranges.
            f.word_level_reason += QStringLiteral("_phrase_ranges");
        }
    } else {
        // Also taken when word-level timing is off. Cue spans are then the normal result, so the
        // block below records no fallback and leaves the reason unchanged.
        f.censor_ranges = f.cue_ranges;
        if (opt.word_level_enabled && !f.cue_ranges.empty()) {
            f.full_cue_fallback_ranges = f.cue_ranges;
            emit w.progress(QStringLiteral("Strict cue fallback active: word-level timing found "
                                           "no usable matches; using cue-level subtitle matches."));
            // A list with only phrases ends here as phrase_only_targets_strict_cue_fallback,
            // provided some cue span matched.
            append_reason_once(f.word_level_reason, QStringLiteral("cue_fallback"),
                               QStringLiteral("_strict_cue_fallback"));
        }
    }

    // Comes after the last change to the ranges and the reason, as the line reports both. It
    // throws when a figure in asr_meta is not a number.
    emit w.progress(word_level_diagnostics_line(opt, f));

    // An empty list settles the question at once. Otherwise the text flag matters too: a matched
    // cue without length gives no range, yet its text still has to be censored, so the export must
    // not count as free of profanity.
    if (f.words_list.isEmpty())
        f.no_profanity = true;
    else
        f.no_profanity = f.cue_ranges.empty() && f.word_ranges.empty() && f.censor_ranges.empty() &&
                         !f.subtitle_text_has_prof;
}

} // namespace purlo

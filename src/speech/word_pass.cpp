/*
 * Turns recognised words into time ranges to mute. The dispatcher returns early when no
 * single-word target is configured, and otherwise picks an engine by mode. The fast pass runs
 * faster-whisper, hands its word items to the shared loop and merges the ranges that come back.
 * Along the way it fills the caller's diagnostics map and language set, both of which may be null.
 * Cancellation is polled before the run, after it and inside the loop, and gives an empty list
 * each time.
 */
#include "speech/word_pass.h"

#include "censor/loose_value.h"
#include "censor/profanity_matcher.h"
#include "censor/token_occurrences.h"
#include "censor/word_timing.h"
#include "censor/word_tokens.h"
#include "media/faster_whisper_check.h"
#include "model/loose_number.h"
#include "model/python_semantics.h"
#include "speech/faster_whisper_run.h"

#include <algorithm>
#include <stdexcept>

namespace purlo {

namespace {

// The table holds its lists by value, so the list is taken out, extended and put back. An unknown
// token starts from an empty list.
void append_occurrence(QVariantMap &table, const QString &token, const QVariantMap &entry)
{
    QVariantList list = table.value(token).toList();
    list.append(entry);
    table.insert(token, list);
}

} // namespace

// Takes the vector by value, so sorting leaves the caller's confidences in their original order.
std::optional<double> _runtime_confidence_cutoff(std::vector<double> confidences)
{
    if (confidences.empty())
        return std::nullopt;
    std::sort(confidences.begin(), confidences.end());
    const long long n = (long long)confidences.size();
    // With n = 5, 0.2 * 4 = 0.8 rounds to 1, the second lowest value; with n = 1 the index is 0.
    // The clamp keeps the index inside the vector.
    const long long idx = std::clamp(py::round_to_int(0.2 * double(n - 1)), 0LL, n - 1);
    return confidences[std::size_t(idx)];
}

// Each item goes through time parsing, timing adjustment, confidence and token lookup in that
// order. An item dropped for its timing leaves no trace in any result. The ranges come back in
// item order and unmerged.
WordLoopOutcome _collect_word_ranges(const QVariantList &word_items, const QSet<QString> &targets,
                                     const WordPassOptions &options, bool text_fallback)
{
    WordLoopOutcome out;
    for (qsizetype index = 0; index < word_items.size(); ++index) {
        // Polled every 256 words only, so long transcripts need no callback per word.
        if (index % 256 == 0 && asks_to_cancel(options.should_cancel)) {
            // What was gathered so far stays in the outcome, so a caller must test this flag
            // before using the ranges.
            out.cancelled = true;
            return out;
        }
        const QVariant &raw = word_items[index];
        // An item that cannot be read as a map becomes an empty one, so each field lookup below
        // yields an invalid variant instead of failing.
        const QVariantMap item = raw.toMap();
        QString word = _loose_text(item.value(QStringLiteral("word")));
        if (word.isEmpty() && text_fallback)
            word = _loose_text(item.value(QStringLiteral("text")));

        const QVariant start_v = item.value(QStringLiteral("start"));
        const QVariant end_v = item.value(QStringLiteral("end"));
        if (variant_is_none(start_v) || variant_is_none(end_v))
            continue;
        // Times may arrive as numbers or as text. If either one cannot be converted, the word is
        // skipped.
        const auto start = variant_number_or_text_to_double(start_v);
        const auto end = variant_number_or_text_to_double(end_v);
        if (!start || !end)
            continue;
        // The margin and minimum span from the options are applied here, so the tables and ranges
        // below hold adjusted times, not the raw recognised ones.
        const auto span = _stabilize_word_timing(
            *start, *end, options.timing_margin_s, options.timing_min_span_s,
            options.timing_margin_adaptive, options.timing_min_span_adaptive);
        if (!span)
            continue;
        const auto [s, e] = *span;

        const std::optional<double> confidence = _word_item_native_confidence(
            raw.metaType().id() == QMetaType::QVariantMap ? raw : QVariant(QVariantMap()));
        // Gathered for target and non-target words alike, so the cutoff computed later reflects
        // the whole transcript and not just the matches.
        if (confidence)
            out.confidences.push_back(*confidence);

        const QString token = _normalize_word_token(word);
        const QVariantMap entry = _token_occurrence_entry(s, e, confidence);
        if (!token.isEmpty())
            append_occurrence(out.all_token_ranges, token, entry);
        // The token is compared in normalised form, so the targets must have been normalised the
        // same way.
        if (targets.contains(token)) {
            std::optional<Range> range;
            try {
                range = Range(s, e);
            } catch (const std::invalid_argument &) {
                // A span that Range rejects gives no mute range and no matched entry, though the
                // word is already in all_token_ranges and its confidence is already counted.
                continue;
            }
            out.ranges.push_back(*range);
            append_occurrence(out.matched_token_ranges, token, entry);
        }
    }
    return out;
}

std::vector<Range> word_level_censor_ranges_asr(const QString &media_path,
                                                const QStringList &words_list,
                                                const WordPassOptions &options)
{
    // Checked before the mode, so a list holding only phrases starts neither engine.
    if (_single_word_profanity_tokens(words_list).isEmpty()) {
        report(options.progress_cb,
               QStringLiteral("Word-level ASR skipped: only phrase matches are configured."));
        return {};
    }
    // Case and outer blanks do not matter: " Fast " selects the fast pass. Any other value,
    // including one made only of blanks, goes to WhisperX.
    const QString mode =
        py::lower(py::strip(options.mode.isEmpty() ? QStringLiteral("accurate") : options.mode));
    if (mode == u"fast")
        return word_level_censor_ranges_faster_whisper(media_path, words_list, options);
    return word_level_censor_ranges_whisperx(media_path, words_list, options);
}

// Every early exit returns an empty list. Only exceptions thrown inside the try block are turned
// into a progress message; those from the word loop or the merge reach the caller.
std::vector<Range> word_level_censor_ranges_faster_whisper(const QString &media_path,
                                                           const QStringList &words_list,
                                                           const WordPassOptions &options)
{
    if (asks_to_cancel(options.should_cancel))
        return {};
    if (!has_faster_whisper()) {
        report(options.progress_cb,
               QStringLiteral("faster-whisper not found; falling back to cue-level mute."));
        return {};
    }
    // Repeats the dispatcher's test because this function can also be called directly.
    const QSet<QString> targets = _single_word_profanity_tokens(words_list);
    if (targets.isEmpty()) {
        report(options.progress_cb,
               QStringLiteral("Word-level ASR skipped: only phrase matches are configured."));
        return {};
    }
    QVariantMap *meta = options.run_meta;
    // Both tables are emptied before the run, so a failed or cancelled run does not leave entries
    // from an earlier one. The exits above leave the map untouched.
    if (meta) {
        meta->insert(QStringLiteral("matched_token_ranges"), QVariantMap());
        meta->insert(QStringLiteral("all_token_ranges"), QVariantMap());
    }

    FasterWhisperWordItems recognised;
    try {
        report(options.progress_cb,
               QStringLiteral("Running faster-whisper for word-level timing..."));
        FasterWhisperRunOptions run;
        run.language = options.language;
        run.progress_cb = options.progress_cb;
        run.should_cancel = options.should_cancel;
        run.set_active_process = options.set_active_process;
        recognised = _word_items_from_faster_whisper_subprocess(media_path, run);

        // Checked again after the subprocess, before any backend details or languages are recorded
        // for a cancelled run.
        if (asks_to_cancel(options.should_cancel))
            return {};

        const QString raw_device =
            py::lower(py::strip(recognised.backend.value(QStringLiteral("device")).toString()));
        QString label;
        // "cuda:0" becomes "gpu", while an unlisted device name is shown as it is. The diagnostics
        // keep the lowercased raw name beside this label.
        if (raw_device.contains(u"cuda"))
            label = QStringLiteral("gpu");
        else if (raw_device.contains(u"cpu"))
            label = QStringLiteral("cpu");
        else
            label = raw_device.isEmpty() ? QStringLiteral("unknown") : raw_device;
        const QString compute_type =
            py::strip(recognised.backend.value(QStringLiteral("compute_type")).toString());

        if (meta) {
            meta->insert(QStringLiteral("engine"), QStringLiteral("fast"));
            meta->insert(QStringLiteral("backend"), QStringLiteral("faster-whisper"));
            meta->insert(QStringLiteral("device_raw"),
                         raw_device.isEmpty() ? QStringLiteral("unknown") : raw_device);
            meta->insert(QStringLiteral("device"), label);
            if (!compute_type.isEmpty())
                meta->insert(QStringLiteral("compute_type"), compute_type);
        }
        QString device_line = QStringLiteral("Fast backend: device=") + label;
        if (!compute_type.isEmpty())
            device_line += QStringLiteral(", compute=") + compute_type;
        report(options.progress_cb, device_line);

        if (options.detected_languages) {
            // Empty codes and "mixed" do not name one language, so they are not added to the
            // caller's set.
            for (const QString &code : recognised.languages) {
                if (!code.isEmpty() && code != u"mixed")
                    options.detected_languages->insert(code);
            }
        }
    } catch (const std::exception &e) {
        report(options.progress_cb,
               QStringLiteral("faster-whisper error: ") + QString::fromUtf8(e.what()));
        return {};
    }

    // Runs outside the try block. The last argument is false because only the `word` field of
    // these items is read.
    WordLoopOutcome loop = _collect_word_ranges(recognised.word_items, targets, options, false);
    if (loop.cancelled)
        return {};
    // Reached only after a complete loop, so the tables never hold a partial transcript. The
    // cutoff key is added only when at least one word had a confidence.
    if (meta) {
        meta->insert(QStringLiteral("matched_token_ranges"), loop.matched_token_ranges);
        meta->insert(QStringLiteral("all_token_ranges"), loop.all_token_ranges);
        if (const auto cutoff = _runtime_confidence_cutoff(loop.confidences))
            meta->insert(QStringLiteral("word_confidence_runtime_cutoff"), *cutoff);
    }
    // Counts ranges before merging, so the number can be higher than the number of ranges
    // returned.
    report(options.progress_cb,
           QStringLiteral("faster-whisper word ranges: %1").arg(loop.ranges.size()));
    return merge_ranges(loop.ranges);
}

} // namespace purlo

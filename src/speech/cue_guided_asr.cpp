/*
 * Finds the ranges to censor by running the recogniser on the audio around subtitle cues instead
 * of the whole media. Cues are padded into windows, a preflight weighs their cost against a full
 * pass, and the windows are stitched into one temporary file with gaps between them. Ranges and
 * token times found there are then mapped back to source time. When a step of this route cannot be
 * done or is not judged worthwhile, the same recogniser runs on the whole media, unless the run
 * was cancelled. Figures about the route go into the caller's run_meta, if there is one.
 */
#include "speech/cue_guided_asr.h"

#include "censor/profanity_matcher.h"
#include "censor/range_metrics.h"
#include "censor/token_occurrences.h"
#include "media/media_duration.h"
#include "model/loose_number.h"
#include "model/python_semantics.h"
#include "speech/cue_segment_preflight.h"
#include "speech/speech_work_dir.h"
#include "speech/stitched_audio.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <variant>

namespace purlo {

namespace {

QString one(double v)
{
    return py::fixed(v, 1);
}

QString two(double v)
{
    return py::fixed(v, 2);
}

QString three(double v)
{
    return py::fixed(v, 3);
}

// Gives a number for run_meta, where the helpers above give text for reports; ties go to the even
// digit.
double rounded3(double v)
{
    return py::round_half_even(v, 3);
}

// A missing or empty value reads 0.0; none when it cannot be read.
std::optional<double> occurrence_bound(const QVariant &value)
{
    if (variant_is_none(value) || (variant_is_text(value) && value.toString().isEmpty()))
        return 0.0;
    return variant_number_or_text_to_double(value);
}

// The outcome of the stitched route: its ranges, or the reason to fall back.
struct FallBack
{
    // A full sentence for the user: full_asr_fallback passes it to the progress callback before
    // the full pass starts.
    QString reason;
};
using RouteOutcome = std::variant<std::vector<Range>, FallBack>;

} // namespace

// Moves the occurrences listed under each token from stitched time to source time. Entries that
// cannot be read or mapped are dropped one by one, and a token left without entries is missing
// from the result. Input that is not a map gives an empty map.
QVariantMap _map_token_occ_dict(const QVariant &local_dict, const StitchedSegmentMap &segment_map)
{
    QVariantMap mapped;
    if (local_dict.metaType().id() != QMetaType::QVariantMap)
        return mapped;
    const QVariantMap dict = local_dict.toMap();
    for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
        QVariantList entries;
        for (const QVariant &item : it.value().toList()) {
            const std::optional<QVariantMap> occ = _coerce_token_occurrence(item);
            if (!occ)
                continue;
            const auto start = occurrence_bound(occ->value(QStringLiteral("start_s")));
            const auto end = occurrence_bound(occ->value(QStringLiteral("end_s")));
            if (!start || !end)
                continue;
            std::optional<Range> local;
            // Range throws on bounds it does not accept; catching that here loses this one
            // occurrence and keeps the rest of the token's list.
            try {
                local = Range(*start, *end);
            } catch (const std::invalid_argument &) {
                continue;
            }
            // One stitched occurrence can come back as several source ranges or as none. Several
            // give one entry apiece, with the same confidence repeated.
            const std::vector<Range> source =
                _map_stitched_ranges_back_to_source({*local}, segment_map);
            if (source.empty())
                continue;
            const std::optional<double> confidence =
                _normalize_model_confidence(occ->value(QStringLiteral("confidence")));
            for (const Range &r : source)
                entries.append(_token_occurrence_entry(r.start_s(), r.end_s(), confidence));
        }
        if (entries.isEmpty())
            continue;
        // Mapped entries need not come out in time order. Pairs compare by start, then by end:
        // (1.0, 1.4) stands before (1.0, 1.6), and both before (2.0, 2.1). Entries with equal
        // times keep their incoming order.
        std::stable_sort(entries.begin(), entries.end(), [](const QVariant &a, const QVariant &b) {
            const QVariantMap ma = a.toMap();
            const QVariantMap mb = b.toMap();
            const auto key = [](const QVariantMap &m) {
                return std::make_pair(m.value(QStringLiteral("start_s")).toDouble(),
                                      m.value(QStringLiteral("end_s")).toDouble());
            };
            return key(ma) < key(mb);
        });
        mapped.insert(it.key(), entries);
    }
    return mapped;
}

// Returns ranges in source time. An empty result can mean a cancelled run, a word list without
// single-word tokens, or simply no matches. Both run_meta and detected_languages in the options
// may be null.
std::vector<Range> word_level_censor_ranges_asr_cue_segments(
    const QString &media_path, const QStringList &words_list, const std::vector<Range> &cue_ranges,
    const WordPassOptions &options, const RecognitionDispatcher &recognize_given)
{
    // An empty recognize_given selects the standard word pass. The choice serves the stitched file
    // and the full fallback alike.
    const RecognitionDispatcher recognize =
        recognize_given ? recognize_given : RecognitionDispatcher(word_level_censor_ranges_asr);
    QVariantMap *meta = options.run_meta;
    // A cancel test that throws a std::exception counts as "not cancelled", so the run goes on.
    const auto cancelled = [&] {
        try {
            return asks_to_cancel(options.should_cancel);
        } catch (const std::exception &) {
            return false;
        }
    };
    // Asks for a cancel first, so that a cancelled run does not begin a full pass. The caller's
    // options go through unchanged, so the recogniser works directly with the caller's run_meta
    // and detected_languages.
    const auto full_asr_fallback = [&](const QString &reason) -> std::vector<Range> {
        if (cancelled())
            return {};
        report(options.progress_cb, reason);
        return recognize(media_path, words_list, options);
    };

    if (cancelled())
        return {};
    // Decided before the media is probed, since a list with nothing but phrases gives this pass no
    // single words to look for. No fallback is run in this case.
    if (_single_word_profanity_tokens(words_list).isEmpty()) {
        report(options.progress_cb,
               QStringLiteral("Word-level ASR skipped: only phrase matches are configured."));
        return {};
    }
    const std::vector<Range> cues = merge_ranges(cue_ranges);
    if (cues.empty())
        return full_asr_fallback(QStringLiteral("Subtitle-guided ASR skipped: no subtitle cue "
                                                "ranges; using full-audio word-level ASR."));

    double duration = 0.0;
    // A failed probe is turned into 0.0 and so meets the same fallback as an unknown length. The
    // negated test below also catches NaN, which "duration <= 0.0" would let through.
    try {
        duration = ffprobe_duration(media_path);
    } catch (const std::exception &) {
        duration = 0.0;
    }
    if (!(duration > 0.0))
        return full_asr_fallback(QStringLiteral("Subtitle-guided ASR skipped: media duration "
                                                "unavailable; using full-audio word-level ASR."));

    // A margin of exactly 0.0 stands for 0.35 here. The pad is then held between 0.2 and 0.8
    // seconds: a margin of 0.0 gives 0.35, 0.1 gives 0.2, and 2.0 gives 0.8.
    const double margin = options.timing_margin_s == 0.0 ? 0.35 : options.timing_margin_s;
    const double window_pad_s = std::max(0.2, std::min(0.8, margin));
    const std::vector<Range> windows =
        _subtitle_cue_windows_for_segment_asr(span_items(cues), duration, window_pad_s);
    if (windows.empty())
        return full_asr_fallback(QStringLiteral("Subtitle-guided ASR skipped: subtitle windows "
                                                "could not be built; using full-audio word-level "
                                                "ASR."));

    // Judges the padded windows, not the raw cues, so the pad chosen above counts towards the span
    // and cost. It receives the caller's margin as given, without the 0.35 substitute.
    const CueSegmentPreflight preflight = _subtitle_cue_segment_preflight(
        span_items(windows), duration, options.timing_margin_s, options.mode);
    const double span = preflight.metric(QStringLiteral("cue_segments_span_s"));
    const double coverage = preflight.metric(QStringLiteral("cue_segments_coverage_pct"));
    const double avg_window = preflight.metric(QStringLiteral("cue_segments_avg_window_s"));
    const double per_stitched_min =
        preflight.metric(QStringLiteral("cue_segments_windows_per_stitched_min"));
    // The metric arrives as a double like the others and is made whole for the report texts.
    const long long clusters =
        py::round_to_int(preflight.metric(QStringLiteral("cue_segments_cluster_count")));
    const double clusters_per_hour =
        preflight.metric(QStringLiteral("cue_segments_clusters_per_hour"));
    const double est_stitched =
        preflight.metric(QStringLiteral("cue_segments_estimated_stitched_span_s"));
    const double cue_cost = preflight.metric(QStringLiteral("cue_segments_estimated_cue_cost"));
    const double full_cost = preflight.metric(QStringLiteral("cue_segments_estimated_full_cost"));
    const double savings = preflight.metric(QStringLiteral("cue_segments_estimated_savings"));
    // Stored before the decision below, so the figures that led to a fallback are recorded as well
    // as those of an accepted route.
    if (meta) {
        meta->insert(QStringLiteral("cue_segments_count"), qlonglong(windows.size()));
        meta->insert(QStringLiteral("cue_segments_span_s"), rounded3(span));
        meta->insert(QStringLiteral("cue_segments_coverage_pct"), rounded3(coverage));
        meta->insert(QStringLiteral("cue_segments_avg_window_s"), rounded3(avg_window));
        meta->insert(QStringLiteral("cue_segments_windows_per_stitched_min"),
                     rounded3(per_stitched_min));
        meta->insert(QStringLiteral("cue_segments_clusters_per_hour"), rounded3(clusters_per_hour));
        meta->insert(QStringLiteral("cue_segments_estimated_cue_cost"), rounded3(cue_cost));
        meta->insert(QStringLiteral("cue_segments_estimated_full_cost"), rounded3(full_cost));
        meta->insert(QStringLiteral("cue_segments_estimated_savings"), rounded3(savings));
    }
    const QString count = QString::number(windows.size());
    if (!preflight.use_cue_windows)
        return full_asr_fallback(
            QStringLiteral("Subtitle-guided ASR skipped: ") + count +
            QStringLiteral(" window(s) over ") + one(span) + QStringLiteral("s of ") +
            one(duration) + QStringLiteral("s (") + one(coverage) +
            QStringLiteral("% coverage, avg ") + one(avg_window) + QStringLiteral("s/window, ") +
            one(per_stitched_min) + QStringLiteral(" windows/stitched-min, ") +
            QString::number(clusters) + QStringLiteral(" cluster(s), ") + one(clusters_per_hour) +
            QStringLiteral(" clusters/hour); estimated stitched span ") + one(est_stitched) +
            QStringLiteral("s, cue cost ") + one(cue_cost) + QStringLiteral(" vs full cost ") +
            one(full_cost) + QStringLiteral("; ") + preflight.reason +
            QStringLiteral("; using full-audio word-level ASR."));

    // Both keys are set empty before the long work starts, so a cancel during stitching or
    // recognition leaves them present and without tokens. They are filled once the mapping check
    // has passed.
    if (meta) {
        meta->insert(QStringLiteral("matched_token_ranges"), QVariantMap());
        meta->insert(QStringLiteral("all_token_ranges"), QVariantMap());
    }
    report(options.progress_cb,
           QStringLiteral("Subtitle-guided ASR: stitching ") + count +
               QStringLiteral(" subtitle window(s), ") + one(span) + QStringLiteral("s of ") +
               one(duration) + QStringLiteral("s (") + one(coverage) + QStringLiteral("%, avg ") +
               one(avg_window) + QStringLiteral("s/window, ") + one(per_stitched_min) +
               QStringLiteral(" windows/stitched-min, ") + QString::number(clusters) +
               QStringLiteral(" cluster(s), est cost ") + one(cue_cost) + QStringLiteral(" vs ") +
               one(full_cost) + QStringLiteral(")."));

    // The same windows and gaps must go to the stitcher and to the segment map. If they differed,
    // positions in the stitched file would be mapped to the wrong source times.
    const std::vector<double> gaps =
        _adaptive_cue_segment_stitch_gaps(span_items(windows), options.timing_margin_s);
    // These stay 0.0 when there are no gaps. Gaps of 0.2, 0.4 and 0.6 give a minimum of 0.2, an
    // average of 0.4 and a maximum of 0.6.
    double gap_min = 0.0, gap_avg = 0.0, gap_max = 0.0;
    if (!gaps.empty()) {
        gap_min = *std::min_element(gaps.begin(), gaps.end());
        gap_max = *std::max_element(gaps.begin(), gaps.end());
        gap_avg = std::accumulate(gaps.begin(), gaps.end(), 0.0) / double(gaps.size());
        report(options.progress_cb,
               QStringLiteral("Subtitle-guided ASR adaptive boundary gaps: min=") + two(gap_min) +
                   QStringLiteral("s avg=") + two(gap_avg) + QStringLiteral("s max=") +
                   two(gap_max) + QStringLiteral("s."));
    }

    // The stitched route, inside the life of its folder; a fallback runs after
    // the folder is gone.
    const auto stitched_route = [&]() -> RouteOutcome {
        // The folder lives as long as this lambda runs. The outcome holds its own ranges or text
        // and no path into the folder, so it stays valid afterwards.
        SpeechWorkDir work(QStringLiteral("purlo_cue_asr_"));
        const QString stitched_path = work.file(QStringLiteral("cue_segments.wav"));
        StitchOptions stitch;
        stitch.gap_after = gaps;
        stitch.progress_cb = options.progress_cb;
        stitch.should_cancel = options.should_cancel;
        stitch.set_active_process = options.set_active_process;
        if (!_extract_stitched_audio_from_windows(media_path, span_items(windows), stitched_path,
                                                  stitch)) {
            // Stitching reports a cancel and a failure by the same false value. Asking again tells
            // them apart: a cancel ends with no ranges, a failure leads to the full pass.
            if (cancelled())
                return std::vector<Range>{};
            return FallBack{QStringLiteral("Subtitle-guided ASR failed to stitch audio; using "
                                           "full-audio word-level ASR.")};
        }
        const StitchedSegmentMap segment_map =
            _build_stitched_segment_map(span_items(windows), gaps);
        if (segment_map.empty())
            return FallBack{QStringLiteral("Subtitle-guided ASR failed to build segment map; using "
                                           "full-audio word-level ASR.")};

        // The recogniser sees the stitched file, so token times it records are in stitched time.
        // They are collected in a local map and reach the caller's run_meta after conversion. The
        // other options, callbacks included, are copied from the caller.
        QVariantMap inner_meta;
        QSet<QString> inner_languages;
        WordPassOptions inner = options;
        inner.detected_languages = &inner_languages;
        inner.run_meta = &inner_meta;
        // An exception thrown here is not turned into a fallback; it leaves the function, and the
        // work folder's object is destroyed on the way out.
        const std::vector<Range> stitched_ranges = recognize(stitched_path, words_list, inner);
        if (cancelled())
            return std::vector<Range>{};
        if (options.detected_languages) {
            for (const QString &code : inner_languages) {
                // Empty codes and the summary value "mixed" are left out, so the caller's set
                // gains just individual codes.
                if (!code.isEmpty() && code != u"mixed")
                    options.detected_languages->insert(code);
            }
        }

        const double stitched_span = _range_total_span_s(stitched_ranges);
        const std::vector<Range> mapped =
            _map_stitched_ranges_back_to_source(stitched_ranges, segment_map);
        const double mapped_span = _range_total_span_s(mapped);
        const double mappable_span = _stitched_ranges_mappable_span_s(stitched_ranges, segment_map);
        // The check compares what should map with what did map; stitched_span is kept for run_meta
        // and takes no part in it. The max keeps the loss at zero when the mapped span comes out
        // slightly longer.
        const double loss = std::max(0.0, mappable_span - mapped_span);
        if (cancelled())
            return std::vector<Range>{};
        // One millisecond is allowed for rounding. A mappable span of 2.500 with 2.400 mapped
        // loses 0.100 and falls back, while 2.4995 mapped loses 0.0005 and passes. With next to
        // nothing mappable the check is skipped, so a run without matches does not trigger a full
        // pass.
        if (mappable_span > 0.001 && loss > 0.001)
            return FallBack{QStringLiteral("Subtitle-guided ASR mapping quality check failed after "
                                           "stitch-remap (mappable_span=") +
                            three(mappable_span) + QStringLiteral("s, mapped_span=") +
                            three(mapped_span) + QStringLiteral("s, loss=") + three(loss) +
                            QStringLiteral("s); using full-audio word-level ASR.")};

        if (meta) {
            for (const char *key : {"engine", "backend", "device_raw", "device", "compute_type",
                                    "word_confidence_runtime_cutoff"}) {
                const QString k = QLatin1String(key);
                // Copied when present, so a detail the recogniser did not record leaves the
                // caller's map as it was.
                if (inner_meta.contains(k))
                    meta->insert(k, inner_meta.value(k));
            }
            for (const char *key : {"matched_token_ranges", "all_token_ranges"}) {
                const QString k = QLatin1String(key);
                // Written even when the recogniser gave no such map; the default then yields an
                // empty one.
                meta->insert(k,
                             _map_token_occ_dict(inner_meta.value(k, QVariantMap()), segment_map));
            }
            meta->insert(QStringLiteral("cue_segments_gap_min_s"), rounded3(gap_min));
            meta->insert(QStringLiteral("cue_segments_gap_avg_s"), rounded3(gap_avg));
            meta->insert(QStringLiteral("cue_segments_gap_max_s"), rounded3(gap_max));
            // Holds the same average as cue_segments_gap_avg_s, under a second key.
            meta->insert(QStringLiteral("cue_segments_stitch_gap_s"), rounded3(gap_avg));
            meta->insert(QStringLiteral("cue_segments_stitched_span_s"), rounded3(stitched_span));
            meta->insert(QStringLiteral("cue_segments_mappable_span_s"), rounded3(mappable_span));
            meta->insert(QStringLiteral("cue_segments_mapped_span_s"), rounded3(mapped_span));
            meta->insert(QStringLiteral("cue_segments_mapping_loss_s"), rounded3(loss));
        }
        report(options.progress_cb,
               QStringLiteral("Subtitle-guided ASR mapped ranges: %1 (adaptive "
                              "gap avg %2s).")
                   .arg(mapped.size())
                   .arg(two(gap_avg)));
        // Merging comes after the report, so the reported count is that of the mapped ranges and
        // may be higher than the number returned.
        return merge_ranges(mapped);
    };

    RouteOutcome outcome = stitched_route();
    // Ranges, even an empty list, end the run here; an empty list is a valid outcome and not a
    // reason to fall back.
    if (auto *ranges = std::get_if<std::vector<Range>>(&outcome))
        return std::move(*ranges);
    // By now the lambda has returned and its work folder object is gone, so the full pass does not
    // run alongside the stitched file.
    return full_asr_fallback(std::get<FallBack>(outcome).reason);
}

} // namespace purlo

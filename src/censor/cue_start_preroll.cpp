/*
 * For each matched cue, picks one target word, checks that it stands near the front of the text
 * and that recognition heard it during the cue, and makes a range from before the cue start to the
 * moment the word was heard. A cue that fails a check is passed over without a log line. Log lines
 * give the range of a single cue, before the ranges are merged for the return value.
 */
#include "censor/cue_start_preroll.h"

#include "censor/cue_walk.h"
#include "censor/token_occurrences.h"
#include "censor/word_tokens.h"
#include "model/python_semantics.h"

#include <algorithm>

namespace purlo
{

namespace
{
constexpr double kPrerollCeiling = 0.6;
// Zero-based, so the first two words of a cue qualify whatever its length.
constexpr qsizetype kIndexLimit = 1;
constexpr double kRelativeLimit = 0.3;
} // namespace

std::vector<Range> _cue_start_preroll_ranges_from_subtitles(
    const std::vector<SrtCue> &cues, const QList<bool> &cue_matches,
    const QSet<QString> &single_word_targets, const QVariantMap &matched_token_ranges,
    QStringList *decision_log, std::optional<double> preroll_s)
{
    if (cues.empty() || cue_matches.isEmpty() || single_word_targets.isEmpty() ||
        matched_token_ranges.isEmpty())
        return {};
    const double pre = py::clamp(preroll_s.value_or(0.0), 0.0, kPrerollCeiling);
    if (pre <= kCueEps)
        return {};

    std::vector<Range> result;
    // Cues and match flags are paired by index; surplus entries on either side are ignored.
    const size_t pairs = std::min(cues.size(), size_t(cue_matches.size()));
    for (size_t i = 0; i < pairs; ++i) {
        if (!cue_matches[qsizetype(i)])
            continue;
        const SrtCue &cue = cues[i];
        const double start = cue.start;
        const double end = cue.end;
        if (end <= start + kCueEps)
            continue;
        const QStringList tokens = _normalized_text_tokens(cue.text);
        if (tokens.isEmpty())
            continue;
        const std::vector<TargetTokenPosition> targets =
            _cue_target_token_positions(cue.text, single_word_targets);
        if (targets.empty())
            continue;

        // A target that opens a sentence wins over an earlier one inside a sentence.
        const auto opening =
            std::find_if(targets.begin(), targets.end(),
                         [](const TargetTokenPosition &p) { return p.opens_sentence; });
        const TargetTokenPosition &first = opening != targets.end() ? *opening : targets.front();
        // The middle of the word's slot as a fraction of the cue text. Index 2 of 10 words gives
        // 0.25 and is accepted; index 2 of 6 gives 0.417 and is too far in, unless the word opens
        // a sentence.
        const double expected_rel =
            (double(first.index) + 0.5) / double(std::max<qsizetype>(1, tokens.size()));
        if (!first.opens_sentence && first.index > kIndexLimit && expected_rel > kRelativeLimit)
            continue;

        const QVariantList occurrences =
            _sorted_token_occurrences(matched_token_ranges.value(first.token));
        // The first overlapping occurrence is taken. Without one there is no end for the range,
        // and the cue is skipped.
        std::optional<double> recognised_start;
        for (const QVariant &item : occurrences) {
            const QVariantMap rec = item.toMap();
            const double rs = rec.value(QStringLiteral("start_s")).toDouble();
            const double re = rec.value(QStringLiteral("end_s")).toDouble();
            if (re > start + kCueEps && rs < end - kCueEps) {
                // A start at exactly zero reads as the cue start.
                recognised_start = rs != 0.0 ? rs : start;
                break;
            }
        }
        if (!recognised_start)
            continue;

        // For a cue of 10.0-12.0 with a lead-in of 0.28 and a word heard at 10.4, the range is
        // 9.72-10.4. A word heard before the cue, at 9.9, still gives an end of 10.0, so the
        // lead-in is covered in full. A cue at zero has no room for a lead-in, and a word heard
        // right there leaves an empty range, which is dropped.
        const double lo = std::max(0.0, start - pre);
        const double hi = std::max(start, std::min(*recognised_start, end));
        if (hi <= lo + kCueEps)
            continue;
        result.emplace_back(lo, hi);
        if (decision_log) {
            decision_log->append(_cue_log_prefix(qsizetype(i) + 1, start, end) +
                                 QStringLiteral(" token=") + first.token +
                                 QStringLiteral(" decision=start_preroll range=") +
                                 py::fixed(lo, 3) + QLatin1Char('-') + py::fixed(hi, 3));
        }
    }
    return merge_ranges(result);
}

} // namespace purlo

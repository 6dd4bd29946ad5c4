/*
 * Locates each multi-word target of a matched cue on the recognised word times, or gives up on the
 * whole cue when one word cannot be placed. The cue text is tokenised and searched for the
 * phrases; the places found are then handled in text order, with one recognised hit taken per word
 * after checks on order, position and confidence. Hits are shared by all places of a cue and used
 * up from left to right, so the order of the places matters. The confidence gate is settled once,
 * before the first cue. A cue's first failure ends the work on it and yields its full span plus
 * one log line.
 */
#include "censor/phrase_ranges.h"

#include "censor/confidence_cutoff.h"
#include "censor/cue_walk.h"
#include "censor/token_occurrences.h"
#include "censor/word_tokens.h"
#include "model/python_semantics.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace purlo
{

namespace
{

// Tolerances as fractions of the cue, on the same scale as the expected position. In a 10-token
// cue the word at index 4 is expected at (4 + 0.5) / 10 = 0.45, so a hit is accepted with its
// middle from 0.10 to 0.69.
constexpr double kLateTolRel = 0.24;
constexpr double kEarlyTolRel = 0.35;
// Must stay larger than kLateTolRel: the scan ends only at hits that are already too late to be
// accepted.
constexpr double kScanStop = 0.45;
constexpr qsizetype kMinPhraseTokens = 2;

QString f3(double v)
{
    return py::fixed(v, 3);
}

// The tokens come from the same normalisation as the cue text, which is what lets the two be
// compared by plain equality.
struct PhraseEntry {
    QString phrase;
    QStringList tokens;
};

// `entry` points into the `entries` vector, which must not grow or move while these exist. Both
// indexes are inclusive.
struct ExpectedOccurrence {
    const PhraseEntry *entry = nullptr;
    qsizetype start_idx = 0;
    qsizetype end_idx = 0;
};

QString missing_reason(const QString &token, double exp_rel)
{
    return QStringLiteral("missing_occurrence token=") + token + QStringLiteral(" expected_rel=") +
           f3(exp_rel) + QStringLiteral(" actual=0");
}

// `cutoff` is 0 when no confidence gate is in force.
std::optional<QString> hit_reason(const QString &token, double exp_rel, double prev_rel,
                                  const CueOccurrence &hit, double cutoff)
{
    const double act_rel = hit.rel_mid;
    // The tests run in a fixed order and the first that fails names the reason, so a hit that is
    // both late and doubtful is logged as late. The epsilon lets two words share the same middle.
    if (act_rel + kCueEps < prev_rel)
        return QStringLiteral("phrase_non_monotonic token=") + token +
               QStringLiteral(" expected_rel=") + f3(exp_rel) + QStringLiteral(" actual_rel=") +
               f3(act_rel) + QStringLiteral(" prev_rel=") + f3(prev_rel);
    if (act_rel > exp_rel + kLateTolRel)
        return QStringLiteral("late_position token=") + token + QStringLiteral(" expected_rel=") +
               f3(exp_rel) + QStringLiteral(" actual_rel=") + f3(act_rel) +
               QStringLiteral(" tol=") + f3(kLateTolRel);
    if (act_rel < exp_rel - kEarlyTolRel)
        return QStringLiteral("early_position token=") + token + QStringLiteral(" expected_rel=") +
               f3(exp_rel) + QStringLiteral(" actual_rel=") + f3(act_rel) +
               QStringLiteral(" tol=") + f3(kEarlyTolRel);
    // Has to come before the next test, which dereferences the confidence. With a gate in force,
    // an unknown confidence is a refusal, not a pass.
    if (cutoff > 0.0 && !hit.confidence)
        return QStringLiteral("missing_confidence token=") + token +
               QStringLiteral(" expected_rel=") + f3(exp_rel) + QStringLiteral(" cutoff=") +
               f3(cutoff);
    if (cutoff > 0.0 && *hit.confidence + kCueEps < cutoff)
        return QStringLiteral("low_confidence token=") + token + QStringLiteral(" conf=") +
               f3(*hit.confidence) + QStringLiteral(" cutoff=") + f3(cutoff) +
               QStringLiteral(" expected_rel=") + f3(exp_rel);
    return std::nullopt;
}

} // namespace

std::vector<std::pair<qsizetype, qsizetype>>
_phrase_occurrence_spans_in_tokens(const QStringList &cue_tokens, const QStringList &phrase_tokens)
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    const qsizetype n = cue_tokens.size();
    const qsizetype m = phrase_tokens.size();
    // An empty phrase would otherwise match at every index and give spans whose last index lies
    // before the first.
    if (n == 0 || m == 0 || m > n)
        return out;
    // Steps by one token even after a match, so overlapping places are all reported: "a a" in "a a
    // a" gives (0, 1) and (1, 2).
    for (qsizetype i = 0; i + m <= n; ++i) {
        bool same = true;
        for (qsizetype k = 0; k < m && same; ++k)
            same = cue_tokens[i + k] == phrase_tokens[k];
        if (same)
            out.emplace_back(i, i + m - 1);
    }
    return out;
}

PhraseRangesResult _phrase_word_ranges_and_fallback_from_subtitles(
    const std::vector<SrtCue> &cues, const QList<bool> &cue_matches,
    const QSet<QString> &phrase_targets, const QVariantMap &token_occurrence_ranges,
    QStringList *decision_log, QVariantMap *run_meta)
{
    PhraseRangesResult result;
    if (cues.empty() || cue_matches.isEmpty() || phrase_targets.isEmpty())
        return result;

    std::optional<double> cutoff;
    if (run_meta)
        cutoff =
            _normalize_model_confidence(run_meta->value(QStringLiteral("word_confidence_cutoff")));
    // A stored 0 is still a value, so it is not resolved again; it simply leaves the gate off
    // below. Without `run_meta` the cut-off is resolved for this call and kept nowhere.
    if (!cutoff) {
        const WordConfidenceCutoff resolved =
            _resolve_word_confidence_cutoff(token_occurrence_ranges, run_meta);
        cutoff = resolved.cutoff;
        if (run_meta)
            _store_word_confidence_cutoff(*run_meta, resolved);
    }
    const double gate = (cutoff && *cutoff > kCueEps) ? *cutoff : 0.0;

    // A QSet has no dependable iteration order. Sorting keeps ranges and log lines the same from
    // run to run.
    QStringList phrases(phrase_targets.begin(), phrase_targets.end());
    std::sort(phrases.begin(), phrases.end(), _codepoint_less);
    std::vector<PhraseEntry> entries;
    for (const QString &phrase : phrases) {
        QStringList tokens = _normalized_text_tokens(phrase);
        // Phrases that normalise to fewer than two tokens are left out here, even if their raw
        // text looked longer.
        if (tokens.size() >= kMinPhraseTokens)
            entries.push_back({phrase, std::move(tokens)});
    }
    if (entries.empty())
        return result;

    std::vector<Range> phrase_ranges;
    std::vector<Range> fallback_ranges;
    // A cue without a matching flag, or a flag without a cue, is ignored when the lists differ in
    // length.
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
        const double n = double(tokens.size());

        std::vector<ExpectedOccurrence> expected;
        for (const PhraseEntry &entry : entries) {
            for (const auto &[first, last] :
                 _phrase_occurrence_spans_in_tokens(tokens, entry.tokens))
                expected.push_back({&entry, first, last});
        }
        if (expected.empty())
            continue;
        // Text order decides who gets which hit, as earlier places consume hits first. Phrases
        // with identical tokens tie on both indexes and keep their sorted phrase order.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const ExpectedOccurrence &a, const ExpectedOccurrence &b) {
                             if (a.start_idx != b.start_idx)
                                 return a.start_idx < b.start_idx;
                             return a.end_idx < b.end_idx;
                         });

        // Hits are looked up once per distinct token in the cue. `token_ptr` holds the index of
        // the first hit still free, shared by all phrases that contain the token.
        std::map<QString, std::vector<CueOccurrence>> hits;
        std::map<QString, size_t> token_ptr;
        for (const ExpectedOccurrence &occ : expected) {
            for (const QString &t : occ.entry->tokens) {
                if (hits.count(t))
                    continue;
                hits[t] = _cue_occurrences(token_occurrence_ranges.value(t), start, end);
                token_ptr[t] = 0;
            }
        }

        std::optional<QString> failure_reason;
        const PhraseEntry *failed_entry = nullptr;
        for (const ExpectedOccurrence &occ : expected) {
            // Below every position on the cue's scale, so the first word of a place is not held to
            // any predecessor.
            double prev_rel = -1.0;
            std::optional<double> phrase_lo;
            std::optional<double> phrase_hi;
            const QStringList &ptoks = occ.entry->tokens;
            for (qsizetype k = 0; k < ptoks.size() && !failure_reason; ++k) {
                const QString &t = ptoks[k];
                // The middle of the word's slot, taking all tokens as equally long: index 0 of 4
                // gives 0.125, index 3 gives 0.875.
                const double exp_rel = (double(occ.start_idx + k) + 0.5) / n;
                const std::vector<CueOccurrence> &token_hits = hits[t];
                if (token_hits.empty()) {
                    failure_reason = missing_reason(t, exp_rel);
                    break;
                }
                // Remembers why the earliest free hit was refused; that is the reason reported if
                // no later hit fits.
                std::optional<QString> first_reason;
                std::optional<size_t> winner;
                double best_distance = 0.0;
                for (size_t j = token_ptr[t]; j < token_hits.size(); ++j) {
                    const CueOccurrence &hit = token_hits[j];
                    if (auto reason = hit_reason(t, exp_rel, prev_rel, hit, gate)) {
                        if (!first_reason)
                            first_reason = std::move(reason);
                    } else {
                        const double distance = std::fabs(hit.rel_mid - exp_rel);
                        // Nearest to the expected position wins. The strict comparison keeps the
                        // earlier hit on a tie, which leaves more hits for later places.
                        if (!winner || distance < best_distance) {
                            winner = j;
                            best_distance = distance;
                        }
                    }
                    // Ending here loses nothing as long as the hits are ordered by their middle.
                    if (hit.rel_mid > exp_rel + kScanStop)
                        break;
                }
                if (!winner) {
                    // With no free hit left there is no refusal to report. A word written twice
                    // but heard once therefore ends as missing_occurrence at its second place.
                    failure_reason = first_reason ? *first_reason : missing_reason(t, exp_rel);
                    break;
                }
                const CueOccurrence &chosen = token_hits[*winner];
                // Hits skipped before the winner are given up too, so a later place cannot reach
                // back in time.
                token_ptr[t] = *winner + 1;
                prev_rel = chosen.rel_mid;
                // The range spans from the first word's start to the last word's end, pauses
                // between the words included. Taking the min and max of both bounds also copes
                // with a hit whose bounds are swapped.
                phrase_lo = std::min(phrase_lo.value_or(chosen.lo), std::min(chosen.lo, chosen.hi));
                phrase_hi = std::max(phrase_hi.value_or(chosen.hi), std::max(chosen.lo, chosen.hi));
            }
            // One unplaced word settles the cue, so the remaining places are not tried. Ranges
            // already added for earlier places stay in `phrase_ranges`.
            if (failure_reason) {
                failed_entry = occ.entry;
                break;
            }
            if (phrase_lo && phrase_hi && *phrase_hi > *phrase_lo + kCueEps)
                phrase_ranges.emplace_back(*phrase_lo, *phrase_hi);
        }
        if (!failure_reason)
            continue;
        fallback_ranges.emplace_back(start, end);
        if (decision_log) {
            // Cues are numbered from one in the log, hence the added 1.
            decision_log->append(_cue_log_prefix(qsizetype(i) + 1, start, end) +
                                 QStringLiteral(" phrase=") + failed_entry->phrase +
                                 QStringLiteral(" decision=full_cue_fallback reason=") +
                                 *failure_reason);
        }
    }
    result.phrase_ranges = merge_ranges(phrase_ranges);
    result.fallback_ranges = merge_ranges(fallback_ranges);
    return result;
}

} // namespace purlo

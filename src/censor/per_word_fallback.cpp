/*
 * Returns the whole span of each matched cue in which some target word cannot be paired with a
 * fitting recognised occurrence. The cut-off is resolved once, before the cues are walked, and is
 * noted in the run metadata and the log. For each cue the word positions expected from the text
 * are set against the occurrences clipped to that cue, and one failing token is enough to select
 * the cue. Positions on both sides are fractions of the cue, 0 at its start and 1 at its end.
 */
#include "censor/per_word_fallback.h"

#include "censor/confidence_cutoff.h"
#include "censor/cue_walk.h"
#include "censor/word_tokens.h"
#include "model/python_semantics.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace purlo
{

namespace
{

// A word may come earlier than its place in the text suggests by more than it may come later.
constexpr double kLateTolRel = 0.24;
constexpr double kEarlyTolRel = 0.35;
constexpr double kEarlyWordLimit = 0.45;
constexpr double kLongCueS = 4.0;
constexpr double kLateExpectedRel = 0.62;
constexpr double kScanStop = 0.45;

QString f3(double v)
{
    return py::fixed(v, 3);
}

// The key order of the target map decides which failing token is reported. QString's own order
// compares UTF-16 units and can differ for characters outside the basic plane.
struct CodepointLess {
    bool operator()(const QString &a, const QString &b) const { return _codepoint_less(a, b); }
};

struct CueContext {
    double start = 0.0;
    double span = 0.0;
    std::optional<double> cutoff; // only when in force
};

// Gives the first rule an occurrence breaks, or no value when it fits. The order of the tests
// fixes which reason is logged: position first, confidence last.
std::optional<QString> candidate_reason(const CueContext &cue, double exp_rel,
                                        const CueOccurrence &cand)
{
    const double act_rel = cand.rel_mid;
    if (act_rel > exp_rel + kLateTolRel)
        return QStringLiteral("late_position expected_rel=") + f3(exp_rel) +
               QStringLiteral(" actual_rel=") + f3(act_rel) + QStringLiteral(" tol=") +
               f3(kLateTolRel);
    if (act_rel < exp_rel - kEarlyTolRel)
        return QStringLiteral("early_position expected_rel=") + f3(exp_rel) +
               QStringLiteral(" actual_rel=") + f3(act_rel) + QStringLiteral(" tol=") +
               f3(kEarlyTolRel);
    if (cue.span >= kLongCueS && exp_rel >= kLateExpectedRel) {
        // In cues of 4 s or more, a word expected late must really be heard near the end. Expected
        // at 0.65, the floor is 0.82, so an occurrence at 0.80 fails here although it passed the
        // two tests above. Expected at 0.9, the floor stops at 0.95.
        const double tail_floor = std::min(0.95, std::max(0.82, exp_rel + 0.12));
        if (act_rel < tail_floor)
            return QStringLiteral("tail_underreach expected_rel=") + f3(exp_rel) +
                   QStringLiteral(" actual_rel=") + f3(act_rel) +
                   QStringLiteral(" required_min_rel=") + f3(tail_floor) +
                   QStringLiteral(" cue_span=") + f3(cue.span);
    }
    // Allows 18 % of the span, held to 0.08..0.25 s: a 1 s cue starting at 10.0 has its limit at
    // 10.18, a 3 s cue at 10.25. The test uses seconds because in a long cue a small fraction can
    // already be a long delay.
    const double late_start_limit = cue.start + std::min(0.25, std::max(0.08, 0.18 * cue.span));
    if (exp_rel <= kEarlyWordLimit && cand.lo > late_start_limit)
        return QStringLiteral("late_start expected_rel=") + f3(exp_rel) +
               QStringLiteral(" actual_start=") + f3(cand.lo) + QStringLiteral(" limit=") +
               f3(late_start_limit);
    if (cue.cutoff) {
        const double c = *cue.cutoff;
        // Under a gate, an occurrence without a confidence counts as a failure. One equal to the
        // cut-off passes.
        if (!cand.confidence)
            return QStringLiteral("missing_confidence expected_rel=") + f3(exp_rel) +
                   QStringLiteral(" cutoff=") + f3(c);
        if (*cand.confidence + kCueEps < c)
            return QStringLiteral("low_confidence conf=") + f3(*cand.confidence) +
                   QStringLiteral(" cutoff=") + f3(c) + QStringLiteral(" expected_rel=") +
                   f3(exp_rel);
    }
    return std::nullopt;
}

// The reason a target token fails in a cue, or no value when every place of it
// pairs with a fitting occurrence.
std::optional<QString> token_failure(const CueContext &cue, const std::vector<double> &expected,
                                     const std::vector<CueOccurrence> &actual)
{
    // Surplus occurrences are allowed; too few fail at once, before any position is compared.
    if (actual.size() < expected.size())
        return QStringLiteral("missing_occurrence expected=") + QString::number(expected.size()) +
               QStringLiteral(" actual=") + QString::number(actual.size());
    // Places and occurrences are paired in order, and each search starts after the last one
    // chosen, so one occurrence cannot serve two places.
    size_t pair_i = 0;
    for (const double exp_rel : expected) {
        std::optional<QString> best_reason;
        std::optional<size_t> chosen;
        double best_distance = 999.0;
        for (size_t j = pair_i; j < actual.size(); ++j) {
            const CueOccurrence &cand = actual[j];
            // The reason kept is that of the earliest misfit; it is used only if no candidate
            // fits.
            if (auto reason = candidate_reason(cue, exp_rel, cand)) {
                if (!best_reason)
                    best_reason = std::move(reason);
            } else {
                const double distance = std::fabs(cand.rel_mid - exp_rel);
                // The closest fitting occurrence wins, and on a tie the earlier one.
                if (distance < best_distance) {
                    best_distance = distance;
                    chosen = j;
                }
            }
            // The stop lies well beyond the late tolerance. It comes after the test, so an
            // occurrence past it can still supply the reason.
            if (cand.rel_mid > exp_rel + kScanStop)
                break;
        }
        // There is no reason to report when an earlier place took the last occurrence and the loop
        // had nothing to look at.
        if (!chosen)
            return best_reason ? *best_reason : QStringLiteral("no_position_match");
        pair_i = *chosen + 1;
    }
    return std::nullopt;
}

} // namespace

std::vector<Range> _per_word_fallback_ranges_from_subtitles(
    const std::vector<SrtCue> &cues, const QList<bool> &cue_matches,
    const QSet<QString> &single_word_targets, const QVariantMap &matched_token_ranges,
    QStringList *decision_log, QVariantMap *run_meta)
{
    // This return leaves the log and the run metadata untouched.
    if (cues.empty() || cue_matches.isEmpty())
        return {};

    const WordConfidenceCutoff cutoff =
        _resolve_word_confidence_cutoff(matched_token_ranges, run_meta);
    if (run_meta)
        _store_word_confidence_cutoff(*run_meta, cutoff);
    if (decision_log) {
        decision_log->append(QStringLiteral("confidence_gate=") +
                             (cutoff.cutoff ? f3(*cutoff.cutoff) : QStringLiteral("off")) +
                             QStringLiteral(" source=") +
                             (cutoff.source.isEmpty() ? QStringLiteral("none") : cutoff.source));
    }

    std::vector<Range> result;
    const size_t pairs = std::min(cues.size(), size_t(cue_matches.size()));
    for (size_t i = 0; i < pairs; ++i) {
        if (!cue_matches[qsizetype(i)])
            continue;
        const SrtCue &cue_record = cues[i];
        const double start = cue_record.start;
        const double end = cue_record.end;
        if (end <= start + kCueEps)
            continue;
        CueContext cue;
        cue.start = start;
        cue.span = std::max(kCueEps, end - start);
        // A cut-off of zero switches the gate off, so occurrences without a confidence pass,
        // although the log line above still shows a number.
        if (cutoff.cutoff && *cutoff.cutoff > kCueEps)
            cue.cutoff = cutoff.cutoff;

        const QStringList tokens = _normalized_text_tokens(cue_record.text);
        if (tokens.isEmpty())
            continue;
        // A token can stand in several places of one cue; its indexes are gathered so that they
        // are judged together.
        std::map<QString, std::vector<qsizetype>, CodepointLess> target_indexes;
        for (const TargetTokenPosition &p :
             _cue_target_token_positions(cue_record.text, single_word_targets))
            target_indexes[p.token].push_back(p.index);
        if (target_indexes.empty())
            continue;

        const double token_count = double(std::max<qsizetype>(1, tokens.size()));
        std::optional<std::pair<QString, QString>> failed;
        for (auto &[token, indexes] : target_indexes) {
            std::sort(indexes.begin(), indexes.end());
            std::vector<double> expected;
            // The middle of each word's slot: indexes 1 and 5 of 8 words give 0.1875 and 0.6875.
            // Sorting keeps these in the same time order as the occurrences.
            for (const qsizetype idx : indexes)
                expected.push_back((double(idx) + 0.5) / token_count);
            const std::vector<CueOccurrence> actual =
                _cue_occurrences(matched_token_ranges.value(token), start, end);
            if (auto reason = token_failure(cue, expected, actual)) {
                failed = std::make_pair(token, *reason);
                break;
            }
        }
        if (!failed)
            continue;
        // The range is the cue itself, not the failed word, since that word's place is what could
        // not be settled.
        result.emplace_back(start, end);
        if (decision_log) {
            const QString token =
                failed->first.isEmpty() ? QStringLiteral("unknown") : failed->first;
            decision_log->append(
                _cue_log_prefix(qsizetype(i) + 1, start, end) + QStringLiteral(" token=") + token +
                QStringLiteral(" decision=full_cue_fallback reason=") + failed->second);
        }
    }
    return merge_ranges(result);
}

} // namespace purlo

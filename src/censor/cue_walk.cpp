/*
 * Gives the per-cue checks one log heading, one way to store the cut-off and one view of a token's
 * occurrences within a cue.
 */
#include "censor/cue_walk.h"

#include "censor/token_occurrences.h"
#include "model/python_semantics.h"

#include <algorithm>

namespace purlo
{

QString _cue_log_prefix(qsizetype number, double start, double end)
{
    return QStringLiteral("cue#") + QString::number(number) + QLatin1Char(' ') +
           py::fixed(start, 3) + QLatin1Char('-') + py::fixed(end, 3);
}

void _store_word_confidence_cutoff(QVariantMap &run_meta, const WordConfidenceCutoff &cutoff)
{
    // An absent cut-off is stored as a null, so the key exists either way and replaces a value
    // from an earlier call.
    run_meta.insert(QStringLiteral("word_confidence_cutoff"),
                    cutoff.cutoff ? QVariant(*cutoff.cutoff) : QVariant::fromValue(nullptr));
    run_meta.insert(QStringLiteral("word_confidence_cutoff_source"), cutoff.source);
}

std::vector<CueOccurrence> _cue_occurrences(const QVariant &entries, double start, double end)
{
    std::vector<CueOccurrence> out;
    const double span = std::max(kCueEps, end - start);
    for (const QVariant &item : _sorted_token_occurrences(entries)) {
        const QVariantMap rec = item.toMap();
        const double rs = rec.value(QStringLiteral("start_s")).toDouble();
        const double re = rec.value(QStringLiteral("end_s")).toDouble();
        // A word that merely touches the cue's edge belongs to the neighbouring time and is left
        // out.
        if (!(re > start + kCueEps && rs < end - kCueEps))
            continue;
        const double lo = std::max(start, rs);
        const double hi = std::min(end, re);
        if (hi <= lo + kCueEps)
            continue;
        CueOccurrence occ;
        occ.lo = lo;
        occ.hi = hi;
        // The middle is that of the clipped part: in a cue of 10-14, a word at 13-15 counts as
        // 13-14, and its middle of 13.5 gives 0.875. The floor on the span keeps the division away
        // from zero.
        occ.rel_mid = py::clamp(((lo + hi) * 0.5 - start) / span, 0.0, 1.0);
        occ.confidence = _normalize_model_confidence(rec.value(QStringLiteral("confidence")));
        out.push_back(occ);
    }
    return out;
}

} // namespace purlo

#pragma once

// Pieces shared by the per-cue checks: the cue heading of decision lines, the
// cut-off keys of the run metadata and the recognised occurrences inside a cue.

#include "censor/confidence_cutoff.h"

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace purlo
{

inline constexpr double kCueEps = 0.000001;

// "cue#N S-E" with three decimals.
QString _cue_log_prefix(qsizetype number, double start, double end);

// Stores the cut-off (a float, or a null) and its source text.
void _store_word_confidence_cutoff(QVariantMap &run_meta, const WordConfidenceCutoff &cutoff);

// One recognised occurrence of a token clipped to a cue.
struct CueOccurrence {
    double lo = 0.0; // clipped start
    double hi = 0.0; // clipped end
    double rel_mid = 0.0;
    std::optional<double> confidence;
};

// The occurrences of `entries` that overlap [start, end] by more than the
// tolerance, in time order, clipped to the cue.
std::vector<CueOccurrence> _cue_occurrences(const QVariant &entries, double start, double end);

} // namespace purlo

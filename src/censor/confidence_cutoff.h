#pragma once

// The word confidence cut-off of an export run: which recognised words count as
// reliably heard, and where that cut-off came from.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace purlo
{

struct WordConfidenceCutoff {
    std::optional<double> cutoff; // no value: no confidence gate
    QString source;
};

// Largest distinct sample confidence whose pass recall still reaches the target.
std::optional<double> _confidence_cutoff_from_labeled_samples(const QVariantList &samples,
                                                              double target_recall);

// Tries, in order: custom percentage setting, environment, per-engine settings,
// calibration, the run's measured cut-off, the 20 % quantile of the matched
// words. Reads the settings and the environment afresh on every call.
WordConfidenceCutoff _resolve_word_confidence_cutoff(const QVariantMap &matched_token_ranges,
                                                     const QVariantMap *run_meta = nullptr);

} // namespace purlo

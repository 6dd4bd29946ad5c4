#pragma once

// Whole-cue fallback for single-word targets that recognition missed, heard out
// of place or heard with too little confidence.

#include "model/range.h"
#include "model/srt_cue.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace purlo
{

// Resolves the run's confidence cut-off afresh and stores it in `run_meta`
// (`word_confidence_cutoff`, `word_confidence_cutoff_source`); writes the gate
// line and one line per fallback cue to `decision_log`.
std::vector<Range> _per_word_fallback_ranges_from_subtitles(
    const std::vector<SrtCue> &cues, const QList<bool> &cue_matches,
    const QSet<QString> &single_word_targets, const QVariantMap &matched_token_ranges,
    QStringList *decision_log = nullptr, QVariantMap *run_meta = nullptr);

} // namespace purlo

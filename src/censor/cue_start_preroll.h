#pragma once

// Start-word pre-roll: a target word that opens a cue is muted from a short
// lead-in before the cue start up to where recognition heard it.

#include "model/range.h"
#include "model/srt_cue.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace purlo
{

// At most one range per matched cue; `preroll_s` is held to 0..0.6 s and no
// value or zero gives no ranges.
std::vector<Range> _cue_start_preroll_ranges_from_subtitles(
    const std::vector<SrtCue> &cues, const QList<bool> &cue_matches,
    const QSet<QString> &single_word_targets, const QVariantMap &matched_token_ranges,
    QStringList *decision_log = nullptr, std::optional<double> preroll_s = 0.28);

} // namespace purlo

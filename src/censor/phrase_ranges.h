#pragma once

// Phrase entries at word level: a chain of recognised words per phrase place in
// a cue gives a phrase range; a place without a chain mutes the whole cue.

#include "model/range.h"
#include "model/srt_cue.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace purlo
{

// (first, last) index of every place where `phrase_tokens` stands in `cue_tokens`.
std::vector<std::pair<qsizetype, qsizetype>>
_phrase_occurrence_spans_in_tokens(const QStringList &cue_tokens, const QStringList &phrase_tokens);

struct PhraseRangesResult {
    std::vector<Range> phrase_ranges;   // merged
    std::vector<Range> fallback_ranges; // merged on their own
};

// Reuses a usable `word_confidence_cutoff` of `run_meta`; otherwise resolves the
// cut-off and stores it there.
PhraseRangesResult _phrase_word_ranges_and_fallback_from_subtitles(
    const std::vector<SrtCue> &cues, const QList<bool> &cue_matches,
    const QSet<QString> &phrase_targets, const QVariantMap &token_occurrence_ranges,
    QStringList *decision_log = nullptr, QVariantMap *run_meta = nullptr);

} // namespace purlo

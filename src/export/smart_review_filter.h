#pragma once

// The words that a smart review offers and the cut-down word list it leaves:
// one detection per distinct custom word found in the cues, and the filter of
// a word list by the approved terms.

#include "model/records.h"
#include "model/srt_cue.h"

#include <QList>
#include <QStringList>

#include <vector>

namespace purlo {

// One record per distinct word that matches any cue, ordered by the first
// matching cue's start, the match's offset in that cue and the word order.
QList<SmartReviewDetection> collect_smart_review_detections(const std::vector<SrtCue> &cues,
                                                            const QStringList &words);

// The entries of `words` (unchanged, in order, duplicates kept) whose casefold
// key equals that of an approved, non-blank term.
QStringList filter_smart_review_words(const QStringList &words, const QStringList &approved_terms);

} // namespace purlo

#pragma once

// The worker's side of the smart review: hand the detected words to the
// window, wait for its answer (or a cancel) and keep the approved words.

#include "export/export_worker.h"

#include <QList>
#include <QStringList>

#include <optional>
#include <utility>

namespace purlo {

// Asks the window and waits in 0.1 s slices; the approved terms, or none when
// nothing was reviewed or the review was skipped. Throws
// ExportWorker::ExportCancelled when the export is cancelled meanwhile.
std::optional<QStringList> await_smart_review(ExportWorker &w,
                                              const QList<SmartReviewDetection> &detections);

// The window's answer; dropped unless the worker is waiting.
void submit_smart_review_answer(ExportWorker &w, const std::optional<QStringList> &approved_terms,
                                bool skipped);

// The review around a word list: the words that stay in force and the
// approved terms (none when nothing was reviewed or it was skipped).
std::pair<QStringList, std::optional<QStringList>>
review_detected_words(ExportWorker &w, const QList<SmartReviewDetection> &detections,
                      const QStringList &words_list);

} // namespace purlo

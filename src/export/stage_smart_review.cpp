/*
 * Pauses the export worker until the window has answered about the detected words.
 * await_smart_review resets the shared answer fields under _smart_review_lock, emits the request
 * and polls the event; submit_smart_review_answer stores the answer and sets that event. The
 * waiting flag decides whether an answer is accepted, and review_detected_words applies the result
 * to the word list.
 */
#include "export/stage_smart_review.h"

#include "export/smart_review_filter.h"

#include <algorithm>

namespace purlo {

namespace {

// Clears the waiting flag on every way out of the wait.
class WaitingGuard
{
public:
    explicit WaitingGuard(ExportWorker &w) : w_(w) {}
    ~WaitingGuard()
    {
        std::lock_guard lock(w_._smart_review_lock);
        w_._smart_review_waiting = false;
    }
    WaitingGuard(const WaitingGuard &) = delete;
    WaitingGuard &operator=(const WaitingGuard &) = delete;

private:
    ExportWorker &w_;
};

} // namespace

std::optional<QStringList> await_smart_review(ExportWorker &w,
                                              const QList<SmartReviewDetection> &detections)
{
    if (!w.options().smart_review_enabled || detections.isEmpty())
        return std::nullopt;
    {
        std::lock_guard lock(w._smart_review_lock);
        // Cleared before the request is emitted; clearing it afterwards could erase an answer that
        // had already arrived.
        w._smart_review_event.clear();
        w._smart_review_waiting = true;
        // Skipped is the starting value, so a wait without a stored answer is not taken for a
        // review that approved nothing.
        w._smart_review_skipped = true;
        w._smart_review_approved_terms.clear();
    }
    // Created once the lock above is released, because its destructor takes the same lock, also
    // when _check_cancelled throws.
    WaitingGuard waiting(w);
    emit w.progress(QStringLiteral("Smart Review ready: %1 detected word(s) awaiting review.")
                        .arg(detections.size()));
    emit w.smart_review_requested(QList<SmartReviewDetection>(detections));

    // No overall limit: the dialog may stay open as long as the user likes.
    while (!w._smart_review_event.wait(0.1))
        w._check_cancelled();
    // cancel sets the flag before the event, so a cancel is seen here.
    w._check_cancelled();

    bool skipped = true;
    QStringList approved;
    {
        std::lock_guard lock(w._smart_review_lock);
        skipped = w._smart_review_skipped;
        approved = w._smart_review_approved_terms;
    }
    if (skipped) {
        emit w.progress(QStringLiteral("Smart Review skipped; using all automatic detections."));
        return std::nullopt;
    }
    // Kept at 0 or above, as approved may be the longer list: 3 detections with 5 approved terms
    // report 0 rejected, not -2.
    const qsizetype rejected = std::max<qsizetype>(0, detections.size() - approved.size());
    emit w.progress(QStringLiteral("Smart Review completed: %1 approved, %2 rejected.")
                        .arg(approved.size())
                        .arg(rejected));
    return approved;
}

void submit_smart_review_answer(ExportWorker &w, const std::optional<QStringList> &approved_terms,
                                bool skipped)
{
    {
        std::lock_guard lock(w._smart_review_lock);
        if (!w._smart_review_waiting)
            return;
        w._smart_review_approved_terms = approved_terms.value_or(QStringList());
        w._smart_review_skipped = skipped;
    }
    // Set after the fields are stored, so the woken worker reads a complete answer.
    w._smart_review_event.set();
}

std::pair<QStringList, std::optional<QStringList>>
review_detected_words(ExportWorker &w, const QList<SmartReviewDetection> &detections,
                      const QStringList &words_list)
{
    const std::optional<QStringList> approved = await_smart_review(w, detections);
    // No value keeps the whole list, while an approved list that is empty still goes through the
    // filter.
    if (!approved)
        return {words_list, std::nullopt};
    return {filter_smart_review_words(words_list, *approved), approved};
}

} // namespace purlo

/*
 * Checks how detected words are collected for a review, how an answer narrows the word list, and
 * how the waiting worker reacts to an answer, a skip or a cancel. The filter tests call plain
 * functions. The review tests use run_review, which puts the blocking call on a second thread and
 * lets the test reply once the request signal has arrived. Some tests also read the worker's
 * waiting flag, event and stored answer, to show that a reply outside a wait changes nothing.
 */
#include "export/smart_review_filter.h"
#include "export/stage_smart_review.h"
#include "export_test_support.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <future>
#include <thread>

using namespace purlo;
using namespace purlo::test;

namespace {

// The term fills all three text fields; the times and the count are filler that the review tests
// do not check.
SmartReviewDetection detection(const QString &term)
{
    return SmartReviewDetection{term, term, term, 1.0, 2.0, 1};
}

QList<SmartReviewDetection> detections(const QStringList &terms)
{
    QList<SmartReviewDetection> out;
    for (const QString &t : terms)
        out << detection(t);
    return out;
}

// The paths name files that no test here creates; what matters is that censoring and review are
// both on.
ExportOptions review_options()
{
    ExportOptions o =
        job_options(QStringLiteral("/nowhere/in.mp4"), QStringLiteral("/nowhere/out.mp4"));
    o.do_censor = true;
    o.smart_review_enabled = true;
    return o;
}

// Runs the review on a thread of its own while the test plays the window:
// `answer` is called once the request has arrived.
struct ReviewRun
{
    // First the words in force after the review, then the approved terms, which have no value when
    // there was no review or it was skipped.
    std::pair<QStringList, std::optional<QStringList>> result;
    bool cancelled = false;
};

// The caller's answer runs on the test's thread while review_detected_words blocks on the other,
// which is how a window and a worker meet.
ReviewRun run_review(ExportWorker &w, SignalRecorder &rec, const QList<SmartReviewDetection> &d,
                     const QStringList &words, const std::function<void()> &answer)
{
    std::atomic<bool> requested{false};
    // Connected before the thread starts, so the request cannot be missed. With rec as context the
    // handler runs on the test's thread, once wait_until lets queued events through.
    QObject::connect(&w, &ExportWorker::smart_review_requested, &rec,
                     [&](const QList<SmartReviewDetection> &) { requested = true; });
    ReviewRun run;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            run.result = review_detected_words(w, d, words);
        } catch (const ExportWorker::ExportCancelled &) {
            // The exception has to be caught on this thread, as one that left the thread function
            // would end the whole program.
            run.cancelled = true;
        }
        done = true;
    });
    EXPECT_TRUE(wait_until([&] { return requested.load(); }));
    answer();
    EXPECT_TRUE(wait_until([&] { return done.load(); }));
    worker.join();
    wait_until([] { return false; }, 50); // deliver the last queued lines
    return run;
}

} // namespace

// "Damn" and " damn " count as one word. It occurs three times in the second cue and once in the
// last, which makes 4, while the times come from the first cue that holds it. Records follow the
// cues, so "Damn" precedes "hell" although the word list starts with "hell". The context loses its
// tags and line break, and "absent" gives no record.
TEST(Export_SmartReviewFilter, CollectsOneRecordPerDistinctWordInCueOrder)
{
    const std::vector<SrtCue> cues = {
        {1.0, 2.0, QStringLiteral("nothing here")},
        {2.0, 3.0, QStringLiteral("<i>Damn</i> it, damn\nDAMN")},
        {2.0, 3.5, QStringLiteral("oh no, hell")},
        {4.0, 5.0, QStringLiteral("damn")},
    };
    const QList<SmartReviewDetection> out =
        collect_smart_review_detections(cues, {QStringLiteral("hell"), QStringLiteral("Damn"),
                                               QStringLiteral(" damn "), QStringLiteral("absent")});
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].term, QStringLiteral("Damn"));
    EXPECT_EQ(out[0].display_text, QStringLiteral("Damn"));
    EXPECT_EQ(out[0].context, QStringLiteral("Damn it, damn DAMN"));
    EXPECT_EQ(out[0].occurrence_count, 4);
    EXPECT_DOUBLE_EQ(out[0].cue_start_s, 2.0);
    EXPECT_EQ(out[1].term, QStringLiteral("hell"));
    EXPECT_DOUBLE_EQ(out[1].cue_end_s, 3.5);
}

// Words are compared without case and outer spaces but returned as written, so "DAMN" keeps both
// "Damn" and " damn ". A blank approved term matches nothing, just like an empty list.
TEST(Export_SmartReviewFilter, KeepsApprovedEntriesUnchanged)
{
    const QStringList words{QStringLiteral("Damn"), QStringLiteral(" damn "),
                            QStringLiteral("hell")};
    EXPECT_EQ(filter_smart_review_words(words, {QStringLiteral("DAMN")}),
              (QStringList{QStringLiteral("Damn"), QStringLiteral(" damn ")}));
    EXPECT_TRUE(filter_smart_review_words(words, {}).isEmpty());
    EXPECT_TRUE(filter_smart_review_words(words, {QStringLiteral("  ")}).isEmpty());
}

// A skip keeps all words even though an approved term came with it. Approving nothing is a
// different answer: it empties the list. In the last case three approvals meet two detections, and
// the rejected count stops at 0 instead of going to -1.
TEST(Export_SmartReview, AnswersChangeTheWordsInForce)
{
    struct Case
    {
        const char *name;
        QStringList detected;
        std::optional<QStringList> approved;
        bool skipped;
        QStringList words_after;
        // True when the result carries no list of approved terms; an empty list counts as one.
        bool approved_none;
        QString message;
    };
    const QStringList words{"a", "b", "c", "d", "e"};
    const std::vector<Case> cases = {
        {"skipped", words, QStringList{"a"}, true, words, true,
         "Smart Review skipped; using all automatic detections."},
        {"three of five",
         words,
         QStringList{"a", "c", "E"},
         false,
         {"a", "c", "e"},
         false,
         "Smart Review completed: 3 approved, 2 rejected."},
        {"none approved",
         words,
         QStringList{},
         false,
         {},
         false,
         "Smart Review completed: 0 approved, 5 rejected."},
        {"more approved than detected",
         {"a", "b"},
         QStringList{"a", "b", "c"},
         false,
         {"a", "b", "c"},
         false,
         "Smart Review completed: 3 approved, 0 rejected."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExportWorker w(review_options());
        SignalRecorder rec(w);
        const ReviewRun run = run_review(w, rec, detections(c.detected), words, [&] {
            submit_smart_review_answer(w, c.approved, c.skipped);
        });
        EXPECT_FALSE(run.cancelled);
        EXPECT_EQ(run.result.first, c.words_after);
        EXPECT_EQ(!run.result.second.has_value(), c.approved_none);
        EXPECT_TRUE(
            rec.has_line(QStringLiteral("Smart Review ready: %1 detected word(s) awaiting review.")
                             .arg(c.detected.size())));
        EXPECT_TRUE(rec.has_line(c.message)) << rec.lines.join('\n').toStdString();
        EXPECT_FALSE(w._smart_review_waiting);
    }
}

// Each round lacks one of the two conditions: first the review is on with nothing detected, then
// it is off with "a" detected. In both the call returns on this thread without waiting, so no
// helper thread is needed.
TEST(Export_SmartReview, NoReviewWithoutDetectionsOrWhenOff)
{
    ExportOptions off = review_options();
    off.smart_review_enabled = false;
    for (const ExportOptions &o : {review_options(), off}) {
        ExportWorker w(o);
        SignalRecorder rec(w);
        int requests = 0;
        QObject::connect(&w, &ExportWorker::smart_review_requested, &rec,
                         [&](const QList<SmartReviewDetection> &) { ++requests; });
        const QList<SmartReviewDetection> d =
            o.smart_review_enabled ? QList<SmartReviewDetection>{} : detections({"a"});
        const auto [words, approved] = review_detected_words(w, d, {"a", "b"});
        EXPECT_EQ(words, (QStringList{"a", "b"}));
        EXPECT_FALSE(approved.has_value());
        EXPECT_EQ(requests, 0);
        EXPECT_TRUE(rec.lines.isEmpty());
    }
}

// The event is cleared first, so finding it unset proves that the answer did not set it. The
// answer says skipped=false, and the flag staying true shows that no part of the answer was
// stored.
TEST(Export_SmartReview, AnswerOutsideAWaitIsDropped)
{
    ExportWorker w(review_options());
    w._smart_review_event.clear();
    submit_smart_review_answer(w, QStringList{"x"}, false);
    EXPECT_FALSE(w._smart_review_event.is_set());
    EXPECT_TRUE(w._smart_review_skipped);
    EXPECT_TRUE(w._smart_review_approved_terms.isEmpty());
}

// Cancelling must wake the waiting thread, otherwise run_review would never get its result. The
// waiting flag has to be down afterwards, because it decides whether a later answer is taken.
TEST(Export_SmartReview, CancelWhileWaitingEndsTheWaitAndDropsTheLateAnswer)
{
    ExportWorker w(review_options());
    SignalRecorder rec(w);
    const ReviewRun run =
        run_review(w, rec, detections({"a", "b"}), {"a", "b"}, [&] { w.cancel(); });
    EXPECT_TRUE(run.cancelled);
    EXPECT_FALSE(w._smart_review_waiting);
    // Cleared by hand, so that whatever state the cancelled wait left cannot be taken for an
    // effect of the late answer.
    w._smart_review_event.clear();
    submit_smart_review_answer(w, QStringList{"a"}, false);
    EXPECT_FALSE(w._smart_review_event.is_set());
    EXPECT_TRUE(w._smart_review_approved_terms.isEmpty());
}

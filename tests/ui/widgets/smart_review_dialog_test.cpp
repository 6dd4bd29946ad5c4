/*
 * Drives the review dialog as a user would, with clicks and keys on its buttons, and reads the
 * outcome from its labels and public fields. Each decision on a card moves on to the next one, and
 * the decision on the last card closes the dialog as accepted. Only then does approved_terms hold
 * the approved words and skipped turn false. Leaving in another way rejects the dialog and gives
 * no terms, whatever had been decided. The helpers at the top build the cards and pick apart the
 * label texts.
 */
#include "ui/widgets/smart_review_dialog.h"

#include "export/smart_review_filter.h"
#include "subtitles/srt_parser.h"
#include "temp_dir.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace purlo;

namespace {

// The term and the word on show differ in case on purpose of the checks: "word3" appears as
// “WORD3” on the card but comes back as "word3" in approved_terms. The detection ends one second
// after its start.
SmartReviewDetection det(const QString &term, double start = 1.5, int count = 1,
                         const QString &context = QStringLiteral("some context"))
{
    return SmartReviewDetection{term, term.toUpper(), context, start, start + 1.0, count};
}

// Terms count from word1 and starts from 1.0 s, so each card can be told from the others.
QList<SmartReviewDetection> cards(int n)
{
    QList<SmartReviewDetection> out;
    for (int i = 0; i < n; ++i)
        out.append(det(QStringLiteral("word%1").arg(i + 1), 1.0 + i));
    return out;
}

QString progress(const SmartReviewDialog &d)
{
    return d.progress_label->text();
}

// Takes everything behind the first separator: "00:00:01.500 — 1 occurrence   •   Not reviewed"
// gives "Not reviewed". The three spaces on each side belong to the separator.
QString decision_of_shown_card(const SmartReviewDialog &d)
{
    return d.detail_label->text().section(QStringLiteral("   •   "), 1);
}

// Clicks the real button, so its connection to the dialog is tested too. On the last undecided
// card this closes the dialog.
void approve(SmartReviewDialog &d)
{
    QTest::mouseClick(d.btn_approve, Qt::LeftButton);
}

void reject(SmartReviewDialog &d)
{
    QTest::mouseClick(d.btn_reject, Qt::LeftButton);
}

} // namespace

TEST(SmartReview_Dialog, AnEmptyListAcceptsItselfOnceTheModalRunStarts)
{
    SmartReviewDialog d({});
    EXPECT_TRUE(d.progress_label->text().isEmpty());
    // A guard so a fault cannot block the run.
    QTimer::singleShot(5000, &d, &QDialog::reject);
    // The dialog does not accept itself in the constructor but once exec is running. If it never
    // did, the timer would reject it after five seconds and this check would fail instead of
    // hanging.
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_FALSE(d.skipped);
    EXPECT_TRUE(d.approved_terms.isEmpty());
}

TEST(SmartReview_Dialog, OneCardShowsItsProgressWordDetailAndContext)
{
    // The first text is the term that comes back, the second the word on show. The start of 61.25
    // s reads as 00:01:01.250.
    SmartReviewDialog d({SmartReviewDetection{"damn", "Damn", "Oh damn it", 61.25, 63.0, 1}});
    d.show();
    EXPECT_EQ(d.windowTitle(), "Smart Review");
    EXPECT_GE(d.minimumWidth(), 560);
    EXPECT_EQ(d.btn_approve->objectName(), "purpleAccentBtn");
    EXPECT_EQ(progress(d), "1 of 1   •   Approved: 0   •   Rejected: 0");
    EXPECT_EQ(d.word_label->text(), "“Damn”");
    EXPECT_EQ(d.detail_label->text(), "00:01:01.250 — 1 occurrence   •   Not reviewed");
    EXPECT_EQ(d.context_label->text(), "Oh damn it");
    EXPECT_FALSE(d.btn_previous->isEnabled());
    EXPECT_TRUE(d.btn_skip->isEnabled());
    EXPECT_TRUE(d.btn_reject->isEnabled());
    EXPECT_TRUE(d.btn_approve->isEnabled());
    // True from the start: until the review is completed, the dialog counts as skipped.
    EXPECT_TRUE(d.skipped);

    approve(d);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.skipped);
    EXPECT_EQ(d.approved_terms, QStringList({"damn"}));
}

// Only a count of 1 takes the singular, so 0 reads as "0 occurrences". An empty context is
// replaced by a fixed note rather than shown as a blank line.
TEST(SmartReview_Dialog, OccurrenceWordAndMissingContext)
{
    struct Case
    {
        int count;
        QString context;
        QString detail_start;
        QString shown_context;
    };
    const std::vector<Case> cases = {
        {1, "a", "00:00:01.500 — 1 occurrence   •   ", "a"},
        {0, "b", "00:00:01.500 — 0 occurrences   •   ", "b"},
        {2, "", "00:00:01.500 — 2 occurrences   •   ", "(No subtitle context available)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        SmartReviewDialog d({det("damn", 1.5, c.count, c.context)});
        // Only the start is compared, as the text of the decision follows it.
        EXPECT_TRUE(d.detail_label->text().startsWith(c.detail_start));
        EXPECT_EQ(d.context_label->text(), c.shown_context);
    }
}

// Two of three cards are approved and the label counts them, yet approved_terms stays empty,
// because the terms are handed over only when the last card is decided.
TEST(SmartReview_Dialog, EscapeOrTheCloseControlSkipsWhateverWasDecided)
{
    for (const bool by_escape : {true, false}) {
        SCOPED_TRACE(by_escape ? "Escape" : "close control");
        SmartReviewDialog d(cards(3));
        d.show();
        approve(d);
        approve(d);
        EXPECT_EQ(progress(d), "3 of 3   •   Approved: 2   •   Rejected: 0");
        // The key goes to a button, which does not handle Escape, so it travels up to the dialog
        // as it would for a user with the focus there.
        if (by_escape)
            QTest::keyClick(d.btn_approve, Qt::Key_Escape);
        else
            d.close();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_TRUE(d.skipped);
        EXPECT_TRUE(d.approved_terms.isEmpty());
    }
}

TEST(SmartReview_Dialog, SkipGivesSkippedAndNoTerms)
{
    SmartReviewDialog d(cards(2));
    d.show();
    approve(d);
    QTest::mouseClick(d.btn_skip, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(d.skipped);
    EXPECT_TRUE(d.approved_terms.isEmpty());
}

// The result is accepted with no terms, while a skip is rejected with no terms. An empty list
// alone does not tell the two apart; skipped does.
TEST(SmartReview_Dialog, RejectingEveryCardCompletesWithNoTerms)
{
    SmartReviewDialog d(cards(3));
    d.show();
    reject(d);
    reject(d);
    EXPECT_TRUE(d.isVisible());
    reject(d);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.skipped);
    EXPECT_TRUE(d.approved_terms.isEmpty());
}

// After approve, approve, reject the dialog shows card 4, and two steps back lead to card 2
// without changing the counts. Rejecting card 2 moves one approval over, from 2 and 1 to 1 and 2,
// and shows card 3, the next in line, rather than the first undecided card.
TEST(SmartReview_Dialog, GoingBackAndDecidingAgainReplacesTheDecisionAndShowsTheNextCard)
{
    SmartReviewDialog d(cards(5));
    d.show();
    approve(d);
    approve(d);
    reject(d);
    EXPECT_EQ(progress(d), "4 of 5   •   Approved: 2   •   Rejected: 1");
    QTest::mouseClick(d.btn_previous, Qt::LeftButton);
    QTest::mouseClick(d.btn_previous, Qt::LeftButton);
    EXPECT_EQ(progress(d), "2 of 5   •   Approved: 2   •   Rejected: 1");
    EXPECT_EQ(decision_of_shown_card(d), "Approved for censoring");
    EXPECT_TRUE(d.btn_previous->isEnabled());

    reject(d);
    EXPECT_EQ(progress(d), "3 of 5   •   Approved: 1   •   Rejected: 2");
    EXPECT_EQ(d.word_label->text(), "“WORD3”");
    EXPECT_EQ(decision_of_shown_card(d), "Rejected — left uncensored");
    approve(d);
    EXPECT_EQ(progress(d), "4 of 5   •   Approved: 2   •   Rejected: 1");
    EXPECT_EQ(decision_of_shown_card(d), "Not reviewed");
    approve(d);
    reject(d);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.skipped);
    // The terms follow the order of the cards. word2 is missing because its first approval was
    // replaced.
    EXPECT_EQ(d.approved_terms, QStringList({"word1", "word3", "word4"}));
}

TEST(SmartReview_Dialog, EnterPressesRejectOnARejectedCardAndApproveOtherwise)
{
    SmartReviewDialog d(cards(3));
    d.show();
    // Puts the focus on Skip, which must not catch the Enter key.
    d.btn_skip->setFocus();
    // Undecided card 1: Enter approves, even with Skip focused.
    QTest::keyClick(d.btn_skip, Qt::Key_Return);
    EXPECT_EQ(progress(d), "2 of 3   •   Approved: 1   •   Rejected: 0");
    reject(d);
    QTest::mouseClick(d.btn_previous, Qt::LeftButton);
    // Card 2 is rejected: Reject is the default.
    EXPECT_TRUE(d.btn_reject->isDefault());
    EXPECT_FALSE(d.btn_approve->isDefault());
    d.btn_previous->setFocus();
    // The keypad's Enter works like Return. Card 2 is rejected a second time, so the counts stay
    // at 1 and 1 and only the card changes.
    QTest::keyClick(d.btn_previous, Qt::Key_Enter);
    EXPECT_EQ(progress(d), "3 of 3   •   Approved: 1   •   Rejected: 1");
    QTest::mouseClick(d.btn_previous, Qt::LeftButton);
    QTest::mouseClick(d.btn_previous, Qt::LeftButton);
    // Card 1 is approved: Approve is the default.
    EXPECT_TRUE(d.btn_approve->isDefault());
    // Sent to the dialog itself this time, which passes it to the default button.
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_EQ(progress(d), "2 of 3   •   Approved: 1   •   Rejected: 1");
    // In a QDialog a button with autoDefault becomes the default while it has the focus. With it
    // on, Enter on a focused Skip would skip the review.
    for (QPushButton *b : {d.btn_previous, d.btn_skip, d.btn_reject, d.btn_approve})
        EXPECT_FALSE(b->autoDefault());
}

// Takes the way from a subtitle file to a filtered word list. "Damn" and " damn " count as one
// term, found in cues 1 and 3, and "hell" is found in cue 2, which makes two cards; "heck" occurs
// nowhere and gets none.
TEST(SmartReview_Dialog, ApprovedTermsFilterTheWordListOfARealSubtitle)
{
    test::TempDir tmp;
    const QString srt =
        tmp.write("movie.srt", "1\n00:00:01,000 --> 00:00:03,000\nWell, <i>damn</i> it.\n\n"
                               "2\n00:00:04,000 --> 00:00:06,000\nWhat the hell,\nson of a gun.\n\n"
                               "3\n00:00:07,000 --> 00:00:09,000\nDamn again.\n");
    const QStringList words = {"Damn", "hell", " damn ", "heck"};
    const auto detections = collect_smart_review_detections(parse_srt_file(srt), words);
    ASSERT_EQ(detections.size(), 2);

    SmartReviewDialog d(detections);
    d.show();
    EXPECT_EQ(d.word_label->text(), "“damn”");
    EXPECT_EQ(d.detail_label->text(), "00:00:01.000 — 2 occurrences   •   Not reviewed");
    // The italic tags are gone from the context, and in the next card the line break has become a
    // space.
    EXPECT_EQ(d.context_label->text(), "Well, damn it.");
    approve(d);
    EXPECT_EQ(d.word_label->text(), "“hell”");
    EXPECT_EQ(d.context_label->text(), "What the hell, son of a gun.");
    reject(d);
    ASSERT_FALSE(d.skipped);
    EXPECT_EQ(d.approved_terms, QStringList({"Damn"}));
    // The one approved term keeps both spellings of it, exactly as they stood in the list. The
    // rejected "hell" and the never detected "heck" drop out.
    EXPECT_EQ(filter_smart_review_words(words, d.approved_terms), QStringList({"Damn", " damn "}));
}

// Checks that an image is drawn and saved, not how it looks. One card has a term of several words.
TEST(SmartReview_Dialog, RendersToAnImage)
{
    SmartReviewDialog d(
        {SmartReviewDetection{"son of a", "son of a", "You son of a gun!", 12.5, 14.0, 3},
         det("damn")});
    d.show();
    const QImage image = d.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString bin = qEnvironmentVariable("PURLO_TEST_BUILD_BIN");
    // With the variable unset or empty the image goes to the temp folder, otherwise to a folder
    // beside the one it names.
    QDir dir(bin.isEmpty() ? QDir::tempPath() : bin + QStringLiteral("/../test-screenshots"));
    dir.mkpath(QStringLiteral("."));
    EXPECT_TRUE(image.save(dir.absoluteFilePath(QStringLiteral("smart_review.png"))));
}

TEST(SmartReview_Dialog, KeepsAtLeast560PixelsAndNeverClipsItsButtons)
{
    SmartReviewDialog d({det("damn")});
    d.show();
    // Lets the layout settle, since sizes read earlier may not be final.
    QCoreApplication::processEvents();
    EXPECT_GE(d.minimumWidth(), 560);
    EXPECT_GE(d.width(), 560);
    // Asks for less than the minimum width; Qt holds the dialog at the minimum, so the buttons are
    // then measured at their tightest.
    d.resize(300, d.height());
    QCoreApplication::processEvents();
    EXPECT_GE(d.width(), 560);
    // The size hint is the width a button needs for its whole text, so a narrower button would cut
    // its label.
    for (QPushButton *b : {d.btn_previous, d.btn_skip, d.btn_reject, d.btn_approve})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
}

/*
 * Leads the user through the detections one card at a time and turns the decisions into
 * `approved_terms`. `_decisions` runs parallel to `_detections`, and `_index` selects the entry of
 * both that `_render_current()` shows. A decision moves on to the next card; on the last one it
 * gathers the approved terms and accepts the dialog. `skipped` starts true and is cleared only
 * where the dialog is accepted, so closing the window any other way counts as a skip.
 */
#include "ui/widgets/smart_review_dialog.h"

#include "model/time_text.h"
#include "services/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace purlo {

namespace {

// `min_point_size` is a floor: with 13 and 3, a 9 point font becomes 13 and a 12 point font
// becomes 15. A font sized in pixels reports -1 points and so gets the floor as well. With
// `extra_points` at 0 the size is left alone.
void make_bold(QLabel *label, int min_point_size, int extra_points)
{
    QFont font = label->font();
    font.setBold(true);
    if (extra_points > 0)
        font.setPointSize(std::max(min_point_size, font.pointSize() + extra_points));
    label->setFont(font);
}

QString decision_text(SmartReviewDecision decision)
{
    // Without a default case a compiler can warn when a new decision is not handled here; the
    // return below covers what falls through.
    switch (decision) {
    case SmartReviewDecision::Approved:
        return QStringLiteral("Approved for censoring");
    case SmartReviewDecision::Rejected:
        return QStringLiteral("Rejected — left uncensored");
    case SmartReviewDecision::Undecided:
        break;
    }
    return QStringLiteral("Not reviewed");
}

const QString SEPARATOR = QStringLiteral("   •   ");

} // namespace

SmartReviewDialog::SmartReviewDialog(const QList<SmartReviewDetection> &detections, QWidget *parent)
    : QDialog(parent), _detections(detections)
{
    // One entry per detection, set before the first render, because both lists are read with the
    // same index.
    _decisions = QList<SmartReviewDecision>(_detections.size(), SmartReviewDecision::Undecided);

    setWindowIcon(app_icon());
    setWindowTitle(QStringLiteral("Smart Review"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    // The side margins of 22 are subtracted again in the card's minimum width (22 + 516 + 22 =
    // 560), so the two places must change together.
    layout->setContentsMargins(22, 20, 22, 20);
    layout->setSpacing(12);

    auto *title = new QLabel(QStringLiteral("Review detected bad words"), this);
    title->setObjectName(QStringLiteral("smartReviewTitle"));
    make_bold(title, 13, 3);
    layout->addWidget(title);

    auto *explanation = new QLabel(
        QStringLiteral(
            "Approve words to censor them, or reject words that should remain unchanged."),
        this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    progress_label = new QLabel(this);
    progress_label->setObjectName(QStringLiteral("smartReviewProgress"));
    layout->addWidget(progress_label);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("smartReviewCard"));
    card->setFrameShape(QFrame::StyledPanel);
    // The 560 px minimum is held by the layout: a minimum set on the dialog
    // itself would switch off the layout's own and let the buttons be clipped.
    card->setMinimumWidth(560 - 22 - 22);
    auto *card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(16, 14, 16, 14);
    card_layout->setSpacing(9);
    // Subtitle text is shown as it is, never read as markup.
    word_label = new QLabel(card);
    word_label->setTextFormat(Qt::PlainText);
    make_bold(word_label, 14, 4);
    word_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    word_label->setWordWrap(false);
    detail_label = new QLabel(card);
    detail_label->setTextFormat(Qt::PlainText);
    detail_label->setWordWrap(true);
    auto *context_heading = new QLabel(QStringLiteral("Subtitle context"), card);
    make_bold(context_heading, 0, 0);
    context_label = new QLabel(card);
    context_label->setTextFormat(Qt::PlainText);
    context_label->setWordWrap(true);
    context_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card_layout->addWidget(word_label);
    card_layout->addWidget(detail_label);
    card_layout->addWidget(context_heading);
    card_layout->addWidget(context_label);
    layout->addWidget(card);

    btn_previous = new QPushButton(QStringLiteral("Previous"), this);
    btn_skip = new QPushButton(QStringLiteral("Skip Smart Review"), this);
    btn_reject = new QPushButton(QStringLiteral("Reject / Leave Uncensored"), this);
    btn_approve = new QPushButton(QStringLiteral("Approve for Censoring"), this);
    btn_approve->setObjectName(QStringLiteral("purpleAccentBtn"));
    // Enter follows the default-button rule, never the focused button.
    for (QPushButton *button : {btn_previous, btn_skip, btn_reject, btn_approve})
        button->setAutoDefault(false);
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(btn_previous);
    buttons->addWidget(btn_skip);
    buttons->addStretch(1);
    buttons->addWidget(btn_reject);
    buttons->addWidget(btn_approve);
    layout->addLayout(buttons);

    connect(btn_previous, &QPushButton::clicked, this, &SmartReviewDialog::_show_previous);
    connect(btn_skip, &QPushButton::clicked, this, &SmartReviewDialog::_skip_review);
    // `clicked` carries a `checked` bool, which a direct connection would pass as `approved`.
    // These buttons are not checkable, so it would be false even for Approve; the lambdas pass the
    // real decision.
    connect(btn_reject, &QPushButton::clicked, this, [this] { _record_decision(false); });
    connect(btn_approve, &QPushButton::clicked, this, [this] { _record_decision(true); });

    // Comes last because it writes to the labels and buttons created above.
    _render_current();
}

void SmartReviewDialog::_render_current()
{
    const int total = int(_detections.size());
    // Nothing to review counts as a completed review with no approved terms, not as a skip.
    if (total == 0) {
        skipped = false;
        approved_terms.clear();
        // Fires once the modal run has started.
        QTimer::singleShot(0, this, &QDialog::accept);
        return;
    }
    // The upper bound is valid only because an empty list has already returned.
    _index = std::clamp(_index, 0, total - 1);
    // Both totals are counted afresh from the decisions, so changing an earlier answer moves it
    // from one total to the other.
    const auto approved =
        int(std::count(_decisions.begin(), _decisions.end(), SmartReviewDecision::Approved));
    const auto rejected =
        int(std::count(_decisions.begin(), _decisions.end(), SmartReviewDecision::Rejected));
    const SmartReviewDetection &d = _detections.at(_index);
    const SmartReviewDecision decision = _decisions.at(_index);

    // `_index` counts from 0 and the text from 1: index 1 of 5 after one approval reads "2 of 5
    // •   Approved: 1   •   Rejected: 0".
    progress_label->setText(QString::number(_index + 1) + QStringLiteral(" of ") +
                            QString::number(total) + SEPARATOR + QStringLiteral("Approved: ") +
                            QString::number(approved) + SEPARATOR + QStringLiteral("Rejected: ") +
                            QString::number(rejected));
    word_label->setText(QStringLiteral("“") + d.display_text + QStringLiteral("”"));
    detail_label->setText(
        seconds_to_hms_ms_signed(d.cue_start_s) + QStringLiteral(" — ") +
        QString::number(d.occurrence_count) + QStringLiteral(" ") +
        (d.occurrence_count == 1 ? QStringLiteral("occurrence") : QStringLiteral("occurrences")) +
        SEPARATOR + decision_text(decision));
    context_label->setText(d.context.isEmpty() ? QStringLiteral("(No subtitle context available)")
                                               : d.context);
    btn_previous->setEnabled(_index > 0);
    // On a card rejected earlier, Enter repeats the rejection instead of overturning it; on any
    // other card it approves.
    const bool is_rejected = decision == SmartReviewDecision::Rejected;
    btn_approve->setDefault(!is_rejected);
    btn_reject->setDefault(is_rejected);
}

void SmartReviewDialog::_record_decision(bool approved)
{
    if (_detections.isEmpty())
        return;
    // Overwrites an earlier answer when the user has stepped back to this card.
    _decisions[_index] = approved ? SmartReviewDecision::Approved : SmartReviewDecision::Rejected;
    // With three detections, indexes 0 and 1 advance and index 2 finishes. After stepping back,
    // the later cards come up again with their decisions kept until answered anew.
    if (_index + 1 < _detections.size()) {
        ++_index;
        _render_current();
        return;
    }
    // Built from the decisions at the end, so the terms follow detection order whatever was
    // changed on the way. Equal terms are not merged here.
    approved_terms.clear();
    for (qsizetype i = 0; i < _detections.size(); ++i) {
        if (_decisions.at(i) == SmartReviewDecision::Approved)
            approved_terms.append(_detections.at(i).term);
    }
    // The results must be in place before `accept()`, which ends the modal run and notifies
    // listeners.
    skipped = false;
    accept();
}

void SmartReviewDialog::_show_previous()
{
    // The button is disabled on the first card; the test also covers a direct call of this public
    // slot. The decision on the card being left stays as it is.
    if (_index > 0) {
        --_index;
        _render_current();
    }
}

void SmartReviewDialog::_skip_review()
{
    skipped = true;
    // Approvals already given are dropped too, so a skip never hands over a partial list.
    approved_terms.clear();
    reject();
}

} // namespace purlo

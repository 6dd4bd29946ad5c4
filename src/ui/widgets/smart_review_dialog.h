#pragma once

// The review of detected custom words before an export censors them: one card
// per detection, approved or rejected, or the whole review skipped.

#include "model/records.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;

namespace purlo {

enum class SmartReviewDecision { Undecided, Approved, Rejected };

class SmartReviewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SmartReviewDialog(const QList<SmartReviewDetection> &detections,
                               QWidget *parent = nullptr);

    // Results, read after the modal run.
    QStringList approved_terms;
    bool skipped = true;

    QList<SmartReviewDetection> _detections;
    QList<SmartReviewDecision> _decisions;
    int _index = 0;

    QLabel *progress_label = nullptr;
    QLabel *word_label = nullptr;
    QLabel *detail_label = nullptr;
    QLabel *context_label = nullptr;
    QPushButton *btn_previous = nullptr;
    QPushButton *btn_skip = nullptr;
    QPushButton *btn_reject = nullptr;
    QPushButton *btn_approve = nullptr;

    void _render_current();

public slots:
    void _show_previous();
    void _record_decision(bool approved);
    void _skip_review();
};

} // namespace purlo

#pragma once

// The progress dialog of one optional install: application-modal, shown
// without a local event loop, no close, help or maximise button.

#include "update/install_kinds.h"
#include "update/report_file.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace purlo {

class InstallProgressDialog : public QDialog
{
    Q_OBJECT
public:
    InstallProgressDialog(QWidget *parent, const InstallKindTexts &texts);

    QLabel *status_label() const { return status_label_; }
    QProgressBar *progress_bar() const { return progress_bar_; }
    QLabel *title_label() const { return title_label_; }
    QLabel *subtitle_label() const { return subtitle_label_; }

    // The bar to the number, the label to "<n>% - <message>".
    void apply_progress(const ReportLine &line);

private:
    QLabel *title_label_ = nullptr;
    QLabel *subtitle_label_ = nullptr;
    QLabel *status_label_ = nullptr;
    QProgressBar *progress_bar_ = nullptr;
};

} // namespace purlo

/*
 * Builds a fixed-size modal window and updates its status line and bar from the report lines
 * handed to it. It reads no files and does not close itself: its user feeds `apply_progress` and
 * ends it. The widgets are children of the dialog, which deletes them.
 */
#include "update/install_progress_dialog.h"

#include "model/app_constants.h"
#include "services/icons.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace purlo {

InstallProgressDialog::InstallProgressDialog(QWidget *parent, const InstallKindTexts &texts)
    : QDialog(parent)
{
    setWindowIcon(app_icon());
    setWindowTitle(texts.window_title);
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    // `setWindowFlags` replaces the whole set, so the present flags are read and changed bit by
    // bit. It also hides a visible widget, which is why this is done before the dialog is shown.
    Qt::WindowFlags flags = windowFlags();
    flags &= ~Qt::WindowContextHelpButtonHint;
    flags &= ~Qt::WindowCloseButtonHint;
    flags &= ~Qt::WindowMaximizeButtonHint;
    flags |= Qt::MSWindowsFixedSizeDialogHint;
    setWindowFlags(flags);
    setMinimumWidth(560);

    auto *layout = new QVBoxLayout(this);
    title_label_ = new QLabel(texts.title_label, this);
    title_label_->setStyleSheet(QStringLiteral("font-weight: 700; color: ") + ACCENT_DARK +
                                QStringLiteral(";"));
    subtitle_label_ = new QLabel(texts.subtitle_label, this);
    subtitle_label_->setWordWrap(true);
    status_label_ = new QLabel(texts.initial_status, this);
    status_label_->setWordWrap(true);
    // Messages come from the script: never read as rich text.
    status_label_->setTextFormat(Qt::PlainText);
    progress_bar_ = new QProgressBar(this);
    // Same range as the clamp on `ReportLine::number`; QProgressBar ignores values outside its
    // range.
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);
    progress_bar_->setTextVisible(false);
    layout->addWidget(title_label_);
    layout->addWidget(subtitle_label_);
    layout->addSpacing(6);
    layout->addWidget(status_label_);
    layout->addWidget(progress_bar_);
}

void InstallProgressDialog::apply_progress(const ReportLine &line)
{
    progress_bar_->setValue(line.number);
    status_label_->setText(_install_progress_status_text(line));
}

} // namespace purlo

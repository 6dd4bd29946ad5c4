/*
 * Shows a modal busy window for the length of an update and takes it down again. The caller holds
 * the returned pointer between the two calls and hands it back once to close it.
 */
#include "update/update_progress.h"

#include <QProgressDialog>
#include <QWidget>

namespace purlo {

QProgressDialog *show_update_progress(QWidget *parent, const QString &app_name,
                                      const QString &message, const std::optional<QString> &title)
{
    // Minimum and maximum both 0 make the bar a moving busy indicator, as no progress figure is
    // known.
    auto *dialog = new QProgressDialog(message, QString(), 0, 0, parent);
    dialog->setCancelButton(nullptr);
    dialog->setWindowTitle(title && !title->isEmpty() ? *title
                                                      : app_name + QStringLiteral(" update"));
    if (parent)
        dialog->setWindowIcon(parent->windowIcon());
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    dialog->setStyleSheet(QStringLiteral(
        "QWidget { font-family: \"Trebuchet MS\"; font-size: 10pt; color: #4E342E; }"
        "QDialog { background: #FFF8F0; }"
        "QProgressBar { background: #F9F5EB; color: #4E342E; border: 1px solid #D7CCC8; "
        "border-radius: 6px; text-align: center; }"
        "QProgressBar::chunk { background: #8B5A2B; border-radius: 5px; }"));
    dialog->show();
    return dialog;
}

void close_update_progress(QProgressDialog *dialog)
{
    if (!dialog)
        return;
    dialog->close();
    // Deletion waits for the event loop, so events still being handled for the window don't meet a
    // freed object. The pointer must not be used afterwards.
    dialog->deleteLater();
}

} // namespace purlo

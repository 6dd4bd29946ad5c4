#pragma once

// The busy window shown while an update installer is downloaded and
// verified: application modal, no cancel button, no percentage.

#include <QString>

#include <optional>

class QProgressDialog;
class QWidget;

namespace purlo {

// Builds and shows the window without waiting. The title is `title`, or
// `app_name` + " update" when none or empty is given.
QProgressDialog *
show_update_progress(QWidget *parent, const QString &app_name,
                     const QString &message = QStringLiteral("Downloading and verifying update..."),
                     const std::optional<QString> &title = std::nullopt);

// Closes the window and deletes it later; nothing for none.
void close_update_progress(QProgressDialog *dialog);

} // namespace purlo

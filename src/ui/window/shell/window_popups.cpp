// Dialogs of the window open centred on it; the three long-running progress
// dialogs follow a minimised main window.

#include "ui/window/main_window.h"
#include "ui/window/shell/layout_math.h"

#include <QDialog>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace purlo {

// Climbs the parent chain starting with the widget itself, so the window counts as owned by itself
// and a null widget gives false.
bool MainWindow::_is_owned_popup(QWidget *widget) const
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

void MainWindow::_center_popup_on_main_window(QWidget *widget)
{
    auto *dialog = qobject_cast<QDialog *>(widget);
    // The owner test starts at the dialog's parent, so a dialog without a parent stays where it
    // is.
    if (!dialog || dialog == static_cast<QWidget *>(this) || !dialog->isWindow() ||
        !_is_owned_popup(dialog->parentWidget()))
        return;
    try {
        QRect frame = dialog->frameGeometry();
        int w = frame.width();
        int h = frame.height();
        // A dialog not laid out yet can have an empty frame; each side then takes the larger of
        // frame and hint.
        if (w <= 0 || h <= 0) {
            const QSize hint = dialog->sizeHint();
            w = std::max(w, hint.width());
            h = std::max(h, hint.height());
        }
        if (w <= 0 || h <= 0)
            return;
        QScreen *screen = dialog->screen();
        if (!screen)
            screen = this->screen();
        std::optional<QRect> available;
        if (screen)
            available = screen->availableGeometry();
        dialog->move(popup_centre_position(frameGeometry(), QSize(w, h), available));
    } catch (...) {
    }
}

void MainWindow::_schedule_center_popup_on_main_window(QWidget *widget)
{
    if (!qobject_cast<QDialog *>(widget) || widget == static_cast<QWidget *>(this))
        return;
    // The dialog may be deleted before the timer fires; the guarded pointer then reads null and
    // the call does nothing.
    QPointer<QWidget> target(widget);
    QTimer::singleShot(0, this, [this, target] {
        if (target)
            _center_popup_on_main_window(target.data());
    });
}

bool MainWindow::_is_minimize_synced_popup(QWidget *widget) const
{
    // An unset dialog pointer also yields null, so without this test a null widget would match it.
    if (!widget)
        return false;
    return widget == state_._whisperx_install_dialog.data() ||
           widget == state_._additional_features_install_dialog.data() ||
           widget == state_._subtitle_create_dialog.data();
}

void MainWindow::_clear_minimize_synced_popup(QWidget *widget)
{
    if (widget && widget == state_._popup_hidden_on_main_minimize.data())
        state_._popup_hidden_on_main_minimize = nullptr;
}

void MainWindow::_minimize_main_window_for_popup(QWidget *widget)
{
    auto *dialog = qobject_cast<QDialog *>(widget);
    if (!dialog || !_is_minimize_synced_popup(dialog))
        return;
    if (!dialog->windowState().testFlag(Qt::WindowMinimized))
        return;
    // Remembered so that _restore_minimize_synced_popup can bring this dialog back with the main
    // window.
    state_._popup_hidden_on_main_minimize = dialog;
    try {
        dialog->hide();
    } catch (...) {
    }
    if (windowState().testFlag(Qt::WindowMinimized))
        return;
    QTimer::singleShot(0, this, [this] { showMinimized(); });
}

void MainWindow::_restore_minimize_synced_popup()
{
    QPointer<QDialog> dialog = state_._popup_hidden_on_main_minimize;
    if (!dialog)
        return;
    // Returns with the pointer kept, so a later call can still restore the dialog once the window
    // is in view.
    if (!isVisible() || windowState().testFlag(Qt::WindowMinimized))
        return;
    try {
        if (_is_minimize_synced_popup(dialog)) {
            const Qt::WindowStates s = dialog->windowState();
            // Clears just the minimised bit, so a maximised dialog comes back maximised.
            if (s.testFlag(Qt::WindowMinimized))
                dialog->setWindowState(s & ~Qt::WindowMinimized);
            if (!dialog->isVisible())
                dialog->show();
            _schedule_center_popup_on_main_window(dialog);
            dialog->raise();
            dialog->activateWindow();
        }
    } catch (...) {
    }
    // Showing and raising can run other handlers; the comparison keeps a different dialog they may
    // have recorded meanwhile.
    if (state_._popup_hidden_on_main_minimize == dialog)
        state_._popup_hidden_on_main_minimize = nullptr;
}

} // namespace purlo

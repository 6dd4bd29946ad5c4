// The notification-area icon and its menu.

#include "model/app_constants.h"
#include "services/icons.h"
#include "services/settings.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>

namespace purlo {

namespace {

// A missing key counts as on.
bool stored_launch_on_startup()
{
    // Looks the key up instead of reading it with a default conversion, so that a missing key can
    // be told from a stored false.
    const QVariantMap config = _load_config();
    const auto it = config.constFind(QStringLiteral("launch_on_startup"));
    return it == config.constEnd() ? true : it->toBool();
}

} // namespace

// Builds the icon, its menu and the actions, with the window as parent of them all. The pointers
// are cleared first, so without a tray they stay null and the methods that update the actions
// return early.
void MainWindow::_setup_tray_icon()
{
    WindowControls &c = ui_;
    c._tray_icon = nullptr;
    c._tray_menu = nullptr;
    c._tray_action_toggle = nullptr;
    c._tray_action_options = nullptr;
    c._tray_action_start_with_windows = nullptr;
    c._tray_action_exit = nullptr;
    if (!seams_.tray_available())
        return;

    auto *icon = new QSystemTrayIcon(tray_icon(), this);
    icon->setToolTip(APP_NAME);
    auto *menu = new QMenu(this);

    c._tray_action_toggle = new QAction(QStringLiteral("Show Purlo"), this);
    c._tray_action_options = new QAction(QStringLiteral("Options..."), this);
    c._tray_action_start_with_windows = new QAction(QStringLiteral("Start with Windows"), this);
    c._tray_action_start_with_windows->setCheckable(true);
    // Checked before the toggled signal is connected; otherwise filling in the stored value would
    // run the handler as if the user had clicked.
    c._tray_action_start_with_windows->setChecked(stored_launch_on_startup());
    c._tray_action_exit = new QAction(QStringLiteral("Exit"), this);

    connect(c._tray_action_toggle, &QAction::triggered, this,
            [this] { _toggle_window_from_tray(); });
    // With options_ as the context object, the connection ends when that object is destroyed.
    connect(c._tray_action_options, &QAction::triggered, options_,
            [this] { options_->show_options(); });
    connect(c._tray_action_start_with_windows, &QAction::toggled, this,
            [this](bool enabled) { _on_tray_start_with_windows_toggled(enabled); });
    connect(c._tray_action_exit, &QAction::triggered, this, [this] { _exit_from_tray(); });

    menu->addAction(c._tray_action_toggle);
    menu->addAction(c._tray_action_options);
    menu->addAction(c._tray_action_start_with_windows);
    menu->addSeparator();
    menu->addAction(c._tray_action_exit);
    // The icon does not take ownership of the menu; its parent, the window, deletes it.
    icon->setContextMenu(menu);

    connect(icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { _on_tray_activated(reason); });
    icon->show();
    c._tray_icon = icon;
    c._tray_menu = menu;
    // Replaces the starting text with the one that fits the window's present visibility.
    _update_tray_toggle_action_text();
}

// Sets the check mark without applying the setting. QAction emits toggled on changes made by code
// too, so unblocked signals would lead back into _on_tray_start_with_windows_toggled.
void MainWindow::_sync_start_with_windows_action(bool enabled)
{
    if (!ui_._tray_action_start_with_windows)
        return;
    const QSignalBlocker block(ui_._tray_action_start_with_windows);
    ui_._tray_action_start_with_windows->setChecked(enabled);
}

void MainWindow::_on_tray_start_with_windows_toggled(bool enabled)
{
    // The action has already changed its check mark when this runs; a true result lets it stand.
    if (options_->_set_launch_on_startup_enabled(enabled)) {
        statusBar()->showMessage(
            QStringLiteral("Start with Windows ") +
                (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")) +
                QStringLiteral("."),
            3000);
        return;
    }
    // Refused, or put back: the entry is as it was before the click.
    _sync_start_with_windows_action(!enabled);
    const QString text = QStringLiteral(
        "Could not update Start with Windows. Please use a normal Windows user profile.");
    statusBar()->showMessage(text, 5000);
    // The status bar cannot be seen while the window is hidden, so the failure is also shown as a
    // tray notification.
    if (ui_._tray_icon) {
        try {
            ui_._tray_icon->showMessage(APP_NAME, text, QSystemTrayIcon::Warning, 5000);
        } catch (...) {
        }
    }
}

void MainWindow::_update_tray_toggle_action_text()
{
    if (!ui_._tray_action_toggle)
        return;
    // Qt counts a minimised window as visible, so it gets "Hide Purlo", in line with the test in
    // _toggle_window_from_tray.
    ui_._tray_action_toggle->setText(isVisible() ? QStringLiteral("Hide Purlo")
                                                 : QStringLiteral("Show Purlo"));
}

void MainWindow::_hide_to_tray()
{
    hide();
    // Has to follow hide(), because the text is chosen from isVisible().
    _update_tray_toggle_action_text();
}

void MainWindow::_show_from_tray()
{
    const Qt::WindowStates s = windowState();
    // Removes only the minimised bit before showing, so a maximised window returns maximised.
    if (s.testFlag(Qt::WindowMinimized))
        setWindowState(s & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // Comes after show(), since the restore returns early while the main window is hidden or
    // minimised.
    _restore_minimize_synced_popup();
    _update_tray_toggle_action_text();
}

void MainWindow::_toggle_window_from_tray()
{
    if (isVisible())
        _hide_to_tray();
    else
        _show_from_tray();
}

void MainWindow::_on_tray_activated(QSystemTrayIcon::ActivationReason reason)
{
    // A double click only ever shows the window, while a single click toggles it. Other reasons
    // are ignored here.
    if (reason == QSystemTrayIcon::DoubleClick)
        _show_from_tray();
    else if (reason == QSystemTrayIcon::Trigger)
        _toggle_window_from_tray();
}

void MainWindow::_exit_from_tray()
{
    // Set before close(), so the flag already holds when the close event is handled.
    state_._exit_requested = true;
    try {
        // Its work runs once per window; when the application's quit handler calls it again, it
        // returns at once.
        _shutdown_fast();
    } catch (...) {
    }
    close();
    bool creating = false;
    try {
        // The shutdown waits only a limited time for this thread, so it may still be running here.
        creating = state_._subtitle_create_thread && state_._subtitle_create_thread->isRunning();
    } catch (...) {
        creating = false;
    }
    // A close that waits for something tries again and ends the program itself.
    if (creating || _close_waits_for_export())
        return;
    // Reached when no subtitle thread is running and the export has either ended or used up its
    // 15-second wait.
    seams_.quit_application();
}

} // namespace purlo

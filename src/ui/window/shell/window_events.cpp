// The window's close and window-state handling, its key events (passed to
// playback) and the application-wide event filter.

#include "services/app_log.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/enter_presses_button.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>

namespace purlo {

namespace {

// A tray icon that exists but is hidden does not count: closeEvent and changeEvent put the window
// away only while there is an icon the user can see.
bool tray_shown(const WindowControls &c)
{
    return c._tray_icon && c._tray_icon->isVisible();
}

// Null on either side gives false, so callers may pass controls that were not built. isAncestorOf
// looks only within one window, so a popup opened from `widget` does not count as inside it.
bool is_or_inside(QObject *obj, QWidget *widget)
{
    if (!widget || !obj)
        return false;
    if (obj == widget)
        return true;
    auto *w = qobject_cast<QWidget *>(obj);
    return w && widget->isAncestorOf(w);
}

} // namespace

// A close ends in one of four ways: hidden to the tray, accepted at once because a close is
// already under way, put off and tried again by a timer, or carried through.
void MainWindow::closeEvent(QCloseEvent *event)
{
    // Tested before anything is shut down, so a window hidden to the tray keeps all its work
    // running.
    if (!state_._exit_requested && tray_shown(ui_)) {
        event->ignore();
        _hide_to_tray();
        return;
    }
    // Taken by a close that arrives while another is being handled or after one was carried
    // through. It skips the second shutdown and does not emit closed_for_good.
    if (state_._closing) {
        event->accept();
        QMainWindow::closeEvent(event);
        return;
    }
    // Set before the shutdown so that a nested close takes the branch above. Both waiting paths
    // below must set it back to false, or their retried close would be accepted there while the
    // work still runs.
    state_._closing = true;
    if (ui_._tray_icon) {
        try {
            ui_._tray_icon->hide();
        } catch (...) {
        }
    }
    // Runs again on every retried close, about every 200 ms while an export ends, so what it does
    // must bear being repeated.
    _shutdown_fast();
    bool creating = false;
    try {
        creating = state_._subtitle_create_thread && state_._subtitle_create_thread->isRunning();
    } catch (...) {
        creating = false;
    }
    if (creating) {
        event->ignore();
        state_._closing = false;
        statusBar()->showMessage(
            QStringLiteral("Waiting for subtitle creation to stop before closing..."), 4000);
        // The window is the timer's context object, so the retry is dropped if the window is
        // destroyed first. The retried close goes through the whole method again, shutdown
        // included.
        QTimer::singleShot(1000, this, [this] { close(); });
        return;
    }
    // Reached only once subtitle creation no longer runs, so the two waits come one after the
    // other.
    if (_close_waits_for_export()) {
        event->ignore();
        state_._closing = false;
        // Nothing new starts meanwhile; the close is tried again until the export ends.
        if (centralWidget())
            centralWidget()->setEnabled(false);
        // Shown without a timeout, so it stays up between tries, and it is shown again only after
        // another message has taken its place.
        const QString notice =
            QStringLiteral("Finishing the export's last step before closing (the disk is slow)...");
        if (statusBar()->currentMessage() != notice)
            statusBar()->showMessage(notice);
        QTimer::singleShot(200, this, [this] { close(); });
        return;
    }
    // The only path that emits closed_for_good, and only after the base class has handled the
    // close.
    event->accept();
    QMainWindow::closeEvent(event);
    emit closed_for_good();
}

void MainWindow::changeEvent(QEvent *event)
{
    try {
        if (event->type() == QEvent::WindowStateChange) {
            // With an exit requested or no visible tray icon, a minimise stays an ordinary one and
            // the event goes on to the base class.
            if (windowState().testFlag(Qt::WindowMinimized) && !state_._exit_requested &&
                tray_shown(ui_)) {
                // Queued, so the window is hidden after its state change has been dealt with and
                // not in the middle of it.
                QTimer::singleShot(0, this, [this] { _hide_to_tray(); });
                event->accept();
                return;
            }
            if (state_._popup_hidden_on_main_minimize)
                QTimer::singleShot(0, this, [this] { _restore_minimize_synced_popup(); });
        }
    } catch (...) {
    }
    QMainWindow::changeEvent(event);
}

// Gets only the keys that eventFilter let through and no focused child accepted. A plain Left or
// Right is mostly used up by the filter before this.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    playback_->keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    playback_->keyReleaseEvent(event);
}

// Returning true swallows the event for its receiver, so the order of the stages decides who gets
// a key or press first. Stages 1 and 4 only queue or start side work and never swallow anything.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();

    // 1. Dialog placement.
    if (auto *dialog = qobject_cast<QDialog *>(watched)) {
        if (type == QEvent::Show || type == QEvent::Resize)
            _schedule_center_popup_on_main_window(dialog);
        else if (type == QEvent::WindowStateChange)
            _minimize_main_window_for_popup(dialog);
    }

    // 2. File drops.
    try {
        if (intake_->_handle_file_drop_event(watched, event))
            return true;
    } catch (...) {
        log_exception(std::current_exception());
    }

    // 3. Mouse, focus and keys.
    try {
        // Swallows the press only when it cancelled a selection from inside the timeline. A press
        // elsewhere may clear the selection too, but still reaches the control under it.
        if (type == QEvent::MouseButtonPress &&
            _clear_timeline_selection_for_outside_click(watched, static_cast<QMouseEvent *>(event)))
            return true;
        // Once activation is lost, the release of a held key may go to another window, so the mode
        // is ended here without waiting for it.
        if ((type == QEvent::WindowDeactivate || type == QEvent::ApplicationDeactivate) &&
            _probe(QStringLiteral("_set_ctrl_mask_mode_active"), {false}))
            ranges_->_set_ctrl_mask_mode_active(false);
        // Keys pressed while a dialog is the active window skip this whole block and keep their
        // usual meaning there.
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
            QApplication::activeWindow() == this) {
            auto *key_event = static_cast<QKeyEvent *>(event);
            const bool pressed = type == QEvent::KeyPress;
            // _probe is asked first: when it answers false the handler is not called, and the key
            // goes on to the tests below.
            if (_probe(QStringLiteral("_handle_ctrl_mask_key_event"),
                       {key_event->key(), pressed}) &&
                ranges_->_handle_ctrl_mask_key_event(key_event, pressed))
                return true;
            if (pressed && press_focused_button_on_enter(this, watched, key_event))
                return true;
            const int key = key_event->key();
            // The modifiers must be exactly none, so Shift+Left or Ctrl+Right goes on to its
            // receiver.
            if ((key == Qt::Key_Left || key == Qt::Key_Right) &&
                key_event->modifiers() == Qt::NoModifier) {
                QWidget *focus = QApplication::focusWidget();
                // Text fields need the arrows to move the caret. With no focus widget both casts
                // give null and the test fails harmlessly.
                if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus))
                    return QMainWindow::eventFilter(watched, event);
                bool navigation = false;
                try {
                    if (focus)
                        for (const char *name : {"QComboBox", "QAbstractItemView", "QListWidget",
                                                 "QTreeView", "QTableView"})
                            if (focus->inherits(name))
                                navigation = true;
                } catch (...) {
                }
                if (navigation)
                    return QMainWindow::eventFilter(watched, event);
                if (pressed) {
                    // Holding Left sends one real press and then auto-repeats: the first starts
                    // the hold, the repeats are swallowed without starting it again.
                    if (!key_event->isAutoRepeat() &&
                        _probe(QStringLiteral("_start_arrow_hold"), {key}))
                        playback_->_start_arrow_hold(key);
                    return true;
                }
                // Only the key that is held can end the hold: with _arrow_hold_key at Right,
                // letting go of Left changes nothing. Releases made by auto-repeat are ignored as
                // well.
                if (!key_event->isAutoRepeat() && state_._arrow_hold_key == key &&
                    _probe(QStringLiteral("_stop_arrow_hold")))
                    playback_->_stop_arrow_hold();
                return true;
            }
        }
    } catch (...) {
    }

    // 4. Splitter toggle placement.
    if (QSplitter *splitter = state_.main_splitter) {
        // handle(1) is the one between the two panes. The toggle is placed from a queued call,
        // after the resize or move has been delivered.
        if ((watched == splitter || watched == splitter->handle(1)) &&
            (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show))
            QTimer::singleShot(0, this, [this] { _position_splitter_toggle(); });
    }

    return QMainWindow::eventFilter(watched, event);
}

// True means the press is used up, which happens only when a range selection was cancelled from a
// non-interactive spot of the timeline. An exception counts as false.
bool MainWindow::_clear_timeline_selection_for_outside_click(QObject *obj, QMouseEvent *event)
{
    try {
        CutTimeline *timeline = ui_.timeline;
        if (!obj || !timeline)
            return false;
        // A press reaches the native window before the widget under the
        // pointer; it is judged once, at that widget. Judged at the window,
        // a press on the track band would count as one outside the timeline
        // and drop the drawn mask waiting for its range.
        if (!obj->isWidgetType())
            return false;
        if (is_or_inside(obj, timeline)) {
            if (!event)
                return false;
            // Goes through global coordinates because `obj` may be a child of the timeline, whose
            // local position would be off by the child's offset.
            const QPoint p = timeline->mapFromGlobal(event->globalPosition().toPoint());
            if (timeline->isInteractivePoint(p))
                return false;
            return _probe(QStringLiteral("_cancel_timeline_range_selection")) &&
                   ranges_->_cancel_timeline_range_selection();
        }
        // These buttons work with the current marks and selection, so clearing on the press would
        // take them away before the click arrives.
        for (QWidget *b : std::initializer_list<QWidget *>{
                 ui_.btn_mark_start, ui_.btn_mark_end, ui_.btn_add_selected,
                 ui_.btn_blur_mark_start, ui_.btn_blur_mark_end, ui_.btn_blur_add})
            if (is_or_inside(obj, b))
                return false;
        // A press on the video view never cancels: strokes add up and mask
        // markers are set before drawing. The view ignores presses it does not
        // draw with, and Qt then hands them to its ancestors: those count as
        // presses on the view too.
        if (is_or_inside(obj, state_.video_view))
            return false;
        if (event && is_or_inside(QApplication::widgetAt(event->globalPosition().toPoint()),
                                  state_.video_view))
            return false;
        // Any one of the three is enough. Pending mask work is cancelled through ranges_,
        // otherwise only the timeline's own selection is cleared.
        const bool mask_pending = state_._pending_blur_mask_context ||
                                  state_._blur_mark_start_s.has_value() ||
                                  state_._blur_mark_end_s.has_value();
        if (mask_pending) {
            if (_probe(QStringLiteral("_cancel_timeline_range_selection")))
                ranges_->_cancel_timeline_range_selection();
        } else if (_probe(QStringLiteral("clearSelection"))) {
            timeline->clearSelection();
        }
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace purlo

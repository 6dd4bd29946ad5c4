// Where keyboard focus goes: Tab follows what the window draws, top to bottom
// and left to right, and the focus of a control that was disabled goes to
// Export, never into a text field.

#include "ui/window/main_window.h"
#include "ui/window/shell/tab_order.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace purlo {

namespace {

// Calls `changed` (queued) whenever the watched widget is enabled or
// disabled.
class EnabledWatch : public QObject
{
public:
    EnabledWatch(QWidget *watched, std::function<void()> changed)
        : QObject(watched), changed_(std::move(changed))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            QTimer::singleShot(0, this, [this] { changed_(); });
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> changed_;
};

} // namespace

void MainWindow::_set_tab_order_in_drawn_order()
{
    QSplitter *splitter = state_.main_splitter;
    if (!splitter)
        return;
    QList<QWidget *> order;
    for (int pane = 0; pane < splitter->count(); ++pane) {
        if (pane == 1 && state_.splitter_toggle_btn)
            order.append(state_.splitter_toggle_btn);
        if (QWidget *w = splitter->widget(pane))
            collect_in_layout_order(w->layout(), order);
    }
    set_tab_order(order);
}

void MainWindow::_keep_focus_where_shortcuts_work()
{
    // Qt hands the focus of a control being disabled or hidden (Stop after an
    // export, Reset All, the buttons a hand-off locks) to the next one in the
    // Tab chain: the panel toggle, or a line edit whose whole text it selects
    // so that the next Space would replace it. Export is what the user
    // presses next (Open Media while nothing is loaded); while both are
    // locked the window itself holds the focus and hands it to Export once
    // Export is enabled again.
    auto parked = std::make_shared<bool>(false);
    auto after_export = std::make_shared<bool>(false);
    const auto export_button = [this]() -> QPushButton * {
        for (QPushButton *b : {ui_.btn_export, ui_.btn_export_header, ui_.btn_open_video})
            if (b && b->isVisible() && b->isEnabled())
                return b;
        return nullptr;
    };
    connect(qApp, &QApplication::focusChanged, this,
            [this, parked, after_export, export_button](QWidget *old, QWidget *now) {
                if (now && now != this)
                    *parked = false;
                if (now && now != this && now->window() == this && now->isEnabled() && old &&
                    old->isEnabled() && old->isVisible())
                    *after_export = false;
                // A popup's own list (a combo box's) hides as it hands the focus back to its
                // box: that is no control of this window going away.
                if (!old || !now || now->window() != this || old->window() != this)
                    return;
                QPointer<QWidget> was(old);
                QPointer<QWidget> landed(now);
                QTimer::singleShot(0, this, [this, was, landed, parked, export_button] {
                    if (!was || (was->isEnabled() && was->isVisible()) || !landed ||
                        QApplication::focusWidget() != landed)
                        return;
                    if (auto *edit = qobject_cast<QLineEdit *>(landed.data()))
                        edit->deselect();
                    if (QPushButton *target = export_button()) {
                        target->setFocus(Qt::OtherFocusReason);
                        return;
                    }
                    setFocus(Qt::OtherFocusReason);
                    *parked = true;
                });
            });
    // An export's Stop is what the user may want while it runs, and Export
    // again once it has ended or was cancelled (Stop is then disabled, and
    // Export may come back only after the end's own work; a control the
    // user goes to meanwhile keeps the focus).
    for (QPushButton *b : {ui_.btn_export, ui_.btn_export_header}) {
        if (!b)
            continue;
        auto *watch = new EnabledWatch(b, [this, parked, after_export, export_button] {
            const bool waiting = *after_export;
            if (!waiting && (!*parked || QApplication::focusWidget() != this))
                return;
            QPushButton *target = export_button();
            if (target && target != ui_.btn_open_video) {
                *parked = false;
                *after_export = false;
                target->setFocus(Qt::OtherFocusReason);
            }
        });
        b->installEventFilter(watch);
    }
    if (QPushButton *stop = ui_.btn_stop) {
        auto *watch = new EnabledWatch(stop, [this, stop, after_export, export_button] {
            if (stop->isEnabled() && stop->isVisible()) {
                *after_export = false;
                stop->setFocus(Qt::OtherFocusReason);
                return;
            }
            if (stop->isEnabled())
                return;
            QPushButton *target = export_button();
            if (target && target != ui_.btn_open_video && !state_._export_busy &&
                !state_._batch_export_active) {
                target->setFocus(Qt::OtherFocusReason);
                return;
            }
            *after_export = true;
        });
        stop->installEventFilter(watch);
    }
}

} // namespace purlo

// Where keyboard focus goes: Tab follows what the window draws, top to bottom
// and left to right, and focus never falls into a text field because the
// control that held it was disabled.

#include "ui/window/main_window.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace purlo {

namespace {

// The focusable widgets of a layout in the order they are laid out, nested
// layouts and the layouts of child widgets included.
void collect_in_layout_order(QLayout *layout, QList<QWidget *> &out)
{
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (!item)
            continue;
        if (QWidget *w = item->widget()) {
            if (w->focusPolicy() & Qt::TabFocus)
                out.append(w);
            collect_in_layout_order(w->layout(), out);
        } else {
            collect_in_layout_order(item->layout(), out);
        }
    }
}

bool takes_text(QWidget *w)
{
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) ||
        qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w))
        return true;
    auto *combo = qobject_cast<QComboBox *>(w);
    return combo && combo->isEditable();
}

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
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void MainWindow::_keep_focus_where_shortcuts_work()
{
    // Qt hands the focus of a control being disabled to the next one in the
    // Tab chain, which selects a line edit's whole text; the next Space would
    // replace it. The window itself takes such focus instead.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (!old || !now || now->window() != this || !takes_text(now))
            return;
        QPointer<QWidget> was(old);
        QPointer<QWidget> landed(now);
        QTimer::singleShot(0, this, [this, was, landed] {
            if (!was || was->isEnabled() || !landed || QApplication::focusWidget() != landed)
                return;
            if (auto *edit = qobject_cast<QLineEdit *>(landed.data()))
                edit->deselect();
            setFocus(Qt::OtherFocusReason);
        });
    });
}

} // namespace purlo

#include "ui/window/shell/enter_presses_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace purlo {

bool press_focused_button_on_enter(QWidget *window, QObject *watched, QKeyEvent *event)
{
    if (!window || !event)
        return false;
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // The press reaches the window's native window first and the focused
    // widget after it; act once, at the widget.
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || button != QApplication::focusWidget() || button->window() != window)
        return false;
    if (!button->isEnabled() || !button->isVisible())
        return false;
    // A default push button answers the two keys itself.
    if (auto *push = qobject_cast<QPushButton *>(button);
        push && (push->autoDefault() || push->isDefault()))
        return false;
    // Held down, the key would toggle a check box back and forth.
    if (!event->isAutoRepeat())
        button->click();
    return true;
}

} // namespace purlo

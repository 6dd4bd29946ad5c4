#pragma once

// Return and Enter on a focused button of the main window press it (a check
// box toggles), as they do in the window's dialogs. Qt gives the two keys
// no meaning on a button outside a dialog; Space stays the Play key.

class QKeyEvent;
class QObject;
class QWidget;

namespace purlo {

// `watched` is the receiver of the key press `event`. True when the event
// pressed a button of `window` (or was its auto-repeat) and must go no further.
bool press_focused_button_on_enter(QWidget *window, QObject *watched, QKeyEvent *event);

} // namespace purlo

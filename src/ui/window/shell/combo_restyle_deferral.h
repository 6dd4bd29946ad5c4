#pragma once

// A combo box makes its popup (a frame, a list view, two scrollers and the
// view's scroll bars) as soon as it hears of a new style or font. The window
// sets its theme while most of its combo boxes are hidden, many of them for
// good; those hear of it when they are first polished, which is before they
// are first shown or laid out, so the popups of the others are never made.

class QWidget;

namespace purlo {

// Holds back the style and font changes of every combo box in `root` that has
// no popup yet, until the box is polished. Call it just before a change of
// style or font that the boxes must hear.
void defer_combo_restyles(QWidget &root);

} // namespace purlo

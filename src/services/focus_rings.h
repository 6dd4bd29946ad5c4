#pragma once

// The focus rings every window and dialog draws, as style sheet rules. A
// dialog with a style sheet of its own appends them after its own rules: a
// widget's own sheet wins over its parent's whatever the selectors, so the
// window's rings would otherwise be lost under a dialog's plain borders.

#include <QString>

namespace purlo {

QString focus_ring_style_rules();
// The same for the summary boxes, whose buttons have a padding of their own.
QString summary_focus_ring_style_rules();

} // namespace purlo

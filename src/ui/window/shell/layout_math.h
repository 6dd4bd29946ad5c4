#pragma once

// The geometry rules of the splitter toggle and of popup centring, as pure
// functions.

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace purlo {

// Pane sizes to animate to: [total, 0] to collapse; to expand, the saved
// proportion (60 % to the left without one) applied to today's total.
// [1, 1] when the current sizes are not two values.
QList<int> splitter_target_sizes(const QList<int> &current, bool collapse_right,
                                 const std::optional<QList<int>> &saved);

// The toggle button's top-left corner: centred on the handle's centre
// (window coordinates), kept 6 px inside the splitter; the left and top
// bounds win when the splitter is too small for both.
QPoint splitter_toggle_position(const QRect &splitter, const QSize &button,
                                const QPoint &handle_centre);

// Where a dialog's frame goes: centred on the main window's frame, each
// coordinate truncated toward zero, then clamped into the available area
// when there is one (its left and top edges win).
QPoint popup_centre_position(const QRect &main_frame, const QSize &dialog,
                             const std::optional<QRect> &available);

} // namespace purlo

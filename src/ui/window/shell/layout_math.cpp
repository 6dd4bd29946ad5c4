/*
 * Three independent integer calculations that depend on their arguments alone: how two panes share
 * a total, and where a button and a dialog go.
 */
#include "ui/window/shell/layout_math.h"

#include <algorithm>
#include <cmath>

namespace purlo {

QList<int> splitter_target_sizes(const QList<int> &current, bool collapse_right,
                                 const std::optional<QList<int>> &saved)
{
    if (current.size() != 2)
        return {1, 1};
    // At least 2, so that each pane can have a pixel: sizes of {0, 0} expand to {1, 1}.
    const int total = std::max(2, current[0] + current[1]);
    if (collapse_right)
        return {total, 0};
    QList<int> base;
    if (saved && !saved->isEmpty())
        base = *saved;
    else {
        // A total of 1001 gives 600 on the left and 401 on the right.
        const int left = int(std::floor(total * 0.6));
        base = {std::max(1, left), std::max(1, total - left)};
    }
    // A missing saved entry reads as 0 and is raised to 1, which also keeps the divisor below from
    // being zero.
    const int a = std::max(1, base.value(0));
    const int b = std::max(1, base.value(1));
    // Halves go to the even neighbour under the default rounding mode.
    const int left = std::max(1, int(std::nearbyint(total * (double(a) / double(a + b)))));
    // The right pane takes the remainder instead of being rounded itself: saved {300, 100} with a
    // total of 1000 gives 750 and 250.
    const int right = std::max(1, total - left);
    return {left, right};
}

QPoint splitter_toggle_position(const QRect &r, const QSize &button, const QPoint &centre)
{
    const int w = button.width();
    const int h = button.height();
    // With a splitter 800 wide at x 0, a 20 wide button and a centre at 795, 785 is cut back to
    // 774.
    const int x = std::max(r.x() + 6, std::min(r.x() + r.width() - w - 6, centre.x() - w / 2));
    const int y = std::max(r.y() + 6, std::min(r.y() + r.height() - h - 6, centre.y() - h / 2));
    return {x, y};
}

QPoint popup_centre_position(const QRect &main_frame, const QSize &dialog,
                             const std::optional<QRect> &available)
{
    const int w = dialog.width();
    const int h = dialog.height();
    int x = int(std::trunc(main_frame.x() + (main_frame.width() - w) / 2.0));
    int y = int(std::trunc(main_frame.y() + (main_frame.height() - h) / 2.0));
    if (available) {
        const QRect &a = *available;
        x = std::max(a.x(), std::min(x, a.x() + a.width() - w));
        y = std::max(a.y(), std::min(y, a.y() + a.height() - h));
    }
    return {x, y};
}

} // namespace purlo

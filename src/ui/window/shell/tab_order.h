#pragma once

// Tab in the order a window draws its controls: the order of its layouts,
// top to bottom and left to right, whatever order the controls were made in.

#include <QList>

class QLayout;
class QWidget;

namespace purlo {

// The focusable widgets of a layout in the order they are laid out, nested
// layouts, the layouts of child widgets and the contents of scroll areas
// included.
void collect_in_layout_order(QLayout *layout, QList<QWidget *> &out);

// Chains `widgets` for Tab in the given order.
void set_tab_order(const QList<QWidget *> &widgets);

// Tab through `root`'s controls in the order its layout draws them.
void set_tab_order_in_layout_order(QWidget *root);

} // namespace purlo

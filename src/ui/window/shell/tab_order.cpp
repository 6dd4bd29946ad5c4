/*
 * Walks a layout tree depth first, gathers the widgets that accept Tab focus, and links neighbours
 * in that list into the Tab chain.
 */
#include "ui/window/shell/tab_order.h"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

namespace purlo {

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
            // A widget comes before its own children in the list. One without a layout passes null
            // here, which the check at the top ends.
            collect_in_layout_order(w->layout(), out);
            // A scroll area's contents hang below its viewport, not in its layout.
            if (auto *area = qobject_cast<QScrollArea *>(w))
                if (QWidget *contents = area->widget())
                    collect_in_layout_order(contents->layout(), out);
        } else {
            collect_in_layout_order(item->layout(), out);
        }
    }
}

void set_tab_order(const QList<QWidget *> &widgets)
{
    // Starting at 1 leaves empty and one-item lists alone; A, B, C gives the pairs A-B and B-C.
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

void set_tab_order_in_layout_order(QWidget *root)
{
    if (!root)
        return;
    QList<QWidget *> order;
    collect_in_layout_order(root->layout(), order);
    set_tab_order(order);
}

} // namespace purlo

/*
 * Centres the current item in the popup, one turn of the event loop after the base class has shown
 * it.
 */
#include "ui/widgets/current_selection_combo_box.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QTimer>

namespace purlo {

void CurrentSelectionComboBox::showPopup()
{
    QComboBox::showPopup();
    // After the base class has laid the popup out.
    QPointer<CurrentSelectionComboBox> self(this);
    // With `this` as context, Qt drops the pending call if the widget is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_scroll_popup_to_current();
    });
}

void CurrentSelectionComboBox::_scroll_popup_to_current()
{
    const int row = currentIndex();
    if (row < 0 || !model())
        return;
    // The row counts below the combo box's root index, so root and model column are both needed to
    // find the item.
    const QModelIndex index = model()->index(row, modelColumn(), rootModelIndex());
    QAbstractItemView *list = view();
    if (!index.isValid() || !list)
        return;
    list->setCurrentIndex(index);
    list->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

} // namespace purlo

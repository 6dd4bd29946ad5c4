#pragma once

// Keep the selected item highlighted and visible whenever the popup opens.

#include <QComboBox>

namespace purlo {

class CurrentSelectionComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;

    void showPopup() override;
    void _scroll_popup_to_current();
};

} // namespace purlo

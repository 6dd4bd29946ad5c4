#pragma once

// The window's one style sheet, built from the palette; its rules select
// controls by class and object name.

#include <QString>

namespace purlo {

QString main_window_style_sheet();

} // namespace purlo

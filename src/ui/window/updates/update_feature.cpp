#include "ui/window/updates/update_feature.h"

#include "ui/window/main_window.h"

namespace purlo {

UpdateFeature::UpdateFeature(MainWindow &w) : QObject(&w), w_(w) {}

void UpdateFeature::_auto_check_updates() {}

void UpdateFeature::check_updates_manual() {}

} // namespace purlo

#include "ui/window/batch/pre_export_checks.h"

#include "ui/window/main_window.h"

namespace purlo {

PreExportChecks::PreExportChecks(MainWindow &w) : QObject(&w), w_(w) {}

} // namespace purlo

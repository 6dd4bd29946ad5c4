#include "ui/window/batch/batch_export.h"

#include "ui/window/main_window.h"

namespace purlo {

BatchExport::BatchExport(MainWindow &w) : QObject(&w), w_(w) {}

void BatchExport::export_batch_all() {}

} // namespace purlo

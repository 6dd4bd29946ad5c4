#include "ui/window/batch/batch_export.h"

#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"

#include <QStatusBar>
#include <QThread>

namespace purlo {

BatchExport::BatchExport(MainWindow &w) : QObject(&w), w_(w) {}

void BatchExport::export_batch_all() {}

// Minimal until this feature is built.
void BatchExport::_start_next_batch_export() {}
void BatchExport::_end_batch_export(const QString &msg)
{
    WindowState &s = w_.state();
    if (s._export_busy)
        w_.loading().set_export_busy(false);
    s._batch_export_active = false;
    s._batch_export_queue.clear();
    s._batch_export_done = 0;
    s._batch_export_total = 0;
    s._successful_export_inputs.clear();
    w_.statusBar()->showMessage(msg, 6000);
}
bool BatchExport::_has_stale_batch_export_state()
{
    const WindowState &s = w_.state();
    return s._batch_export_active && s._export_busy && !s.worker && !s.thread &&
           !s._loading_keyframes && !s._pending_export_after_keyframes;
}

} // namespace purlo

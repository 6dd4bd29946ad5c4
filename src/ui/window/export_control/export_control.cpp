/*
 * Makes the window both the QObject parent, which deletes this controller along with itself, and
 * the reference that the controller keeps for reaching the window's state.
 */
#include "ui/window/export_control/export_control.h"

#include "ui/window/main_window.h"

namespace purlo {

ExportControl::ExportControl(MainWindow &w) : QObject(&w), w_(w) {}

void ExportControl::export_(bool, bool) {}

void ExportControl::stop_export(bool) {}

void ExportControl::reset_all() {}

void ExportControl::_refresh_export_elapsed_status() {}

void ExportControl::_on_background_recycle_finished(const QVariant &) {}

// Minimal until this feature is built.
void ExportControl::_start_export_after_keyframes() {}

} // namespace purlo

#include "ui/window/batch/pre_export_checks.h"

#include "ui/window/main_window.h"

#include <QCheckBox>

namespace purlo {

PreExportChecks::PreExportChecks(MainWindow &w) : QObject(&w), w_(w) {}

// Minimal until this feature is built.
bool PreExportChecks::_ensure_export_option_selected(bool) { return true; }
bool PreExportChecks::_ensure_censor_language_words_available(bool) { return true; }
bool PreExportChecks::_ensure_cut_ranges_for_smart_cut_only(bool) { return true; }
bool PreExportChecks::_ensure_standalone_blur_ready_for_export(bool) { return true; }
bool PreExportChecks::_ensure_auto_nudity_ready_for_export(bool) { return true; }
bool PreExportChecks::_standalone_blur_requested_for_export(bool)
{
    const WindowState &s = w_.state();
    return w_.ui().chk_blur_standalone && w_.ui().chk_blur_standalone->isChecked() &&
           s.video_path && !s._audio_only_source && !s.blur_ranges.empty();
}
bool PreExportChecks::_auto_nudity_requested_for_export(bool) { return false; }
bool PreExportChecks::_validate_export_paths(const QString &, const QString &) { return true; }

} // namespace purlo

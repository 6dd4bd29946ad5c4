/*
 * Runs the start-up steps in a fixed order before the application entry. Nothing is caught here: a
 * step that throws skips the rest, and the process's main passes the error to _excepthook and ends
 * with 1.
 */
#include "app/module_startup.h"

#include "model/app_constants.h"
#include "model/processing_defaults.h"
#include "runtime/app_version.h"
#include "runtime/exit_hooks.h"
#include "runtime/managed_runtime.h"
#include "runtime/optional_modules.h"
#include "runtime/regex_jit.h"
#include "runtime/search_paths.h"

namespace purlo {

void _run_module_startup()
{
    _keep_regex_jit_off_where_thread_exit_faults();
    _early_managed_runtime_handoff();
    _bootstrap_early_qt_paths();
    set_app_version(_load_app_version(APP_VERSION_DEFAULT));
    // The results of the constant calls are dropped; what counts is their place in the order.
    WHISPERX_TRANSCRIBE_MODEL();
    AUTO_NUDITY_DETECTOR_ONNX_FILENAME();
    BASE_DIR();
    _ensure_managed_runtime();
    APP_DATA_DIR();
    CONFIG_FILE();
    SUPPORT_CONTACT_URL();
    UPDATE_JSON_URL();
    UPDATE_ALLOWED_HOSTS();
    // The registry step has nothing to do outside Windows.
    _register_runtime_exit_hooks();
    _configure_python_paths();
    _keep_onnxruntime_telemetry_off();
    ICONS_DIR();
    QUICK_GUIDE_IMAGE_CANDIDATES();
    CHECKBOX_CHECKED_IMAGE_RULE();
}

} // namespace purlo

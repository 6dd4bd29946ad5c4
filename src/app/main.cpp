#include "model/app_constants.h"
#include "runtime/app_version.h"
#include "runtime/exit_hooks.h"
#include "runtime/managed_runtime.h"
#include "runtime/search_paths.h"
#include "runtime/session_temp.h"

#include <QApplication>

using namespace purlo;

int main(int argc, char **argv)
{
    // Before the GUI library is used: the hand-off check and the early
    // search-path pass fail quietly and never stop the start.
    _early_managed_runtime_handoff();
    _bootstrap_early_qt_paths();

    QApplication app(argc, argv);
    set_app_version(_load_app_version(APP_VERSION_DEFAULT));
    BASE_DIR();
    _ensure_managed_runtime();
    _register_runtime_exit_hooks();
    _configure_python_paths();

    // Until the application entry exists, the start-up steps it owns.
    _normalize_process_working_directory();
    _cleanup_stale_purlo_temp();
    _cleanup_legacy_purlo_temp_caches();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { _cleanup_purlo_session_temp(); });
    return 0;
}

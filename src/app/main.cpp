#include "model/app_constants.h"
#include "runtime/app_version.h"
#include "runtime/exit_hooks.h"
#include "runtime/session_temp.h"

#include <QApplication>

using namespace purlo;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    set_app_version(_load_app_version(APP_VERSION_DEFAULT));
    _register_runtime_exit_hooks();

    _normalize_process_working_directory();
    _cleanup_stale_purlo_temp();
    _cleanup_legacy_purlo_temp_caches();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { _cleanup_purlo_session_temp(); });
    return 0;
}

// The fast shutdown: cancels the window's jobs once and ends every child
// process within bounded waits.

#include "services/app_log.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/export_control/export_control.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/termination_passes.h"
#include "ui/window/subtitle_creation/subtitle_creation.h"

#include <QThread>

namespace purlo {

void MainWindow::_shutdown_fast()
{
    if (state_._shutdown_started)
        return;
    state_._shutdown_started = true;
    try {
        emit shutdown_started();
    } catch (...) {
        log_exception(std::current_exception());
    }
    const bool skip = state_._skip_shutdown_process_kill;
    try {
        subtitle_creation_->_request_cancel_subtitle_create();
        if (!skip)
            _force_terminate_external_dependencies(1);
        subtitle_creation_->_cleanup_subtitle_create_thread(10000, true);
        if (state_.thread && state_.thread->isRunning()) {
            try {
                export_control_->stop_export(true);
            } catch (...) {
            }
            try {
                // A thread that does not stop is logged and left: never terminated.
                QThread *t = state_.thread;
                t->quit();
                if (!t->wait(3500) && t->isRunning())
                    _log_text_line(QStringLiteral("Export thread did not exit in time during "
                                                  "shutdown; waiting for worker cleanup."));
            } catch (...) {
                log_exception(std::current_exception());
            }
        }
        loading_->_cancel_keyframe_scan();
        loading_->_stop_keyframe_thread(true);
        loading_->_stop_probe_thread(true);
        loading_->_stop_srt_thread(true);
        loading_->_stop_subtitle_picker_thread(true);
        batch_list_->_stop_folder_scan_thread(true);
        batch_list_->_stop_batch_intake();
        if (!skip)
            _force_terminate_external_dependencies(2);
    } catch (...) {
        log_exception(std::current_exception());
    }
}

void MainWindow::_force_terminate_external_dependencies(int rounds)
{
    run_termination_passes(rounds, real_termination_steps());
}

void MainWindow::_on_app_about_to_quit()
{
    try {
        _shutdown_fast();
    } catch (...) {
        log_exception(std::current_exception());
    }
    if (state_._skip_shutdown_process_kill)
        return;
    try {
        _force_terminate_external_dependencies(2);
    } catch (...) {
        log_exception(std::current_exception());
    }
}

} // namespace purlo

// The fast shutdown: cancels the window's jobs once and ends every child
// process within bounded waits.

#include "runtime/process_end.h"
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
        // The export is told first: a child it then finds ended is its stop,
        // not a failure to log.
        const bool exporting = state_.thread && state_.thread->isRunning();
        if (exporting) {
            try {
                export_control_->stop_export(true);
            } catch (...) {
            }
        }
        if (!skip)
            _force_terminate_external_dependencies(1);
        subtitle_creation_->_cleanup_subtitle_create_thread(10000, true);
        if (exporting && state_.thread && state_.thread->isRunning()) {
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

namespace {

// How long the close waits, after the shutdown's own wait, for an export's
// last step (its media's sync or final rename on a slow disk, a USB stick, a
// share) before it lets the export's thread go.
constexpr int kExportEndWaitMs = 15000;

} // namespace

bool MainWindow::_close_waits_for_export()
{
    const QThread *t = state_.thread;
    if (!t || !t->isRunning())
        return false;
    if (!state_._export_end_wait) {
        state_._export_end_wait = QDeadlineTimer(kExportEndWaitMs);
        _log_text_line(QStringLiteral("[shutdown] Waiting for the export's last step before "
                                      "closing."));
    }
    return !state_._export_end_wait->hasExpired();
}

void MainWindow::_let_go_of_running_threads()
{
    for (QThread *t : findChildren<QThread *>()) {
        if (!t->isRunning())
            continue;
        // Destroying it running would end the program; the files it may still
        // move are written down for the next start's clean-up.
        t->setParent(nullptr);
        _note_thread_let_go();
        _log_text_line(
            t == state_.thread
                ? QStringLiteral("[shutdown] The export did not finish its last step in time; "
                                 "left to end with the program. The next start tidies up its "
                                 "files.")
                : QStringLiteral("[shutdown] A background task did not stop in time; left to "
                                 "end with the program."));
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

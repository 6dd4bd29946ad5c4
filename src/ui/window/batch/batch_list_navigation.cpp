/*
 * Steps through the batch list and turns a selected row into loaded media and subtitle. The row's
 * payload is parsed into a job, and the request step refuses it during an export, parks it while a
 * load runs, or passes it on to be executed. Execution checks that both files exist, records the
 * wanted track and subtitle in the window state, and then starts the loads. The output fields
 * follow last, from the event loop.
 */
#include "ui/window/batch/batch_list.h"

#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace purlo {

namespace {

bool nav_busy(MainWindow &w)
{
    const WindowState &s = w.state();
    return s._export_busy || s._batch_export_active || s._pending_export_after_keyframes ||
           s._loading_keyframes || w.batchList()._is_load_in_progress();
}

} // namespace

void BatchList::_load_selected_batch_item(QListWidgetItem *item)
{
    if (!item)
        return;
    // Before the fields are refilled for another row, what they hold is stored on the row that
    // owns them. The owner itself needs no capture here.
    if (item != w_.state()._batch_output_item)
        _capture_current_batch_output_fields();
    const auto job = _batch_job_from_payload(item->data(Qt::UserRole));
    if (!job)
        return;
    _request_batch_switch(*job);
}

void BatchList::_update_batch_nav_buttons()
{
    WindowControls &c = w_.ui();
    auto set = [&c](bool up, bool down) {
        if (c.btn_batch_up)
            c.btn_batch_up->setEnabled(up);
        if (c.btn_batch_down)
            c.btn_batch_down->setEnabled(down);
    };
    QListWidget *list = c.list_batches;
    if (nav_busy(w_) || !list || list->count() == 0) {
        set(false, false);
        return;
    }
    // With no current row the first one is selected. In a list of 3, row 0 then gives up off (0 >
    // 0 fails) and down on (0 < 2).
    int row = list->currentRow();
    if (row < 0) {
        row = 0;
        list->setCurrentRow(0);
    }
    set(row > 0, row < list->count() - 1);
}

void BatchList::_move_batch_selection(int step)
{
    QListWidget *list = w_.ui().list_batches;
    if (nav_busy(w_)) {
        _update_batch_nav_buttons();
        w_.statusBar()->showMessage(QStringLiteral("Batch export in progress. Stop or wait."),
                                    2000);
        return;
    }
    if (!list || list->count() == 0) {
        _update_batch_nav_buttons();
        return;
    }
    int row = list->currentRow();
    if (row < 0)
        row = 0;
    // Stepping past an end stays put: in 5 rows, row 4 with step 1 clamps 5 back to 4, equal to
    // the current row, so nothing is reloaded.
    const int target = std::clamp(row + step, 0, list->count() - 1);
    if (target == row) {
        _update_batch_nav_buttons();
        return;
    }
    list->setCurrentRow(target);
    if (QListWidgetItem *item = list->item(target)) {
        list->scrollToItem(item);
        _load_selected_batch_item(item);
    }
    _update_batch_nav_buttons();
}

void BatchList::_request_batch_switch(const BatchJob &job)
{
    WindowState &s = w_.state();
    if (s._export_busy) {
        w_.statusBar()->showMessage(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return;
    }
    if (_is_load_in_progress()) {
        // There is a single waiting slot, so a later request replaces an earlier one.
        s._pending_batch_switch = job;
        w_.statusBar()->showMessage(QStringLiteral("Load in progress. Batch switch queued."), 2000);
        return;
    }
    _execute_batch_switch(job);
}

void BatchList::_execute_batch_switch(const BatchJob &job)
{
    WindowState &s = w_.state();
    if (!QFileInfo(job.video).isFile() || !QFileInfo(job.srt).isFile()) {
        w_.dialogs().warning(
            &w_, QStringLiteral("Batch job"),
            QStringLiteral("Batch job files are missing. Please re-add the item."));
        return;
    }
    s._active_batch_job_audio_track_index.reset();
    s._pending_batch_ui_audio_track_index.reset();
    // The pending track is stored with the media it belongs to, as a compare key rather than the
    // raw path.
    s._pending_batch_ui_audio_track_for = MediaIntake::_normalized_path_for_compare(job.video);
    const int track = job.audio_track_index;
    s._pending_batch_ui_audio_track_index = track;
    const QString media_text = QDir::toNativeSeparators(job.video);
    s._explicit_srt_by_video.insert(media_text, QDir::toNativeSeparators(job.srt));
    s._explicit_audio_track_by_video.insert(media_text, track);
    QListWidgetItem *row = _find_batch_item(job.video, job.srt, track);
    s._batch_output_item = row;
    w_.intake().load_video(job.video);
    w_.intake().load_srt(job.srt);
    // The zero timer runs once control is back in the event loop. By then another row may be
    // current, which _apply_batch_item_output_fields checks for itself.
    if (row) {
        // Retired rows stay alive while this object lives, so the captured row never dangles.
        QTimer::singleShot(0, this, [this, row] { _apply_batch_item_output_fields(row); });
    }
}

} // namespace purlo

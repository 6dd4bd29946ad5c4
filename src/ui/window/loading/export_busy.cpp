/*
 * Switches the window between normal use and a running export, and works out when exporting is
 * allowed. Entering or leaving the busy state first gives one blanket value to a list of controls;
 * narrower rule methods run afterwards and have the last word on the controls they set. Status bar
 * notices from loading pass through a filter that can keep a chosen message on show. The batch
 * position, and the message prefix built from it, read the same shared window state.
 */
#include "ui/window/loading/media_loading.h"

#include "ui/widgets/cut_timeline.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/ranges/range_editing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace purlo {

// A repeated call with true keeps the running start time, so elapsed time is not set back, but it
// still resets the status message and the smart-cut note.
void MediaLoading::set_export_busy(bool busy)
{
    WindowState &s = w_.state();
    WindowControls &ui = w_.ui();
    const bool was_busy = s._export_busy;
    s._export_busy = busy;
    if (busy) {
        if (!was_busy || !s._export_started_at)
            s._export_started_at = w_.now_s();
        s._export_status_message = QStringLiteral("Starting export...");
        s._export_smart_cut_note.clear();
        if (s._export_elapsed_timer)
            s._export_elapsed_timer->start();
    } else {
        s._export_started_at.reset();
        if (s._export_elapsed_timer)
            s._export_elapsed_timer->stop();
    }
    const QList<QWidget *> locked = {
        ui.btn_open_video,
        ui.btn_open_srt,
        ui.btn_add_selected,
        ui.btn_play_selected_ranges,
        ui.btn_clear_selection,
        ui.btn_mark_start,
        ui.btn_mark_end,
        ui.btn_mask_draw,
        ui.btn_remove_selected_range,
        ui.btn_clear_ranges,
        ui.btn_reset,
        ui.btn_import_ranges,
        ui.btn_export_ranges,
        ui.chk_blur_standalone,
        ui.btn_blur_draw,
        ui.btn_blur_mark_start,
        ui.btn_blur_mark_end,
        ui.btn_blur_add,
        ui.btn_blur_remove_range,
        ui.btn_blur_clear_ranges,
        ui.btn_blur_clear_mask,
        ui.btn_delete_selected_range,
        ui.list_blur_ranges,
        ui.chk_censor,
        ui.chk_word_level,
        ui.chk_smart_review,
        ui.chk_mode_accurate,
        ui.chk_mode_fast,
        ui.chk_keyframes,
        ui.btn_add_batch,
        ui.btn_add_batch_folder,
        ui.btn_load_batch,
        ui.btn_export_batch,
        ui.btn_batch_up,
        ui.btn_batch_down,
        ui.btn_add_words_file,
        ui.btn_edit_words,
        ui.list_batches,
        ui.word_level_install_btn,
        ui.btn_ffmpeg_install_inline,
        ui.in_audio_track,
    };
    for (QWidget *control : locked)
        if (control)
            control->setEnabled(!busy);
    if (ui.word_level_box)
        ui.word_level_box->setEnabled(!busy);
    if (s._audio_only_source && ui.chk_keyframes)
        ui.chk_keyframes->setEnabled(false);
    // Must follow the loop, which set the batch export button by busy alone; this call also weighs
    // a batch run, a pending export and a keyframe scan.
    _update_export_button_state();
    if (ui.btn_stop)
        ui.btn_stop->setEnabled(busy);
    if (ui.timeline)
        ui.timeline->setSelectionEnabled(!busy);
    w_.ranges()._update_blur_ui_state();
    // Unlocked, the word-level boxes follow their own rules again (no speech files: locked).
    if (!busy)
        w_.options()._update_word_level_ui();
    _set_open_video_enabled();
    try {
        w_.batchList()._update_batch_nav_buttons();
    } catch (...) {
    }
}

void MediaLoading::_update_export_button_state()
{
    _ensure_loading_state_consistency();
    const WindowState &s = w_.state();
    WindowControls &ui = w_.ui();
    // A file that is no readable media cannot be exported.
    const bool ready = s.video_path && !s.video_path->isEmpty() && s.srt_path &&
                       !s.srt_path->isEmpty() && s._unreadable_media != s.video_path;
    const bool loading = w_.batchList()._is_load_in_progress();
    // An export waiting for its keyframes counts as locked although nothing is written yet, so the
    // buttons cannot start a second one meanwhile.
    const bool locked =
        s._export_busy || s._batch_export_active || s._pending_export_after_keyframes;
    const bool export_enabled = !locked && ready && !loading;
    if (ui.btn_export)
        ui.btn_export->setEnabled(export_enabled);
    if (ui.btn_export_header) {
        ui.btn_export_header->setEnabled(export_enabled);
        ui.btn_export_header->setVisible(s._right_panel_collapsed);
    }
    // Batch export needs no loaded video or subtitle, so ready and loading play no part here; a
    // keyframe scan does block it.
    if (ui.btn_export_batch)
        ui.btn_export_batch->setEnabled(!(locked || s._loading_keyframes));
}

void MediaLoading::_hold_status_against_load_notices(const QString &text)
{
    held_status_ = text;
}

void MediaLoading::_show_load_notice(const QString &text, int timeout_ms)
{
    QStatusBar *bar = w_.statusBar();
    if (!bar)
        return;
    // The hold lasts only while the bar still displays exactly that text. Once the bar shows
    // something else, or nothing, the hold is dropped and load notices get through again.
    if (!held_status_.isEmpty()) {
        if (bar->currentMessage() == held_status_)
            return;
        held_status_.clear();
    }
    bar->showMessage(text, timeout_ms);
}

// During a run the position is the job in progress: 2 done of 5 gives {3, 5}, and 5 done of 5 is
// clamped from 6 to {5, 5}. Otherwise the row comes from the selected item, then from a lookup of
// the current video, then from the number of jobs done.
std::pair<int, int> MediaLoading::_current_batch_visible_position()
{
    const WindowState &s = w_.state();
    // A run counts only its own jobs: rows left out of it are not among them.
    if (s._batch_export_active && s._batch_export_total > 0)
        return {std::clamp(s._batch_export_done + 1, 1, s._batch_export_total),
                s._batch_export_total};
    QListWidget *list = w_.ui().list_batches;
    int total = list ? list->count() : 0;
    int row = -1;
    if (list && list->currentItem())
        row = list->row(list->currentItem());
    if (row < 0 && s.video_path && !s.video_path->isEmpty()) {
        const QString srt =
            s._srt_source_path ? *s._srt_source_path : s.srt_path.value_or(QString());
        QListWidgetItem *item = w_.batchList()._find_batch_item(
            *s.video_path, srt, s._active_batch_job_audio_track_index.value_or(0));
        if (item && list)
            row = list->row(item);
    }
    if (row < 0)
        row = s._batch_export_done;
    if (total <= 0)
        total = s._batch_export_total;
    // Turns the zero-based row into a position from 1: row 2 of 4 gives {3, 4}. With no rows and
    // no batch total the position is 1 while the returned total stays 0.
    const int position = std::max(1, std::min(std::max(total, 1), row + 1));
    return {position, total};
}

QString MediaLoading::_batch_status_prefix()
{
    const WindowState &s = w_.state();
    if (!s._batch_export_active)
        return {};
    const auto [i, n] = _current_batch_visible_position();
    const QString name =
        s.video_path && !s.video_path->isEmpty() ? QFileInfo(*s.video_path).fileName() : QString();
    // The file name is filled in last, so a sequence such as %1 inside it is not taken for a
    // placeholder. Job 3 of 5 on a.mp4 reads "Batch 3/5 [a.mp4]: ".
    if (!name.isEmpty())
        return QStringLiteral("Batch %1/%2 [%3]: ").arg(i).arg(n).arg(name);
    return QStringLiteral("Batch %1/%2: ").arg(i).arg(n);
}

} // namespace purlo

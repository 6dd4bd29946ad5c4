/*
 * Empties the batch list or the single-pair state, asks before one mode replaces the other, and
 * keeps the status bar from going blank. Removing a row also corrects the key index, the per-media
 * choices and any queued switch, and loads a neighbour if the removed row was the loaded or queued
 * one. The two clearing routines refuse to run during an export, so a caller that depends on an
 * empty list has to check it afterwards. Restoring the status text is posted to the event loop,
 * where it yields to a message shown in the meantime.
 */
#include "ui/window/batch/batch_list.h"

#include "model/time_text.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/batch/batch_list_choices.h"
#include "ui/window/export_control/export_control.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/preview_player.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>

namespace purlo {

// Mode switch.

bool BatchList::_confirm_mode_switch_reset(const QString &target_mode, const QString &incoming)
{
    // Case and surrounding spaces are ignored, and a target other than "batch" gets the
    // single-mode wording.
    const bool batch = target_mode.trimmed().toLower() == u"batch";
    QString text =
        batch
            ? QStringLiteral("Adding batch files will reset the current loaded media and subtitle.")
            : QStringLiteral("Adding a single media + subtitle will reset the current "
                             "batch-loaded media and subtitle.");
    // A file handed over from outside: the user may not know which one asks.
    if (!incoming.isEmpty())
        text = QStringLiteral("Opening %1 will reset the current batch-loaded media and "
                              "subtitle.")
                   .arg(QDir::toNativeSeparators(incoming));
    // No is the preselected button, and an answer other than Yes counts as a refusal, so the
    // loaded content is kept unless the user agrees.
    return w_.dialogs().question(
               &w_,
               batch ? QStringLiteral("Batch")
                     : (incoming.isEmpty() ? QStringLiteral("Media + Subtitle")
                                           : QStringLiteral("Open with Purlo")),
               text + QStringLiteral("\n\nDo you want to continue?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// True while one or more of the five load flags is set. Export flags are not part of it, so
// callers test those separately.
bool BatchList::_is_load_in_progress()
{
    const WindowState &s = w_.state();
    return s._loading_media || s._loading_probe || s._loading_keyframes || s._loading_srt ||
           s._loading_subtitle_picker;
}

// A loaded path counts as content even when both lists are empty, since a reset would drop it too.
bool BatchList::_has_single_mode_content()
{
    const WindowControls &c = w_.ui();
    const WindowState &s = w_.state();
    return (c.list_videos && c.list_videos->count() > 0) ||
           (c.list_srts && c.list_srts->count() > 0) || s.video_path.has_value() ||
           s.srt_path.has_value();
}

// Removal and clearing.

void BatchList::remove_selected_batch()
{
    WindowState &s = w_.state();
    QListWidget *list = w_.ui().list_batches;
    if (s._export_busy || s._batch_export_active) {
        w_.statusBar()->showMessage(
            QStringLiteral("Export in progress. Stop or wait to remove batch items."), 2000);
        return;
    }
    QListWidgetItem *item = list ? list->currentItem() : nullptr;
    if (!item) {
        w_.dialogs().information(&w_, QStringLiteral("Batch jobs"),
                                 QStringLiteral("Select a batch job to remove."));
        return;
    }
    QString media, srt;
    int audio = 0;
    const QVariant payload = item->data(Qt::UserRole);
    // The payload may be a variant list or a string list; both become one list with media at 0,
    // subtitle at 1 and an optional track at 2. A row with fewer than two entries can still be
    // removed, but media stays empty and the per-media choices below are left alone.
    QVariantList entries = payload.typeId() == QMetaType::QStringList
                               ? QVariant(payload.toStringList()).toList()
                               : payload.toList();
    const bool formed = (payload.typeId() == QMetaType::QVariantList ||
                         payload.typeId() == QMetaType::QStringList) &&
                        entries.size() >= 2;
    if (formed) {
        media = entries.at(0).toString();
        srt = entries.at(1).toString();
        if (entries.size() >= 3)
            audio = _safe_int(entries.at(2), 0);
    }
    bool was_current = false;
    // The subtitle's source path is preferred over srt_path when it is set and not empty, because
    // it is compared with the path stored in the row.
    const QString loaded_srt = s._srt_source_path && !s._srt_source_path->isEmpty()
                                   ? *s._srt_source_path
                                   : s.srt_path.value_or(QString());
    if (s.video_path && !s.video_path->isEmpty() && !loaded_srt.isEmpty() && !media.isEmpty() &&
        !srt.isEmpty()) {
        was_current = *s.video_path == media && loaded_srt == srt;
        // Two rows can share media and subtitle and differ in track. With track 1 selected,
        // removing the row for track 2 is not removing the loaded one, so nothing is reloaded
        // afterwards.
        if (was_current && w_.ui().in_audio_track)
            was_current = _safe_int(w_.ui().in_audio_track->currentData(), 0) == audio;
    }
    // A switch to this row still waiting for a load goes with it; the next row is loaded instead.
    if (formed && s._pending_batch_switch &&
        _batch_item_key(s._pending_batch_switch->video, s._pending_batch_switch->srt,
                        s._pending_batch_switch->audio_track_index) ==
            _batch_item_key(media, srt, audio)) {
        s._pending_batch_switch.reset();
        was_current = true;
    }
    // The position has to be read before the row is taken out, as the list no longer knows it
    // afterwards. Deindexing drops the key only if it points at this very row.
    const int row = list->row(item);
    _deindex_batch_item(item);
    _retire_batch_item(item);
    // A name that no longer repeats drops its folder.
    _refresh_batch_row_texts();
    // The choice maps hold one subtitle and one track per media text. If another row has the same
    // media, the first such row supplies the new values; otherwise both entries go.
    if (!media.isEmpty()) {
        bool found = false;
        for (int i = 0; i < list->count(); ++i) {
            const QVariant p = list->item(i)->data(Qt::UserRole);
            const QVariantList e = p.typeId() == QMetaType::QStringList
                                       ? QVariant(p.toStringList()).toList()
                                       : p.toList();
            if ((p.typeId() != QMetaType::QVariantList && p.typeId() != QMetaType::QStringList) ||
                e.size() < 2 || e.at(0).toString() != media)
                continue;
            s._explicit_srt_by_video.insert(media, e.at(1).toString());
            s._explicit_audio_track_by_video.insert(media,
                                                    e.size() >= 3 ? _safe_int(e.at(2), 0) : 0);
            found = true;
            break;
        }
        if (!found) {
            s._explicit_srt_by_video.remove(media);
            s._explicit_audio_track_by_video.remove(media);
        }
    }
    // With no row left there is nothing to load in its place, and this path leaves the loaded
    // media as it is.
    if (list->count() == 0) {
        _update_batch_nav_buttons();
        w_.statusBar()->showMessage(QStringLiteral("Batch list is empty."), 2000);
        return;
    }
    // Keeping the same index selects the row that followed the removed one. Removing row 4 of 5
    // leaves 4 rows, so min(4, 3) picks row 3, the new last one.
    list->setCurrentRow(std::min(row, list->count() - 1));
    _update_batch_nav_buttons();
    // The neighbour is loaded only if the removed row was loaded or queued; removing some other
    // row must not disturb the current media.
    if (was_current && list->currentItem())
        _load_selected_batch_item(list->currentItem());
    w_.statusBar()->showMessage(QStringLiteral("Batch item removed."), 2000);
}

// Retires all rows and resets the state that refers to them. It does nothing during an export, and
// callers learn of that only from the list still having rows.
void BatchList::_clear_batch_jobs(const QString &reason)
{
    WindowState &s = w_.state();
    QListWidget *list = w_.ui().list_batches;
    if (s._batch_export_active || s._export_busy) {
        w_.statusBar()->showMessage(
            QStringLiteral("Export in progress. Batch list cannot be cleared."), 2000);
        return;
    }
    if (!list || list->count() == 0) {
        _update_batch_nav_buttons();
        return;
    }
    {
        // Signals are blocked so that the changes of current row during the emptying reach no
        // handler. Rows go from the end, which leaves the positions of the others unchanged.
        const QSignalBlocker block(list);
        while (list->count() > 0)
            _retire_batch_item(list->item(list->count() - 1));
        // The index is emptied in one go, which replaces deindexing row by row; a leftover entry
        // would point at a retired row.
        s._batch_item_index.clear();
    }
    s._explicit_srt_by_video.clear();
    s._explicit_audio_track_by_video.clear();
    s._prefetched_subtitle_picker_data.clear();
    w_.intake()._clear_pending_subtitle_prompt();
    s._batch_export_queue.clear();
    s._batch_export_total = 0;
    s._batch_export_done = 0;
    s._batch_saved_state.reset();
    s._batch_export_active = false;
    // The output owner and the queued switch refer to rows that have just gone. Left set, they
    // could bring a removed job back into the fields or the loader.
    s._batch_output_item = nullptr;
    s._pending_batch_switch.reset();
    s._active_batch_job_audio_track_index.reset();
    s._pending_batch_ui_audio_track_index.reset();
    s._pending_batch_ui_audio_track_for.reset();
    _update_batch_nav_buttons();
    if (!reason.isEmpty())
        w_.statusBar()->showMessage(reason, 2000);
}

// Returns true when single mode may go ahead, which is at once if the batch list is absent or
// empty. A refusal shows cancel_status and changes nothing.
bool BatchList::_ensure_single_mode_ready(const QString &cancel_status)
{
    QListWidget *list = w_.ui().list_batches;
    if (!list || list->count() == 0)
        return true;
    if (!_confirm_mode_switch_reset(QStringLiteral("single"))) {
        w_.statusBar()->showMessage(cancel_status, 2000);
        return false;
    }
    _clear_batch_jobs(QStringLiteral("Batch list cleared (single-pair mode)."));
    // The count is read again because _clear_batch_jobs leaves the list full when an export is
    // running.
    return list->count() == 0;
}

// Takes the window back to having no media: pending work is cancelled first, then the loaded paths
// and ranges go, and the widgets are refreshed last. Batch rows are not touched, though the
// pending switch and the per-media choices are.
void BatchList::_clear_single_pair_state(const QString &reason)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    if (s._export_busy) {
        w_.statusBar()->showMessage(
            QStringLiteral("Export in progress. Single pair cannot be cleared."), 2000);
        return;
    }
    w_.playback()._stop_range_preview(true, QString());
    // Each token moves to a new number, so work started under an earlier one no longer matches.
    // This happens before the threads are stopped.
    ++s._probe_token;
    ++s._srt_token;
    ++s._keyframe_token;
    ++s._subtitle_picker_token;
    s._loading_media = s._loading_probe = s._loading_srt = false;
    s._loading_subtitle_picker = s._loading_keyframes = false;
    s._subtitle_picker_for.reset();
    s._media_ready = false;
    s._pending_export_after_keyframes = false;
    s._pending_keyframe_snap_mode.reset();
    s._pending_keyframe_enable_snap = false;
    s._pending_keyframe_warn = false;
    s._pending_keyframe_for.reset();
    if (s._kf_status_timer && s._kf_status_timer->isActive())
        s._kf_status_timer->stop();
    s._pending_load_path.reset();
    s._pending_load_apply_outputs.reset();
    s._pending_srt_path.reset();
    s._pending_srt_explicit = true;
    w_.intake()._clear_pending_subtitle_prompt();
    w_.intake()._discard_pending_media_subtitle_labels();
    s._pending_batch_switch.reset();
    s._batch_output_item = nullptr;
    s._active_batch_job_audio_track_index.reset();
    s._pending_batch_ui_audio_track_index.reset();
    s._pending_batch_ui_audio_track_for.reset();
    if (s._seek_timer)
        s._seek_timer->stop();
    s._pending_seek_ms.reset();
    // An exception from one stop call skips the remaining stops in this block, but it does not end
    // the reset. The player below gets a block of its own for the same reason.
    try {
        w_.loading()._stop_probe_thread(true);
        w_.loading()._stop_keyframe_thread(true);
        w_.loading()._stop_srt_thread(true);
        w_.loading()._stop_subtitle_picker_thread(true);
        _stop_folder_scan_thread(true);
    } catch (...) {
    }
    try {
        if (s.player) {
            s.player->pause();
            s.player->setSource(QUrl());
        }
    } catch (...) {
    }
    s._preview_decoder_primed = false;
    s._preview_prime_inflight = false;
    s._preview_prime_target_ms.reset();
    s._preview_prime_prev_muted.reset();
    s.video_path.reset();
    s.srt_path.reset();
    s._srt_source_path.reset();
    w_.intake()._clear_subtitle_picker();
    w_.loading()._set_srt_cues({});
    // These maps also hold choices written by batch switches and row removal, so both modes start
    // again without them.
    s._explicit_srt_by_video.clear();
    s._explicit_audio_track_by_video.clear();
    s._prefetched_subtitle_picker_data.clear();
    s._video_duration_s.reset();
    s._video_duration_for.reset();
    s._audio_only_source = false;
    s._keyframes_s.clear();
    s._keyframes_for.reset();
    if (c.timeline) {
        c.timeline->setKeyframes({});
        c.timeline->setKeyframeSnapEnabled(false);
        c.timeline->setDuration(0);
        c.timeline->setPosition(0);
    }
    w_.playback()._set_position_label_ms(0);
    if (c.lbl_dur)
        c.lbl_dur->setText(ms_to_hms_ms(0));
    // The ranges are emptied before the list is refreshed, and the list's signals are blocked so
    // the refresh is not taken for a user's selection.
    s.cut_ranges.clear();
    {
        const QSignalBlocker block(c.list_ranges);
        w_.ranges().refresh_range_list(-1);
    }
    s.blur_ranges.clear();
    s.blur_range_masks.clear();
    {
        const QSignalBlocker block(c.list_blur_ranges);
        w_.ranges().refresh_blur_range_list(-1);
    }
    s._blur_mark_start_s.reset();
    s._blur_mark_end_s.reset();
    s._blur_clear_on_next_draw = false;
    s._pending_blur_mask_context = false;
    s._ctrl_mask_mode_held = false;
    w_.ranges()._sync_blur_markers_on_timeline();
    if (s.video_view)
        s.video_view->clearBlurMask();
    // Unchecking with signals blocked changes the button's look without running its toggle
    // handlers.
    if (c.btn_blur_draw && c.btn_blur_draw->isChecked()) {
        const QSignalBlocker block(c.btn_blur_draw);
        c.btn_blur_draw->setChecked(false);
    }
    if (c.btn_mask_draw) {
        const QSignalBlocker block(c.btn_mask_draw);
        c.btn_mask_draw->setChecked(false);
    }
    s._blur_ranges_by_video.clear();
    s._blur_range_masks_by_video.clear();
    s._blur_mask_by_video.clear();
    s._ranges_by_video.clear();
    {
        // QSignalBlocker accepts a null pointer, so the blockers can be created ahead of the null
        // checks.
        const QSignalBlocker b1(c.list_videos);
        const QSignalBlocker b2(c.list_srts);
        if (c.list_videos)
            c.list_videos->clear();
        if (c.list_srts)
            c.list_srts->clear();
    }
    if (c.lbl_video)
        c.lbl_video->setText(QStringLiteral("Media: (none)"));
    w_.intake()._set_subtitle_label_text(QStringLiteral("Subs: (none)"));
    if (c.in_out_video)
        c.in_out_video->clear();
    if (c.in_out_srt)
        c.in_out_srt->clear();
    s._last_auto_out_video.reset();
    s._last_auto_out_srt.reset();
    s._source_folder_output_video_key.reset();
    s._audio_tracks.clear();
    s._selected_audio_track_index = 0;
    // The selector is left with one entry carrying 0 rather than empty. Code that reads its
    // current data then gets 0, in step with _selected_audio_track_index.
    if (c.in_audio_track) {
        c.in_audio_track->clear();
        c.in_audio_track->addItem(QStringLiteral("Track 0 (default)"), 0);
    }
    s._last_progress_pct.reset();
    // These refreshes come after the resets above, so what they read is the emptied state.
    w_.exportControl()._refresh_stats_tip_visibility();
    w_.loading()._update_loading_overlay();
    w_.loading()._update_export_button_state();
    w_.ranges()._update_blur_ui_state();
    w_.ranges()._update_mask_mode_indicator();
    if (!reason.isEmpty())
        w_.statusBar()->showMessage(reason, 2000);
}

// The status bar never stays blank.

void BatchList::_ensure_status_not_blank(const QString &msg)
{
    // A visible message cancels the pending mark. A blank one posts a single restore, and further
    // blanks before it runs add no second timer.
    WindowState &s = w_.state();
    if (!msg.trimmed().isEmpty()) {
        s._status_ready_restore_pending = false;
        return;
    }
    if (s._status_ready_restore_pending)
        return;
    s._status_ready_restore_pending = true;
    // The delay lets a message that directly follows a clear appear first, so "Ready" does not
    // replace it.
    QTimer::singleShot(0, this, [this] { _restore_ready_status(); });
}

void BatchList::_restore_ready_status()
{
    WindowState &s = w_.state();
    s._status_ready_restore_pending = false;
    // A load (the media a batch's end puts back, say) is no export: the text says which runs.
    const bool exporting = w_.exportControl()._export_work_running();
    const bool loading = s._loading_keyframes || s._loading_media || s._loading_probe ||
                         s._loading_srt || s._loading_subtitle_picker;
    // Some text has arrived since the timer was set, and it is kept.
    if (!w_.statusBar()->currentMessage().trimmed().isEmpty())
        return;
    QString text = QStringLiteral("Ready");
    // The first match wins: batch export, then other export work, then loading, then "Ready". With
    // position 2 of 5 the text ends in "2/5."; with a total of 0 the numbers are left out.
    if (s._batch_export_active) {
        const auto [pos, total] = w_.loading()._current_batch_visible_position();
        text = total > 0 ? QStringLiteral("Batch export in progress: %1/%2.").arg(pos).arg(total)
                         : QStringLiteral("Batch export in progress...");
    } else if (exporting) {
        text = QStringLiteral("Export in progress...");
    } else if (loading) {
        text = QStringLiteral("Loading media and subtitles...");
    }
    // Shown without a timeout, so it stays until another message replaces it or the bar is
    // cleared.
    w_.statusBar()->showMessage(text);
}

} // namespace purlo

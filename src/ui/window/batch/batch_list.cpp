/*
 * Clears the batch list or the single media and subtitle pair when the window changes from one to
 * the other, and sorts incoming paths by type. _ensure_single_mode_ready leads the change to a
 * single pair: it asks through _confirm_mode_switch_reset, empties the list through
 * _clear_batch_jobs and reports whether the list really is empty. Both clearing methods refuse
 * while an export is busy, telling the user only in the status bar. What they reset lives in the
 * window's shared state and controls, not in this object.
 */
#include "ui/window/batch/batch_list.h"

#include "ui/window/main_window.h"

#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/shell/preview_player.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>

namespace purlo {

// The window is also the QObject parent and deletes this object, which is why a plain reference is
// enough. Children go in the QObject base destructor, after the window's own members, so code run
// during destruction must not reach through w_.
BatchList::BatchList(MainWindow &w) : QObject(&w), w_(w) {}

void BatchList::add_batch_pair() {}

void BatchList::add_batch_folder() {}

void BatchList::remove_selected_batch() {}

void BatchList::_move_batch_selection(int) {}

void BatchList::_update_batch_nav_buttons() {}

void BatchList::_load_selected_batch_item(QListWidgetItem *) {}

void BatchList::_ensure_status_not_blank(const QString &) {}

void BatchList::_stop_folder_scan_thread(bool) {}

// Minimal until this feature is built.
bool BatchList::_is_load_in_progress()
{
    const WindowState &s = w_.state();
    return s._loading_media || s._loading_probe || s._loading_keyframes || s._loading_srt ||
           s._loading_subtitle_picker;
}

void BatchList::_execute_batch_switch(const BatchJob &) {}

QListWidgetItem *BatchList::_find_batch_item(const QString &, const QString &, int)
{
    return nullptr;
}

void BatchList::_index_batch_item(QListWidgetItem *) {}

void BatchList::_deindex_batch_item(QListWidgetItem *) {}

QString BatchList::_batch_item_tooltip(const QString &, const QString &, int, const QString &,
                                       const QString &)
{
    return {};
}

// Each path lands in exactly one of the three lists, and duplicates are kept.
std::tuple<QStringList, QStringList, QStringList>
BatchList::_split_supported_paths(const QStringList &paths)
{
    QStringList media, subs, unsupported;
    for (const QString &p : paths) {
        // The subtitle test comes first, so a path that passed both tests would count as a
        // subtitle.
        if (MediaIntake::_is_subtitle(p))
            subs.append(p);
        else if (MediaIntake::_is_media(p))
            media.append(p);
        else
            unsupported.append(p);
    }
    return {media, subs, unsupported};
}

bool BatchList::_confirm_mode_switch_reset(const QString &target_mode)
{
    // Case and outer spaces are ignored; any text other than "batch" gets the wording for the
    // single pair.
    const bool batch = target_mode.trimmed().toLower() == u"batch";
    const QString text =
        batch
            ? QStringLiteral("Adding batch files will reset the current loaded media and subtitle.")
            : QStringLiteral("Adding a single media + subtitle will reset the current "
                             "batch-loaded media and subtitle.");
    // No is the default button, so pressing Enter keeps the current content; only an explicit Yes
    // returns true.
    return w_.dialogs().question(
               &w_, batch ? QStringLiteral("Batch") : QStringLiteral("Media + Subtitle"),
               text + QStringLiteral("\n\nDo you want to continue?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool BatchList::_ensure_single_mode_ready(const QString &cancel_status)
{
    QListWidget *list = w_.ui().list_batches;
    // With no list or no rows there is nothing to lose, so the user is not asked.
    if (!list || list->count() == 0)
        return true;
    if (!_confirm_mode_switch_reset(QStringLiteral("single"))) {
        w_.statusBar()->showMessage(cancel_status, 2000);
        return false;
    }
    _clear_batch_jobs(QStringLiteral("Batch list cleared (single-pair mode)."));
    // The count is read again because _clear_batch_jobs returns nothing and leaves the rows in
    // place during an export. The caller then gets false and must not go on.
    return list->count() == 0;
}

void BatchList::_clear_batch_jobs(const QString &reason)
{
    WindowState &s = w_.state();
    if (s._batch_export_active || s._export_busy) {
        w_.statusBar()->showMessage(
            QStringLiteral("Export in progress. Batch list cannot be cleared."), 2000);
        return;
    }
    // With an already empty list nothing below runs: the lookup tables stay as they are and the
    // reason is not shown.
    if (QListWidget *list = w_.ui().list_batches; list && list->count() > 0) {
        list->clear();
        // QListWidget::clear deletes the row items, so the index over them has to be emptied along
        // with it.
        s._batch_item_index.clear();
        s._explicit_srt_by_video.clear();
        s._explicit_audio_track_by_video.clear();
        s._prefetched_subtitle_picker_data.clear();
        w_.intake()._clear_pending_subtitle_prompt();
        if (!reason.isEmpty())
            w_.statusBar()->showMessage(reason, 2000);
    }
}

void BatchList::_clear_single_pair_state(const QString &reason)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    if (s._export_busy) {
        w_.statusBar()->showMessage(
            QStringLiteral("Export in progress. Single pair cannot be cleared."), 2000);
        return;
    }
    // The tokens move on before the threads are asked to stop, so a result already queued under an
    // old token no longer matches the current one.
    ++s._probe_token;
    ++s._srt_token;
    ++s._subtitle_picker_token;
    w_.loading()._stop_probe_thread(false);
    w_.loading()._stop_srt_thread(false);
    w_.loading()._stop_subtitle_picker_thread(false);
    // _is_load_in_progress reads these flags; left set, they would report a load whose work has
    // just been dropped.
    s._loading_media = s._loading_probe = s._loading_srt = s._loading_subtitle_picker = false;
    s._pending_load_path.reset();
    s._pending_srt_path.reset();
    w_.intake()._clear_pending_subtitle_prompt();
    w_.intake()._discard_pending_media_subtitle_labels();
    // The player may not exist. An empty URL makes it let go of the current media.
    if (s.player) {
        s.player->pause();
        s.player->setSource(QUrl());
    }
    s.video_path.reset();
    s.srt_path.reset();
    s._srt_source_path.reset();
    w_.intake()._clear_subtitle_picker();
    w_.loading()._set_srt_cues({});
    s._explicit_srt_by_video.clear();
    s._explicit_audio_track_by_video.clear();
    s._prefetched_subtitle_picker_data.clear();
    s.cut_ranges.clear();
    s._ranges_by_video.clear();
    if (c.list_videos)
        c.list_videos->clear();
    if (c.list_srts)
        c.list_srts->clear();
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
    // Runs after the paths, cut ranges and output fields are reset, so that the button is judged
    // on the emptied state.
    w_.loading()._update_export_button_state();
    if (!reason.isEmpty())
        w_.statusBar()->showMessage(reason, 2000);
}

void BatchList::_add_batch_items_from_paths(const QStringList &, bool) {}

void BatchList::_update_current_batch_item_subtitle(const QString &) {}

} // namespace purlo

/*
 * Ties the range editor to its main window and keeps a separate list of cut ranges for each video
 * path. The lists live in the window's state, not in this object: storing copies the current cuts
 * under the open video's path, and loading puts a path's cuts back and refreshes the list. Store
 * before the state moves to another path, or the cuts land under the wrong video.
 */
#include "ui/window/ranges/range_editing.h"

#include "ui/window/main_window.h"

namespace purlo {

// The window becomes the QObject parent and so destroys this object with itself; w_ is a plain
// reference and owns nothing.
RangeEditing::RangeEditing(MainWindow &w) : QObject(&w), w_(w) {}

void RangeEditing::_on_marker_start_triggered() {}

void RangeEditing::_on_marker_end_triggered() {}

void RangeEditing::_on_marker_add_triggered() {}

void RangeEditing::delete_selected_timeline_range() {}

void RangeEditing::_on_mask_draw_toggled(bool) {}

void RangeEditing::remove_selected_range() {}

void RangeEditing::clear_ranges() {}

void RangeEditing::import_ranges() {}

void RangeEditing::export_ranges() {}

void RangeEditing::_on_cut_range_selection_changed(int) {}

void RangeEditing::_on_blur_standalone_toggled(bool) {}

void RangeEditing::_on_blur_draw_toggled(bool) {}

void RangeEditing::mark_blur_start() {}

void RangeEditing::mark_blur_end() {}

void RangeEditing::add_blur_range() {}

void RangeEditing::remove_selected_blur_range() {}

void RangeEditing::clear_blur_ranges() {}

void RangeEditing::clear_blur_mask() {}

void RangeEditing::_on_blur_effect_changed() {}

void RangeEditing::_on_blur_range_selection_changed(int) {}

void RangeEditing::_on_blur_range_item_clicked() {}

void RangeEditing::_on_timeline_blur_markers_changed(const QVariant &, const QVariant &) {}

void RangeEditing::_on_timeline_cut_range_selected(int) {}

void RangeEditing::_on_timeline_blur_range_selected(int) {}

void RangeEditing::_on_timeline_cut_range_edited(int, double, double) {}

void RangeEditing::_on_timeline_blur_range_edited(int, double, double) {}

void RangeEditing::_update_blur_ui_state() {}

void RangeEditing::_sync_blur_preview_effect_mode() {}

bool RangeEditing::_cancel_timeline_range_selection()
{
    return false;
}

void RangeEditing::_set_ctrl_mask_mode_active(bool) {}

bool RangeEditing::_handle_ctrl_mask_key_event(QKeyEvent *, bool)
{
    return false;
}

bool RangeEditing::_consume_pending_new_blur_mask_clear()
{
    return false;
}

void RangeEditing::_notify_blur_stroke_committed() {}

void RangeEditing::_update_blur_preview_visibility_for_ms(std::optional<int>) {}

bool RangeEditing::_export_busy() const
{
    return false;
}

// Minimal until this feature is built.
void RangeEditing::refresh_range_list() {}

void RangeEditing::_store_current_ranges()
{
    WindowState &s = w_.state();
    // With no video open there is no key, so nothing is stored. An insert replaces the path's
    // earlier entry.
    if (s.video_path && !s.video_path->isEmpty())
        s._ranges_by_video.insert(*s.video_path, s.cut_ranges);
}

void RangeEditing::_load_ranges_for_video(const QString &path)
{
    WindowState &s = w_.state();
    // A path without an entry yields an empty list, so the previous video's cuts don't carry over.
    s.cut_ranges = s._ranges_by_video.value(path);
    refresh_range_list();
}

} // namespace purlo

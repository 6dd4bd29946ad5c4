#pragma once

// Range and mask editing: the A, B and C markers, cut and mask ranges, mask drawing and mask mode,
// the ranges file.

#include "ui/widgets/mask_editing_host.h"

#include <QObject>
#include <QVariant>
#include <optional>

class QKeyEvent;

namespace purlo {

class MainWindow;

class RangeEditing : public QObject, public MaskEditingHost
{
    Q_OBJECT
public:
    explicit RangeEditing(MainWindow &w);

public slots:
    void _on_marker_start_triggered();
    void _on_marker_end_triggered();
    void _on_marker_add_triggered();
    void delete_selected_timeline_range();
    void _on_mask_draw_toggled(bool enabled);
    void remove_selected_range();
    void clear_ranges();
    void import_ranges();
    void export_ranges();
    void _on_cut_range_selection_changed(int row);
    void _on_blur_standalone_toggled(bool enabled);
    void _on_blur_draw_toggled(bool enabled);
    void mark_blur_start();
    void mark_blur_end();
    void add_blur_range();
    void remove_selected_blur_range();
    void clear_blur_ranges();
    void clear_blur_mask();
    void _on_blur_effect_changed();
    void _on_blur_range_selection_changed(int row);
    void _on_blur_range_item_clicked();
    void _on_timeline_blur_markers_changed(const QVariant &start_ms, const QVariant &end_ms);
    void _on_timeline_cut_range_selected(int row);
    void _on_timeline_blur_range_selected(int row);
    void _on_timeline_cut_range_edited(int index, double start_s, double end_s);
    void _on_timeline_blur_range_edited(int index, double start_s, double end_s);
    void _update_blur_ui_state();
    void _sync_blur_preview_effect_mode();
    bool _cancel_timeline_range_selection();
    void _set_ctrl_mask_mode_active(bool enabled);
    bool _handle_ctrl_mask_key_event(QKeyEvent *event, bool pressed);

public:
    bool _consume_pending_new_blur_mask_clear() override;
    void _notify_blur_stroke_committed() override;
    void _update_blur_preview_visibility_for_ms(std::optional<int> pos_ms) override;
    bool _export_busy() const override;

public:
    // Minimal until this feature is built.
    void refresh_range_list();
    void _store_current_ranges();
    void _load_ranges_for_video(const QString &path);

private:
    MainWindow &w_;
};

} // namespace purlo

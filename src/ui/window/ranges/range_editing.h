#pragma once

// Range and mask editing: the A, B and C markers, cut and mask ranges, mask drawing and mask mode,
// the mask preview at the playhead, the per-video stores and the ranges file.

#include "model/range.h"
#include "ui/widgets/mask_editing_host.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

class QKeyEvent;
class QListWidget;

namespace purlo {

class MainWindow;

// One record of a ranges file: kind "cut" or "mask", its range and mask payload.
struct RangeRecord
{
    QString kind;
    Range range;
    QVariantMap payload;
};

class RangeEditing : public QObject, public MaskEditingHost
{
    Q_OBJECT
public:
    explicit RangeEditing(MainWindow &w);

    // The key of the per-video stores: the path text as the window holds it.
    static QString _video_store_key(const QString &path);

public slots:
    // Commands A, B and C.
    void _on_marker_start_triggered();
    void _on_marker_end_triggered();
    void _on_marker_add_triggered();

    // Cut ranges.
    void mark_selection_start();
    void mark_selection_end();
    void add_selected_range();
    void remove_selected_range();
    void clear_ranges();
    void _on_cut_range_selection_changed(int row);
    void on_selection_changed(double a, double b);

    // Mask markers and mask range commands.
    void mark_blur_start();
    void mark_blur_end();
    void add_blur_range();
    void remove_selected_blur_range();
    void clear_blur_ranges();
    void clear_blur_mask();

    // Switches.
    void _on_mask_draw_toggled(bool enabled);
    void _on_blur_standalone_toggled(bool enabled);
    void _on_blur_draw_toggled(bool enabled);
    void _on_blur_effect_changed();
    void _update_blur_ui_state();
    void _sync_blur_preview_effect_mode();

    // Mask list and timeline.
    void _on_blur_range_selection_changed(int row);
    void _on_blur_range_item_clicked();
    void _on_timeline_blur_markers_changed(const QVariant &start_ms, const QVariant &end_ms);
    void _on_timeline_cut_range_selected(int row);
    void _on_timeline_blur_range_selected(int row);
    void _on_timeline_cut_range_edited(int index, double start_s, double end_s);
    void _on_timeline_blur_range_edited(int index, double start_s, double end_s);
    void delete_selected_timeline_range();
    bool _cancel_timeline_range_selection();

    // Ranges file.
    void import_ranges();
    void export_ranges();

public:
    // --- Cut ranges.
    int _current_timeline_marker_ms();
    void refresh_range_list(std::optional<int> preferred_row = std::nullopt);
    static int _resolved_range_list_row(int prev_row, int count,
                                        std::optional<int> preferred_row = std::nullopt);
    void _normalize_current_range_models();
    void _store_current_ranges();
    void _load_ranges_for_video(const QString &path);
    static int _range_index_for_point(const std::vector<Range> &ranges, double point_s);
    static bool _has_requested_blur_ranges(const std::vector<Range> &ranges);

    // --- Mask ranges and stores.
    QVariantMap _mask_payload_for_blur_range_index(int idx);
    QVariantMap _combined_blur_mask_payload_for_indices(const std::vector<int> &indices);
    static std::vector<int> _missing_blur_mask_indices(const std::vector<Range> &ranges,
                                                       const QList<QVariantMap> &masks);
    void _store_current_blur_state();
    void _load_blur_for_video(const QString &path);
    void refresh_blur_range_list(std::optional<int> preferred_row = std::nullopt);
    std::optional<double> _current_playback_seconds();
    QVariantMap _effective_blur_mask_payload_for_current_video();

    // --- Committing drawn masks.
    bool _has_pending_mask_marker_range();
    bool
    _upsert_blur_range_with_mask(double start_s, double end_s, const QVariant &mask_payload,
                                 const QString &status_text = QStringLiteral("Mask range added."));
    bool _apply_drawn_mask_to_selected_range(bool include_selected_cut = true);
    bool _add_mask_from_timeline_selection();

    // --- Mask markers.
    void _sync_blur_markers_on_timeline();
    void _clear_pending_blur_markers();
    void _finish_blur_range_commit();

    // --- Mask effect settings.
    QString _standalone_mask_effect_from_combo();
    QString _current_standalone_mask_effect();
    int _current_standalone_mask_strength();
    QString _current_auto_nudity_mode();

    // --- Mask mode.
    bool _can_use_mask_mode();
    bool _mask_marker_mode_active();
    void _update_mask_mode_indicator();
    bool _set_ctrl_mask_mode_active(bool enabled, bool show_warning = false);
    bool _handle_ctrl_mask_key_event(QKeyEvent *event, bool pressed);

    // --- Selection.
    int _selected_cut_range_index();
    int _selected_blur_range_index();
    static QString _timeline_mask_range_status(long long start_ms, long long end_ms);

    // --- Ranges file.
    static QString _ranges_file_dialog_dir();
    QString _default_ranges_export_path();
    static std::optional<Range> _parse_range_line(const QString &line);
    static std::optional<RangeRecord> _parse_range_record(const QString &line);
    // The whole file text; throws std::invalid_argument for a payload that can't be written.
    static QString _ranges_file_text(const std::optional<QString> &video_path,
                                     const std::vector<Range> &cuts,
                                     const std::vector<Range> &masks_ranges,
                                     const QList<QVariantMap> &masks);

    // --- Mask preview.
    std::vector<int> _blur_range_indices_for_position(double pos_s);
    std::optional<int> _blur_range_index_for_position(double pos_s);
    void _set_video_view_blur_mask_if_changed(const QVariant &payload);
    void _set_video_view_blur_reference_mask_if_changed(const QVariant &payload);
    bool _merge_pending_canvas_mask_into_selected_blur_range();

    // --- The video view's host.
    bool _consume_pending_new_blur_mask_clear() override;
    void _notify_blur_stroke_committed() override;
    void _update_blur_preview_visibility_for_ms(std::optional<int> pos_ms = std::nullopt) override;
    bool _export_busy() const override;

private:
    void status(const QString &text, int timeout_ms);
    static void quiet_row(QListWidget *list, int row);
    double hit_pad_s() const;
    void set_draw_off_quietly();
    void preview_decision(std::optional<int> pos_ms);
    // Preview caches, checked against the lists on every use.
    void validate_preview_cache();
    QVariantMap cached_payload(int idx);
    QVariantMap cached_combined(const std::vector<int> &indices);
    void push_canvas(const QVariantMap &target);
    void push_reference(const QVariantMap &target);

    MainWindow &w_;

    std::vector<Range> cache_ranges_;
    QList<QVariantMap> cache_masks_;
    bool cache_valid_ = false;
    std::vector<std::optional<QVariantMap>> cache_payloads_;
    std::map<std::vector<int>, QVariantMap> cache_combined_;
    struct PushMemo
    {
        QVariantMap target;
        QVariantMap view;
    };
    PushMemo canvas_memo_;
    PushMemo reference_memo_;
    // The folders the two ranges file pickers last returned from; each opens
    // there next, while it still exists.
    QString ranges_export_folder_;
    QString ranges_import_folder_;
};

} // namespace purlo

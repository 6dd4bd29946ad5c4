#pragma once

// The timeline strip under the video: duration, playhead, cut ranges (red),
// mask ranges (amber) with numbered badges, the draft selection and the
// pending mask markers. It owns no editing data: the window pushes state in
// through the setters and acts on the signals.

#include "model/range.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QImage;
class QPainter;
class QRegion;

namespace purlo {

struct CutTimelineStaticLayers;

class CutTimeline : public QWidget
{
    Q_OBJECT

public:
    // What a handle or move drag works on; Cut and Blur double as range kinds.
    enum class DragKind { Cut, Blur, Selection, BlurSelection };
    enum class DragSide { Start, End, Move };
    // Kind of a running draft drag.
    enum class DraftKind { Cut, Mask };

    using MsPair = std::pair<int, int>;
    using SecondsPair = std::pair<double, double>;
    // Monotonic seconds; injectable so the zoom anchor's reuse window is testable.
    using MonotonicClock = std::function<double()>;

    struct TrackMetrics
    {
        QRectF rect;
        int track_y = 0;
        int track_h = 18;
    };

    struct Viewport
    {
        int start_ms = 0;
        int end_ms = 0;
        bool zoomed = false;
        friend bool operator==(const Viewport &, const Viewport &) = default;
    };

    struct AbMarkerSpec
    {
        int x = 0;
        QRectF tag_rect;
        QString label;
    };

    struct HandleHit
    {
        DragKind kind = DragKind::Cut;
        int index = -1;
        DragSide side = DragSide::Start;
        friend bool operator==(const HandleHit &, const HandleHit &) = default;
    };

    struct CompactRangeLabel
    {
        DragKind kind = DragKind::Cut;
        int index = -1;
        QRectF rect;
    };

    // A left press on a range badge, waiting to become its click or a drag.
    struct PendingBadgePress
    {
        DragKind kind = DragKind::Cut;
        int index = -1;
        QPoint pos;
    };

    explicit CutTimeline(QWidget *parent = nullptr);
    ~CutTimeline() override;

    // Replaces the monotonic clock; an empty function restores the default.
    void setMonotonicClock(MonotonicClock clock);

    // --- Public operations ---------------------------------------------------
    void setDuration(int dur_ms);
    void setPosition(int pos_ms);
    // Truncated to whole ms, at least 1; NaN or infinity stores 33.
    void setFrameStepMs(double step_ms);
    void setCuts(const std::vector<Range> &cuts);
    void setBlurRanges(const std::vector<Range> &ranges);
    void setSelectedCutIndex(int idx);
    void setSelectedBlurIndex(int idx);
    // Each marker truncated to whole ms, at least 0, at most the duration; no signal.
    void setBlurMarkers(std::optional<double> start_ms, std::optional<double> end_ms);
    void setDraftRangeMode(const QString &mode);
    QString draftRangeMode() const;
    // `emitSignal` is the keyword argument `emit` (a Qt macro in C++).
    void clearBlurMarkers(bool emitSignal = true);
    std::optional<SecondsPair> blurMarkerSeconds() const;
    bool isInteractivePoint(const QPoint &pos) const;
    void setKeyframes(const std::vector<double> &keyframes_s);
    void setKeyframeSnapEnabled(bool enabled);
    void clearSelection();
    void setSelectionEnabled(bool enabled);
    std::optional<SecondsPair> selectionSeconds() const;
    void setSelectionAnchorMs(double ms, bool preserve_existing_end = false);
    void setSelectionEndMs(double ms);
    double zoomFactor() const;
    Viewport visibleViewportMs() const;
    double zoomIn(std::optional<int> center_ms = std::nullopt);
    double zoomOut(std::optional<int> center_ms = std::nullopt);
    double resetZoom();
    double zoomToRangeMs(int start_ms, int end_ms);
    std::optional<int> zoomAnchorForHoveredPoint();
    // A NaN fraction counts as 0.8.
    int panVisibleWindow(int direction, double fraction = 0.8);
    // A NaN factor counts as 1.0.
    double setZoomFactor(double factor, std::optional<int> center_ms = std::nullopt);

    // --- Internal operations: public for the window's direct calls
    // (`_clear_normal_selection`, `_visible_duration_ms`) and for the tests.
    std::vector<AbMarkerSpec> _ab_marker_specs(const QRectF &rect, int track_y,
                                               std::optional<int> start_ms,
                                               std::optional<int> end_ms) const;
    void _emit_blur_markers_changed();
    void _draw_ab_markers(QPainter &painter, const QRectF &rect, int track_y, int track_h,
                          std::optional<int> start_ms, std::optional<int> end_ms,
                          const QColor &color) const;
    TrackMetrics _track_metrics() const;
    static QString _ruler_time_label(long long ms);
    void _draw_zoom_context_ruler(QPainter &painter, const QRectF &rect) const;
    QRectF _resolve_hover_label_rect(const QRectF &rect, const QRectF &label_rect,
                                     const std::vector<QRectF> &blocked_rects);
    int _snap_handle_ms(int ms) const;
    // "cut" selects the cut list; any other kind the mask list.
    std::optional<MsPair> _selected_range_ms(DragKind kind, int idx) const;
    std::optional<MsPair> _display_range_ms(DragKind kind, int idx) const;
    std::optional<HandleHit> _selected_handle_hit_test(const QPoint &pos) const;
    std::optional<DragSide> _marker_hit_test(const QPoint &pos, std::optional<int> start_ms,
                                             std::optional<int> end_ms) const;
    std::optional<DragSide> _selection_marker_hit_test(const QPoint &pos) const;
    std::optional<DragSide> _blur_marker_hit_test(const QPoint &pos) const;
    bool _range_body_hit_test_ms(const QPoint &pos, std::optional<int> start_ms,
                                 std::optional<int> end_ms) const;
    void _start_range_move_drag(DragKind kind, int index, int start_ms, int end_ms,
                                const QPoint &pos);
    void _clear_active_handle_drag();
    std::optional<std::pair<DragKind, int>> _compact_range_label_hit_test(const QPoint &pos) const;
    bool _activate_compact_range_label(DragKind kind, int idx);
    void _update_handle_cursor(std::optional<QPoint> pos = std::nullopt);
    void _clear_normal_selection(bool preserve_pointer_state = false);
    void _emit_selection_changed();
    void _emit_viewport_changed();
    void _clear_zoom_anchor();
    int _zoom_anchor_for_x(int x, std::optional<int> ms_at_x = std::nullopt);
    int _visible_duration_ms() const;
    void _clamp_view_start();
    bool _ensure_ms_visible(int ms);
    // View start = R(ms - V / 2), then clamped.
    void _center_view_on_ms(int ms);
    int _x_to_ms(int x) const;
    int _ms_to_x(int ms) const;
    int _snap_ms(int ms) const;
    static int _range_index_at_seconds(const std::vector<Range> &ranges, double t_s);

    // --- State (the window reads duration_ms, position_ms, _sel_a_ms, _sel_b_ms
    // and the two selected indexes directly; only the widget writes them).
    int duration_ms = 0;
    int position_ms = 0;
    std::vector<Range> cut_ranges;
    std::vector<Range> blur_ranges;
    int _selected_cut_index = -1;
    int _selected_blur_index = -1;
    std::optional<int> _blur_mark_start_ms;
    std::optional<int> _blur_mark_end_ms;
    QString _draft_range_mode = QStringLiteral("cut");
    bool _selection_enabled = true;
    bool _snap_to_keyframes = false;
    std::vector<int> _keyframes_ms;
    bool _dragging = false;
    std::optional<DraftKind> _dragging_draft_kind;
    std::optional<int> _sel_a_ms;
    std::optional<int> _sel_b_ms;
    std::optional<QPoint> _press_pos;
    std::optional<int> _press_ms;
    int _drag_threshold_px = 6;
    std::optional<int> _hover_x;
    std::optional<int> _hover_ms;
    std::optional<QRectF> _hover_label_drag_rect;
    int _frame_step_ms = 33;
    int _handle_hit_radius_px = 10;
    std::optional<DragKind> _active_handle_drag_kind;
    std::optional<DragSide> _active_handle_drag_side;
    int _active_handle_drag_index = -1;
    std::optional<int> _active_handle_start_ms;
    std::optional<int> _active_handle_end_ms;
    std::optional<int> _active_move_press_ms;
    std::optional<QPoint> _active_move_press_pos;
    std::optional<int> _active_move_origin_start_ms;
    std::optional<int> _active_move_origin_end_ms;
    bool _active_move_started = false;
    std::vector<CompactRangeLabel> _compact_range_label_rects;
    std::optional<PendingBadgePress> _pending_badge_press;
    double _zoom_factor = 1.0;
    std::vector<double> _zoom_steps{1.0, 2.0,  3.0,  4.0,  5.0,  6.0,
                                    8.0, 10.0, 12.0, 16.0, 24.0, 32.0};
    double _max_zoom_factor = 32.0;
    int _view_start_ms = 0;
    std::optional<int> _zoom_anchor_ms;
    std::optional<int> _zoom_anchor_x;
    double _zoom_anchor_at = 0.0;

signals:
    void selectionChanged(double start_s, double end_s);
    // Each a whole-ms int, or a null QVariant when that marker is not set.
    void blurMarkersChanged(const QVariant &a_ms, const QVariant &b_ms);
    void seekRequested(int ms);
    void scrubStateChanged(bool scrubbing);
    void cutRangeSelected(int index);
    void blurRangeSelected(int index);
    void cutRangeEdited(int index, double start_s, double end_s);
    void blurRangeEdited(int index, double start_s, double end_s);
    void viewportChanged(int start_ms, int end_ms, bool zoomed);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The press steps after the badge test: handles, markers, ranges, drafts.
    void _press_on_track(const QPoint &pos);
    // `_ms_to_x` with the view's constants read once, for loops over many times.
    struct MsToX
    {
        int view_start_ms = 0;
        int visible_ms = 1;
        int width = 1;
        bool no_media = true;
        int operator()(int ms) const
        {
            if (no_media)
                return 0;
            const double x =
                std::trunc((static_cast<double>(ms) - view_start_ms) / visible_ms * width);
            return static_cast<int>(std::clamp(x, -1e9, 1e9));
        }
    };
    MsToX ms_to_x_map() const;

    // Background, band, ruler, ranges, drafts and badges: everything under the
    // playhead. Drawn into a cached picture where the painter allows it.
    void paint_static_layers(QPainter &painter);
    // Background, band, ruler and ranges; places the badges.
    void paint_base_layers(QPainter &painter);
    // With `only`, of the badges just those that reach into that region.
    void paint_drafts_and_badges(QPainter &painter, const QRegion *only = nullptr);
    std::optional<QRect> draft_rect(std::optional<int> a_ms, std::optional<int> b_ms) const;
    QRegion draft_damage(std::optional<QRect> before, std::optional<QRect> after) const;
    void repaint_drafts(const QRegion &damage, double scale);
    // Redraws the finished picture, whole height, in the columns these reach.
    void repaint_columns(const QRegion &columns);
    void begin_layer_painter(QImage &image, QPainter &painter) const;
    const QImage *cached_static_layers(const QPainter &painter);
    // Playhead, A/B markers and the hover label, drawn over the static layers.
    void paint_live_layers(QPainter &painter);

    double now_seconds() const;
    void hover_update(const QPoint &pos);
    void emit_scrub_state(bool scrubbing);
    QRect playhead_strip(int x) const;

    MonotonicClock clock_;
    std::unique_ptr<CutTimelineStaticLayers> static_layers_;
    // A press has reported scrubStateChanged(true) and no release has ended it yet.
    bool scrub_open_ = false;
};

} // namespace purlo

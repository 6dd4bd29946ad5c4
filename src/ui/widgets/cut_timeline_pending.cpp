// Placeholder bodies, replaced concern by concern.

#include "ui/widgets/cut_timeline.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

namespace purlo {

// Gives the widget's methods neutral answers that change no state. Hit tests report no hit,
// lookups and marker queries come back empty, and the snap functions hand back the time they were
// given. Setters and notifiers ignore their arguments, while the mouse, wheel and leave handlers
// pass their event on to QWidget. Callers that test for an empty optional, false or a negative
// index therefore take their no-hit path.
std::vector<CutTimeline::AbMarkerSpec>
CutTimeline::_ab_marker_specs(const QRectF &, int, std::optional<int>, std::optional<int>) const
{
    return {};
}
void CutTimeline::_emit_blur_markers_changed() {}
void CutTimeline::_draw_ab_markers(QPainter &, const QRectF &, int, int, std::optional<int>,
                                   std::optional<int>, const QColor &) const
{
}
QString CutTimeline::_ruler_time_label(long long)
{
    return {};
}
void CutTimeline::_draw_zoom_context_ruler(QPainter &, const QRectF &) const {}
// Returns the proposed rectangle unmoved, so the label stays where the caller centred it, even
// over a marker tag.
QRectF CutTimeline::_resolve_hover_label_rect(const QRectF &, const QRectF &label_rect,
                                              const std::vector<QRectF> &)
{
    return label_rect;
}
// Identity snap: 1234 stays 1234, whatever frame step or keyframes are set.
int CutTimeline::_snap_handle_ms(int ms) const
{
    return ms;
}
std::optional<CutTimeline::MsPair> CutTimeline::_display_range_ms(DragKind, int) const
{
    return std::nullopt;
}
std::optional<CutTimeline::HandleHit> CutTimeline::_selected_handle_hit_test(const QPoint &) const
{
    return std::nullopt;
}
std::optional<CutTimeline::DragSide>
CutTimeline::_marker_hit_test(const QPoint &, std::optional<int>, std::optional<int>) const
{
    return std::nullopt;
}
std::optional<CutTimeline::DragSide> CutTimeline::_selection_marker_hit_test(const QPoint &) const
{
    return std::nullopt;
}
std::optional<CutTimeline::DragSide> CutTimeline::_blur_marker_hit_test(const QPoint &) const
{
    return std::nullopt;
}
bool CutTimeline::_range_body_hit_test_ms(const QPoint &, std::optional<int>,
                                          std::optional<int>) const
{
    return false;
}
void CutTimeline::_start_range_move_drag(DragKind, int, int, int, const QPoint &) {}
std::optional<std::pair<CutTimeline::DragKind, int>>
CutTimeline::_compact_range_label_hit_test(const QPoint &) const
{
    return std::nullopt;
}
bool CutTimeline::_activate_compact_range_label(DragKind, int)
{
    return false;
}
void CutTimeline::_update_handle_cursor(std::optional<QPoint>) {}
void CutTimeline::_clear_normal_selection(bool) {}
void CutTimeline::_emit_selection_changed() {}
int CutTimeline::_snap_ms(int ms) const
{
    return ms;
}
// A negative index means that no range covers the time, since 0 is already a valid index.
int CutTimeline::_range_index_at_seconds(const std::vector<Range> &, double)
{
    return -1;
}

void CutTimeline::setBlurMarkers(std::optional<double>, std::optional<double>) {}
void CutTimeline::setDraftRangeMode(const QString &) {}
// Reads the stored field directly. The pointer code compares the same field with "mask" when a
// draft starts.
QString CutTimeline::draftRangeMode() const
{
    return _draft_range_mode;
}
void CutTimeline::clearBlurMarkers(bool) {}
std::optional<CutTimeline::SecondsPair> CutTimeline::blurMarkerSeconds() const
{
    return std::nullopt;
}
bool CutTimeline::isInteractivePoint(const QPoint &) const
{
    return false;
}
void CutTimeline::setKeyframes(const std::vector<double> &) {}
void CutTimeline::setKeyframeSnapEnabled(bool) {}
void CutTimeline::clearSelection() {}
void CutTimeline::setSelectionEnabled(bool) {}
std::optional<CutTimeline::SecondsPair> CutTimeline::selectionSeconds() const
{
    return std::nullopt;
}
void CutTimeline::setSelectionAnchorMs(double, bool) {}
void CutTimeline::setSelectionEndMs(double) {}

void CutTimeline::hover_update(const QPoint &) {}
// QWidget's own mouse and wheel handlers ignore the event, which lets Qt offer it to the parent
// widget.
void CutTimeline::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
}
void CutTimeline::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
}
void CutTimeline::wheelEvent(QWheelEvent *event)
{
    QWidget::wheelEvent(event);
}
void CutTimeline::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
}
void CutTimeline::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
}
// The empty body draws nothing and leaves the event's region as Qt prepared it.
void CutTimeline::paintEvent(QPaintEvent *) {}

} // namespace purlo

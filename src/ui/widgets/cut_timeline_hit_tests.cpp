// What lies under the pointer, starting a move drag, badge activation and the cursor.

#include "ui/widgets/cut_timeline.h"

#include <algorithm>
#include <cstdlib>

namespace purlo {

// Answers what a pointer position touches and turns some of those answers into actions. The tests
// work in widget pixels, mapping times through _ms_to_x, and look at tags before marker lines and
// at handles before range bodies, so the smaller target wins. Activating a badge selects its
// range, zooms to it and seeks to its start. Starting a move drag fills the active-drag fields,
// which _selected_range_ms then reads as the range's current bounds. The cursor logic runs the
// same tests, so its shape tells which kind of grab is possible.
bool CutTimeline::isInteractivePoint(const QPoint &pos) const
{
    const TrackMetrics m = _track_metrics();
    const QPointF p(pos);
    // Edges included, unlike QRectF::contains for the right and bottom edge.
    if (p.x() < m.rect.left() || p.x() > m.rect.right() || p.y() < m.rect.top() ||
        p.y() > m.rect.bottom())
        return false;
    // Ends 10 px below the track, where the marker lines of _draw_ab_markers end as well.
    return pos.y() <= m.track_y + m.track_h + 10;
}

namespace {

bool contains_with_edges(const QRectF &r, const QPoint &pos)
{
    return pos.x() >= r.left() && pos.x() <= r.right() && pos.y() >= r.top() &&
           pos.y() <= r.bottom();
}

} // namespace

std::optional<CutTimeline::HandleHit>
CutTimeline::_selected_handle_hit_test(const QPoint &pos) const
{
    const TrackMetrics m = _track_metrics();
    const int y = pos.y();
    // Rejects rows away from the track early; 22 px above it is the top of an ordinary tag, 14 px
    // high with an 8 px gap.
    if (y < m.track_y - 22 || y > m.track_y + m.track_h + 14)
        return std::nullopt;
    // The mask range is tried first, so its handles win where those of a selected cut lie on the
    // same spot.
    const std::pair<DragKind, int> candidates[] = {{DragKind::Blur, _selected_blur_index},
                                                   {DragKind::Cut, _selected_cut_index}};
    for (const auto &[kind, idx] : candidates) {
        const auto pair = _selected_range_ms(kind, idx);
        if (!pair)
            continue;
        // Tags come before the lines because a tag can sit beside its line at the widget's edge,
        // where it is pushed inwards.
        for (const AbMarkerSpec &marker :
             _ab_marker_specs(m.rect, m.track_y, pair->first, pair->second)) {
            if (contains_with_edges(marker.tag_rect, pos))
                return HandleHit{
                    kind, idx, marker.label == QLatin1String("A") ? DragSide::Start : DragSide::End};
        }
        // With both ends in reach of the pointer the start is taken; the tags tested above still
        // give access to either end.
        if (std::abs(pos.x() - _ms_to_x(pair->first)) <= _handle_hit_radius_px)
            return HandleHit{kind, idx, DragSide::Start};
        if (std::abs(pos.x() - _ms_to_x(pair->second)) <= _handle_hit_radius_px)
            return HandleHit{kind, idx, DragSide::End};
    }
    return std::nullopt;
}

std::optional<CutTimeline::DragSide> CutTimeline::_marker_hit_test(const QPoint &pos,
                                                                   std::optional<int> start_ms,
                                                                   std::optional<int> end_ms) const
{
    if (!start_ms && !end_ms)
        return std::nullopt;
    const TrackMetrics m = _track_metrics();
    for (const AbMarkerSpec &marker : _ab_marker_specs(m.rect, m.track_y, start_ms, end_ms)) {
        if (contains_with_edges(marker.tag_rect, pos))
            return marker.label == QLatin1String("A") ? DragSide::Start : DragSide::End;
    }
    // Picks the nearer line within the hit radius: for lines at 100 and 110, x = 107 gives the
    // end. The strict comparison lets the start win a tie, as at x = 105.
    std::optional<DragSide> best;
    std::optional<int> best_distance;
    const std::pair<std::optional<int>, DragSide> sides[] = {{start_ms, DragSide::Start},
                                                             {end_ms, DragSide::End}};
    for (const auto &[ms, side] : sides) {
        if (!ms)
            continue;
        const int distance = std::abs(pos.x() - _ms_to_x(*ms));
        if (distance <= _handle_hit_radius_px && (!best_distance || distance < *best_distance)) {
            best = side;
            best_distance = distance;
        }
    }
    return best;
}

std::optional<CutTimeline::DragSide>
CutTimeline::_selection_marker_hit_test(const QPoint &pos) const
{
    return _marker_hit_test(pos, _sel_a_ms, _sel_b_ms);
}

std::optional<CutTimeline::DragSide> CutTimeline::_blur_marker_hit_test(const QPoint &pos) const
{
    return _marker_hit_test(pos, _blur_mark_start_ms, _blur_mark_end_ms);
}

bool CutTimeline::_range_body_hit_test_ms(const QPoint &pos, std::optional<int> start_ms,
                                          std::optional<int> end_ms) const
{
    // A half-placed pair has no body to grab.
    if (!start_ms || !end_ms)
        return false;
    const TrackMetrics m = _track_metrics();
    if (pos.y() < m.track_y || pos.y() > m.track_y + m.track_h)
        return false;
    // Draft ends can be in either order, so they are sorted before mapping to pixels.
    const int left = _ms_to_x(std::min(*start_ms, *end_ms));
    const int right = _ms_to_x(std::max(*start_ms, *end_ms));
    // Both edges count, so even a range squeezed into one pixel column can be hit.
    return left <= pos.x() && pos.x() <= right;
}

int CutTimeline::_range_index_at_seconds(const std::vector<Range> &ranges, double t_s)
{
    // The first match in list order wins. Ends are inclusive, so with ranges 1 to 2 s and 2 to 3
    // s, a time of exactly 2 s yields index 0.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        double a = ranges[i].start_s();
        double b = ranges[i].end_s();
        // Swaps local copies only; the stored range keeps its order.
        if (b < a)
            std::swap(a, b);
        if (a <= t_s && t_s <= b)
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<std::pair<CutTimeline::DragKind, int>>
CutTimeline::_compact_range_label_hit_test(const QPoint &pos) const
{
    for (const CompactRangeLabel &label : _compact_range_label_rects) {
        // Three extra pixels on each side make the small badge easier to hit.
        if (contains_with_edges(label.rect.adjusted(-3, -3, 3, 3), pos))
            return std::pair{label.kind, label.index};
    }
    return std::nullopt;
}

bool CutTimeline::_activate_compact_range_label(DragKind kind, int idx)
{
    // Read before the drag state is cleared below, so bounds from a running drag of this range are
    // still used. A stale index ends here with nothing changed.
    const auto pair = _selected_range_ms(kind, idx);
    if (!pair)
        return false;
    const int target = std::max(0, pair->first);
    _dragging = false;
    _press_pos.reset();
    _press_ms.reset();
    _clear_active_handle_drag();
    if (kind == DragKind::Cut) {
        // Both indexes are updated before either signal goes out, so a slot never sees a cut and a
        // mask selected together. The setters themselves emit nothing.
        setSelectedCutIndex(idx);
        setSelectedBlurIndex(-1);
        emit cutRangeSelected(idx);
        emit blurRangeSelected(-1);
    } else {
        setSelectedBlurIndex(idx);
        setSelectedCutIndex(-1);
        emit blurRangeSelected(idx);
        emit cutRangeSelected(-1);
    }
    // Zooming comes first so that the visibility check in setPosition works on the new view.
    zoomToRangeMs(pair->first, pair->second);
    setPosition(target);
    emit seekRequested(target);
    update();
    return true;
}

void CutTimeline::_start_range_move_drag(DragKind kind, int index, int start_ms, int end_ms,
                                         const QPoint &pos)
{
    // Ends any draft drag or waiting press, so that one gesture does not drive two operations.
    _dragging = false;
    _dragging_draft_kind.reset();
    _press_pos.reset();
    _press_ms.reset();
    _active_handle_drag_kind = kind;
    _active_handle_drag_index = index;
    _active_handle_drag_side = DragSide::Move;
    _active_handle_start_ms = std::min(start_ms, end_ms);
    _active_handle_end_ms = std::max(start_ms, end_ms);
    // The press time is snapped to the frame step, and the seek below uses the same value: with a
    // step of 33, a press at 50 ms counts as 66.
    _active_move_press_ms = _snap_handle_ms(_x_to_ms(pos.x()));
    _active_move_press_pos = pos;
    // The origin starts out equal to the active bounds but is held separately, so the place where
    // the drag began stays known when those bounds change.
    _active_move_origin_start_ms = _active_handle_start_ms;
    _active_move_origin_end_ms = _active_handle_end_ms;
    _active_move_started = false;
    // Needs the drag kind and side set above; they select the move cursor without another hit
    // test.
    _update_handle_cursor(pos);
    emit seekRequested(std::max(0, *_active_move_press_ms));
    emit_scrub_state(true);
    update();
}

void CutTimeline::_update_handle_cursor(std::optional<QPoint> pos)
{
    if (!_selection_enabled) {
        unsetCursor();
        return;
    }
    // A running drag keeps its cursor wherever the pointer goes, so this comes before the position
    // tests.
    if (_active_handle_drag_kind) {
        setCursor(_active_handle_drag_side == DragSide::Move ? Qt::SizeAllCursor
                                                             : Qt::SizeHorCursor);
        return;
    }
    if (!pos) {
        unsetCursor();
        return;
    }
    // Handles sit on the edges of the bodies tested below, so they must be tried first or the move
    // cursor would hide them.
    if (_selected_handle_hit_test(*pos) || _selection_marker_hit_test(*pos) ||
        _blur_marker_hit_test(*pos)) {
        setCursor(Qt::SizeHorCursor);
        return;
    }
    if (_range_body_hit_test_ms(*pos, _blur_mark_start_ms, _blur_mark_end_ms)) {
        setCursor(Qt::SizeAllCursor);
        return;
    }
    // Only the selected mask range shows the move cursor over its body; a selected cut shows just
    // the resize cursor at its handles.
    if (const auto pair = _selected_range_ms(DragKind::Blur, _selected_blur_index);
        pair && _range_body_hit_test_ms(*pos, pair->first, pair->second)) {
        setCursor(Qt::SizeAllCursor);
        return;
    }
    unsetCursor();
}

} // namespace purlo

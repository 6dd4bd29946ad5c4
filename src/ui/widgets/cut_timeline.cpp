// State and setters: the window pushes duration, playhead, frame step and
// copies of its range lists in here.

#include "ui/widgets/cut_timeline.h"

#include "ui/widgets/cut_timeline_static_layers.h"

#include "model/python_semantics.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

// Stores what the window pushes in and keeps dependent state in step with it. Duration governs the
// rest: zero wipes hover, press, drag and zoom state, while a positive value clamps the pending
// mask marks and then the view. The position setter repaints only the strips the playhead touches
// unless the view had to scroll, and replacing a range list drops a selected index that no longer
// fits. Reading a range goes through _selected_range_ms, which prefers the bounds of a running
// drag over the stored list. The clock here counts from its first use and serves when no other was
// injected.
double steady_seconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace

CutTimeline::CutTimeline(QWidget *parent)
    : QWidget(parent), static_layers_(std::make_unique<CutTimelineStaticLayers>())
{
    setMinimumHeight(82);
    // Without tracking, Qt sends move events only while a button is held, so a merely hovering
    // pointer would go unnoticed.
    setMouseTracking(true);
}

// Defined here because the header only forward-declares CutTimelineStaticLayers, and unique_ptr
// needs the complete type to delete it.
CutTimeline::~CutTimeline() = default;

void CutTimeline::setMonotonicClock(MonotonicClock clock)
{
    clock_ = std::move(clock);
}

double CutTimeline::now_seconds() const
{
    return clock_ ? clock_() : steady_seconds();
}

void CutTimeline::emit_scrub_state(bool scrubbing)
{
    // Set before the signal goes out, so a slot that calls back into the widget already meets the
    // new state.
    scrub_open_ = scrubbing;
    emit scrubStateChanged(scrubbing);
}

void CutTimeline::setDuration(int dur_ms)
{
    duration_ms = std::max(0, dur_ms);
    if (duration_ms == 0) {
        _hover_x.reset();
        _hover_ms.reset();
        _hover_label_drag_rect.reset();
        _blur_mark_start_ms.reset();
        _blur_mark_end_ms.reset();
        _dragging = false;
        _dragging_draft_kind.reset();
        _press_pos.reset();
        _press_ms.reset();
        _pending_badge_press.reset();
        _clear_active_handle_drag();
        _view_start_ms = 0;
        _zoom_factor = 1.0;
        _clear_zoom_anchor();
    } else {
        if (_blur_mark_start_ms)
            _blur_mark_start_ms = std::clamp(*_blur_mark_start_ms, 0, duration_ms);
        if (_blur_mark_end_ms)
            _blur_mark_end_ms = std::clamp(*_blur_mark_end_ms, 0, duration_ms);
        _clamp_view_start();
    }
    _emit_viewport_changed();
    update();
}

QRect CutTimeline::playhead_strip(int x) const
{
    // The strip reaches 14 px left and 16 px right of the playhead: x = 100 gives 86 to 116. It is
    // cut off at the widget's edges, so x = 795 in a width of 800 leaves 19 px.
    const int left = std::max(0, x - 14);
    const int w = std::min(31, std::max(0, width() - left));
    return QRect(left, 0, w, height());
}

void CutTimeline::setPosition(int pos_ms)
{
    const int p = std::max(0, pos_ms);
    if (p == position_ms)
        return;
    const int old = position_ms;
    position_ms = p;
    if (duration_ms == 0 || width() <= 0) {
        update();
        return;
    }
    // A scrolled view moves everything, so the two strips below would not be enough.
    if (_ensure_ms_visible(position_ms)) {
        _emit_viewport_changed();
        update();
        return;
    }
    const int old_x = _ms_to_x(old);
    const int new_x = _ms_to_x(position_ms);
    // Many times share one pixel: with 100 s across 1000 px, 5010 ms and 5090 ms both land on x =
    // 50 and nothing needs repainting.
    if (old_x == new_x)
        return;
    update(playhead_strip(old_x));
    update(playhead_strip(new_x));
}

void CutTimeline::setFrameStepMs(double step_ms)
{
    if (!std::isfinite(step_ms)) {
        _frame_step_ms = 33;
        return;
    }
    // Truncates, so 33.37 becomes 33 and 0.4 becomes 1. The upper limit is applied before the
    // cast, which would be undefined for a value outside int.
    const double t = std::trunc(step_ms);
    _frame_step_ms = t < 1.0 ? 1 : (t > 1e9 ? 1000000000 : static_cast<int>(t));
}

void CutTimeline::setCuts(const std::vector<Range> &cuts)
{
    cut_ranges = cuts;
    // The selection follows the index, not the range: an index that still fits now points at
    // whatever the new list holds there.
    if (_selected_cut_index >= static_cast<int>(cut_ranges.size()))
        _selected_cut_index = -1;
    update();
}

void CutTimeline::setBlurRanges(const std::vector<Range> &ranges)
{
    blur_ranges = ranges;
    if (_selected_blur_index >= static_cast<int>(blur_ranges.size()))
        _selected_blur_index = -1;
    update();
}

void CutTimeline::setSelectedCutIndex(int idx)
{
    if (idx < 0 || idx >= static_cast<int>(cut_ranges.size()))
        idx = -1;
    if (idx == _selected_cut_index)
        return;
    _selected_cut_index = idx;
    update();
}

void CutTimeline::setSelectedBlurIndex(int idx)
{
    if (idx < 0 || idx >= static_cast<int>(blur_ranges.size()))
        idx = -1;
    if (idx == _selected_blur_index)
        return;
    _selected_blur_index = idx;
    update();
}

std::optional<CutTimeline::MsPair> CutTimeline::_selected_range_ms(DragKind kind, int idx) const
{
    const auto &ranges = kind == DragKind::Cut ? cut_ranges : blur_ranges;
    if (idx < 0 || idx >= static_cast<int>(ranges.size()))
        return std::nullopt;
    // While this range is being dragged, its provisional bounds stand in for the list entry, which
    // stays untouched.
    if (_active_handle_drag_kind == kind && _active_handle_drag_index == idx &&
        _active_handle_start_ms && _active_handle_end_ms)
        return MsPair{*_active_handle_start_ms, *_active_handle_end_ms};
    const Range &r = ranges[static_cast<std::size_t>(idx)];
    return MsPair{static_cast<int>(py::round_to_int(r.start_s() * 1000.0)),
                  static_cast<int>(py::round_to_int(r.end_s() * 1000.0))};
}

void CutTimeline::_clear_active_handle_drag()
{
    // These fields are reset together because readers test them separately: the kind alone decides
    // the cursor, while kind, index and both bounds decide the preview.
    _active_handle_drag_kind.reset();
    _active_handle_drag_side.reset();
    _active_handle_start_ms.reset();
    _active_handle_end_ms.reset();
    _active_move_press_ms.reset();
    _active_move_press_pos.reset();
    _active_move_origin_start_ms.reset();
    _active_move_origin_end_ms.reset();
    _hover_label_drag_rect.reset();
    _active_handle_drag_index = -1;
    _active_move_started = false;
}

} // namespace purlo

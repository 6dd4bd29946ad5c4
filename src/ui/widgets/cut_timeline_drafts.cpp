// Draft cut selection, pending mask markers, keyframe and frame-step snapping.

#include "ui/widgets/cut_timeline.h"

#include "model/python_semantics.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace purlo {

namespace {

// Whole ms by truncation, kept inside int so later clamps stay exact.
int truncate_ms(double ms)
{
    // NaN would pass through std::clamp unchanged, and casting it to int is undefined, so it is
    // answered first.
    if (std::isnan(ms))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(ms), -2147483647.0, 2147483647.0));
}

QVariant marker_variant(const std::optional<int> &ms)
{
    return ms ? QVariant(*ms) : QVariant();
}

} // namespace

void CutTimeline::setDraftRangeMode(const QString &mode)
{
    // Any text other than "mask" falls back to "cut", so the stored mode is one of these two.
    const QString resolved = py::strip(mode).toLower() == QLatin1String("mask")
                                 ? QStringLiteral("mask")
                                 : QStringLiteral("cut");
    if (resolved == _draft_range_mode)
        return;
    _draft_range_mode = resolved;
    update();
}

QString CutTimeline::draftRangeMode() const
{
    return _draft_range_mode;
}

void CutTimeline::setBlurMarkers(std::optional<double> start_ms, std::optional<double> end_ms)
{
    auto fit = [this](const std::optional<double> &v) -> std::optional<int> {
        if (!v)
            return std::nullopt;
        // Limits the lower end first: -5.0 becomes 0. With no duration yet there is no upper
        // limit, so marks can arrive before the media length; setDuration clamps them once a
        // positive length is known.
        int ms = std::max(0, truncate_ms(*v));
        if (duration_ms > 0)
            ms = std::min(ms, duration_ms);
        return ms;
    };
    _blur_mark_start_ms = fit(start_ms);
    _blur_mark_end_ms = fit(end_ms);
    update();
}

void CutTimeline::_emit_blur_markers_changed()
{
    emit blurMarkersChanged(marker_variant(_blur_mark_start_ms), marker_variant(_blur_mark_end_ms));
}

void CutTimeline::clearBlurMarkers(bool emitSignal)
{
    // Taken before the reset, because it decides below whether there is anything to repaint or
    // report.
    const bool had_marker = _blur_mark_start_ms || _blur_mark_end_ms;
    _blur_mark_start_ms.reset();
    _blur_mark_end_ms.reset();
    // A handle drag or a draft drag on these marks must end with them, otherwise it would go on
    // working on a pair that is gone. This happens even when no mark was set.
    if (_active_handle_drag_kind == DragKind::BlurSelection)
        _clear_active_handle_drag();
    if (_dragging_draft_kind == DraftKind::Mask) {
        _dragging = false;
        _dragging_draft_kind.reset();
    }
    if (!had_marker)
        return;
    update();
    if (emitSignal)
        _emit_blur_markers_changed();
}

std::optional<CutTimeline::SecondsPair> CutTimeline::blurMarkerSeconds() const
{
    if (duration_ms <= 0 || !_blur_mark_start_ms || !_blur_mark_end_ms)
        return std::nullopt;
    // The marks may have been placed in either order, so they are sorted here.
    const int a = std::min(*_blur_mark_start_ms, *_blur_mark_end_ms);
    const int b = std::max(*_blur_mark_start_ms, *_blur_mark_end_ms);
    // A gap of 1 ms or less counts as no range: 1000 and 1001 give nothing, 1000 and 1002 give 1.0
    // to 1.002 s.
    if (b - a <= 1)
        return std::nullopt;
    return SecondsPair{a / 1000.0, b / 1000.0};
}

void CutTimeline::setKeyframes(const std::vector<double> &keyframes_s)
{
    // The set sorts and removes duplicates; the binary search in _snap_ms relies on that order.
    std::set<int> unique;
    for (double t : keyframes_s) {
        // Written as a negated test so that NaN is skipped along with negative times.
        if (!(t >= 0.0))
            continue;
        const double ms = py::round_half_even(t * 1000.0);
        // Drops infinity and times too large for int before the cast below.
        if (ms > 2147483647.0)
            continue;
        unique.insert(static_cast<int>(ms));
    }
    _keyframes_ms.assign(unique.begin(), unique.end());
}

void CutTimeline::setKeyframeSnapEnabled(bool enabled)
{
    _snap_to_keyframes = enabled;
}

int CutTimeline::_snap_ms(int ms) const
{
    if (!_snap_to_keyframes || _keyframes_ms.empty())
        return ms;
    // Finds the first keyframe at or after ms, then compares it with the one before. With
    // keyframes 0, 1000 and 2000, 1400 snaps to 1000 and 1600 to 2000; a tie such as 1500 goes to
    // the earlier one. Times outside the list take its first or last entry.
    const auto it = std::lower_bound(_keyframes_ms.begin(), _keyframes_ms.end(), ms);
    if (it == _keyframes_ms.begin())
        return _keyframes_ms.front();
    if (it == _keyframes_ms.end())
        return _keyframes_ms.back();
    // The wider type keeps the subtractions below from overflowing.
    const long long before = *(it - 1);
    const long long after = *it;
    return (after - ms) < (ms - before) ? static_cast<int>(after) : static_cast<int>(before);
}

int CutTimeline::_snap_handle_ms(int ms) const
{
    // Keeps the division below from dividing by zero.
    const int step = std::max(1, _frame_step_ms);
    // Snaps to whole multiples of the frame step, independent of keyframes: with a step of 33, 50
    // / 33 is about 1.5152, which rounds to 2 and gives 66.
    const double q = py::round_half_even(static_cast<double>(ms) / step);
    const double snapped = q * step;
    // Rounding up can pass the end: with a step of 40 and a duration of 990, 985 becomes 1000 and
    // is brought back to 990.
    if (duration_ms > 0)
        return static_cast<int>(std::clamp(snapped, 0.0, static_cast<double>(duration_ms)));
    return static_cast<int>(std::clamp(snapped, 0.0, 2147483647.0));
}

void CutTimeline::setSelectionEnabled(bool enabled)
{
    _selection_enabled = enabled;
    if (!enabled)
        clearSelection();
}

void CutTimeline::clearSelection()
{
    _clear_normal_selection(false);
}

void CutTimeline::_clear_normal_selection(bool preserve_pointer_state)
{
    const bool had_selection = _sel_a_ms || _sel_b_ms || _dragging;
    _sel_a_ms.reset();
    _sel_b_ms.reset();
    _dragging = false;
    if (_dragging_draft_kind == DraftKind::Cut)
        _dragging_draft_kind.reset();
    // The caller can keep press, badge and handle-drag state alive when only the selection should
    // go, for example in the middle of a pointer gesture.
    if (!preserve_pointer_state) {
        _press_pos.reset();
        _press_ms.reset();
        _pending_badge_press.reset();
        _clear_active_handle_drag();
        unsetCursor();
    }
    // Nothing was selected or being dragged, so listeners are spared a needless signal.
    if (!had_selection)
        return;
    update();
    emit selectionChanged(0.0, 0.0);
}

std::optional<CutTimeline::SecondsPair> CutTimeline::selectionSeconds() const
{
    if (duration_ms <= 0 || !_sel_a_ms || !_sel_b_ms)
        return std::nullopt;
    const double a = std::min(*_sel_a_ms, *_sel_b_ms) / 1000.0;
    const double b = std::max(*_sel_a_ms, *_sel_b_ms) / 1000.0;
    if (b - a <= 0.001)
        return std::nullopt;
    return SecondsPair{a, b};
}

void CutTimeline::_emit_selection_changed()
{
    // The pair 0, 0 stands for no usable selection, so it is also sent while only one end is set
    // or both ends coincide.
    if (const auto sel = selectionSeconds())
        emit selectionChanged(sel->first, sel->second);
    else
        emit selectionChanged(0.0, 0.0);
}

void CutTimeline::setSelectionAnchorMs(double ms, bool preserve_existing_end)
{
    if (duration_ms <= 0)
        return;
    const int ms_i = _snap_ms(std::max(0, std::min(truncate_ms(ms), duration_ms)));
    // The old end survives only on request and when more than 1 ms from the new anchor: for an
    // anchor at 5000, an end at 8000 stays and one at 5001 is dropped. It may lie before the
    // anchor, since selectionSeconds sorts the two.
    const bool keep_existing_end =
        preserve_existing_end && _sel_b_ms && std::abs(ms_i - *_sel_b_ms) > 1;
    _sel_a_ms = ms_i;
    if (!keep_existing_end)
        _sel_b_ms.reset();
    _dragging = false;
    _dragging_draft_kind.reset();
    update();
    _emit_selection_changed();
}

void CutTimeline::setSelectionEndMs(double ms)
{
    if (duration_ms <= 0)
        return;
    const int ms_i = _snap_ms(std::max(0, std::min(truncate_ms(ms), duration_ms)));
    _sel_b_ms = ms_i;
    // Without an anchor both ends start at the same time, so no selection is reported until one of
    // them moves.
    if (!_sel_a_ms)
        _sel_a_ms = ms_i;
    _dragging = false;
    _dragging_draft_kind.reset();
    update();
    _emit_selection_changed();
}

} // namespace purlo

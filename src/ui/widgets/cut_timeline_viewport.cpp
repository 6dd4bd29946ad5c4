// Zoom, viewport and the mapping between widget x and media time.

#include "ui/widgets/cut_timeline.h"

#include "model/python_semantics.h"

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

int R(double v)
{
    return static_cast<int>(py::round_to_int(v));
}

} // namespace

CutTimeline::TrackMetrics CutTimeline::_track_metrics() const
{
    const int h = height();
    int track_y;
    // With the whole duration in view the band is centred, so a height of 100 gives 41. Zoomed in,
    // it sits 16 px above the bottom, giving 66, and the minimum of 50 keeps space free above it.
    if (duration_ms > 0 && _zoom_factor > 1.001)
        track_y = std::max(50, h - 18 - 16);
    else
        track_y = std::max(22, static_cast<int>(std::floor((h - 18) / 2.0)));
    return TrackMetrics{QRectF(0, 0, width(), h), track_y, 18};
}

double CutTimeline::zoomFactor() const
{
    return _zoom_factor;
}

int CutTimeline::_visible_duration_ms() const
{
    if (duration_ms == 0)
        return 0;
    // A factor below 1 counts as 1, and the result is at least 1 ms for a positive duration. 60000
    // ms at factor 8 shows 7500.
    return std::max(1, R(duration_ms / std::max(1.0, _zoom_factor)));
}

CutTimeline::Viewport CutTimeline::visibleViewportMs() const
{
    if (duration_ms == 0)
        return Viewport{};
    const int start = std::clamp(_view_start_ms, 0, duration_ms);
    // Added in 64 bits, since start plus the visible length can pass the int range before it is
    // clamped.
    const long long end = std::clamp<long long>(
        static_cast<long long>(start) + _visible_duration_ms(), 0, duration_ms);
    return Viewport{start, static_cast<int>(end), _zoom_factor > 1.001};
}

void CutTimeline::_emit_viewport_changed()
{
    const Viewport v = visibleViewportMs();
    emit viewportChanged(v.start_ms, v.end_ms, v.zoomed);
}

void CutTimeline::_clamp_view_start()
{
    if (duration_ms == 0) {
        _view_start_ms = 0;
        return;
    }
    // The latest start is the duration less the visible length: 52500 for 60000 ms with 7500
    // visible.
    _view_start_ms =
        std::max(0, std::min(_view_start_ms, std::max(0, duration_ms - _visible_duration_ms())));
}

void CutTimeline::_center_view_on_ms(int ms)
{
    // This may land outside the media until clamped: centring on 3000 with 7500 visible gives
    // -750, which becomes 0.
    _view_start_ms = R(ms - _visible_duration_ms() * 0.5);
    _clamp_view_start();
}

double CutTimeline::setZoomFactor(double factor, std::optional<int> center_ms)
{
    if (duration_ms == 0) {
        _zoom_factor = 1.0;
        _view_start_ms = 0;
        _emit_viewport_changed();
        update();
        return 1.0;
    }
    // Without this test a NaN would fall through the min and max below and come out as the largest
    // zoom.
    const double requested = std::isnan(factor) ? 1.0 : factor;
    const double next = std::max(1.0, std::min(_max_zoom_factor, requested));
    // A change this small keeps the current factor and ignores center_ms, but listeners are still
    // told the viewport.
    if (std::abs(next - _zoom_factor) < 0.001) {
        _clamp_view_start();
        _emit_viewport_changed();
        return _zoom_factor;
    }
    const int centre = std::clamp(center_ms.value_or(position_ms), 0, duration_ms);
    // The factor must be stored first, because centring takes half of the visible length that
    // follows from it.
    _zoom_factor = next;
    _center_view_on_ms(centre);
    // The pointer has not moved, but the time under it has.
    if (_hover_x)
        _hover_ms = _x_to_ms(*_hover_x);
    _emit_viewport_changed();
    update();
    return _zoom_factor;
}

double CutTimeline::zoomIn(std::optional<int> center_ms)
{
    const double current = _zoom_factor;
    double target = _zoom_steps.back();
    for (double step : _zoom_steps) {
        // The margin keeps a factor that equals a step but for rounding from choosing that same
        // step again. The search relies on ascending steps.
        if (step > current + 0.001) {
            target = step;
            break;
        }
    }
    return setZoomFactor(target, center_ms);
}

double CutTimeline::zoomOut(std::optional<int> center_ms)
{
    const double current = _zoom_factor;
    double target = _zoom_steps.front();
    for (auto it = _zoom_steps.rbegin(); it != _zoom_steps.rend(); ++it) {
        if (*it < current - 0.001) {
            target = *it;
            break;
        }
    }
    return setZoomFactor(target, center_ms);
}

double CutTimeline::resetZoom()
{
    return setZoomFactor(1.0, 0);
}

// Shows the range with about eight times its length in view. In 600000 ms, 100000 to 105000 asks
// for 40000 visible, so factor 15 if the maximum allows it, centred on 102500.
double CutTimeline::zoomToRangeMs(int start_ms, int end_ms)
{
    if (duration_ms == 0)
        return resetZoom();
    int a = std::clamp(start_ms, 0, duration_ms);
    int b = std::clamp(end_ms, 0, duration_ms);
    if (b < a)
        std::swap(a, b);
    const int span = std::max(1, b - a);
    // An empty or very short range still gets at least 2 seconds or 30 frame steps of view,
    // whichever is longer.
    const long long minimum =
        std::max<long long>(2000, static_cast<long long>(_frame_step_ms) * 30);
    const long long wanted = std::max<long long>(minimum, py::round_to_int(span * 8.0));
    const long long visible = std::min<long long>(duration_ms, std::max<long long>(1, wanted));
    const double factor =
        std::max(1.0, std::min(_max_zoom_factor,
                               static_cast<double>(duration_ms) / static_cast<double>(visible)));
    const int centre = R((static_cast<double>(a) + b) * 0.5);
    return setZoomFactor(factor, centre);
}

int CutTimeline::_zoom_anchor_for_x(int x, std::optional<int> ms_at_x)
{
    const int xc = std::max(0, std::min(x, std::max(0, width())));
    const double now = now_seconds();
    // Zooming centred on the anchor moves another time under a resting pointer. Reusing the anchor
    // within 3 px and 1.25 s keeps repeated zooms on the same moment.
    if (_zoom_anchor_ms && _zoom_anchor_x && std::abs(*_zoom_anchor_x - xc) <= 3 &&
        now - _zoom_anchor_at <= 1.25) {
        // Only the time is renewed; x stays that of the first call, so a slow drift still ends the
        // reuse.
        _zoom_anchor_at = now;
        return *_zoom_anchor_ms;
    }
    const int t = ms_at_x ? *ms_at_x : _x_to_ms(xc);
    const int anchor = std::clamp(t, 0, duration_ms);
    _zoom_anchor_ms = anchor;
    _zoom_anchor_x = xc;
    _zoom_anchor_at = now;
    return anchor;
}

std::optional<int> CutTimeline::zoomAnchorForHoveredPoint()
{
    if (!_hover_x || !_hover_ms)
        return std::nullopt;
    return _zoom_anchor_for_x(*_hover_x, *_hover_ms);
}

void CutTimeline::_clear_zoom_anchor()
{
    _zoom_anchor_ms.reset();
    _zoom_anchor_x.reset();
    _zoom_anchor_at = 0.0;
}

int CutTimeline::panVisibleWindow(int direction, double fraction)
{
    if (duration_ms == 0 || _zoom_factor <= 1.0) {
        _view_start_ms = 0;
        _clear_zoom_anchor();
        _emit_viewport_changed();
        update();
        return 0;
    }
    const double f = std::isnan(fraction) ? 0.8 : std::max(0.05, std::min(1.0, fraction));
    // With 7500 ms visible and a fraction of 0.8 the step is 6000; it is never less than 1 ms.
    const int step = std::max(1, R(_visible_duration_ms() * f));
    _view_start_ms = direction > 0 ? _view_start_ms + step : _view_start_ms - step;
    _clamp_view_start();
    // The anchor was tied to an x in the view before the pan.
    _clear_zoom_anchor();
    if (_hover_x)
        _hover_ms = _x_to_ms(*_hover_x);
    _emit_viewport_changed();
    update();
    return _view_start_ms;
}

// Returns true only when the view was recentred. It neither emits viewportChanged nor calls
// update().
bool CutTimeline::_ensure_ms_visible(int ms)
{
    if (duration_ms == 0 || _zoom_factor <= 1.0)
        return false;
    const long long start = _view_start_ms;
    const long long end = start + _visible_duration_ms();
    const int m = std::clamp(ms, 0, duration_ms);
    if (start <= m && m <= end)
        return false;
    _center_view_on_ms(m);
    return true;
}

int CutTimeline::_x_to_ms(int x) const
{
    if (duration_ms == 0)
        return 0;
    const int w = std::max(1, width());
    // x may equal the width, so the right edge maps to the end of the view.
    const int xc = std::max(0, std::min(x, w));
    const double t =
        std::trunc(_view_start_ms + (static_cast<double>(xc) / w) * _visible_duration_ms());
    return static_cast<int>(std::clamp(t, 0.0, static_cast<double>(duration_ms)));
}

CutTimeline::MsToX CutTimeline::ms_to_x_map() const
{
    if (duration_ms == 0)
        return MsToX{};
    // Reads the view once, so a paint can convert many range ends without working out the visible
    // length for each.
    return MsToX{_view_start_ms, std::max(1, _visible_duration_ms()), std::max(1, width()), false};
}

int CutTimeline::_ms_to_x(int ms) const
{
    return ms_to_x_map()(ms);
}

} // namespace purlo

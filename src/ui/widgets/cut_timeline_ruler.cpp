// The zoom context ruler and the placement of the hover time label.

#include "ui/widgets/cut_timeline.h"

#include "model/python_semantics.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace purlo {

// Draws a strip that shows which part of the media is in view, and finds a place for the hover
// label. The ruler maps the visible window onto the full duration, marks it with a band and two
// ticks, then adds time labels where they fit, and draws nothing at normal zoom. The label
// placement scores a handful of x positions against the marker tags and, during a handle drag,
// remembers its last answer to hold the label steady.
void CutTimeline::_draw_zoom_context_ruler(QPainter &painter, const QRectF &rect) const
{
    if (duration_ms <= 0 || _zoom_factor <= 1.001)
        return;
    const double w = std::max(1.0, rect.width());
    const int dur = std::max(1, duration_ms);
    const int visible_start = std::max(0, std::min(_view_start_ms, dur));
    // The sum is made in long long because start plus visible length could pass the range of int
    // before the limit to the duration applies.
    const int visible_end = static_cast<int>(std::max<long long>(
        0,
        std::min<long long>(static_cast<long long>(visible_start) + _visible_duration_ms(), dur)));
    if (visible_end <= visible_start)
        return;
    // Positions are shares of the whole media: with 60000 ms over 600 pixels, a view of 15000 to
    // 30000 spans 150 to 300.
    const double view_x1 = visible_start / static_cast<double>(dur) * w;
    const double view_x2 = visible_end / static_cast<double>(dur) * w;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPalette pal = palette();
    painter.setPen(QPen(pal.color(QPalette::Mid)));
    painter.setBrush(pal.color(QPalette::Base));
    painter.drawRect(QRectF(0, 6, w, 6));

    painter.setPen(Qt::NoPen);
    painter.setBrush(pal.color(QPalette::Highlight));
    painter.setOpacity(0.3);
    // At high zoom the band could shrink to less than a pixel, so it is kept at least 2 wide.
    painter.drawRect(QRectF(view_x1, 6, std::max(2.0, view_x2 - view_x1), 6));
    painter.setOpacity(1.0);

    painter.setPen(QPen(pal.color(QPalette::Highlight), 2));
    const double x1 = py::round_half_even(view_x1);
    const double x2 = py::round_half_even(view_x2);
    painter.drawLine(QPointF(x1, 4), QPointF(x1, 14));
    painter.drawLine(QPointF(x2, 4), QPointF(x2, 14));

    enum class Align { Left, Centre, Right };
    struct Label
    {
        int ms;
        double anchor;
        Align align;
    };
    // The order sets the priority, since a label that collides with one already drawn is skipped.
    // When the view starts at 0, the second label lands on the first and is dropped.
    const Label labels[] = {{0, 0.0, Align::Left},
                            {visible_start, view_x1, Align::Centre},
                            {visible_end, view_x2, Align::Centre},
                            {dur, w, Align::Right}};
    const QFontMetrics fm = painter.fontMetrics();
    const double label_h = std::max(10, fm.height());
    painter.setPen(QPen(pal.color(QPalette::Text)));
    std::vector<QRectF> drawn;
    for (const Label &label : labels) {
        const QString text = _ruler_time_label(label.ms);
        const double text_w = std::max(1, fm.horizontalAdvance(text));
        double x = 0.0;
        if (label.align == Align::Right)
            x = std::max(0.0, w - text_w);
        else if (label.align == Align::Centre)
            x = std::max(0.0, std::min(label.anchor - text_w / 2.0, w - text_w));
        const QRectF r(x, 14, text_w, label_h);
        // Only the new label is widened, which asks for about 3 pixels of space between
        // neighbours.
        const QRectF widened = r.adjusted(-3, 0, 3, 0);
        const bool collides = std::any_of(drawn.begin(), drawn.end(),
                                          [&](const QRectF &d) { return widened.intersects(d); });
        if (collides)
            continue;
        painter.drawText(r, Qt::AlignCenter, text);
        drawn.push_back(r);
    }
    painter.restore();
}

QRectF CutTimeline::_resolve_hover_label_rect(const QRectF &rect, const QRectF &label_rect,
                                              const std::vector<QRectF> &blocked_rects)
{
    const double label_w = label_rect.width();
    // When the label is wider than the track this is 0, and every candidate then falls to the left
    // edge.
    const double max_x = std::max(0.0, rect.width() - label_w);
    const double preferred_x = std::max(0.0, std::min(label_rect.x(), max_x));
    const double gap = 4.0;
    auto fit = [max_x](double x) { return std::max(0.0, std::min(max_x, x)); };

    // Ordered by x so that equal scores go to the smaller x.
    std::vector<double> candidates{0.0, max_x, preferred_x};
    for (const QRectF &b : blocked_rects) {
        // For each tag, tries the spots just left and just right of it, pulled back into the track
        // if they stick out.
        candidates.push_back(fit(b.left() - gap - label_w));
        candidates.push_back(fit(b.right() + gap));
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    using Score = std::tuple<int, double, double>;
    // Scores compare in order: number of tags touched, then overlapped area, then distance from
    // the wanted x. With a track of 400, a label 80 wide wanted at 100 and a tag from 120 to 140
    // at the same height, x 36 and x 144 are both free, and 144 wins by lying 44 away instead of
    // 64.
    auto score = [&](double x) -> Score {
        const QRectF cand(x, label_rect.y(), label_w, label_rect.height());
        int count = 0;
        double area = 0.0;
        for (const QRectF &b : blocked_rects) {
            const QRectF widened = b.adjusted(-gap, 0, gap, 0);
            if (!cand.intersects(widened))
                continue;
            const QRectF inter = cand.intersected(widened);
            ++count;
            area += std::max(0.0, inter.width()) * std::max(0.0, inter.height());
        }
        return {count, area, std::abs(x - preferred_x)};
    };

    double chosen = candidates.front();
    Score best = score(chosen);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const Score s = score(candidates[i]);
        if (s < best) {
            best = s;
            chosen = candidates[i];
        }
    }
    // During a handle drag the previous spot is kept while it touches as many tags as the best one
    // and overlaps at most 0.5 more area. Otherwise the label could jump from side to side on
    // small moves.
    if (_active_handle_drag_kind && _hover_label_drag_rect) {
        const double prev_x = fit(_hover_label_drag_rect->x());
        const Score prev = score(prev_x);
        if (std::get<0>(prev) == std::get<0>(best) && std::get<1>(prev) <= std::get<1>(best) + 0.5)
            chosen = prev_x;
    }
    const QRectF result(chosen, label_rect.y(), label_w, label_rect.height());
    // The place is remembered for the length of a drag only, so plain hovering is scored afresh
    // each time.
    if (_active_handle_drag_kind)
        _hover_label_drag_rect = result;
    else
        _hover_label_drag_rect.reset();
    return result;
}

} // namespace purlo

// A/B marker pairs, the ruler's clock labels and the bounds a range is drawn at.

#include "ui/widgets/cut_timeline.h"

#include "model/python_semantics.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstdlib>

namespace purlo {

// Turns range times into what is drawn: A/B tags with dashed lines, ruler labels and the bounds of
// a range. The marker geometry is computed in one place, and both the drawing code and the hit
// tests use it, so a tag is grabbed exactly where it appears. Bounds for display follow a running
// drag of the selected range and otherwise come from the stored list.
std::vector<CutTimeline::AbMarkerSpec>
CutTimeline::_ab_marker_specs(const QRectF &rect, int track_y, std::optional<int> start_ms,
                              std::optional<int> end_ms) const
{
    // Marks at most 1 ms apart would cover each other, so B is raised by one tag height: with
    // track_y = 40, A sits at y = 18 and B at y = 4.
    const int lift = (start_ms && end_ms && std::abs(*start_ms - *end_ms) <= 1) ? 14 : 0;
    const int rect_w = static_cast<int>(rect.width());
    std::vector<AbMarkerSpec> specs;
    auto add = [&](std::optional<int> ms, const QString &label, int dy) {
        if (!ms)
            return;
        const int x = _ms_to_x(*ms);
        // Centres the 16 px tag on the mark but keeps it inside the widget: at a width of 800, x =
        // 3 gives 0 and x = 798 gives 784.
        const int tag_x = std::max(0, std::min(x - 8, std::max(0, rect_w - 16)));
        const int tag_y = std::max(0, track_y - 14 - 8 - dy);
        specs.push_back(AbMarkerSpec{x, QRectF(tag_x, tag_y, 16, 14), label});
    };
    add(start_ms, QStringLiteral("A"), 0);
    add(end_ms, QStringLiteral("B"), lift);
    return specs;
}

void CutTimeline::_draw_ab_markers(QPainter &painter, const QRectF &rect, int track_y, int track_h,
                                   std::optional<int> start_ms, std::optional<int> end_ms,
                                   const QColor &color) const
{
    const int rect_w = std::max(0, static_cast<int>(rect.width()));
    for (const AbMarkerSpec &marker : _ab_marker_specs(rect, track_y, start_ms, end_ms)) {
        painter.save();
        // The marker's x may lie outside the view; its line is then drawn at the nearest edge,
        // next to its tag.
        const int draw_x = std::max(0, std::min(marker.x, rect_w));
        painter.setPen(QPen(color, 2, Qt::DashLine));
        painter.drawLine(draw_x, track_y - 10, draw_x, track_y + track_h + 10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.setOpacity(0.95);
        painter.drawRoundedRect(marker.tag_rect, 3, 3);
        painter.setOpacity(1.0);
        painter.setPen(QColor(26, 26, 26));
        painter.drawText(marker.tag_rect, Qt::AlignCenter, marker.label);
        painter.restore();
    }
}

QString CutTimeline::_ruler_time_label(long long ms)
{
    // Drops the fraction of a second and treats negative times as zero. 3725000 ms gives 1:02:05
    // and 75000 ms gives 1:15, so hours appear only when needed.
    const long long total_s = std::max(0LL, ms) / 1000;
    const long long s = total_s % 60;
    const long long total_m = total_s / 60;
    const long long m = total_m % 60;
    const long long h = total_m / 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(total_m).arg(s, 2, 10, QLatin1Char('0'));
}

std::optional<CutTimeline::MsPair> CutTimeline::_display_range_ms(DragKind kind, int idx) const
{
    const int selected = kind == DragKind::Cut ? _selected_cut_index : _selected_blur_index;
    // Only the selected range is asked for drag bounds; other ranges come straight from the list.
    if (idx == selected) {
        if (auto pair = _selected_range_ms(kind, idx))
            return pair;
    }
    const auto &ranges = kind == DragKind::Cut ? cut_ranges : blur_ranges;
    if (idx < 0 || idx >= static_cast<int>(ranges.size()))
        return std::nullopt;
    const Range &r = ranges[static_cast<std::size_t>(idx)];
    return MsPair{static_cast<int>(py::round_to_int(r.start_s() * 1000.0)),
                  static_cast<int>(py::round_to_int(r.end_s() * 1000.0))};
}

} // namespace purlo

// The paint pass: every layer from the current state, in a fixed order. The
// whole widget is painted each time; small updates rely on Qt's clipping.

#include "ui/widgets/cut_timeline.h"

#include "model/time_text.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

const QColor cut_color(220, 64, 64, 255);
const QColor mask_color(255, 186, 0, 255);

struct RangeBadge
{
    CutTimeline::DragKind kind;
    int index;
    QRectF rect;
    QString text;
    QColor color;
};

// The badges placed so far, indexed by 32 px columns: a badge can only meet
// badges that share a column with it, which keeps placement near linear when
// thousands of ranges are visible. Answers exactly as a scan of all of them.
class PlacedBadges
{
public:
    explicit PlacedBadges(int width) : columns_(static_cast<std::size_t>(width / kColumn + 2)) {}

    bool any_intersects(const QRectF &r) const
    {
        for (int c = column(r.left()); c <= column(r.right()); ++c) {
            for (int i : columns_[static_cast<std::size_t>(c)]) {
                if (r.intersects(rects_[static_cast<std::size_t>(i)]))
                    return true;
            }
        }
        return false;
    }

    void add(const QRectF &r)
    {
        const int i = static_cast<int>(rects_.size());
        rects_.push_back(r);
        for (int c = column(r.left()); c <= column(r.right()); ++c)
            columns_[static_cast<std::size_t>(c)].push_back(i);
    }

private:
    static constexpr int kColumn = 32;
    int column(double x) const
    {
        const int last = static_cast<int>(columns_.size()) - 1;
        return std::clamp(static_cast<int>(std::floor(x / kColumn)), 0, last);
    }

    std::vector<QRectF> rects_;
    std::vector<std::vector<int>> columns_;
};

} // namespace

void CutTimeline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPalette pal = palette();
    const TrackMetrics m = _track_metrics();
    const QRectF rect = m.rect;
    const int track_y = m.track_y;
    const int track_h = m.track_h;
    const int w = width();

    painter.fillRect(rect, pal.window());

    painter.setPen(QPen(pal.color(QPalette::Mid), 1));
    painter.setBrush(pal.color(QPalette::Base));
    painter.setOpacity(1.0);
    painter.drawRect(QRect(0, track_y, w, track_h));

    _compact_range_label_rects.clear();
    if (duration_ms <= 0)
        return;

    _draw_zoom_context_ruler(painter, rect);

    auto draw_range = [&](DragKind kind, int idx, bool selected, const QColor &color,
                          double opacity_selected, double opacity_other) -> bool {
        const auto pair = _display_range_ms(kind, idx);
        if (!pair)
            return false;
        const int x1 = _ms_to_x(pair->first);
        const int x2 = _ms_to_x(pair->second);
        if (x2 <= x1)
            return false;
        painter.setBrush(color);
        if (selected) {
            painter.setPen(QPen(color, 1));
            painter.setOpacity(opacity_selected);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setOpacity(opacity_other);
        }
        painter.drawRect(QRect(x1, track_y, x2 - x1, track_h));
        return true;
    };

    const int cut_count = static_cast<int>(cut_ranges.size());
    const int blur_count = static_cast<int>(blur_ranges.size());
    // One saved state per layer, not per range: saving costs much with many ranges.
    painter.save();
    for (int i = 0; i < cut_count; ++i)
        draw_range(DragKind::Cut, i, i == _selected_cut_index, cut_color, 0.56, 0.35);
    painter.restore();

    const QFontMetrics fm = painter.fontMetrics();
    const double badge_h = std::max(14, std::min(18, fm.height() + 2));
    const double badge_y = std::max(0.0, track_y - badge_h - 4);
    std::vector<RangeBadge> range_badges;
    PlacedBadges used_badge_rects(w);
    auto place_badge = [&](DragKind kind, int idx, QChar letter, const QColor &color) {
        const auto pair = _display_range_ms(kind, idx);
        if (!pair)
            return;
        const double x1 = _ms_to_x(pair->first);
        const double x2 = _ms_to_x(pair->second);
        const double vis_left = std::max(x1, 0.0);
        const double vis_right = std::min(x2, static_cast<double>(w));
        const double vis_w = std::max(0.0, vis_right - vis_left);
        if (vis_w <= 0.0)
            return;
        // The text only for a badge that shows: most ranges are off screen when zoomed.
        const QString text = letter + QString::number(idx + 1);
        const double badge_w = std::max(24, fm.horizontalAdvance(text) + 10);
        const double centre = (vis_left + vis_right) * 0.5;
        const double badge_x =
            std::max(0.0, std::min(centre - badge_w * 0.5, std::max(0.0, w - badge_w)));
        QRectF r(badge_x, badge_y, badge_w, badge_h);
        const double lowest_top = std::max(0.0, height() - badge_h);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QRectF grown = r.adjusted(-3, -2, 3, 2);
            if (!used_badge_rects.any_intersects(grown))
                break;
            r.translate(0, badge_h + 2);
            if (r.top() > lowest_top) {
                r.moveTop(lowest_top);
                break;
            }
        }
        used_badge_rects.add(r);
        range_badges.push_back(RangeBadge{kind, idx, r, text, color});
    };

    for (int i = 0; i < cut_count; ++i)
        place_badge(DragKind::Cut, i, QLatin1Char('C'), cut_color);
    painter.save();
    for (int i = 0; i < blur_count; ++i) {
        if (draw_range(DragKind::Blur, i, i == _selected_blur_index, mask_color, 0.52, 0.22))
            place_badge(DragKind::Blur, i, QLatin1Char('M'), mask_color);
    }
    painter.restore();

    auto draft_rect = [&](int a_ms, int b_ms) {
        const int a = _ms_to_x(a_ms);
        const int b = _ms_to_x(b_ms);
        const int x1 = std::min(a, b);
        const int x2 = std::max(a, b);
        return QRect(x1, track_y, std::max(1, x2 - x1), track_h);
    };
    if (_sel_a_ms && _sel_b_ms) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(cut_color);
        painter.setOpacity(0.2);
        painter.drawRect(draft_rect(*_sel_a_ms, *_sel_b_ms));
        painter.restore();
    }
    if (_blur_mark_start_ms && _blur_mark_end_ms) {
        painter.save();
        painter.setPen(QPen(mask_color.darker(125), 1));
        painter.setBrush(mask_color);
        painter.setOpacity(0.28);
        painter.drawRect(draft_rect(*_blur_mark_start_ms, *_blur_mark_end_ms));
        painter.restore();
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const RangeBadge &badge : range_badges) {
        painter.setPen(QPen(badge.color.darker(130), 1));
        painter.setBrush(badge.color);
        painter.setOpacity(0.92);
        painter.drawRoundedRect(badge.rect, 3, 3);
        painter.setOpacity(1.0);
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(badge.rect, Qt::AlignCenter, badge.text);
        _compact_range_label_rects.push_back(
            CompactRangeLabel{badge.kind, badge.index, badge.rect});
    }
    painter.restore();

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(pal.color(QPalette::Text), 2));
    const int playhead_x = _ms_to_x(position_ms);
    painter.drawLine(playhead_x, track_y - 8, playhead_x, track_y + track_h + 8);

    const auto cut_handle_range = _selected_range_ms(DragKind::Cut, _selected_cut_index);
    const auto blur_handle_range = _selected_range_ms(DragKind::Blur, _selected_blur_index);

    std::vector<QRectF> marker_tag_rects;
    auto collect = [&](std::optional<int> a, std::optional<int> b) {
        for (const AbMarkerSpec &marker : _ab_marker_specs(rect, track_y, a, b))
            marker_tag_rects.push_back(marker.tag_rect);
    };
    collect(_sel_a_ms, _sel_b_ms);
    collect(_blur_mark_start_ms, _blur_mark_end_ms);
    if (cut_handle_range)
        collect(cut_handle_range->first, cut_handle_range->second);
    if (blur_handle_range)
        collect(blur_handle_range->first, blur_handle_range->second);

    std::optional<QRectF> hover_rect;
    QString hover_text;
    if (_hover_ms && _hover_x) {
        hover_text = ms_to_hms_ms(*_hover_ms);
        const int label_w = fm.horizontalAdvance(hover_text) + 12;
        const int label_h = fm.height() + 4;
        const int cx = std::max(0, std::min(*_hover_x, w));
        const int label_x = std::max(0, std::min(cx - label_w / 2, std::max(0, w - label_w)));
        const int label_y = std::max(0, track_y - label_h - 24);
        hover_rect = _resolve_hover_label_rect(rect, QRectF(label_x, label_y, label_w, label_h),
                                               marker_tag_rects);
    }

    _draw_ab_markers(painter, rect, track_y, track_h, _sel_a_ms, _sel_b_ms, cut_color);
    _draw_ab_markers(painter, rect, track_y, track_h, _blur_mark_start_ms, _blur_mark_end_ms,
                     mask_color);
    if (cut_handle_range)
        _draw_ab_markers(painter, rect, track_y, track_h, cut_handle_range->first,
                         cut_handle_range->second, cut_color);
    if (blur_handle_range)
        _draw_ab_markers(painter, rect, track_y, track_h, blur_handle_range->first,
                         blur_handle_range->second, mask_color);

    if (hover_rect) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(pal.color(QPalette::Mid), 1));
        painter.setBrush(pal.color(QPalette::Base));
        painter.setOpacity(0.95);
        painter.drawRoundedRect(*hover_rect, 4, 4);
        painter.setOpacity(1.0);
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(*hover_rect, Qt::AlignCenter, hover_text);
        painter.restore();
    }
}

} // namespace purlo

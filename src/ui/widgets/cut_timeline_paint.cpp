// The paint pass: the static layers (cut_timeline_static_layers.cpp), then the
// playhead, the A/B markers and the hover label over them. A small update, such
// as the two strips of a playhead move, copies only its part of the picture.

#include "ui/widgets/cut_timeline.h"

#include "model/time_text.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>

namespace purlo {

namespace {

// Paints the widget from back to front. paintEvent puts down the static layers, from the cached
// image when there is one and straight onto the widget otherwise, and stops there when the media
// has no length. paint_live_layers then draws the playhead, gathers the tag rectangles of the
// markers, has the hover label placed against them, and last draws the markers and the label.
const QColor cut_color(220, 64, 64, 255);
const QColor mask_color(255, 186, 0, 255);

} // namespace

void CutTimeline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (const QImage *layers = cached_static_layers(painter))
        painter.drawImage(QPointF(0, 0), *layers);
    else
        paint_static_layers(painter);
    if (duration_ms <= 0)
        return;
    paint_live_layers(painter);
}

void CutTimeline::paint_live_layers(QPainter &painter)
{
    const QPalette pal = palette();
    const TrackMetrics m = _track_metrics();
    const QRectF rect = m.rect;
    const int track_y = m.track_y;
    const int track_h = m.track_h;
    const int w = width();
    const QFontMetrics fm = painter.fontMetrics();

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setOpacity(1.0);
    painter.setPen(QPen(pal.color(QPalette::Text), 2));
    const int playhead_x = _ms_to_x(position_ms);
    painter.drawLine(playhead_x, track_y - 8, playhead_x, track_y + track_h + 8);

    const auto cut_handle_range = _selected_range_ms(DragKind::Cut, _selected_cut_index);
    const auto blur_handle_range = _selected_range_ms(DragKind::Blur, _selected_blur_index);

    std::vector<QRectF> marker_tag_rects;
    // Asks for the same marker specs that belong to the pairs drawn below, because the label's
    // place must be settled from the tags before anything is drawn over them.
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
        // Centres the label on the pointer and keeps it inside the widget. With w 400, a label 80
        // wide and the pointer at 390, the centred x of 350 is cut back to 320. A label wider than
        // the widget starts at 0.
        const int cx = std::max(0, std::min(*_hover_x, w));
        const int label_x = std::max(0, std::min(cx - label_w / 2, std::max(0, w - label_w)));
        const int label_y = std::max(0, track_y - label_h - 24);
        hover_rect = _resolve_hover_label_rect(rect, QRectF(label_x, label_y, label_w, label_h),
                                               marker_tag_rects);
    }

    // Later calls paint over earlier ones, so the handles of a selected range cover the draft
    // markers where they meet, and the hover label covers both.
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
        // Save and restore keep the antialiasing, brush and opacity set here from leaking to
        // whoever uses the painter next.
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

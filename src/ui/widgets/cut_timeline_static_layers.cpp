// The static layers of the paint pass: background, track band, zoom ruler,
// ranges, drafts and badges. They change only with the state they are drawn
// from, so they are drawn once into a picture that the paint pass copies; the
// playhead, markers and hover label go over it (cut_timeline_paint.cpp).

#include "ui/widgets/cut_timeline.h"

#include "ui/widgets/cut_timeline_static_layers.h"

#include "model/python_semantics.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace purlo {

namespace {

using Badge = CutTimelineStaticLayers::Badge;
using Span = CutTimelineStaticLayers::Span;
using Scalars = CutTimelineStaticLayers::Scalars;

const QColor cut_color(220, 64, 64, 255);
const QColor mask_color(255, 186, 0, 255);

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

// Ranges of one kind in list order. Unselected ranges share pen, brush and
// opacity, so they go to the painter in batches; a batch fills each rectangle
// on its own, so overlaps blend exactly as one call per range would.
void draw_ranges(QPainter &painter, const std::vector<Span> &spans, int selected,
                 const QColor &color, double opacity_selected, double opacity_other, int track_y,
                 int track_h, int width)
{
    painter.save();
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(opacity_other);
    std::vector<QRect> batch;
    auto flush = [&] {
        if (!batch.empty())
            painter.drawRects(batch.data(), static_cast<int>(batch.size()));
        batch.clear();
    };
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span s = spans[i];
        if (s.x2 <= s.x1)
            continue;
        const QRect r(s.x1, track_y, s.x2 - s.x1, track_h);
        if (static_cast<int>(i) == selected) {
            flush();
            painter.setPen(QPen(color, 1));
            painter.setOpacity(opacity_selected);
            painter.drawRect(r);
            painter.setPen(Qt::NoPen);
            painter.setOpacity(opacity_other);
            continue;
        }
        // A pen-less fill wholly left or right of the widget leaves no pixel.
        if (s.x2 <= 0 || s.x1 >= width)
            continue;
        batch.push_back(r);
    }
    flush();
    painter.restore();
}

// Full-height columns over the x ranges [first, last), each grown by `grow`
// on both sides, joined in one pass where a region would join them one by one.
QRegion joined_columns(std::vector<std::pair<int, int>> ends, int grow, int height)
{
    std::sort(ends.begin(), ends.end());
    std::vector<QRect> columns;
    for (const auto &[first, last] : ends) {
        const int x1 = first - grow;
        const int x2 = last + grow;
        if (x2 <= x1)
            continue;
        if (!columns.empty() && x1 <= columns.back().right() + 1)
            columns.back().setRight(std::max(columns.back().right(), x2 - 1));
        else
            columns.emplace_back(x1, 0, x2 - x1, height);
    }
    QRegion region;
    region.setRects(columns.data(), static_cast<int>(columns.size()));
    return region;
}

// Whether `now` shows the same view as `before`, differing at most in which
// range is selected and how the selected one is being dragged.
bool only_range_looks_differ(const Scalars &before, const Scalars &now)
{
    Scalars same = before;
    same.selected_cut = now.selected_cut;
    same.selected_blur = now.selected_blur;
    same.drag_kind = now.drag_kind;
    same.drag_index = now.drag_index;
    same.drag_start_ms = now.drag_start_ms;
    same.drag_end_ms = now.drag_end_ms;
    return same == now;
}

// Exactly, where QRectF's own comparison is fuzzy.
bool same_badge(const Badge &a, const Badge &b)
{
    return a.kind == b.kind && a.index == b.index && a.rect.x() == b.rect.x() &&
           a.rect.y() == b.rect.y() && a.rect.width() == b.rect.width() &&
           a.rect.height() == b.rect.height() && a.text == b.text && a.color == b.color;
}

// Full-height columns whose pixels differ between two drawings made from
// the same view. Ranges are drawn in list order, so one whose ends or
// selection differ at its place in the list counts as changed; of the badges,
// those between the longest runs the two drawings start and end with alike.
QRegion changed_columns(const CutTimelineStaticLayers &before, const Scalars &before_scalars,
                        const CutTimelineStaticLayers &now, const Scalars &now_scalars, int height)
{
    // Gathered as ends and joined once: a list change can touch every range.
    std::vector<std::pair<int, int>> touched;
    auto add = [&](int x1, int x2) { touched.emplace_back(x1, x2); };
    // A range's fill and its selection edge stay within its ends and the
    // column right of it; a pixel more on each side is spare.
    auto add_span = [&](const Span &s) {
        if (s.x2 > s.x1)
            add(s.x1 - 2, s.x2 + 3);
    };
    auto ranges = [&](const std::vector<Span> &was, int was_selected, const std::vector<Span> &is,
                      int is_selected) {
        const std::size_t both = std::min(was.size(), is.size());
        for (std::size_t i = 0; i < both; ++i) {
            const int at = static_cast<int>(i);
            if (was[i] == is[i] && (at == was_selected) == (at == is_selected))
                continue;
            add_span(was[i]);
            add_span(is[i]);
        }
        for (std::size_t i = both; i < was.size(); ++i)
            add_span(was[i]);
        for (std::size_t i = both; i < is.size(); ++i)
            add_span(is[i]);
    };
    ranges(before.cut_spans, before_scalars.selected_cut, now.cut_spans, now_scalars.selected_cut);
    ranges(before.blur_spans, before_scalars.selected_blur, now.blur_spans,
           now_scalars.selected_blur);

    const std::vector<Badge> &was = before.badges;
    const std::vector<Badge> &is = now.badges;
    std::size_t head = 0;
    while (head < was.size() && head < is.size() && same_badge(was[head], is[head]))
        ++head;
    std::size_t tail = 0;
    while (tail < was.size() - head && tail < is.size() - head &&
           same_badge(was[was.size() - 1 - tail], is[is.size() - 1 - tail]))
        ++tail;
    // A badge's edge and antialiasing reach less than 2 px past it.
    auto add_badges = [&](const std::vector<Badge> &list) {
        for (std::size_t i = head; i < list.size() - tail; ++i)
            add(static_cast<int>(std::floor(list[i].rect.left())) - 3,
                static_cast<int>(std::ceil(list[i].rect.right())) + 3);
    };
    add_badges(was);
    add_badges(is);

    return joined_columns(std::move(touched), 0, height);
}

} // namespace

void CutTimeline::paint_base_layers(QPainter &painter)
{
    const QPalette pal = palette();
    const TrackMetrics m = _track_metrics();
    const int track_y = m.track_y;
    const int track_h = m.track_h;
    const int w = width();

    static_layers_->badges.clear();
    static_layers_->cut_spans.clear();
    static_layers_->blur_spans.clear();
    painter.fillRect(m.rect, pal.window());

    painter.setPen(QPen(pal.color(QPalette::Mid), 1));
    painter.setBrush(pal.color(QPalette::Base));
    painter.setOpacity(1.0);
    painter.drawRect(QRect(0, track_y, w, track_h));

    _compact_range_label_rects.clear();
    if (duration_ms <= 0)
        return;

    _draw_zoom_context_ruler(painter, m.rect);

    const MsToX to_x = ms_to_x_map();
    // The whole-ms bounds change only with the lists; the selected range's
    // may follow a drag and is looked up on its own.
    auto spans_of = [&](DragKind kind, const std::vector<Range> &ranges, int selected,
                        CutTimelineStaticLayers::RangeMs &known) {
        if (known.of != ranges) {
            known.of = ranges;
            known.ms.clear();
            known.ms.reserve(ranges.size());
            for (const Range &r : ranges)
                known.ms.emplace_back(static_cast<int>(py::round_to_int(r.start_s() * 1000.0)),
                                      static_cast<int>(py::round_to_int(r.end_s() * 1000.0)));
        }
        std::vector<Span> spans(ranges.size());
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const MsPair pair = static_cast<int>(i) == selected
                                    ? _display_range_ms(kind, selected).value_or(known.ms[i])
                                    : known.ms[i];
            spans[i] = Span{to_x(pair.first), to_x(pair.second)};
        }
        return spans;
    };
    const std::vector<Span> cut_spans =
        spans_of(DragKind::Cut, cut_ranges, _selected_cut_index, static_layers_->cut_ms);
    const std::vector<Span> blur_spans =
        spans_of(DragKind::Blur, blur_ranges, _selected_blur_index, static_layers_->blur_ms);

    static_layers_->cut_spans = cut_spans;
    static_layers_->blur_spans = blur_spans;
    draw_ranges(painter, cut_spans, _selected_cut_index, cut_color, 0.56, 0.35, track_y, track_h,
                w);

    const QFontMetrics fm = painter.fontMetrics();
    const double badge_h = std::max(14, std::min(18, fm.height() + 2));
    const double badge_y = std::max(0.0, track_y - badge_h - 4);
    const double lowest_top = std::max(0.0, height() - badge_h);
    std::vector<Badge> badges;
    PlacedBadges used_badge_rects(w);
    // Shaping a badge's text costs more than the rest of its placement.
    QHash<QString, int> &advances = static_layers_->badge_text_advances;
    if (static_layers_->advances_dpi != fm.fontDpi() ||
        static_layers_->advances_for != painter.font()) {
        advances.clear();
        static_layers_->advances_for = painter.font();
        static_layers_->advances_dpi = fm.fontDpi();
    }
    auto place_badge = [&](DragKind kind, int idx, Span span, QChar letter, const QColor &color) {
        const double vis_left = std::max(static_cast<double>(span.x1), 0.0);
        const double vis_right = std::min(static_cast<double>(span.x2), static_cast<double>(w));
        const double vis_w = std::max(0.0, vis_right - vis_left);
        if (vis_w <= 0.0)
            return;
        // The text only for a badge that shows: most ranges are off screen when zoomed.
        const QString text = letter + QString::number(idx + 1);
        auto known = advances.constFind(text);
        if (known == advances.cend())
            known = advances.insert(text, fm.horizontalAdvance(text));
        const double badge_w = std::max(24, *known + 10);
        const double centre = (vis_left + vis_right) * 0.5;
        const double badge_x =
            std::max(0.0, std::min(centre - badge_w * 0.5, std::max(0.0, w - badge_w)));
        QRectF r(badge_x, badge_y, badge_w, badge_h);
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
        badges.push_back(Badge{kind, idx, r, text, color});
    };

    for (std::size_t i = 0; i < cut_spans.size(); ++i)
        place_badge(DragKind::Cut, static_cast<int>(i), cut_spans[i], QLatin1Char('C'), cut_color);
    draw_ranges(painter, blur_spans, _selected_blur_index, mask_color, 0.52, 0.22, track_y, track_h,
                w);
    for (std::size_t i = 0; i < blur_spans.size(); ++i) {
        if (blur_spans[i].x2 > blur_spans[i].x1)
            place_badge(DragKind::Blur, static_cast<int>(i), blur_spans[i], QLatin1Char('M'),
                        mask_color);
    }

    static_layers_->badges = std::move(badges);
}

std::optional<QRect> CutTimeline::draft_rect(std::optional<int> a_ms, std::optional<int> b_ms) const
{
    if (!a_ms || !b_ms)
        return std::nullopt;
    const TrackMetrics m = _track_metrics();
    const MsToX to_x = ms_to_x_map();
    const int a = to_x(*a_ms);
    const int b = to_x(*b_ms);
    const int x1 = std::min(a, b);
    const int x2 = std::max(a, b);
    return QRect(x1, m.track_y, std::max(1, x2 - x1), m.track_h);
}

void CutTimeline::paint_drafts_and_badges(QPainter &painter, const QRegion *only)
{
    if (!only)
        _compact_range_label_rects.clear();
    if (duration_ms <= 0)
        return;
    if (const auto r = draft_rect(_sel_a_ms, _sel_b_ms)) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(cut_color);
        painter.setOpacity(0.2);
        painter.drawRect(*r);
        painter.restore();
    }
    if (const auto r = draft_rect(_blur_mark_start_ms, _blur_mark_end_ms)) {
        painter.save();
        painter.setPen(QPen(mask_color.darker(125), 1));
        painter.setBrush(mask_color);
        painter.setOpacity(0.28);
        painter.drawRect(*r);
        painter.restore();
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPen cut_edge(cut_color.darker(130), 1);
    const QPen mask_edge(mask_color.darker(130), 1);
    const QPen badge_text(QColor(255, 255, 255));
    for (const Badge &badge : static_layers_->badges) {
        // Edge and antialiasing reach less than 2 px past the rectangle.
        if (only && !only->intersects(badge.rect.adjusted(-2, -2, 2, 2).toAlignedRect()))
            continue;
        painter.setPen(badge.color == cut_color ? cut_edge : mask_edge);
        painter.setBrush(badge.color);
        painter.setOpacity(0.92);
        painter.drawRoundedRect(badge.rect, 3, 3);
        painter.setOpacity(1.0);
        painter.setPen(badge_text);
        painter.drawText(badge.rect, Qt::AlignCenter, badge.text);
        if (!only)
            _compact_range_label_rects.push_back(
                CompactRangeLabel{badge.kind, badge.index, badge.rect});
    }
    painter.restore();
}

QRegion CutTimeline::draft_damage(std::optional<QRect> before, std::optional<QRect> after) const
{
    if (before == after)
        return QRegion();
    // A draft's 1 px edge runs along x1, x1 + width, y1 and y1 + height and
    // reaches half a pixel to each side of them.
    auto columns = [](int x1, int x2, const QRect &r) {
        return QRect(QPoint(x1 - 1, r.top() - 1), QPoint(x2 + 1, r.top() + r.height() + 1));
    };
    auto right_of = [](const QRect &r) { return r.left() + r.width(); };
    if (!before || !after) {
        const QRect &r = before ? *before : *after;
        return QRegion(columns(r.left(), right_of(r), r));
    }
    const QRect &b = *before;
    const QRect &a = *after;
    // Between its two ends a moved draft looks as before; only the columns
    // from each old end to the new one change.
    return QRegion(columns(std::min(b.left(), a.left()), std::max(b.left(), a.left()), b)) +
           columns(std::min(right_of(b), right_of(a)), std::max(right_of(b), right_of(a)), b);
}

void CutTimeline::repaint_drafts(const QRegion &damage, double scale)
{
    CutTimelineStaticLayers &cache = *static_layers_;
    const QRegion changed = damage & rect();
    if (changed.isEmpty())
        return;
    // Pixels near the edge of a clipped drawing may blend differently from
    // a whole one, so the drafts are drawn whole across full-width rows and
    // the badges with a margin around the change that is thrown away.
    QRegion near;
    for (const QRect &r : changed)
        near += r.adjusted(-3, -3, 3, 3);
    const QRect bounds = near.boundingRect() & rect();
    const QRect rows(0, bounds.top(), width(), bounds.height());
    const int k = static_cast<int>(scale);
    auto device = [k](const QRect &r) {
        return QRect(r.x() * k, r.y() * k, r.width() * k, r.height() * k);
    };
    QImage part = cache.base.copy(device(rows));
    QPainter p;
    begin_layer_painter(part, p);
    p.translate(0, -rows.top());
    paint_drafts_and_badges(p, &near);
    p.end();
    QPainter copy(&cache.full);
    copy.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &r : changed)
        copy.drawImage(QRectF(r), part, QRectF(device(r.translated(0, -rows.top()))));
}

void CutTimeline::repaint_columns(const QRegion &columns)
{
    CutTimelineStaticLayers &cache = *static_layers_;
    std::vector<std::pair<int, int>> ends;
    const QRegion inside = columns.intersected(rect());
    for (const QRect &r : inside)
        ends.emplace_back(r.left(), r.left() + r.width());
    const QRegion changed = joined_columns(ends, 0, height());
    if (!changed.isEmpty()) {
        // The drafts whole and every badge that reaches a changed column go
        // onto the new base, so no drawing is clipped; only those columns are
        // taken from it, whole device pixels at any scale.
        const QRegion near = joined_columns(std::move(ends), 2, height());
        QImage part = cache.base.copy();
        QPainter p;
        begin_layer_painter(part, p);
        paint_drafts_and_badges(p, &near);
        p.end();
        const double scale = part.devicePixelRatio();
        const int device_w = part.width();
        for (const QRect &r : changed) {
            const int first =
                std::clamp(static_cast<int>(std::floor(r.left() * scale)), 0, device_w);
            const int last = std::clamp(static_cast<int>(std::ceil((r.left() + r.width()) * scale)),
                                        0, device_w);
            if (last <= first)
                continue;
            const auto bytes = static_cast<std::size_t>(last - first) * 4;
            for (int y = 0; y < part.height(); ++y)
                std::memcpy(cache.full.scanLine(y) + first * 4, part.constScanLine(y) + first * 4,
                            bytes);
        }
    }
    _compact_range_label_rects.clear();
    for (const Badge &badge : cache.badges)
        _compact_range_label_rects.push_back(
            CompactRangeLabel{badge.kind, badge.index, badge.rect});
}

void CutTimeline::paint_static_layers(QPainter &painter)
{
    // The badges placed here need not match the cached picture's state.
    static_layers_->scalars.reset();
    paint_base_layers(painter);
    paint_drafts_and_badges(painter);
}

void CutTimeline::begin_layer_painter(QImage &image, QPainter &painter) const
{
    // Drawn as the widget's own painter would: its font at the widget's
    // resolution, its layout direction.
    painter.begin(&image);
    painter.setFont(font());
    painter.setLayoutDirection(layoutDirection());
    painter.setRenderHint(QPainter::Antialiasing, false);
}

const QImage *CutTimeline::cached_static_layers(const QPainter &painter)
{
    // The picture is copied pixel for pixel, so the target must differ from it
    // by a uniform scale and a whole-pixel shift, and the background must
    // cover what lies below it.
    const QTransform t = painter.deviceTransform();
    const double scale = t.m11();
    if (t.type() > QTransform::TxScale || scale <= 0.0 || t.m22() != scale ||
        t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    const QPalette pal = palette();
    if (!pal.window().isOpaque())
        return nullptr;

    CutTimelineStaticLayers &cache = *static_layers_;
    const CutTimelineStaticLayers::Scalars scalars{
        size(),
        scale,
        logicalDpiX(),
        logicalDpiY(),
        font(),
        layoutDirection(),
        pal.window(),
        pal.color(QPalette::Mid),
        pal.color(QPalette::Base),
        pal.color(QPalette::Highlight),
        pal.color(QPalette::Text),
        duration_ms,
        _view_start_ms,
        _zoom_factor,
        _selected_cut_index,
        _selected_blur_index,
        _active_handle_drag_kind,
        _active_handle_drag_index,
        _active_handle_start_ms,
        _active_handle_end_ms,
    };
    const CutTimelineStaticLayers::Drafts drafts{_sel_a_ms, _sel_b_ms, _blur_mark_start_ms,
                                                 _blur_mark_end_ms};

    if (!cache.scalars || *cache.scalars != scalars || cache.cuts != cut_ranges ||
        cache.blurs != blur_ranges) {
        // A change of the ranges or of how one is selected or dragged keeps
        // the finished picture but for the columns it touches.
        const bool patch =
            cache.scalars && cache.drafts && only_range_looks_differ(*cache.scalars, scalars);
        CutTimelineStaticLayers before;
        std::optional<Scalars> before_scalars;
        if (patch) {
            before.cut_spans = std::move(cache.cut_spans);
            before.blur_spans = std::move(cache.blur_spans);
            before.badges = std::move(cache.badges);
            before_scalars = cache.scalars;
        }
        const QSize device_size(static_cast<int>(std::ceil(width() * scale)),
                                static_cast<int>(std::ceil(height() * scale)));
        cache.base = QImage(device_size, QImage::Format_ARGB32_Premultiplied);
        cache.base.setDevicePixelRatio(scale);
        cache.base.setDotsPerMeterX(static_cast<int>(std::lround(logicalDpiX() / 0.0254)));
        cache.base.setDotsPerMeterY(static_cast<int>(std::lround(logicalDpiY() / 0.0254)));
        // Pixels the background leaves uncovered must show what lies below.
        cache.base.fill(Qt::transparent);
        QPainter p;
        begin_layer_painter(cache.base, p);
        paint_base_layers(p);
        p.end();
        cache.scalars = scalars;
        cache.cuts = cut_ranges;
        cache.blurs = blur_ranges;
        if (patch) {
            QRegion columns = changed_columns(before, *before_scalars, cache, scalars, height());
            if (*cache.drafts != drafts) {
                const auto &old = *cache.drafts;
                columns += draft_damage(draft_rect(old.sel_a_ms, old.sel_b_ms),
                                        draft_rect(_sel_a_ms, _sel_b_ms)) +
                           draft_damage(draft_rect(old.mark_start_ms, old.mark_end_ms),
                                        draft_rect(_blur_mark_start_ms, _blur_mark_end_ms));
                cache.drafts = drafts;
            }
            repaint_columns(columns);
        } else {
            cache.drafts.reset();
        }
    }
    if (cache.drafts && *cache.drafts != drafts && scale == std::floor(scale)) {
        // A draft being dragged: redraw only the columns it changes.
        const auto &old = *cache.drafts;
        const QRegion damage =
            draft_damage(draft_rect(old.sel_a_ms, old.sel_b_ms), draft_rect(_sel_a_ms, _sel_b_ms)) +
            draft_damage(draft_rect(old.mark_start_ms, old.mark_end_ms),
                         draft_rect(_blur_mark_start_ms, _blur_mark_end_ms));
        repaint_drafts(damage, scale);
        cache.drafts = drafts;
    }
    if (!cache.drafts || *cache.drafts != drafts) {
        cache.full = cache.base.copy();
        QPainter p;
        begin_layer_painter(cache.full, p);
        paint_drafts_and_badges(p);
        p.end();
        cache.drafts = drafts;
    }
    return &cache.full;
}

} // namespace purlo

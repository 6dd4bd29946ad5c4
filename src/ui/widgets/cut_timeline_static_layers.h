#pragma once

// The timeline's cached picture of everything under the playhead, and the
// state it was drawn from. Private to the timeline's own sources.

#include "ui/widgets/cut_timeline.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace purlo {

struct CutTimelineStaticLayers
{
    // Everything but the range lists that the background, band, ruler, ranges
    // and badges are drawn from; the lists are compared on their own.
    struct Scalars
    {
        QSize size;
        double scale = 1.0;
        int dpi_x = 0;
        int dpi_y = 0;
        QFont font;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QBrush window;
        QColor mid;
        QColor base;
        QColor highlight;
        QColor text;
        int duration_ms = 0;
        int view_start_ms = 0;
        double zoom_factor = 1.0;
        int selected_cut = -1;
        int selected_blur = -1;
        std::optional<CutTimeline::DragKind> drag_kind;
        int drag_index = -1;
        std::optional<int> drag_start_ms;
        std::optional<int> drag_end_ms;
        bool operator==(const Scalars &) const = default;
    };

    // The draft selection and the pending mask markers, drawn between the
    // ranges and the badges.
    struct Drafts
    {
        std::optional<int> sel_a_ms;
        std::optional<int> sel_b_ms;
        std::optional<int> mark_start_ms;
        std::optional<int> mark_end_ms;
        bool operator==(const Drafts &) const = default;
    };

    struct Badge
    {
        CutTimeline::DragKind kind;
        int index;
        QRectF rect;
        QString text;
        QColor color;
    };

    // Whole-pixel ends of a range as drawn; x2 <= x1 draws nothing.
    struct Span
    {
        int x1 = 0;
        int x2 = 0;
        bool operator==(const Span &) const = default;
    };

    // Whole-ms bounds of the ranges in `of`, as the paint rounds them.
    struct RangeMs
    {
        std::vector<Range> of;
        std::vector<CutTimeline::MsPair> ms;
    };
    RangeMs cut_ms;
    RangeMs blur_ms;

    // Widths of badge texts in `advances_for` at `advances_dpi`.
    QHash<QString, int> badge_text_advances;
    QFont advances_for;
    double advances_dpi = 0.0;

    std::optional<Scalars> scalars;
    std::vector<Range> cuts;
    std::vector<Range> blurs;
    // Background, band, ruler and ranges, and the badges placed over them.
    QImage base;
    std::vector<Span> cut_spans;
    std::vector<Span> blur_spans;
    std::vector<Badge> badges;
    // `base` with the drafts and the badges on top.
    std::optional<Drafts> drafts;
    QImage full;
};

} // namespace purlo

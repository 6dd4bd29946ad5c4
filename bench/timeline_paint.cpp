// Prints what painting the timeline costs on a 2-hour media with many ranges:
// a full paint of an unchanged timeline, a full paint right after a change of
// the ranges' state (a new selected cut), of a draft (its end moved), of a
// selected range dragged by its handle and of the zoom (a step to and fro,
// which redraws everything), a playhead move (its two narrow strips) and, as
// the floor, a bare painter filling the same range rectangles. No pass mark.

#include "ui/widgets/cut_timeline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace purlo;

namespace {

constexpr int W = 1600;
constexpr int H = 82;
constexpr int DURATION_MS = 2 * 60 * 60 * 1000;

// Average ms per call over at least 20 calls and half a second.
double average_ms(const std::function<void()> &fn)
{
    for (int i = 0; i < 3; ++i)
        fn();
    QElapsedTimer t;
    t.start();
    int runs = 0;
    while (runs < 20 || t.nsecsElapsed() < 500'000'000LL) {
        fn();
        ++runs;
    }
    return double(t.nsecsElapsed()) / 1e6 / runs;
}

struct MsRange
{
    int start_ms;
    int end_ms;
};

// Ranges fill 40 % of equal slots; masks sit in the second half of each slot.
std::vector<Range> spread(int n, double offset)
{
    const double slot_s = DURATION_MS / 1000.0 / n;
    std::vector<Range> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.emplace_back((i + offset) * slot_s, (i + offset + 0.4) * slot_s);
    return out;
}

std::vector<MsRange> to_ms(const std::vector<Range> &ranges)
{
    std::vector<MsRange> out;
    for (const Range &r : ranges)
        out.push_back({int(r.start_s() * 1000.0 + 0.5), int(r.end_s() * 1000.0 + 0.5)});
    return out;
}

QRect strip(int x)
{
    const int left = std::max(0, x - 14);
    return QRect(left, 0, std::min(31, std::max(0, W - left)), H);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("CutTimeline paint, %dx%d, 2-hour media, N cut and N mask ranges\n", W, H);
    std::printf("(one of each selected, a draft, mask markers and a hover position set)\n\n");
    std::printf("%7s %6s %12s %14s %14s %14s %14s %14s %10s %14s\n", "N", "zoom", "full paint",
                "after change", "after draft", "handle drag", "after zoom", "playhead move",
                "floor", "change/floor");

    double worst_full_10k = 0.0;
    double worst_full = 0.0;
    double worst_change = 0.0;
    double worst_draft = 0.0;
    double worst_handle = 0.0;
    double worst_zoom = 0.0;
    double worst_playhead = 0.0;
    for (int n : {10, 1000, 10000}) {
        const std::vector<Range> cuts = spread(n, 0.0);
        const std::vector<Range> masks = spread(n, 0.5);
        const std::vector<MsRange> cut_ms = to_ms(cuts);
        const std::vector<MsRange> mask_ms = to_ms(masks);

        CutTimeline t;
        t.resize(W, H);
        t.setDuration(DURATION_MS);
        t.setCuts(cuts);
        t.setBlurRanges(masks);
        t.setSelectedCutIndex(n / 2);
        t.setSelectedBlurIndex(n / 2);
        t.setSelectionAnchorMs(DURATION_MS * 0.30);
        t.setSelectionEndMs(DURATION_MS * 0.32);
        t.setBlurMarkers(DURATION_MS * 0.60, DURATION_MS * 0.61);
        QMouseEvent hover(QEvent::MouseMove, QPointF(W * 0.45, 40), QPointF(W * 0.45, 40),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&t, &hover);

        for (double zoom : {1.0, 32.0}) {
            t.setZoomFactor(zoom, DURATION_MS / 2);
            const auto vp = t.visibleViewportMs();
            QImage img(W, H, QImage::Format_ARGB32_Premultiplied);

            const double full = average_ms([&] { t.render(&img); });

            // Every paint after a change of what the ranges look like.
            bool other_cut = false;
            const double change = average_ms([&] {
                other_cut = !other_cut;
                t.setSelectedCutIndex(other_cut ? n / 2 + 1 : n / 2);
                t.render(&img);
            });
            t.setSelectedCutIndex(n / 2);

            // Every paint after the draft's end moved, as while it is dragged.
            bool longer = false;
            const double draft = average_ms([&] {
                longer = !longer;
                t.setSelectionEndMs(DURATION_MS * (longer ? 0.33 : 0.32));
                t.render(&img);
            });
            t.setSelectionEndMs(DURATION_MS * 0.32);

            // Every paint while the selected cut's end is dragged by its handle
            // a few pixels to and fro, as the widget's drag sets it.
            const auto held = t._selected_range_ms(CutTimeline::DragKind::Cut, n / 2);
            const int px_ms = std::max(1, (vp.end_ms - vp.start_ms) / W);
            t._active_handle_drag_kind = CutTimeline::DragKind::Cut;
            t._active_handle_drag_side = CutTimeline::DragSide::End;
            t._active_handle_drag_index = n / 2;
            t._active_handle_start_ms = held->first;
            bool further = false;
            const double handle_drag = average_ms([&] {
                further = !further;
                t._active_handle_end_ms = held->second + (further ? 4 : 1) * px_ms;
                t.render(&img);
            });
            t._clear_active_handle_drag();

            // Every paint after a zoom step, half of them back to this view.
            bool stepped = false;
            const double zoom_step = average_ms([&] {
                stepped = !stepped;
                t.setZoomFactor(stepped ? (zoom > 1.0 ? 24.0 : 2.0) : zoom, DURATION_MS / 2);
                t.render(&img);
            });
            t.setZoomFactor(zoom, DURATION_MS / 2);

            // Two playhead positions a few pixels apart inside the view.
            const int pos_a = vp.start_ms + (vp.end_ms - vp.start_ms) / 3;
            const int pos_b = pos_a + (vp.end_ms - vp.start_ms) / 100;
            bool at_a = false;
            const double playhead = average_ms([&] {
                const int old_x = t._ms_to_x(t.position_ms);
                t.setPosition(at_a ? pos_b : pos_a);
                at_a = !at_a;
                const int new_x = t._ms_to_x(t.position_ms);
                if (old_x != new_x)
                    t.render(&img, QPoint(), QRegion(strip(old_x)) + QRegion(strip(new_x)));
            });

            const QColor cut_color(220, 64, 64);
            const QColor mask_color(255, 186, 0);
            const int track_y = t._track_metrics().track_y;
            const int sel_cut = n / 2;
            const int sel_mask = n / 2;
            const double floor = average_ms([&] {
                QPainter p(&img);
                p.fillRect(0, 0, W, H, QColor(239, 239, 239));
                auto fill = [&](const std::vector<MsRange> &list, int selected, const QColor &c,
                                double on, double off) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(c);
                    for (std::size_t i = 0; i < list.size(); ++i) {
                        const int x1 = t._ms_to_x(list[i].start_ms);
                        const int x2 = t._ms_to_x(list[i].end_ms);
                        if (x2 <= x1)
                            continue;
                        p.setOpacity(int(i) == selected ? on : off);
                        p.drawRect(QRect(x1, track_y, x2 - x1, 18));
                    }
                };
                fill(cut_ms, sel_cut, cut_color, 0.56, 0.35);
                fill(mask_ms, sel_mask, mask_color, 0.52, 0.22);
            });

            std::printf("%7d %6.0f %9.3f ms %11.3f ms %11.3f ms %11.3f ms %11.3f ms %11.3f ms "
                        "%7.3f ms %13.1fx\n",
                        n, zoom, full, change, draft, handle_drag, zoom_step, playhead, floor,
                        change / floor);
            if (n == 10000)
                worst_full_10k = std::max(worst_full_10k, change);
            if (n >= 1000) {
                worst_full = std::max(worst_full, full);
                worst_change = std::max(worst_change, change);
                worst_draft = std::max(worst_draft, draft);
                worst_handle = std::max(worst_handle, handle_drag);
                worst_zoom = std::max(worst_zoom, zoom_step);
                worst_playhead = std::max(worst_playhead, playhead);
            }
        }
    }

    const double frame_60hz = 1000.0 / 60.0;
    std::printf("\nA 60 Hz frame lasts %.2f ms: a full paint after a change at 10,000 ranges "
                "(worst view %.3f ms) %s it.\n",
                frame_60hz, worst_full_10k, worst_full_10k > frame_60hz ? "MISSES" : "fits in");
    std::printf("At 1,000 and 10,000 ranges, worst view (goal: full paint <= 8 ms, playhead move "
                "<= 1 ms):\n");
    std::printf("  full paint %.3f ms (%.2fx the goal), after a change %.3f ms (%.2fx), after a "
                "draft move %.3f ms (%.2fx)\n",
                worst_full, worst_full / 8.0, worst_change, worst_change / 8.0, worst_draft,
                worst_draft / 8.0);
    std::printf("  playhead move %.3f ms (%.2fx the goal)\n", worst_playhead, worst_playhead / 1.0);
    std::printf("  handle drag %.3f ms per move (%.2fx a 60 Hz frame), after a zoom step %.3f ms "
                "(%.2fx the full paint goal)\n",
                worst_handle, worst_handle / frame_60hz, worst_zoom, worst_zoom / 8.0);
    return 0;
}

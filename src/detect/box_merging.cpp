/*
 * Measures how far boxes overlap, ranks them by score and fuses those that overlap or lie close
 * together. Merging ranks and caps its input, sweeps the list until a whole pass fuses nothing,
 * then ranks again with a lower cap. Right and bottom edges are exclusive, so a width is simply x2
 * - x1.
 */
#include "detect/box_merging.h"

#include "model/python_semantics.h"

#include <algorithm>
#include <cmath>

namespace purlo
{

namespace
{

// Each side is floored at 0 before multiplying; otherwise a box reversed on both axes would get a
// positive area from two negative sides.
double box_area(long long x1, long long y1, long long x2, long long y2)
{
    return std::max(0.0, double(std::max(0LL, x2 - x1) * std::max(0LL, y2 - y1)));
}

} // namespace

double _auto_nudity_box_iou(const PlainBox &box_a, const PlainBox &box_b)
{
    const auto [ax1, ay1, ax2, ay2] = box_a;
    const auto [bx1, by1, bx2, by2] = box_b;
    // Boxes 0,0,10,10 and 5,0,15,10 share 5 * 10 = 50 pixels of a union of 100 + 100 - 50 = 150,
    // which gives about 0.33.
    const long long iw = std::max(0LL, std::min(ax2, bx2) - std::max(ax1, bx1));
    const long long ih = std::max(0LL, std::min(ay2, by2) - std::max(ay1, by1));
    const double inter = double(iw * ih);
    if (inter <= 0.0)
        return 0.0;
    const double uni =
        std::max(1e-06, box_area(ax1, ay1, ax2, ay2) + box_area(bx1, by1, bx2, by2) - inter);
    return std::max(0.0, std::min(1.0, inter / uni));
}

double _auto_nudity_box_iou(const std::array<double, 4> &box_a, const std::array<double, 4> &box_b)
{
    auto truncated = [](const std::array<double, 4> &b) {
        return PlainBox{(long long)std::trunc(b[0]), (long long)std::trunc(b[1]),
                        (long long)std::trunc(b[2]), (long long)std::trunc(b[3])};
    };
    return _auto_nudity_box_iou(truncated(box_a), truncated(box_b));
}

AutoNudityBoxes _auto_nudity_sort_and_limit_boxes(const AutoNudityBoxes &boxes, long long max_boxes)
{
    AutoNudityBoxes ranked = boxes;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const AutoNudityBox &a, const AutoNudityBox &b) {
                         if (a.score != b.score)
                             return a.score > b.score;
                         return box_area(a.x1, a.y1, a.x2, a.y2) > box_area(b.x1, b.y1, b.x2, b.y2);
                     });
    const qsizetype keep = qsizetype(std::max(1LL, max_boxes));
    if (ranked.size() > keep)
        ranked.resize(keep);
    return ranked;
}

AutoNudityBoxes _auto_nudity_merge_detected_boxes(const AutoNudityBoxes &boxes, long long width,
                                                  long long height)
{
    const long long W = std::max(1LL, width);
    const long long H = std::max(1LL, height);
    // Ranking before the cap means that the weakest candidates are the ones dropped, and the cap
    // bounds the pairwise comparisons below.
    AutoNudityBoxes merged =
        _auto_nudity_sort_and_limit_boxes(boxes, std::max(8, 3 * AUTO_NUDITY_TRACK_MAX_BOXES));
    bool changed = true;
    // Each fusion replaces two boxes by one, so the number of passes is limited by the number of
    // boxes.
    while (changed && merged.size() > 1) {
        changed = false;
        AutoNudityBoxes next_boxes;
        while (!merged.isEmpty()) {
            const AutoNudityBox cur = merged.takeFirst();
            const long long larger_side = std::max(cur.x2 - cur.x1, cur.y2 - cur.y1);
            // The tolerated gap grows with the longer side of cur: 300 pixels allow 24, while
            // sides up to 100 stay at the floor of 8.
            const long long cur_gap = std::max(8LL, py::round_to_int(double(larger_side) * 0.08));
            bool fused = false;
            for (qsizetype i = 0; i < merged.size(); ++i) {
                const AutoNudityBox &o = merged.at(i);
                const double overlap = _auto_nudity_box_iou(
                    PlainBox{cur.x1, cur.y1, cur.x2, cur.y2}, PlainBox{o.x1, o.y1, o.x2, o.y2});
                // Both axes must pass. With a gap of 8, the spans 0 to 50 and 57 to 100 are near,
                // since 57 <= 50 + 8.
                const bool near = std::max(cur.x1, o.x1) <= std::min(cur.x2, o.x2) + cur_gap &&
                                  std::max(cur.y1, o.y1) <= std::min(cur.y2, o.y2) + cur_gap;
                if (overlap >= 0.14 || near) {
                    // Built completely before removeAt, because o refers to an element of merged
                    // and is no longer valid once the list changes.
                    const AutoNudityBox uni{
                        std::max(0LL, std::min(cur.x1, o.x1)),
                        std::max(0LL, std::min(cur.y1, o.y1)), std::min(W, std::max(cur.x2, o.x2)),
                        std::min(H, std::max(cur.y2, o.y2)), std::max(cur.score, o.score)};
                    merged.removeAt(i);
                    // Placed in front, the union becomes the next cur and is tested against the
                    // remaining boxes at its new size.
                    merged.prepend(uni);
                    changed = true;
                    fused = true;
                    break;
                }
            }
            // A box set aside here is not compared with unions formed later in this pass, which
            // may have grown towards it. That is why a pass with any fusion is followed by
            // another.
            if (!fused)
                next_boxes.append(cur);
        }
        merged = next_boxes;
    }
    return _auto_nudity_sort_and_limit_boxes(merged);
}

} // namespace purlo

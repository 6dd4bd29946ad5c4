/*
 * Moves ranges from source time to the time they have once the removed ranges are gone. The basic
 * mapping clamps both lists, inverts the removed one into kept stretches and shifts each overlap
 * to where its stretch lands. The mask version runs that mapping for one range at a time, so each
 * result keeps its own payload, and the last function filters those results by length.
 */
#include "model/range_mapping.h"

#include "model/mask_payload.h"

#include <algorithm>

namespace purlo {

namespace {

constexpr double kEps = 1e-06;

// A range wholly outside [0, dur] collapses to zero length and fails the test, so the throwing
// Range constructor never sees it.
std::vector<Range> clamp_filter_merge(const std::vector<Range> &ranges, double dur)
{
    std::vector<Range> kept;
    for (const Range &r : ranges) {
        const double a = std::max(0.0, std::min(r.start_s(), dur));
        const double b = std::max(0.0, std::min(r.end_s(), dur));
        if (b > a + kEps)
            kept.emplace_back(a, b);
    }
    return merge_ranges(kept);
}

} // namespace

std::vector<Range> map_ranges_after_removed_ranges(const std::vector<Range> &source_ranges,
                                                   const std::vector<Range> &removed_ranges,
                                                   double source_duration_s)
{
    // A NaN duration also ends up as 0 and gives an empty result.
    const double dur = source_duration_s > 0.0 ? source_duration_s : 0.0;
    if (!(dur > 0.0))
        return {};
    const std::vector<Range> source = clamp_filter_merge(source_ranges, dur);
    if (source.empty())
        return {};
    const std::vector<Range> removed = clamp_filter_merge(removed_ranges, dur);
    if (removed.empty())
        return source;
    const std::vector<Range> kept = invert_ranges(removed, dur);
    if (kept.empty())
        return {};

    std::vector<Range> out;
    // Output time at which the current kept stretch begins. With (2, 4) removed from 10 seconds,
    // source (1, 5) gives (1, 2) from the first stretch and (2, 3) from the second, which merge
    // into (1, 3).
    double oc = 0.0;
    size_t s = 0;
    for (const Range &k : kept) {
        const double ka = k.start_s();
        const double kb = k.end_s();
        // Skips only ranges that end before this stretch; one that crosses a cut must stay for the
        // next stretch.
        while (s < source.size() && source[s].end_s() <= ka + kEps)
            ++s;
        for (size_t j = s; j < source.size(); ++j) {
            const double ra = source[j].start_s();
            if (ra >= kb - kEps)
                break;
            const double ia = std::max(ka, ra);
            const double ib = std::min(kb, source[j].end_s());
            if (ib > ia + kEps)
                out.emplace_back(oc + (ia - ka), oc + (ib - ka));
        }
        // Advances even when no source range overlapped, since the stretch still takes up output
        // time.
        oc += kb - ka;
    }
    return merge_ranges(out);
}

std::vector<MaskedRange> map_blur_ranges_with_masks_after_removed_ranges(
    const std::vector<Range> &source_ranges, const QVariant &source_masks,
    const std::vector<Range> &removed_ranges, double source_duration_s)
{
    // Payloads are matched to ranges by index, so source_ranges must keep its original order and
    // must not be merged first.
    const QList<QVariantMap> masks =
        normalize_blur_mask_payload_list(source_masks, static_cast<int>(source_ranges.size()));
    std::vector<MaskedRange> pairs;
    for (size_t i = 0; i < source_ranges.size(); ++i) {
        const QVariantMap &payload = masks.at(static_cast<qsizetype>(i));
        if (payload.isEmpty())
            continue;
        for (const Range &piece : map_ranges_after_removed_ranges(
                 {source_ranges[i]}, removed_ranges, source_duration_s)) {
            if (piece.end_s() - piece.start_s() > kEps)
                pairs.push_back({piece, QVariant(payload)});
        }
    }
    // Stable, so masks with equal bounds keep their source order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const MaskedRange &a, const MaskedRange &b) {
        if (a.range.start_s() != b.range.start_s())
            return a.range.start_s() < b.range.start_s();
        return a.range.end_s() < b.range.end_s();
    });
    return pairs;
}

std::vector<MaskedRange> resolve_blur_ranges_for_cut_output(
    const std::vector<Range> &source_ranges, const QVariant &source_masks,
    const std::vector<Range> &removed_ranges, double source_duration_s, double min_segment_s)
{
    // A zero or negative minimum still leaves the kEps floor. A piece exactly min_seg long is
    // kept.
    const double min_seg = std::max(kEps, min_segment_s);
    std::vector<MaskedRange> out;
    for (const MaskedRange &pair : map_blur_ranges_with_masks_after_removed_ranges(
             source_ranges, source_masks, removed_ranges, source_duration_s)) {
        if (pair.range.end_s() - pair.range.start_s() < min_seg)
            continue;
        QVariantMap payload = normalized_blur_mask_payload(pair.payload);
        if (payload.isEmpty())
            continue;
        out.push_back({pair.range, QVariant(payload)});
    }
    return out;
}

} // namespace purlo

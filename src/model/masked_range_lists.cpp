/*
 * Pairs a list of ranges with a list of mask payloads by position, sorts the pairs by time and
 * joins those with the same bounds. The two result lists have equal length and matching positions.
 * Ranges that merely overlap stay separate, since each has its own mask.
 */
#include "model/masked_range_lists.h"

#include "model/mask_payload.h"

#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace purlo {

BlurRangesWithMasks normalize_blur_ranges_with_masks(const QVariant &ranges, const QVariant &masks,
                                                     bool keep_maskless, double min_span_s)
{
    if (ranges.metaType().id() != QMetaType::QVariantList)
        return {};
    const QVariantList source_ranges = ranges.toList();
    const QVariantList source_masks =
        masks.metaType().id() == QMetaType::QVariantList ? masks.toList() : QVariantList();

    struct Entry {
        Range range;
        QVariantMap payload;
    };
    std::vector<Entry> entries;
    for (qsizetype i = 0; i < source_ranges.size(); ++i) {
        const std::optional<Range> r = _coerce_range_like(source_ranges.at(i), min_span_s);
        if (!r)
            continue; // the position still counts for the pairing
        // A range without a partner in the mask list gets an empty payload, so keep_maskless
        // decides whether it stays.
        const QVariant raw = i < source_masks.size() ? source_masks.at(i) : QVariant(QVariantMap());
        QVariantMap payload = normalized_blur_mask_payload(raw);
        if (!keep_maskless && payload.isEmpty())
            continue;
        entries.push_back({*r, std::move(payload)});
    }
    if (entries.empty())
        return {};
    // The stable sort keeps input order among equal ranges, so the earlier payload is the base of
    // the merge below.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.range.start_s() != b.range.start_s())
            return a.range.start_s() < b.range.start_s();
        return a.range.end_s() < b.range.end_s();
    });

    BlurRangesWithMasks out;
    for (const Entry &e : entries) {
        if (!out.ranges.empty()) {
            const Range &last = out.ranges.back();
            // Both bounds must agree: 1 to 3 twice becomes one range with the strokes of both,
            // while 1 to 3 and 1 to 4 remain two.
            if (std::fabs(last.start_s() - e.range.start_s()) <= 1e-06 &&
                std::fabs(last.end_s() - e.range.end_s()) <= 1e-06) {
                out.masks.back() = merge_blur_mask_payloads(out.masks.back(), e.payload);
                continue;
            }
        }
        out.ranges.push_back(e.range);
        out.masks.append(e.payload);
    }
    return out;
}

} // namespace purlo

/*
 * Converts typed range and mask lists to the QVariant form that the mask model's normalizers take,
 * and compares bounds. The list helpers wrap their input with as_variant first, so callers keep
 * working with typed lists.
 */
#pragma once

// Small conversions shared by the range editing files.

#include "model/mask_payload.h"
#include "model/masked_range_lists.h"
#include "model/range.h"

#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <cmath>
#include <vector>

namespace purlo::ranges_detail {

inline QVariant as_variant(const std::vector<Range> &ranges)
{
    return QVariant(ranges_to_variant_list(ranges));
}

inline QVariant as_variant(const QList<QVariantMap> &masks)
{
    QVariantList list;
    list.reserve(masks.size());
    for (const QVariantMap &m : masks)
        list.append(QVariant(m));
    return QVariant(list);
}

// The count is the number of ranges the payloads belong to.
inline QList<QVariantMap> payload_list(const QList<QVariantMap> &masks, int count)
{
    return normalize_blur_mask_payload_list(as_variant(masks), count);
}

inline BlurRangesWithMasks normalized_pairs(const std::vector<Range> &ranges,
                                            const QList<QVariantMap> &masks)
{
    return normalize_blur_ranges_with_masks(as_variant(ranges), as_variant(masks), true);
}

// Both ends must agree within RANGE_EPS_S, the limit included.
inline bool same_bounds(const Range &r, double start, double end)
{
    return std::abs(r.start_s() - start) <= RANGE_EPS_S && std::abs(r.end_s() - end) <= RANGE_EPS_S;
}

// Whole milliseconds of a time in seconds, truncated toward zero.
inline long long truncated_ms(double seconds)
{
    // 1.9999 gives 1999 and -0.0005 gives 0.
    return static_cast<long long>(seconds * 1000.0);
}

} // namespace purlo::ranges_detail

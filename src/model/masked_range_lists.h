#pragma once

// Mask ranges held as two parallel lists (ranges, payloads), normalised
// together: coerced, sorted, and pairs with the same bounds combined.
// Overlapping mask ranges stay separate since each carries its own mask.

#include "model/range.h"

#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <vector>

namespace purlo {

struct BlurRangesWithMasks {
    std::vector<Range> ranges;
    QList<QVariantMap> masks; // canonical payload or {} per range
};

// Throws MaskPayloadTypeError for a payload whose strokes entry is a number.
BlurRangesWithMasks normalize_blur_ranges_with_masks(const QVariant &ranges, const QVariant &masks,
                                                     bool keep_maskless = true,
                                                     double min_span_s = 1e-06);

} // namespace purlo

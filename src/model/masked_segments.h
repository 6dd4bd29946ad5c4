#pragma once

// Planning of masked renders: the timeline cut into copy and effect pieces at
// every mask boundary, then compacted so that every piece can be encoded on
// its own (no gaps, no overlaps, no piece shorter than a minimum).

#include "model/range.h"
#include "model/segment_kind.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

namespace purlo {

// A range with the mask to draw during it, payload in any form (null allowed).
struct MaskedRange {
    Range range;
    QVariant payload;
};

// No payload for Copy; a canonical payload with strokes for Effect.
struct MaskedSegment {
    SegmentKind kind;
    Range range;
    std::optional<QVariantMap> payload;

    friend bool operator==(const MaskedSegment &, const MaskedSegment &) = default;
};

// A segment as a caller may hold it: kind as text, payload in any form.
struct LooseMaskedSegment {
    QString kind;
    Range range;
    QVariant payload;
};

std::vector<MaskedSegment> split_masked_ranges_into_copy_and_effect_segments(
    const std::vector<MaskedRange> &masked_effect_ranges, double duration_s);

// The compacted plan and how many short parts were absorbed.
std::pair<std::vector<MaskedSegment>, int>
compact_masked_segments_for_encode(const std::vector<LooseMaskedSegment> &segments,
                                   double duration_s, double min_segment_s);
std::pair<std::vector<MaskedSegment>, int>
compact_masked_segments_for_encode(const std::vector<MaskedSegment> &segments, double duration_s,
                                   double min_segment_s);

} // namespace purlo

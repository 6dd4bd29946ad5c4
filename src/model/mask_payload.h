#pragma once

// Mask stroke payloads: lenient reading of any incoming value, the canonical
// map {"strokes": [[[x, y], ...], ...], "thickness_norm": t}, its canonical
// text (the identity of a mask), per-range payload lists and the union.

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <stdexcept>
#include <vector>

namespace purlo {

// A `strokes` entry that is a non-zero number or true: not a sequence.
class MaskPayloadTypeError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

using MaskStroke = std::vector<QPointF>;

struct NormalizedMaskParts {
    std::vector<MaskStroke> strokes;
    double thickness_norm;
};

// Throws MaskPayloadTypeError (see above); every other malformed part is skipped.
NormalizedMaskParts _normalized_blur_mask_payload(const QVariant &mask_payload);
bool blur_mask_payload_has_strokes(const QVariant &mask_payload);
// The empty map, or {"strokes", "thickness_norm"} with at least one stroke.
QVariantMap normalized_blur_mask_payload(const QVariant &mask_payload);
// Exactly max(0, target_count) canonical payloads; entries without strokes take the fallback.
QList<QVariantMap> normalize_blur_mask_payload_list(const QVariant &mask_payloads, int target_count,
                                                    const QVariant &fallback_payload = QVariant());
// Strokes of both (duplicates by six-decimal signature dropped), the larger thickness.
QVariantMap merge_blur_mask_payloads(const QVariant &base_payload, const QVariant &add_payload);

// Sorted keys, no blanks, repr doubles, ASCII: `{}` for no mask. Expects a
// canonical payload; other values are canonicalised first.
QString blur_mask_payload_text(const QVariant &mask_payload);
// "x,y|x,y" with six decimals per coordinate.
QString _blur_mask_stroke_signature(const MaskStroke &stroke);

// Null, false, zero, "", [] or {}.
bool _is_empty_loose_value(const QVariant &value);

} // namespace purlo

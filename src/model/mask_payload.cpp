/*
 * Reads mask payloads of any shape into strokes and a thickness, and writes them back as a
 * canonical map or text. Nearly everything passes through _normalized_blur_mask_payload, so
 * clamping and the skipping of bad parts happen in one place, and its MaskPayloadTypeError can
 * come out of each function that takes a payload. Results are new values; the payloads passed in
 * are not changed.
 */
#include "model/mask_payload.h"

#include "model/loose_number.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"

#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace purlo {

namespace {

const QString kStrokes = QStringLiteral("strokes");
const QString kThickness = QStringLiteral("thickness_norm");

// Leaves out untouched when value is no list, so a caller that passes an empty list can ignore the
// result and go on with no elements.
bool as_list(const QVariant &value, QVariantList &out)
{
    const int id = value.metaType().id();
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList) {
        out = value.toList();
        return true;
    }
    return false;
}

// Elements after the second are ignored, and coordinates outside the picture move to its edge:
// (1.3, -0.2) becomes (1, 0).
std::optional<QPointF> read_point(const QVariant &element)
{
    QVariantList pair;
    if (!as_list(element, pair) || pair.size() < 2)
        return std::nullopt;
    const std::optional<double> x = variant_number_or_text_to_double(pair.at(0));
    const std::optional<double> y = variant_number_or_text_to_double(pair.at(1));
    if (!x || !y)
        return std::nullopt;
    return QPointF(py::clamp(*x, 0.0, 1.0), py::clamp(*y, 0.0, 1.0));
}

QVariantMap canonical_map(const std::vector<MaskStroke> &strokes, double thickness)
{
    // Without strokes the thickness is dropped too, so every payload without a mask gives the same
    // empty map and isEmpty is enough to test for one.
    if (strokes.empty())
        return {};
    QVariantList list;
    list.reserve(static_cast<qsizetype>(strokes.size()));
    for (const MaskStroke &stroke : strokes) {
        QVariantList points;
        points.reserve(static_cast<qsizetype>(stroke.size()));
        for (const QPointF &p : stroke)
            points.append(QVariant(QVariantList{p.x(), p.y()}));
        list.append(QVariant(points));
    }
    QVariantMap out;
    out.insert(kStrokes, list);
    out.insert(kThickness, thickness);
    return out;
}

} // namespace

// Follows Python's idea of a false value. The text "0" is not empty, though the number 0 is.
bool _is_empty_loose_value(const QVariant &value)
{
    if (variant_is_none(value))
        return true;
    if (variant_is_bool(value))
        return !value.toBool();
    if (variant_is_number(value))
        return value.toDouble() == 0.0;
    const int id = value.metaType().id();
    if (id == QMetaType::QString)
        return value.toString().isEmpty();
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
        return value.toList().isEmpty();
    if (id == QMetaType::QVariantMap)
        return value.toMap().isEmpty();
    if (id == QMetaType::QVariantHash)
        return value.toHash().isEmpty();
    return false;
}

NormalizedMaskParts _normalized_blur_mask_payload(const QVariant &mask_payload)
{
    NormalizedMaskParts out{{}, STANDALONE_BLUR_MASK_THICKNESS_NORM};
    QVariantList source;
    if (mask_payload.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = mask_payload.toMap();
        const QVariant strokes = map.value(kStrokes);
        // Zero, false and an empty text mean no strokes here; only a number other than zero, or
        // true, reaches the throw.
        if (!_is_empty_loose_value(strokes)) {
            if (variant_is_bool(strokes) || variant_is_number(strokes))
                throw MaskPayloadTypeError("mask strokes must be a sequence, not a number");
            as_list(strokes, source); // a text or a map holds no stroke lists
        }
        const QVariant thickness = map.value(kThickness);
        // A thickness of 0 counts as not given and keeps the default, whereas 0.001 is a real
        // value and is raised to 0.002 below.
        if (!_is_empty_loose_value(thickness))
            out.thickness_norm = variant_number_or_text_to_double(thickness).value_or(
                STANDALONE_BLUR_MASK_THICKNESS_NORM);
    }
    out.thickness_norm = py::clamp(out.thickness_norm, 0.002, 0.25);
    for (const QVariant &item : source) {
        QVariantList elements;
        if (!as_list(item, elements))
            continue;
        MaskStroke stroke;
        // An unreadable point is left out and its neighbours join up, so a stroke of three points
        // with one bad point becomes a line of two.
        for (const QVariant &element : elements) {
            if (auto p = read_point(element))
                stroke.push_back(*p);
        }
        if (!stroke.empty())
            out.strokes.push_back(std::move(stroke));
    }
    return out;
}

bool blur_mask_payload_has_strokes(const QVariant &mask_payload)
{
    return !_normalized_blur_mask_payload(mask_payload).strokes.empty();
}

QVariantMap normalized_blur_mask_payload(const QVariant &mask_payload)
{
    const NormalizedMaskParts parts = _normalized_blur_mask_payload(mask_payload);
    return canonical_map(parts.strokes, parts.thickness_norm);
}

// With a target of 3 and a single payload, entries two and three take the fallback; payloads past
// the target are ignored. If the fallback has no strokes either, the entry is an empty map, so
// positions still match the caller's ranges.
QList<QVariantMap> normalize_blur_mask_payload_list(const QVariant &mask_payloads, int target_count,
                                                    const QVariant &fallback_payload)
{
    const int count = std::max(0, target_count);
    QVariantList source;
    as_list(mask_payloads, source);
    const QVariantMap fallback = normalized_blur_mask_payload(fallback_payload);
    QList<QVariantMap> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        QVariantMap entry =
            i < source.size() ? normalized_blur_mask_payload(source.at(i)) : QVariantMap();
        if (entry.isEmpty() && !fallback.isEmpty())
            entry = fallback;
        out.append(entry);
    }
    return out;
}

// Point order is part of the signature, so the same line drawn backwards counts as another stroke.
// Coordinates that differ only past the sixth decimal, such as 0.1234561 and 0.1234564, count as
// equal.
QString _blur_mask_stroke_signature(const MaskStroke &stroke)
{
    QStringList points;
    points.reserve(static_cast<qsizetype>(stroke.size()));
    for (const QPointF &p : stroke)
        points.append(py::fixed(p.x(), 6) + QLatin1Char(',') + py::fixed(p.y(), 6));
    return points.join(QLatin1Char('|'));
}

QVariantMap merge_blur_mask_payloads(const QVariant &base_payload, const QVariant &add_payload)
{
    const NormalizedMaskParts base = _normalized_blur_mask_payload(base_payload);
    const NormalizedMaskParts add = _normalized_blur_mask_payload(add_payload);
    if (base.strokes.empty() && add.strokes.empty())
        return {};
    if (base.strokes.empty())
        return canonical_map(add.strokes, add.thickness_norm);
    if (add.strokes.empty())
        return canonical_map(base.strokes, base.thickness_norm);
    // Base strokes go first, so of two duplicates the base's own coordinates survive. Repeats
    // within one payload are dropped here as well, but the early returns above keep them.
    QSet<QString> seen;
    std::vector<MaskStroke> strokes;
    for (const NormalizedMaskParts *part : {&base, &add}) {
        for (const MaskStroke &stroke : part->strokes) {
            const QString signature = _blur_mask_stroke_signature(stroke);
            if (seen.contains(signature))
                continue;
            seen.insert(signature);
            strokes.push_back(stroke);
        }
    }
    // One thickness serves all strokes of a payload, so the thinner side's strokes are drawn wider
    // after a merge.
    const double thickness = std::max(base.thickness_norm, add.thickness_norm);
    return normalized_blur_mask_payload(canonical_map(strokes, thickness));
}

// Coordinates are written by repr_float and not cut to six decimals, so strokes with equal
// signatures can still give different texts. Stroke order and thickness also change the text.
QString blur_mask_payload_text(const QVariant &mask_payload)
{
    const NormalizedMaskParts parts = _normalized_blur_mask_payload(mask_payload);
    if (parts.strokes.empty())
        return QStringLiteral("{}");
    QString out = QStringLiteral("{\"strokes\":[");
    for (size_t i = 0; i < parts.strokes.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += QLatin1Char('[');
        const MaskStroke &stroke = parts.strokes[i];
        for (size_t j = 0; j < stroke.size(); ++j) {
            if (j > 0)
                out += QLatin1Char(',');
            out += QLatin1Char('[') + py::repr_float(stroke[j].x()) + QLatin1Char(',') +
                   py::repr_float(stroke[j].y()) + QLatin1Char(']');
        }
        out += QLatin1Char(']');
    }
    out += QStringLiteral("],\"thickness_norm\":") + py::repr_float(parts.thickness_norm) +
           QLatin1Char('}');
    return out;
}

} // namespace purlo

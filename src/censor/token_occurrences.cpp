/*
 * Brings loosely typed recognition entries into one record shape, a map with start, end and an
 * optional confidence, and sorts such records by time. Each list entry passes through
 * `_coerce_token_occurrence`, which refuses unusable intervals; refused entries are dropped
 * without stopping the rest. Confidences from differing scales are reduced to the range 0 to 1 on
 * the way.
 */
#include "censor/token_occurrences.h"

#include "censor/loose_value.h"

#include "model/loose_number.h"
#include "model/python_semantics.h"
#include "model/range.h"

#include <algorithm>
#include <cmath>

namespace purlo
{

namespace
{

// An interval has to be longer than this to be usable.
constexpr double kEps = 1e-6;

const QString kStart = QStringLiteral("start_s");
const QString kEnd = QStringLiteral("end_s");
const QString kConfidence = QStringLiteral("confidence");

std::optional<Range> as_range(const QVariant &value)
{
    // The exact type check is what makes the cast of the raw data pointer valid.
    if (value.metaType() == QMetaType::fromType<Range>())
        return *static_cast<const Range *>(value.constData());
    return std::nullopt;
}

// NaN bounds would pass the interval test (every comparison is false), so
// they are refused here.
bool usable_interval(double start, double end)
{
    return !std::isnan(start) && !std::isnan(end) && end > start + kEps;
}

} // namespace

// Accepts fractions and percentages: 0.85 stays, 85 becomes 0.85, and exactly 1 means full
// confidence, not one percent. Negative values, NaN and anything above 100 give no confidence at
// all.
std::optional<double> _normalize_model_confidence(const QVariant &value)
{
    std::optional<double> v = variant_number_or_text_to_double(value);
    if (!v || std::isnan(*v) || *v < 0.0)
        return std::nullopt;
    double c = *v;
    if (c > 1.0 && c <= 100.0)
        c /= 100.0;
    if (c > 1.0)
        return std::nullopt;
    return py::clamp(c, 0.0, 1.0);
}

std::optional<double> _word_item_native_confidence(const QVariant &word_item)
{
    if (!is_map(word_item))
        return std::nullopt;
    const QVariantMap map = word_item.toMap();
    // The order is a priority, but an unusable value does not end the search: a bad "score" still
    // lets "probability" be tried.
    for (const char *key : {"score", "probability", "confidence"}) {
        const auto it = map.constFind(QString::fromLatin1(key));
        if (it == map.constEnd())
            continue;
        if (const auto c = _normalize_model_confidence(it.value()))
            return c;
    }
    return std::nullopt;
}

QVariantMap _token_occurrence_entry(double start_s, double end_s, std::optional<double> confidence)
{
    QVariantMap out;
    out.insert(kStart, start_s);
    out.insert(kEnd, end_s);
    // An unknown confidence leaves the key out, so readers can tell it from a confidence of 0.
    if (confidence)
        out.insert(kConfidence, *confidence);
    return out;
}

std::optional<QVariantMap> _coerce_token_occurrence(const QVariant &entry)
{
    if (const auto r = as_range(entry)) {
        if (!usable_interval(r->start_s(), r->end_s()))
            return std::nullopt;
        return _token_occurrence_entry(r->start_s(), r->end_s(), std::nullopt);
    }
    if (!is_map(entry))
        return std::nullopt;
    const QVariantMap map = entry.toMap();

    std::optional<double> start;
    std::optional<double> end;
    // A Range stored under "range" takes precedence; the separate start and end keys are then not
    // read.
    if (const auto r = as_range(map.value(QStringLiteral("range")))) {
        start = r->start_s();
        end = r->end_s();
    } else {
        const auto s = first_present(map, {"start_s", "start"});
        const auto e = first_present(map, {"end_s", "end"});
        if (s)
            start = variant_number_or_text_to_double(*s);
        if (e)
            end = variant_number_or_text_to_double(*e);
    }
    if (!start || !end || !usable_interval(*start, *end))
        return std::nullopt;

    std::optional<double> confidence;
    // A confidence that cannot be used does not cost the entry its place; the record is kept
    // without one.
    if (const auto c = first_present(map, {"confidence", "score", "probability"}))
        confidence = _normalize_model_confidence(*c);
    return _token_occurrence_entry(*start, *end, confidence);
}

QVariantList _sorted_token_occurrences(const QVariantList &entries)
{
    struct Item {
        double start;
        double end;
        QVariantMap record;
    };
    std::vector<Item> items;
    items.reserve(size_t(entries.size()));
    for (const QVariant &e : entries) {
        if (auto rec = _coerce_token_occurrence(e)) {
            // The bounds are copied out before the record is moved into the item, so sorting needs
            // no map lookups.
            const double s = rec->value(kStart).toDouble();
            const double en = rec->value(kEnd).toDouble();
            items.push_back({s, en, std::move(*rec)});
        }
    }
    // Ordered by start, then by end; entries equal in both keep their input order.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.end < b.end;
    });
    QVariantList out;
    out.reserve(qsizetype(items.size()));
    for (Item &it : items)
        out.append(std::move(it.record));
    return out;
}

QVariantList _sorted_token_occurrences(const QVariant &entries)
{
    // Any other type, including the invalid QVariant that a lookup of an absent key returns, gives
    // an empty list.
    const int id = entries.metaType().id();
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
        return _sorted_token_occurrences(entries.toList());
    return {};
}

} // namespace purlo

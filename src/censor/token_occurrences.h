#pragma once

// Confidence values of recognised words and their token occurrence records
// (maps with `start_s`, `end_s` and, when known, `confidence`).

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace purlo
{

// A confidence as a fraction 0..1: values in (1, 100] are percentages.
std::optional<double> _normalize_model_confidence(const QVariant &value);

// The first of `score`, `probability`, `confidence` of a word item that normalises.
std::optional<double> _word_item_native_confidence(const QVariant &word_item);

QVariantMap _token_occurrence_entry(double start_s, double end_s, std::optional<double> confidence);

// A Range, a map with a Range under `range`, or a map with numeric bounds.
std::optional<QVariantMap> _coerce_token_occurrence(const QVariant &entry);

// Coerced records sorted by (start_s, end_s), stable; unusable entries dropped.
QVariantList _sorted_token_occurrences(const QVariant &entries);
QVariantList _sorted_token_occurrences(const QVariantList &entries);

} // namespace purlo

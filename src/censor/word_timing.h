#pragma once

// The mute interval of one recognised word: widened by a margin and held to a
// minimum length about its centre.

#include <QVariant>

#include <optional>
#include <utility>

namespace purlo
{

// No value when a bound is missing or not a number.
std::optional<std::pair<double, double>>
_stabilize_word_timing(const QVariant &start_f, const QVariant &end_f, double margin_s = 0.35,
                       double min_span_s = 0.35, bool adaptive_margin = false,
                       bool adaptive_min_span = false);

} // namespace purlo

#pragma once

// Python's truth and text form of the loose values found in run metadata,
// settings and JSON maps, as the word-level rules read them.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <optional>

namespace purlo
{

// No value, false, zero, empty text, list or map are false.
bool _loose_truthy(const QVariant &value);

// Text form of a value, empty for a false one (no value, 0, 0.0, "", false).
// Integers have no ".0", floats their shortest form; lists and maps give a
// bracketed text that never equals a plain word.
QString _loose_text(const QVariant &value);

// Value under the first present key; presence decides, not usability.
std::optional<QVariant> first_present(const QVariantMap &map,
                                      std::initializer_list<const char *> keys);

bool is_map(const QVariant &value);

} // namespace purlo

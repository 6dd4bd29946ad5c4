#pragma once

// Reading numbers out of loose values (QVariant) the way the model's lenient
// readers do: booleans and numbers are told apart, texts are parsed as Python
// would.

#include <QVariant>

#include <optional>

namespace purlo {

// Null, an invalid QVariant or a std::nullptr_t value.
bool variant_is_none(const QVariant &value);
bool variant_is_bool(const QVariant &value);
// An integer or floating-point number (booleans excluded).
bool variant_is_number(const QVariant &value);
bool variant_is_integer(const QVariant &value);
bool variant_is_text(const QVariant &value);

// A number by its value, a boolean as 1 or 0, a text as a decimal number text;
// none for anything else.
std::optional<double> variant_number_or_text_to_double(const QVariant &value);

} // namespace purlo

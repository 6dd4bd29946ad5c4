/*
 * Classifies a QVariant by its stored type, without trying a conversion, and builds on those tests
 * to read a double from a number, boolean or text.
 */
#include "model/loose_number.h"

#include "model/python_semantics.h"

namespace purlo {

bool variant_is_none(const QVariant &value)
{
    return !value.isValid() || value.isNull() || value.metaType().id() == QMetaType::Nullptr;
}

bool variant_is_bool(const QVariant &value)
{
    return value.metaType().id() == QMetaType::Bool;
}

// A boolean has a type id of its own and is not listed, so true is no integer here.
bool variant_is_integer(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool variant_is_number(const QVariant &value)
{
    const int id = value.metaType().id();
    return variant_is_integer(value) || id == QMetaType::Double || id == QMetaType::Float;
}

bool variant_is_text(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

std::optional<double> variant_number_or_text_to_double(const QVariant &value)
{
    if (variant_is_bool(value))
        return value.toBool() ? 1.0 : 0.0;
    // Unsigned 64-bit values go their own way because those above 9223372036854775807 do not fit
    // the signed conversion below.
    if (value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong)
        return static_cast<double>(value.toULongLong());
    if (variant_is_integer(value))
        return static_cast<double>(value.toLongLong());
    if (variant_is_number(value))
        return value.toDouble();
    // Text that does not parse gives none, just as an unsupported type does, so callers handle
    // both with one default.
    if (variant_is_text(value))
        return py::parse_float(value.toString());
    return std::nullopt;
}

} // namespace purlo

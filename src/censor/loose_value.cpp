/*
 * Sorts a variant by type and applies Python's rules for truth and text to it. The text form first
 * asks for the truth value, so the steps after that meet only values that count as true. In both
 * functions bools are settled before numbers, so a true reads as "True" and not as "1".
 */
#include "censor/loose_value.h"

#include "model/loose_number.h"
#include "model/python_semantics.h"

#include <QVariantList>
#include <QVariantMap>

namespace purlo
{

namespace
{

// These types need the unsigned read: values above the signed 64-bit maximum do not fit the signed
// one.
bool is_unsigned(const QVariant &value)
{
    const int id = value.metaType().id();
    return id == QMetaType::ULongLong || id == QMetaType::ULong;
}

} // namespace

bool _loose_truthy(const QVariant &value)
{
    if (variant_is_none(value))
        return false;
    if (variant_is_bool(value))
        return value.toBool();
    if (variant_is_integer(value))
        return is_unsigned(value) ? value.toULongLong() != 0 : value.toLongLong() != 0;
    if (variant_is_number(value))
        return value.toDouble() != 0.0;
    if (variant_is_text(value))
        return !value.toString().isEmpty();
    const int id = value.metaType().id();
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
        return !value.toList().isEmpty();
    if (id == QMetaType::QVariantMap)
        return !value.toMap().isEmpty();
    if (id == QMetaType::QVariantHash)
        return !value.toHash().isEmpty();
    // Other types have no notion of empty here and count as true.
    return true;
}

QString _loose_text(const QVariant &value)
{
    if (!_loose_truthy(value))
        return {};
    // A false bool has already left as empty text, so only true gets here.
    if (variant_is_bool(value))
        return QStringLiteral("True");
    if (variant_is_integer(value))
        return is_unsigned(value) ? QString::number(value.toULongLong())
                                  : py::repr_int(value.toLongLong());
    if (variant_is_number(value))
        return py::repr_float(value.toDouble());
    if (variant_is_text(value))
        return value.toString();
    const int id = value.metaType().id();
    if (id == QMetaType::QVariantMap || id == QMetaType::QVariantHash)
        return QStringLiteral("{...}");
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
        return QStringLiteral("[...]");
    return value.toString();
}

// The order of the keys is their priority. A key that holds a null still counts as present and
// ends the search; no value comes back only when none of the keys exists.
std::optional<QVariant> first_present(const QVariantMap &map,
                                      std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto it = map.constFind(QString::fromLatin1(key));
        if (it != map.constEnd())
            return it.value();
    }
    return std::nullopt;
}

// Only QVariantMap qualifies; a QVariantHash is turned down, although the truth and text functions
// accept it.
bool is_map(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

} // namespace purlo

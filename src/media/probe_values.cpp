/*
 * Turns loosely typed JSON values into C++ numbers and text. Each reader branches on the JSON
 * type, sends texts through the py parsers, and gives none for a type that has no reading. No
 * state is kept, so the order of calls does not matter.
 */
#include "media/probe_values.h"

#include "model/python_semantics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <cmath>
#include <limits>

namespace purlo
{

bool _json_is_integer(const QJsonValue &v)
{
    // A JSON number is held either as a 64-bit integer or as a double, and the variant's type
    // tells which.
    return v.isDouble() && v.toVariant().typeId() == QMetaType::LongLong;
}

bool _json_truthy(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double:
        return v.toDouble() != 0.0;
    case QJsonValue::String:
        return !v.toString().isEmpty();
    case QJsonValue::Array:
        return !v.toArray().isEmpty();
    case QJsonValue::Object:
        return !v.toObject().isEmpty();
    default:
        return false;
    }
}

std::optional<double> _json_float(const QJsonValue &v, bool bool_reads)
{
    if (v.isBool())
        return bool_reads ? std::optional<double>(v.toBool() ? 1.0 : 0.0) : std::nullopt;
    if (v.isDouble())
        return v.toDouble();
    if (v.isString())
        return py::parse_float(v.toString());
    return std::nullopt;
}

std::optional<long long> _json_int(const QJsonValue &v, bool bool_reads)
{
    if (v.isBool())
        return bool_reads ? std::optional<long long>(v.toBool() ? 1 : 0) : std::nullopt;
    if (_json_is_integer(v))
        return v.toInteger();
    if (v.isDouble()) {
        const double d = std::trunc(v.toDouble());
        // The limit sits just inside the long long range of about 9.223e18, because casting a
        // double outside that range is undefined; inf and nan stop here too.
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18)
            return std::nullopt;
        return static_cast<long long>(d);
    }
    if (v.isString())
        return py::parse_int(v.toString());
    return std::nullopt;
}

QString _json_text(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QJsonValue::Double:
        return _json_is_integer(v) ? py::repr_int(v.toInteger()) : py::repr_float(v.toDouble());
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("None");
    }
}

QString _json_text_or_empty(const QJsonValue &v)
{
    // Truth is tested first, so 0, false and null give an empty text and not "0", "False" or
    // "None".
    return _json_truthy(v) ? _json_text(v) : QString();
}

} // namespace purlo

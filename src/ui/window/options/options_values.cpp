/*
 * Turns loosely typed settings values into booleans, text and numbers, and writes a settings map
 * back without reshuffling the keys already in the file. Two readings run side by side:
 * _truth_value treats zero and false as nothing, and _cfg_text builds on it, while _stored_text
 * keeps them as "0" and "False", and _cfg_bool matches its words against that text. The functions
 * share no state, so the readers can be called in any order.
 */
#include "ui/window/options/options_values.h"

#include "model/python_semantics.h"
#include "model/time_text.h"
#include "services/json_values.h"
#include "services/settings.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace purlo {

bool _truth_value(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong() != 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return !value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return !value.toMap().isEmpty();
    default:
        return true;
    }
}

bool _cfg_bool(const QVariant &value, bool default_value)
{
    if (!value.isValid() || value.isNull())
        return default_value;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The value's text as the settings file holds it: 0.0 is "0.0", in neither list.
    const QString text = py::lower(py::strip(_stored_text(value)));
    if (text == QLatin1String("1") || text == QLatin1String("true") ||
        text == QLatin1String("yes") || text == QLatin1String("on"))
        return true;
    // Empty text means off, whereas a missing value has already returned default_value above. An
    // integer 2 becomes "2", matches neither list and ends at default_value too.
    if (text.isEmpty() || text == QLatin1String("0") || text == QLatin1String("false") ||
        text == QLatin1String("no") || text == QLatin1String("off"))
        return false;
    return default_value;
}

QString _cfg_text(const QVariant &value)
{
    if (!_truth_value(value))
        return QString();
    if (value.typeId() == QMetaType::Double)
        return py::repr_float(value.toDouble());
    return value.toString();
}

QString _stored_text(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return py::repr_float(value.toDouble());
    default:
        return value.toString();
    }
}

double _cfg_number(const QVariant &value, const QString &missing_text, double default_value,
                   double lo, double hi)
{
    // Only an absent value takes missing_text, which then goes through the same parsing and bounds
    // as a stored one.
    if (!value.isValid())
        return _parse_float(missing_text, default_value, lo, hi);
    return _parse_float(value, default_value, lo, hi);
}

QString _number_text(double value)
{
    // The finite test keeps NaN and infinity away from the cast, and the 1e15 limit keeps the
    // value inside long long. 1000.0 gives "1000", while 1e15 itself goes to repr_float.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<long long>(value));
    return py::repr_float(value);
}

QString _three_decimals_text(double value)
{
    QString text = py::fixed(value, 3);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // -0.0004 is fixed to "-0.000", which the trimming above cuts to "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

bool _save_config_ordered(const QVariantMap &cfg, const QStringList &order,
                          const std::map<QString, nlohmann::ordered_json> &nested)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const nlohmann::ordered_json on_disk = _load_config_json();
    const auto put = [&](const QString &key) {
        const std::string k = key.toStdString();
        // The first pass to place a key wins, and a key absent from cfg is left out even if the
        // file or nested has it. With b, a in the file, d in order and a to d in cfg, the result
        // is b, a, d, c.
        if (out.contains(k) || !cfg.contains(key))
            return;
        const auto it = nested.find(key);
        out[k] = it != nested.end() ? it->second : json_from_variant(cfg.value(key));
    };
    for (auto it = on_disk.begin(); it != on_disk.end(); ++it)
        put(QString::fromStdString(it.key()));
    for (const QString &key : order)
        put(key);
    for (auto it = cfg.constBegin(); it != cfg.constEnd(); ++it)
        put(it.key());
    return _save_config_json(out);
}

} // namespace purlo

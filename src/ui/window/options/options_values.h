#pragma once

// The reading rules of the settings values, written once for the window and
// the Options dialog.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <map>

namespace purlo {

// Truth value: false for false, null, zero, empty text and empty containers.
bool _truth_value(const QVariant &value);
// Lenient on/off: a boolean as is; the trimmed lower-case text "1", "true",
// "yes", "on" true, "0", "false", "no", "off" and empty false; anything else
// and a missing or null value give `default_value`.
bool _cfg_bool(const QVariant &value, bool default_value);
// A value as text, with a false truth value counting as empty text.
QString _cfg_text(const QVariant &value);
// A stored value shown as text, as the settings file holds it: 1000.0 gives
// "1000.0", 20000 gives "20000"; null gives empty text.
QString _stored_text(const QVariant &value);
// The lenient number of the value's text, bounded.
double _cfg_number(const QVariant &value, const QString &missing_text, double default_value,
                   double lo, double hi);
// 1000 -> "1000", 440.5 -> "440.5".
QString _number_text(double value);
// Three decimals with trailing zeros and point removed: "0.1", "1", "0".
QString _three_decimals_text(double value);

// Saves `cfg` through the atomic settings save: the keys the file holds keep
// their place, then the keys of `order` follow in that order, then any other.
// Nested objects given as ordered JSON in `nested` replace their key's value.
bool _save_config_ordered(const QVariantMap &cfg, const QStringList &order,
                          const std::map<QString, nlohmann::ordered_json> &nested = {});

} // namespace purlo

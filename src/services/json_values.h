#pragma once

// JSON values between Qt's variant maps and nlohmann's ordered JSON, in the
// layouts Python's json module writes.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace purlo
{

struct JsonValueError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A variant as JSON: maps, lists, texts, booleans, numbers and null. Any other
// type, and a number that is not finite, throws JsonValueError.
nlohmann::ordered_json json_from_variant(const QVariant &value);
// `data` as an object whose keys follow `order` where `order` has them (also
// inside nested objects); the remaining keys follow.
nlohmann::ordered_json json_from_variant_map(const QVariantMap &data,
                                             const nlohmann::ordered_json &order = {});

QVariant variant_from_json(const nlohmann::ordered_json &value);
// An object as a map; any other value gives an empty map.
QVariantMap variant_map_from_json(const nlohmann::ordered_json &value);

// json.dumps(value): one line, ", " and ": " separators, ASCII escapes.
QByteArray json_dump_line(const nlohmann::ordered_json &value);
// json.dumps(value, indent=N): ASCII escapes, no line end after the last line.
QByteArray json_dump_indented(const nlohmann::ordered_json &value, int indent);

// bytes.decode("utf-8", "ignore"): invalid or cut sequences are dropped.
QString decode_utf8_dropping_invalid(const QByteArray &bytes);

} // namespace purlo

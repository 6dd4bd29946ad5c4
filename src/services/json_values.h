#pragma once

// JSON values between Qt's variant maps and nlohmann's ordered JSON, in the
// layouts Python's json module writes.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace purlo {

struct JsonValueError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A variant as JSON: maps, lists, texts, booleans, numbers and null. Any other
// type, and a number that is not finite, throws JsonValueError.
nlohmann::ordered_json json_from_variant(const QVariant &value);
// `data` as an object whose keys follow `order` where `order` has them (also
// inside nested objects); the remaining keys follow.
nlohmann::ordered_json json_from_variant_map(const QVariantMap &data,
                                             const nlohmann::ordered_json &order = {});

// Arrays and objects nested deeper than this are refused (as Qt's reader does).
inline constexpr int kJsonMaxDepth = 1024;

// Throws nlohmann::ordered_json::out_of_range when the value nests arrays and
// objects deeper than kJsonMaxDepth: the conversion recurses.
QVariant variant_from_json(const nlohmann::ordered_json &value);
// An object as a map; any other value gives an empty map. Throws as
// variant_from_json.
QVariantMap variant_map_from_json(const nlohmann::ordered_json &value);
// True when arrays and objects nest deeper than `limit` (counted without recursion).
bool json_nesting_exceeds(const nlohmann::ordered_json &value, int limit = kJsonMaxDepth);

// json.dumps(value): one line, ", " and ": " separators, ASCII escapes.
QByteArray json_dump_line(const nlohmann::ordered_json &value);
// json.dumps(value, indent=N): ASCII escapes, no line end after the last line.
QByteArray json_dump_indented(const nlohmann::ordered_json &value, int indent);

// bytes.decode("utf-8", "ignore"): invalid or cut sequences are dropped.
QString decode_utf8_dropping_invalid(const QByteArray &bytes);

} // namespace purlo

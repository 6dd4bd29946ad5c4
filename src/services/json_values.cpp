/*
 * Converts between QVariant trees and ordered JSON, and writes or decodes the text around them. On
 * the way out, json_from_variant and json_from_variant_map call each other for nested maps. On the
 * way back, variant_from_json_at and map_from_json_at do the same, passing along a depth that
 * stops the recursion at kJsonMaxDepth. json_nesting_exceeds counts levels by the same rule, so it
 * can tell beforehand whether that conversion would throw.
 */
#include "services/json_values.h"

#include <QStringDecoder>
#include <QStringList>

#include <cmath>
#include <utility>
#include <vector>

namespace purlo {

using nlohmann::ordered_json;

ordered_json json_from_variant(const QVariant &value)
{
    // Invalid variants and those holding nullptr end here, so JSON null survives a round trip
    // through variant_from_json.
    if (!value.isValid() || value.isNull())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        // Unsigned types have their own branch because values above 9223372036854775807 do not fit
        // a signed 64-bit integer.
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // The JSON library would write NaN and infinity as null, losing the value silently.
        if (!std::isfinite(d))
            throw JsonValueError("a number that is not finite cannot be written as JSON");
        return d;
    }
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QStringList: {
        ordered_json array = ordered_json::array();
        for (const QString &item : value.toStringList())
            array.push_back(item.toStdString());
        return array;
    }
    case QMetaType::QVariantList: {
        ordered_json array = ordered_json::array();
        for (const QVariant &item : value.toList())
            array.push_back(json_from_variant(item));
        return array;
    }
    case QMetaType::QVariantMap:
        return json_from_variant_map(value.toMap());
    case QMetaType::QVariantHash: {
        // A hash has no stable order. Copying it into a map sorts the keys, so equal data gives
        // equal text.
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return json_from_variant_map(map);
    }
    default:
        break;
    }
    throw JsonValueError(std::string("a value of type ") + value.typeName() +
                         " cannot be written as JSON");
}

ordered_json json_from_variant_map(const QVariantMap &data, const ordered_json &order)
{
    ordered_json object = ordered_json::object();
    if (order.is_object()) {
        // Only the keys of `order` count, not its plain values: data {a, b, c} with order {c, a}
        // gives c, a, b. Keys that `data` lacks are skipped.
        for (auto it = order.begin(); it != order.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            const auto found = data.constFind(key);
            if (found == data.constEnd())
                continue;
            // Only a QVariantMap takes the nested order. Maps inside lists, and hashes, are
            // written in sorted key order.
            if (found->typeId() == QMetaType::QVariantMap)
                object[it.key()] = json_from_variant_map(found->toMap(), it.value());
            else
                object[it.key()] = json_from_variant(*found);
        }
    }
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        const std::string key = it.key().toStdString();
        if (!object.contains(key))
            object[key] = json_from_variant(it.value());
    }
    return object;
}

namespace {

[[noreturn]] void too_deep()
{
    // This is the library's own exception type, so callers catch it like the library's other range
    // errors. Its constructor is private, hence create().
    throw ordered_json::out_of_range::create(
        406, "JSON arrays and objects nest too deeply to be read", nullptr);
}

QVariantMap map_from_json_at(const ordered_json &value, int depth);

QVariant variant_from_json_at(const ordered_json &value, int depth)
{
    switch (value.type()) {
    case ordered_json::value_t::null:
        // A variant holding nullptr is valid, which keeps a key whose value is null distinct from
        // a missing key, looked up as an invalid variant.
        return QVariant::fromValue(nullptr);
    case ordered_json::value_t::boolean:
        return value.get<bool>();
    case ordered_json::value_t::number_integer:
        return QVariant::fromValue<qlonglong>(value.get<std::int64_t>());
    case ordered_json::value_t::number_unsigned:
        // The library's parser stores non-negative integers as unsigned, so a parsed 5 arrives
        // here and -5 in the signed branch.
        return QVariant::fromValue<qulonglong>(value.get<std::uint64_t>());
    case ordered_json::value_t::number_float:
        return value.get<double>();
    case ordered_json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case ordered_json::value_t::array: {
        // The outermost container has depth 0, so 1024 nested levels pass and the 1025th throws.
        // Plain values add no level.
        if (depth >= kJsonMaxDepth)
            too_deep();
        QVariantList list;
        for (const auto &item : value)
            list.append(variant_from_json_at(item, depth + 1));
        return list;
    }
    case ordered_json::value_t::object:
        return map_from_json_at(value, depth);
    default:
        return {};
    }
}

QVariantMap map_from_json_at(const ordered_json &value, int depth)
{
    QVariantMap map;
    if (!value.is_object())
        return map;
    if (depth >= kJsonMaxDepth)
        too_deep();
    // QVariantMap sorts its keys, so the document's order is lost here; json_from_variant_map can
    // restore it when given the original as `order`.
    for (auto it = value.begin(); it != value.end(); ++it)
        map.insert(QString::fromStdString(it.key()), variant_from_json_at(it.value(), depth + 1));
    return map;
}

} // namespace

QVariant variant_from_json(const ordered_json &value)
{
    return variant_from_json_at(value, 0);
}

QVariantMap variant_map_from_json(const ordered_json &value)
{
    return map_from_json_at(value, 0);
}

bool json_nesting_exceeds(const ordered_json &value, int limit)
{
    // The pending nodes sit in a vector, so deep input cannot exhaust the call stack. The pointers
    // lead into `value`, which must stay unchanged meanwhile.
    std::vector<std::pair<const ordered_json *, int>> stack{{&value, 0}};
    while (!stack.empty()) {
        // The pair is copied, not referenced, because pop_back destroys the element.
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (!node->is_structured())
            continue;
        // With limit 1, [1] passes (0 + 1), while the inner array of [[1]] gives 1 + 1 and returns
        // true. Empty containers count as a level too.
        if (depth + 1 > limit)
            return true;
        for (const auto &child : *node)
            stack.emplace_back(&child, depth + 1);
    }
    return false;
}

namespace {

// Builds the separators by hand because the library's one-line dump puts no spaces after commas
// and colons: {"a":[1,2]} must come out as {"a": [1, 2]}.
void dump_line(const ordered_json &value, std::string &out)
{
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ", ";
            first = false;
            // The key is wrapped as a JSON string to get the same quoting and ASCII escapes as the
            // values.
            out += ordered_json(it.key()).dump(-1, ' ', true);
            out += ": ";
            dump_line(it.value(), out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto &item : value) {
            if (!first)
                out += ", ";
            first = false;
            dump_line(item, out);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', true);
    }
}

} // namespace

QByteArray json_dump_line(const ordered_json &value)
{
    std::string out;
    dump_line(value, out);
    return QByteArray::fromStdString(out);
}

QByteArray json_dump_indented(const ordered_json &value, int indent)
{
    return QByteArray::fromStdString(value.dump(indent, ' ', true));
}

QString decode_utf8_dropping_invalid(const QByteArray &bytes)
{
    // The decoder marks each invalid sequence with U+0000; real NUL bytes are
    // kept by decoding the pieces between them separately.
    QString out;
    // Splitting keeps empty pieces, so two NULs in a row give an empty piece between them and both
    // are put back. A NUL byte is never part of a longer UTF-8 sequence, so no character is cut.
    const QList<QByteArray> pieces = bytes.split('\0');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += QChar(u'\0');
        // Stateless makes a sequence cut off at the end of a piece count as invalid at once
        // instead of being held for more input. ConvertInitialBom keeps a leading byte order mark
        // as a character.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInvalidToNull |
                                                         QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder.decode(pieces[i]);
        // The piece had no NUL of its own, so each one found now marks an invalid sequence: bytes
        // 61 FF 62 decode to a, NUL, b and end as "ab".
        text.remove(QChar(u'\0'));
        out += text;
    }
    return out;
}

} // namespace purlo

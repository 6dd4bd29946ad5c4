/*
 * Turns loosely typed manifest values into comparable versions, flags and texts, and builds a
 * normalised entry from them. Values are first classed by their QVariant type, then the emptiness
 * test and the text form are combined so that a missing, null or zero member reads as no text at
 * all. The entry normaliser works on its own copy of the map and passes the version text on to the
 * tuple comparison. Nothing here keeps state between calls.
 */
#include "update/update_manifest.h"

#include "services/json_values.h"

#include "model/python_semantics.h"

#include <QMetaType>

#include <cmath>
#include <limits>

namespace purlo {

namespace {

bool is_separator(char32_t c)
{
    return c == U'.' || c == U'-' || c == U'+' || c == U'_';
}

// A part counts as its number only when, trimmed, it is all decimal digits.
qulonglong part_value(const QString &part)
{
    const QString trimmed = py::strip(part);
    if (trimmed.isEmpty())
        return 0;
    constexpr qulonglong kMax = std::numeric_limits<qulonglong>::max();
    qulonglong value = 0;
    for (const char32_t c : trimmed.toUcs4()) {
        if (!QChar::isDigit(c))
            return 0;
        const int digit = QChar::digitValue(c);
        if (digit < 0)
            return 0;
        // The limit is tested before multiplying, so the sum can't wrap round to a small number.
        // Once the value has reached kMax the test holds for any further digit, and it stays
        // there.
        value = value > (kMax - qulonglong(digit)) / 10 ? kMax : value * 10 + qulonglong(digit);
    }
    return value;
}

bool is_number(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool is_null(const QVariant &value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

} // namespace

VersionTuple _version_tuple(const QString &v)
{
    VersionTuple out;
    QString part;
    for (const char32_t c : py::strip(v).toUcs4()) {
        if (is_separator(c)) {
            out.push_back(part_value(part));
            part.clear();
        } else {
            part.append(QString::fromUcs4(&c, 1));
        }
    }
    // The last part has no separator after it, so it is added here. An empty text therefore gives
    // (0), and "1." gives (1, 0).
    out.push_back(part_value(part));
    return out;
}

bool _version_is_newer(const QString &candidate, const QString &current)
{
    // Numbers are compared, not texts: "1.10" is (1, 10) and beats "1.9", which is (1, 9),
    // although it sorts lower as text.
    return _version_tuple(candidate) > _version_tuple(current);
}

bool _boolish(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (is_null(value))
        return false;
    if (is_number(value)) {
        if (value.metaType().id() == QMetaType::Double ||
            value.metaType().id() == QMetaType::Float) {
            const double d = value.toDouble();
            return std::isnan(d) || d != 0.0;
        }
        return value.toString() != QLatin1String("0");
    }
    // Lists and maps also arrive here; their JSON text matches none of the accepted words, so they
    // read as false.
    const QString text = py::lower(py::strip(_manifest_text(value)));
    return text == QLatin1String("1") || text == QLatin1String("true") ||
           text == QLatin1String("on") || text == QLatin1String("y") ||
           text == QLatin1String("yes");
}

bool _manifest_value_is_empty(const QVariant &value)
{
    // This has to come first: an absent map member arrives as an invalid QVariant, which has no
    // type to test below.
    if (is_null(value))
        return true;
    const int type = value.metaType().id();
    if (type == QMetaType::Bool)
        return !value.toBool();
    if (type == QMetaType::Double || type == QMetaType::Float)
        return value.toDouble() == 0.0;
    if (is_number(value))
        return value.toString() == QLatin1String("0");
    if (type == QMetaType::QString)
        return value.toString().isEmpty();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList)
        return value.toList().isEmpty();
    if (type == QMetaType::QVariantMap)
        return value.toMap().isEmpty();
    return false;
}

QString _manifest_text(const QVariant &value)
{
    if (is_null(value))
        return QStringLiteral("None");
    const int type = value.metaType().id();
    if (type == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (type == QMetaType::Double || type == QMetaType::Float)
        return py::repr_float(value.toDouble());
    if (type == QMetaType::QVariantList || type == QMetaType::QVariantMap ||
        type == QMetaType::QStringList) {
        // A value that can't be written as JSON gives the empty text instead of an exception,
        // which keeps the callers free of error handling.
        try {
            return QString::fromUtf8(json_dump_line(json_from_variant(value)));
        } catch (const std::exception &) {
            return {};
        }
    }
    return value.toString();
}

QString _manifest_text_or_empty(const QVariant &value)
{
    return _manifest_value_is_empty(value) ? QString() : _manifest_text(value);
}

std::optional<QVariantMap> _normalize_update_manifest_entry(const QVariant &entry,
                                                            const QString &current_version)
{
    if (entry.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    QVariantMap info = entry.toMap();

    const QString asset_url_key = QStringLiteral("asset_url");
    const QString url_key = QStringLiteral("url");
    // Only a missing key is filled in. An `asset_url` that is present but null or empty is kept,
    // even when `url` holds an address.
    if (!info.contains(asset_url_key) && info.contains(url_key))
        info.insert(asset_url_key, info.value(url_key));

    const QString version = _manifest_text_or_empty(info.value(QStringLiteral("version")));
    info.insert(QStringLiteral("update_available"),
                !version.isEmpty() && _version_is_newer(version, current_version));

    const QVariant asset_url = info.value(asset_url_key);
    const QString asset_name_key = QStringLiteral("asset_name");
    if (!_manifest_value_is_empty(asset_url) &&
        _manifest_value_is_empty(info.value(asset_name_key))) {
        const QString url_text = _manifest_text(asset_url);
        const qsizetype cut = std::max(url_text.lastIndexOf(QLatin1Char('/')),
                                       url_text.lastIndexOf(QLatin1Char('\\')));
        const QString last = url_text.mid(cut + 1);
        info.insert(asset_name_key, last.isEmpty() ? QStringLiteral("Purlo-Setup.exe") : last);
    }

    const QString sha_key = QStringLiteral("sha256");
    // The download compares its digest without trimming the expected one, so the blanks must go
    // here. A missing digest becomes an empty text, which the download refuses.
    info.insert(sha_key, py::lower(py::strip(_manifest_text_or_empty(info.value(sha_key)))));
    return info;
}

} // namespace purlo

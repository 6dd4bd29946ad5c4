#pragma once

// Update manifest entries: the version order, the lenient flag reading and
// the normalisation of one entry. Pure functions, safe on any thread.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace purlo {

// One non-negative number per part of a version text; compared element by
// element, a longer sequence winning over its own leading part.
using VersionTuple = std::vector<qulonglong>;

// Parts split at ".", "-", "+" and "_"; a part that is not a run of digits
// counts as 0 (so "2.0-beta" is (2, 0, 0) and "V2.0" is (0, 0)). Very long
// digit runs saturate.
VersionTuple _version_tuple(const QString &v);

// Strictly newer under the sequence order.
bool _version_is_newer(const QString &candidate, const QString &current);

// Booleans as themselves, null false, numbers unless zero, texts only when
// "1", "true", "on", "y" or "yes" after trimming and lower-casing.
bool _boolish(const QVariant &value);

// True for what a manifest reads as "nothing": absent, null, false, zero,
// empty text, empty list or map.
bool _manifest_value_is_empty(const QVariant &value);
// The value's text form ("True", "2", "2.5", JSON for lists and maps).
QString _manifest_text(const QVariant &value);
// The text form, or the empty text for an empty value.
QString _manifest_text_or_empty(const QVariant &value);

// A shallow copy of an entry object with `asset_url` taken from `url` when
// absent, `asset_name` from the address's last segment when missing,
// `sha256` trimmed and lower-cased, and `update_available` computed against
// `current_version`. No value when `entry` is not an object.
std::optional<QVariantMap> _normalize_update_manifest_entry(const QVariant &entry,
                                                            const QString &current_version);

} // namespace purlo

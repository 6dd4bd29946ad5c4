#pragma once

// The installer download: fetched whole, kept only when its SHA-256 matches
// the manifest's digest.

#include "update/update_check.h"

#include <QString>

namespace purlo {

// True exactly when `dest_path` now holds bytes whose digest equals
// `sha256_hex` (lower-cased, not trimmed). Written through a QSaveFile, so a
// failed write leaves an existing file as it was and no new file. Never throws.
bool download_update(const QString &url, const QString &sha256_hex, const QString &dest_path,
                     int timeout_s = 20, const UpdateSettings &settings = {});

// Runs of characters other than A-Z, a-z, 0-9, "_", "." and "-" made one "_".
QString _update_safe_name_part(const QString &text);

// "<APP_NAME>-<filtered version>-<safe installer name>", the installer name
// cut to 120 characters; no part can hold a path separator.
QString _update_download_file_name(const QString &version, const QString &asset_name);

} // namespace purlo

#pragma once

// File stems that are safe on every file system, and the check of a planned
// output path against the lengths Windows commonly supports.

#include "model/app_constants.h"

#include <QString>

#include <optional>

namespace purlo {

// First max(4, length) lowercase hex digits of the SHA-1 of the UTF-8 text
// (unpaired surrogates dropped); length 0 means 10.
QString _short_hash_text(const QString &value, int length = 10);

// Runs of characters outside A-Z a-z 0-9 . _ - made one "_", then leading and
// trailing ".", "_" and "-" stripped. May be empty.
QString _safe_name_chars(const QString &text);

// A safe stem of `value` (trimmed, sanitised, fallback when empty), at most
// max(24, max_chars) code points; a shortened stem ends in "_" and a hash of
// the trimmed text. max_chars 0 means SAFE_DERIVED_STEM_CHARS.
QString _safe_derived_file_stem(const QString &value,
                                const QString &fallback = QStringLiteral("media"),
                                int max_chars = SAFE_DERIVED_STEM_CHARS);

// The safe stem of the path's final component without its last extension
// (std::filesystem::path::stem).
QString _safe_stem_for_path(const QString &path, const QString &fallback = QStringLiteral("media"),
                            int max_chars = SAFE_DERIVED_STEM_CHARS);

// None when the path passes, else the one warning text (file name first).
std::optional<QString> _windows_path_length_problem(const QString &path);

// None when Windows can make a file of the path's last name as written, else
// why not: a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any
// extension) or a name ending with a dot or a space.
std::optional<QString> _windows_reserved_name_problem(const QString &path);

} // namespace purlo

#pragma once

// A folder this user may not list or may not write to, made the platform's
// way: its mode bits on Linux (which bind root only after
// drop_file_privileges), an entry denying the right to everyone in its access
// list on Windows.

#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>

namespace purlo::test {

enum class FolderRight { List, Write };

// Takes `right` on `folder` away; false when that could not be set.
bool deny_folder_right(const QString &folder, FolderRight right);

#ifdef Q_OS_WIN
// Adds an entry for everyone to the access list of `path`, granting or
// denying `rights` (a Windows access mask); false when it could not be set.
bool add_everyone_entry(const QString &path, unsigned long rights, bool grant);
#endif

// Gives the folder back to its owner: every right on Linux, no denying entry
// on Windows.
void restore_folder_rights(const QString &folder);

// Why this process is not held to the denied `right` on `folder`, when that is
// Wine's doing: it turns the access list into Unix mode bits, which root, as
// Wine runs here, is not held to. Otherwise empty (Linux: see
// drop_file_privileges).
std::optional<std::string> unheld_denial(const QString &folder, FolderRight right);

} // namespace purlo::test

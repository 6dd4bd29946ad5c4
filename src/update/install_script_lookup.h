#pragma once

// The installer scripts carried beside the program: first in its "scripts"
// folder, then in the program folder itself.

#include <QString>

#include <optional>

namespace purlo {

// "install_whisperx.sh" ("install_whisperx.ps1" on Windows).
QString whisperx_install_script_name();
// "install_additional_features.sh" (".ps1" on Windows).
QString additional_features_install_script_name();

// <base_dir>/scripts/<name>, then <base_dir>/<name>; the first entry that
// exists; an error while testing one skips it.
std::optional<QString> _find_install_script(const QString &base_dir, const QString &name);

// The warning's text while `name` is in neither place. On Windows it names
// the file and the two folders looked in (a pip command or a reinstall cannot
// put it there); elsewhere it is `text`.
QString _install_script_missing_text(const QString &base_dir, const QString &name,
                                     const QString &text);

} // namespace purlo

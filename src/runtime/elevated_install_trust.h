#pragma once

// What an install run with administrator rights starts from: the program
// folder, the helper and the installer scripts. Anything there that someone
// without administrator rights can change would let them choose what runs
// elevated, so such a run is refused before the consent prompt.

#include <QString>

#include <optional>

namespace purlo {

// Windows: the helper's folder, the helper and the DLLs beside it, the
// script's folder and the scripts in it, each judged by who may change it
// (no one but the system, the administrators and TrustedInstaller may). The
// plain text of the first refusal; none when all pass. Elsewhere installs
// are per-user and need no elevation: always none.
std::optional<QString> _elevated_install_refusal(const QString &helper_exe, const QString &script);

// Windows: this process already has administrator rights (IsUserAnAdmin), so
// a helper it starts asks for none. Elsewhere false.
bool _running_as_administrator();

} // namespace purlo

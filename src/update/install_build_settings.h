#pragma once

// The Windows installers check every download against what the build put in
// them: the speech runtime's and the pack's digest and version, and the
// pinned, hashed list of the speech packages. A build made without those
// settings cannot install the feature, and says so before any box or prompt
// rather than after the consent box and the administrator's prompt.

#include <QString>

#include <optional>

namespace purlo {

enum class InstallFeatureKind { Speech, AdditionalFeatures };

// Windows: the plain text saying this build cannot install the feature and
// what to do, when the build lacked its settings; none when it had them.
// Elsewhere the installers need none of them: always none.
std::optional<QString> _install_build_refusal(InstallFeatureKind kind);

// Tests only: whether the settings count as built in; none: as built.
void _set_install_build_settings_for_tests(std::optional<bool> complete);

} // namespace purlo

#pragma once

// The Additional Features pack's install state and its one-line status text.

#include <QString>

#include <nlohmann/json.hpp>

namespace purlo
{

// The object stored in install-state.json, or an empty object (missing file,
// byte-order mark, invalid UTF-8 or JSON, a top-level value that is not an
// object). Never throws.
nlohmann::ordered_json _load_additional_features_install_state();

// The version text the state's `version` member stands for, trimmed.
QString _additional_features_version_text(const nlohmann::ordered_json &state);

// Both "cv2" and "numpy" available from the pack.
bool has_additional_features_runtime();

// "Installed (v…)", "Installed", "Incomplete install (v…)" or "Not installed".
QString additional_features_status_text();

} // namespace purlo

#pragma once

// The Additional Features pack's install state and its one-line status text.

#include "runtime/native_trust.h"

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace purlo {

// The object stored in install-state.json, or an empty object (missing file,
// byte-order mark, invalid UTF-8 or JSON, a top-level value that is not an
// object). Never throws.
nlohmann::ordered_json _load_additional_features_install_state();

// The version text the state's `version` member stands for, trimmed.
QString _additional_features_version_text(const nlohmann::ordered_json &state);

// Both "cv2" and "numpy" available from the pack.
bool has_additional_features_runtime();

// The first pack library that is there but refused by the trust check, with
// the verdict; none when every library present passes.
std::optional<NativeTrustVerdict> _additional_features_refusal();

// "<folder> can be changed by other users: <why>", the folder in the
// platform's form.
QString _additional_features_refusal_text(const NativeTrustVerdict &verdict);

// "Installed (v…)", "Installed", "Incomplete install (v…)" or "Not installed";
// a pack that is there but refused: "Installed but not trusted (v…): " and
// the refusal text.
QString additional_features_status_text();

} // namespace purlo

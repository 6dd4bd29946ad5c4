#pragma once

#include <QString>

namespace purlo {

inline const QString APP_NAME = QStringLiteral("Purlo");

// Longest file-name stem derived from user data.
inline constexpr int SAFE_DERIVED_STEM_CHARS = 96;

// The folder that holds the running program, links resolved.
QString BASE_DIR();

} // namespace purlo

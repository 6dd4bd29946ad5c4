#pragma once

#include <QString>

namespace purlo {

// The one normaliser of language codes: lower case, only a-z, 0-9, "_" and
// "-", "english" read as "en", and "mixed" (all languages) for nothing left.
QString _normalize_language_code(const QString &code);

inline const QString MIXED_LANGUAGE_CODE = QStringLiteral("mixed");

} // namespace purlo

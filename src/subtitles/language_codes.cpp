/*
 * Reduces a language code to one canonical form, falling back to the mixed code both for blank
 * input and when filtering leaves nothing.
 */
#include "subtitles/language_codes.h"

#include "model/python_semantics.h"

namespace purlo {

QString _normalize_language_code(const QString &code)
{
    const QString lowered = py::lower(py::strip(code));
    if (lowered.isEmpty())
        return MIXED_LANGUAGE_CODE;
    QString kept;
    kept.reserve(lowered.size());
    for (const QChar c : lowered) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-')
            kept.append(c);
    }
    // Compared after filtering, so "English!" gives "en" but "English (US)" gives "englishus".
    if (kept == QLatin1String("english"))
        return QStringLiteral("en");
    return kept.isEmpty() ? MIXED_LANGUAGE_CODE : kept;
}

} // namespace purlo

#pragma once

// The languages speech recognition can be asked for: code lists and names read
// from the installed WhisperX and faster-whisper sources (never imported), or
// the built-in tables; the choice lists of the selectors and display names.

#include "subtitles/language_codes.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace purlo {

// Ordered map from language code to name, in insertion order.
using LanguageMap = std::vector<std::pair<QString, QString>>;
// (code, display name)
using LanguageChoice = std::pair<QString, QString>;

// The folders searched for the speech packages, in order.
QStringList _site_packages_candidates();

// Each returns a fresh copy of what the first call computed in this process.
LanguageMap _whisperx_language_map();
QStringList _faster_whisper_language_codes();
QStringList _whisperx_language_codes();

// Sorted by case-folded display name, then code; never holds "mixed".
std::vector<LanguageChoice> _word_level_asr_language_choices(const QString &mode);
QString _language_display_name(const QString &code,
                               const QString &mode = QStringLiteral("accurate"));

} // namespace purlo

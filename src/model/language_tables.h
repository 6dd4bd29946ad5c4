#pragma once

// Built-in language tables of speech recognition, used when the installed
// speech packages give no lists of their own, and the three-letter codes of
// embedded subtitle tracks.

#include <QHash>
#include <QString>
#include <QStringList>

namespace purlo {

// 100 codes in the packages' order.
const QStringList &_FALLBACK_ASR_LANGUAGE_CODES();
// Lower-case English name of each fallback code.
const QHash<QString, QString> &_FALLBACK_ASR_LANGUAGE_NAMES();
// Three-letter track language to two-letter code (64 entries).
const QHash<QString, QString> &SUBTITLE_LANGUAGE_CODE_ALIASES();

} // namespace purlo

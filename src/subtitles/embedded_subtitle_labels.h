#pragma once

// The short labels of embedded subtitle tracks in the picker.

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace purlo {

// Trimmed, white space collapsed, one final parenthesised group removed.
QString _embedded_subtitle_clean_title(const QString &title);
// A readable language name, else the clean title, else "Subtitle".
QString _embedded_subtitle_language_name(const QString &language, const QString &title);
// `subtitle_ordinal` and `stream_index` are read as whole numbers (none: -1).
QString _embedded_subtitle_picker_label(const QString &language, const QString &title,
                                        const QVariant &subtitle_ordinal = {},
                                        const QVariant &stream_index = {},
                                        const QString &status = {});
// Numbers every repeated label ("English 1", "English 2") in place.
QVariantList &_dedupe_embedded_subtitle_labels(QVariantList &items);

} // namespace purlo

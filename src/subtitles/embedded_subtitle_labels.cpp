/*
 * Builds the text shown for each embedded subtitle track: a language name if the code gives one,
 * else the cleaned title, else a numbered "Subtitle". _dedupe_embedded_subtitle_labels works on
 * the finished list, so it has to run after the labels are set.
 */
#include "subtitles/embedded_subtitle_labels.h"
#include "subtitles/code_points.h"

#include "model/language_tables.h"
#include "model/python_semantics.h"
#include "subtitles/asr_languages.h"
#include "subtitles/embedded_subtitle_streams.h"

#include <QHash>
#include <QRegularExpression>
#include <QVariantMap>

namespace purlo {

namespace {

// White space at either end survives as one blank, so the caller strips the text first.
QString collapse_white_space(const QString &text)
{
    QString out;
    bool in_space = false;
    for (const char32_t c : text.toUcs4()) {
        if (py::is_space(c)) {
            if (!in_space)
                out.append(QChar(u' '));
            in_space = true;
        } else {
            in_space = false;
            append_code_point(out, c);
        }
    }
    return out;
}

} // namespace

// Only the last group goes: "English (SDH) (Forced)" becomes "English (SDH)". A title that is
// nothing but a group, such as "(Forced)", is kept whole rather than returned empty.
QString _embedded_subtitle_clean_title(const QString &title)
{
    static const QRegularExpression final_group(QStringLiteral("\\s*\\([^)]*\\)\\s*$"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    const QString collapsed = collapse_white_space(py::strip(title));
    if (collapsed.isEmpty())
        return {};
    QString rest = collapsed;
    rest.replace(final_group, QString());
    rest = py::strip(rest);
    return rest.isEmpty() ? collapsed : rest;
}

QString _embedded_subtitle_language_name(const QString &language, const QString &title)
{
    QString code = py::lower(py::strip(language));
    if (!code.isEmpty() && code != QLatin1String("und") && code != QLatin1String("unknown")) {
        // Aliases are looked up with the full tag, before the region is cut off, so a regional tag
        // can have its own entry. Without one, "pt-br" is reduced to "pt".
        code = SUBTITLE_LANGUAGE_CODE_ALIASES().value(code, code);
        const qsizetype cut = code.indexOf(QRegularExpression(QStringLiteral("[-_]")));
        if (cut >= 0) {
            const QString head = py::strip(code.left(cut));
            if (!head.isEmpty())
                code = head;
        }
        QString name;
        try {
            name = _language_display_name(code);
        } catch (const std::exception &) {
            // A code without a display name is still shown, in capitals, rather than falling back
            // to the title.
            name = code.toUpper();
        }
        name = py::strip(name);
        if (!name.isEmpty() && name != QLatin1String("Mixed (All Languages)"))
            return name;
    }
    const QString clean = _embedded_subtitle_clean_title(title);
    return clean.isEmpty() ? QStringLiteral("Subtitle") : clean;
}

QString _embedded_subtitle_picker_label(const QString &language, const QString &title,
                                        const QVariant &subtitle_ordinal,
                                        const QVariant &stream_index, const QString &status)
{
    QString label = _embedded_subtitle_language_name(language, title);
    // Also true when the title itself is "Subtitle". Ordinals count from 0 and are shown from 1,
    // so ordinal 0 gives "Subtitle 1"; a stream index is shown as it is, so index 3 gives
    // "Subtitle 3".
    if (label == QLatin1String("Subtitle")) {
        const long long ordinal = _loose_whole_number(subtitle_ordinal).value_or(-1);
        const long long index = _loose_whole_number(stream_index).value_or(-1);
        if (ordinal >= 0)
            label = QStringLiteral("Subtitle ") + QString::number(ordinal + 1);
        else if (index >= 0)
            label = QStringLiteral("Subtitle ") + QString::number(index);
    }
    const QString suffix = py::strip(status);
    if (!suffix.isEmpty())
        label += QStringLiteral(" (") + suffix + QChar(u')');
    return label;
}

// Counting everything first lets the first of several equal labels get a number too: "English",
// "English", "French" becomes "English 1", "English 2", "French". Entries that are not maps are
// passed over.
QVariantList &_dedupe_embedded_subtitle_labels(QVariantList &items)
{
    auto label_of = [](const QVariant &item) {
        return py::strip(item.toMap().value(QStringLiteral("label")).toString());
    };
    QHash<QString, int> counts;
    for (const QVariant &item : items) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QString label = label_of(item);
        if (!label.isEmpty())
            ++counts[label];
    }
    bool repeated = false;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        repeated = repeated || it.value() > 1;
    if (!repeated)
        return items;
    QHash<QString, int> running;
    for (QVariant &item : items) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QString label = label_of(item);
        // Empty labels were never counted, so they give 0 here and stay unnumbered.
        if (counts.value(label) <= 1)
            continue;
        QVariantMap map = item.toMap();
        map.insert(QStringLiteral("label"),
                   label + QChar(u' ') + QString::number(++running[label]));
        // toMap() returned a copy, so the changed map has to be stored back into the list.
        item = map;
    }
    return items;
}

} // namespace purlo

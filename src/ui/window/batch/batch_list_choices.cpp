/*
 * Turns raw probe results into audio and subtitle choices for a batch job and picks the default
 * among them. _audio_stream_rows_from_streams makes rows from ffprobe streams,
 * _audio_choice_items_from_rows gives them labels, and _choose_default_audio_index selects one.
 * _choose_default_subtitle_path does the same for subtitle files and extracted embedded tracks,
 * using _subtitle_choice_rank. Ranks are integer arrays compared from left to right, where the
 * lower one wins. The functions keep no changing state between calls, and loosely typed values
 * pass through tolerant converters, so odd metadata lowers a rank or takes a default instead of
 * stopping the intake.
 */
#include "ui/window/batch/batch_list_choices.h"

#include "model/python_semantics.h"
#include "subtitles/embedded_subtitle_streams.h"
#include "ui/window/intake/media_intake.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

// Reads an integer from a loosely typed value, or gives none, so that callers can tell a missing
// number from a real 0.
std::optional<int> whole_number(const QVariant &value)
{
    // A missing JSON key becomes an invalid variant and a JSON null a null one; both end here.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return int(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        // Cuts towards zero: 2.9 gives 2 and -2.9 gives -2. Infinity and NaN were turned away
        // above, since converting them to int is undefined.
        return int(std::trunc(d));
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const std::optional<long long> n = py::parse_int(value.toString());
        if (!n)
            return std::nullopt;
        return int(*n);
    }
    default:
        return std::nullopt;
    }
}

// Text of a value in which false and numeric zero count as empty, so they are passed over in the
// language search. The string "0" is kept.
QString value_text(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QString();
    if (value.canConvert<double>() && value.typeId() != QMetaType::QString &&
        value.toDouble() == 0.0)
        return {};
    return value.toString();
}

bool is_english_word(const QString &t)
{
    return t == u"en" || t == u"eng" || t == u"english";
}

// Expects the suffix with its dot. The position in the list is the rank, so ".srt" gives 0 and
// ".ass" gives 2; an unlisted suffix gives 99 and sorts behind them.
int extension_rank(const QString &suffix)
{
    static const QStringList order{QStringLiteral(".srt"), QStringLiteral(".vtt"),
                                   QStringLiteral(".ass"), QStringLiteral(".ssa"),
                                   QStringLiteral(".sub"), QStringLiteral(".ttml"),
                                   QStringLiteral(".dfxp")};
    const int i = order.indexOf(suffix.toLower());
    return i < 0 ? 99 : i;
}

// The file name without its last suffix, as a path's stem.
QString stem_of(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString suffix = _path_suffix_text(name);
    // Only the last suffix goes: "Film.en.srt" becomes "Film.en", which keeps the language mark
    // for the ranking.
    return suffix.isEmpty() ? name : name.left(name.size() - suffix.size());
}

} // namespace

// The fallback goes through the same conversion as the value, and if that fails too the result is
// 0.
int _safe_int(const QVariant &value, const QVariant &default_value)
{
    if (const auto n = whole_number(value))
        return *n;
    return whole_number(default_value).value_or(0);
}

// Returns 0 when any of the values names English and 1 otherwise, so that it can lead a rank
// array.
int _english_rank_from_values(const QVariantList &values)
{
    static const QRegularExpression split(QStringLiteral("[^a-z0-9]+"));
    for (const QVariant &v : values) {
        const QString text = value_text(v).trimmed().toLower();
        if (text.isEmpty())
            continue;
        if (is_english_word(text))
            return 0;
        // Whole pieces are compared, not substrings: "Commentary (Eng)" splits into "commentary"
        // and "eng" and gives 0, while "Bengali" stays one piece and gives 1 although it contains
        // "eng".
        for (const QString &piece : text.split(split, Qt::SkipEmptyParts))
            if (is_english_word(piece))
                return 0;
    }
    return 1;
}

// Keeps the streams that are audio and have a usable index. That index is the stream's number in
// the whole file, not its place among the audio tracks: with video at 0, the first audio row may
// well carry 1.
QList<QVariantMap> _audio_stream_rows_from_streams(const QList<QJsonObject> &streams)
{
    QList<QVariantMap> rows;
    for (const QJsonObject &st : streams) {
        const QString codec_type =
            st.value(u"codec_type").toVariant().toString().trimmed().toLower();
        const QJsonObject tags = st.value(u"tags").toObject();
        const std::optional<int> index = whole_number(st.value(u"index").toVariant());
        if (!index || codec_type != u"audio")
            continue;
        const QJsonObject disp = st.value(u"disposition").toObject();
        QVariantMap row;
        row.insert(QStringLiteral("index"), *index);
        row.insert(QStringLiteral("codec_name"),
                   st.value(u"codec_name").toVariant().toString().trimmed().toLower());
        row.insert(QStringLiteral("channels"),
                   whole_number(st.value(u"channels").toVariant()).value_or(0));
        row.insert(QStringLiteral("language"),
                   tags.value(u"language").toVariant().toString().trimmed().toLower());
        row.insert(QStringLiteral("title"), tags.value(u"title").toVariant().toString().trimmed());
        row.insert(QStringLiteral("default"),
                   whole_number(disp.value(u"default").toVariant()).value_or(0));
        rows.append(row);
    }
    // The sort is stable, so rows with equal indexes keep the order of the input.
    std::stable_sort(rows.begin(), rows.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(QStringLiteral("index")).toInt() < b.value(QStringLiteral("index")).toInt();
    });
    return rows;
}

// Fills the gaps in the rows with display defaults and adds a label. The items keep the key names
// of the rows, so _choose_default_audio_index can rank them.
QList<QVariantMap> _audio_choice_items_from_rows(const QList<QVariantMap> &rows)
{
    QList<QVariantMap> items;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap &row = rows.at(i);
        // A row without a usable index takes its position in the list instead.
        const int index = whole_number(row.value(QStringLiteral("index"))).value_or(i);
        QString language = row.value(QStringLiteral("language")).toString();
        if (language.isEmpty())
            language = QStringLiteral("und");
        QString codec = row.value(QStringLiteral("codec_name")).toString();
        if (codec.isEmpty())
            codec = QStringLiteral("audio");
        const QString title = row.value(QStringLiteral("title")).toString().trimmed();
        const QVariant ch = row.value(QStringLiteral("channels"));
        const int channels = ch.toString().trimmed().isEmpty() ? 0 : whole_number(ch).value_or(0);
        const QString ch_part = channels > 0 ? QStringLiteral(", %1ch").arg(channels) : QString();
        const QString title_part = title.isEmpty() ? QString() : QStringLiteral(" - ") + title;
        QVariantMap item;
        item.insert(QStringLiteral("index"), index);
        // Index 1, "eng", "aac", 6 channels and the title "Main" give "Track 1 (eng, aac, 6ch) -
        // Main". The four texts go into a single arg call, so a "%1" inside a title stays as it is
        // and is not taken for a placeholder.
        item.insert(QStringLiteral("label"), QStringLiteral("Track %1 (%2, %3%4)%5")
                                                 .arg(index)
                                                 .arg(language, codec, ch_part, title_part));
        item.insert(QStringLiteral("language"), language);
        item.insert(QStringLiteral("title"), title);
        item.insert(QStringLiteral("codec_name"), codec);
        item.insert(QStringLiteral("channels"), channels);
        item.insert(QStringLiteral("default"),
                    whole_number(row.value(QStringLiteral("default"))).value_or(0));
        items.append(item);
    }
    return items;
}

// Ranks by English first, then by the default flag, then by the lower index. A Japanese default
// track 1 ranks {1, 0, 1} and an English track 2 without the flag {0, 1, 2}, so 2 is returned.
int _choose_default_audio_index(const QVariantList &audio_choices)
{
    std::optional<std::array<int, 3>> best_rank;
    QVariantMap best;
    for (const QVariant &v : audio_choices) {
        if (v.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap m = v.toMap();
        const std::array<int, 3> rank{
            _english_rank_from_values({m.value(QStringLiteral("language")),
                                       m.value(QStringLiteral("title")),
                                       m.value(QStringLiteral("label"))}),
            _safe_int(m.value(QStringLiteral("default")), 0) != 0 ? 0 : 1,
            _safe_int(m.value(QStringLiteral("index")), 9999)};
        // Only a strictly lower rank replaces the best one, so the earlier of two equal entries
        // stays.
        if (!best_rank || rank < *best_rank) {
            best_rank = rank;
            best = m;
        }
    }
    // Without a single usable entry the answer is 0, which a caller cannot tell from a real track
    // 0.
    if (!best_rank)
        return 0;
    return _safe_int(best.value(QStringLiteral("index")), 0);
}

// Two paths count as the same file when these keys are equal. The batch probe worker uses the key
// as well to recognise a file listed twice.
QString _subtitle_path_key(const QString &path, PathRule rule)
{
    return MediaIntake::_normalized_path_for_compare(path, rule);
}

// Keeps the first spelling of each path, in input order, and drops blank ones. The key serves only
// for comparing; the returned text is unchanged.
QStringList _dedupe_subtitle_paths(const QStringList &raw_paths, PathRule rule)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &p : raw_paths) {
        if (p.trimmed().isEmpty())
            continue;
        const QString key = _subtitle_path_key(p, rule);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(p);
    }
    return out;
}

// Rates how well a subtitle's name fits the video, ignoring case. For "Film.mkv", "film.srt" gives
// 0, "Film.en.srt" gives 1 and "Film2.srt" gives 2.
int _subtitle_file_match_rank(const QString &video, const QString &sub)
{
    const QString base = py::casefold(stem_of(video));
    const QString stem = py::casefold(stem_of(sub));
    if (stem == base)
        return 0;
    // An empty base is excluded because every name starts with it. The length test guarantees that
    // there is a character after the base to read.
    if (!base.isEmpty() && stem.size() > base.size() && stem.startsWith(base)) {
        const QChar sep = stem.at(base.size());
        if (QStringLiteral("._- ([").contains(sep))
            return 1;
    }
    return 2;
}

// Finds the file of an embedded track, taking "path" before "data". Text that starts with
// "embedded-" is not accepted as a path, so such a track gives none.
std::optional<QString> _embedded_item_path(const QVariantMap &item)
{
    QString raw;
    const QVariant path = item.value(QStringLiteral("path"));
    const QVariant data = item.value(QStringLiteral("data"));
    if (path.isValid() && !path.isNull() && !path.toString().isEmpty())
        raw = path.toString();
    else if (data.isValid() && !data.isNull() && !data.toString().isEmpty())
        raw = data.toString();
    raw = raw.trimmed();
    if (raw.isEmpty() || raw.startsWith(u"embedded-"))
        return std::nullopt;
    return raw;
}

// The first two places mean the same for both kinds: English, then file (0) before embedded (1).
// The later places differ in meaning, but they are only compared within one kind, because the
// second place has already separated the two. An English embedded track {0, 1, ...} therefore
// beats a file not marked as English {1, 0, ...}.
std::array<int, 6> _subtitle_choice_rank(const QString &video, const QVariantMap &choice)
{
    const QString kind = choice.value(QStringLiteral("kind")).toString().trimmed().toLower();
    const QString path = choice.value(QStringLiteral("path")).toString();
    if (kind == u"embedded") {
        const QVariantMap item = choice.value(QStringLiteral("item")).toMap();
        // Among embedded tracks of equal language the default flag comes first, then tracks that
        // are not forced, then the codec, then the lower stream index.
        return {_english_rank_from_values({item.value(QStringLiteral("language")),
                                           item.value(QStringLiteral("title")),
                                           item.value(QStringLiteral("label"))}),
                1,
                _safe_int(item.value(QStringLiteral("default")), 0) != 0 ? 0 : 1,
                _safe_int(item.value(QStringLiteral("forced")), 0) != 0 ? 1 : 0,
                _subtitle_codec_preference_rank(
                    item.value(QStringLiteral("codec_name")).toString().trimmed().toLower()),
                _safe_int(item.value(QStringLiteral("stream_index")), 9999)};
    }
    const QString name = QFileInfo(path).fileName();
    // Here the order is name match, then file type, then place in the candidate list. The last
    // number only fills the sixth place, so that both kinds have arrays of equal length.
    return {_english_rank_from_values({stem_of(path), name}),
            0,
            _subtitle_file_match_rank(video, path),
            extension_rank(_path_suffix_text(name)),
            _safe_int(choice.value(QStringLiteral("order")), 9999),
            9999};
}

// Gives none when there is nothing to choose from. A fixed subtitle overrides the ranking and is
// returned without looking at the candidates.
std::optional<QString> _choose_default_subtitle_path(const QString &video,
                                                     const std::optional<QString> &fixed_subtitle,
                                                     const QStringList &external_candidates,
                                                     const QVariantList &embedded_items)
{
    if (fixed_subtitle)
        return fixed_subtitle;
    QList<QVariantMap> choices;
    for (int i = 0; i < external_candidates.size(); ++i)
        choices.append({{QStringLiteral("kind"), QStringLiteral("file")},
                        {QStringLiteral("path"), external_candidates.at(i)},
                        {QStringLiteral("order"), i}});
    for (int i = 0; i < embedded_items.size(); ++i) {
        const QVariant &v = embedded_items.at(i);
        if (v.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap item = v.toMap();
        // A track takes part only if it is marked selectable and has a path, since the result of
        // the choice is a path.
        if (!item.value(QStringLiteral("selectable")).toBool())
            continue;
        const std::optional<QString> path = _embedded_item_path(item);
        if (!path)
            continue;
        choices.append({{QStringLiteral("kind"), QStringLiteral("embedded")},
                        {QStringLiteral("path"), *path},
                        {QStringLiteral("item"), item},
                        {QStringLiteral("order"), i}});
    }
    if (choices.isEmpty())
        return std::nullopt;
    int best = 0;
    std::array<int, 6> best_rank = _subtitle_choice_rank(video, choices.at(0));
    for (int i = 1; i < choices.size(); ++i) {
        const std::array<int, 6> rank = _subtitle_choice_rank(video, choices.at(i));
        // The strict comparison keeps the earlier choice when ranks are equal.
        if (rank < best_rank) {
            best_rank = rank;
            best = i;
        }
    }
    return choices.at(best).value(QStringLiteral("path")).toString();
}

QString _esc_html(const QString &text)
{
    QString t = text;
    // The ampersand must go first; otherwise the ampersands that the next two replacements bring
    // in would be escaped a second time. Quotes stay as they are, so the result suits element
    // text, not attribute values.
    t.replace(u'&', QStringLiteral("&amp;"));
    t.replace(u'<', QStringLiteral("&lt;"));
    t.replace(u'>', QStringLiteral("&gt;"));
    return t;
}

QString _batch_folder_summary_lines(int added_count, int existing_count,
                                    const QStringList &skipped_no_compatible_subtitles,
                                    int other_skipped_count)
{
    QStringList lines{QStringLiteral("<b>Added:</b> %1").arg(std::max(0, added_count)),
                      QStringLiteral("<b>Already present:</b> %1").arg(std::max(0, existing_count)),
                      QStringLiteral("<b>Skipped &mdash; no compatible subtitles found:</b> %1")
                          .arg(skipped_no_compatible_subtitles.size())};
    // Unlike the three counts above, this line is left out when its count is zero or negative.
    if (other_skipped_count > 0)
        lines.append(QStringLiteral("<b>Other skipped:</b> %1").arg(other_skipped_count));
    if (!skipped_no_compatible_subtitles.isEmpty()) {
        // The empty entry becomes a blank line between the counts and the list of names once the
        // lines are joined.
        lines.append(QString());
        lines.append(
            QStringLiteral("<b>Media skipped because no compatible subtitles were found (%1):</b>")
                .arg(skipped_no_compatible_subtitles.size()));
        // Numbering starts at 1. Each path is escaped because a file name may hold an ampersand,
        // which the rich text would otherwise interpret.
        for (int i = 0; i < skipped_no_compatible_subtitles.size(); ++i)
            lines.append(QStringLiteral("%1. %2").arg(i + 1).arg(
                _esc_html(QDir::toNativeSeparators(skipped_no_compatible_subtitles.at(i)))));
    }
    return lines.join(QStringLiteral("<br>"));
}

} // namespace purlo

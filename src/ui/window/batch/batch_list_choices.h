#pragma once

// The automatic choices of the batch intake over plain values: whole numbers, the English mark,
// the default audio track and the default subtitle.

#include "runtime/path_identity.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <optional>

namespace purlo {

// Whole number of `value` (bool 1/0, floats truncated, text of a whole decimal number with sign
// and blanks), else `default_value` read the same way (0 when that fails too).
int _safe_int(const QVariant &value, const QVariant &default_value = 0);

// 0 when one of the values marks English, else 1.
int _english_rank_from_values(const QVariantList &values);

// Audio stream rows (index, codec_name, channels, language, title, default) of ffprobe streams,
// audio only, in ascending index order.
QList<QVariantMap> _audio_stream_rows_from_streams(const QList<QJsonObject> &streams);
// "Track 1 (eng, aac, 2ch) - Commentary" items of the rows.
QList<QVariantMap> _audio_choice_items_from_rows(const QList<QVariantMap> &rows);
int _choose_default_audio_index(const QVariantList &audio_choices);

// The resolved path in the rule's form; links followed.
QString _subtitle_path_key(const QString &path, PathRule rule = _platform_path_rule());
QStringList _dedupe_subtitle_paths(const QStringList &raw_paths,
                                   PathRule rule = _platform_path_rule());

// 0 same stem, 1 stem then a separator, 2 otherwise (full case folding).
int _subtitle_file_match_rank(const QString &video, const QString &sub);
std::optional<QString> _embedded_item_path(const QVariantMap &item);
std::array<int, 6> _subtitle_choice_rank(const QString &video, const QVariantMap &choice);
std::optional<QString> _choose_default_subtitle_path(const QString &video,
                                                     const std::optional<QString> &fixed_subtitle,
                                                     const QStringList &external_candidates,
                                                     const QVariantList &embedded_items);

QString _esc_html(const QString &text);
// The informative text of the Add Folder summary.
QString _batch_folder_summary_lines(int added_count, int existing_count,
                                    const QStringList &skipped_no_compatible_subtitles,
                                    int other_skipped_count);

} // namespace purlo

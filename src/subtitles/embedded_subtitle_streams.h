#pragma once

// The subtitle streams of a media file as rows, from the cached probe, a fresh
// probe or a direct ffprobe query; codec classes and stream-id numbers.

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace purlo {

struct SubtitleStreamRow
{
    int index = 0;
    QString codec_name;       // trimmed, lower case
    QString language;         // trimmed, lower case
    QString title;            // trimmed
    int default_ = 0;         // disposition "default"
    int forced = 0;           // disposition "forced"
    int subtitle_ordinal = 0; // position among the rows made, from 0
    QString stream_id;        // the container's identifier, trimmed
    QString codec_tag_string; // trimmed, lower case
    QString codec_tag;        // trimmed

    bool operator==(const SubtitleStreamRow &) const = default;
};

// Never fails except for cancellation; empty when nothing could be read.
std::vector<SubtitleStreamRow> ffprobe_subtitle_streams(const QString &video);
std::vector<SubtitleStreamRow> _ffprobe_subtitle_streams_direct(const QString &video);
std::vector<SubtitleStreamRow> _subtitle_stream_rows_from_any(const QJsonValue &streams);

bool _subtitle_codec_is_known_image(const QString &codec_name);
// 0 text codec, 1 other or empty, 2 image codec.
int _subtitle_codec_preference_rank(const QString &codec_name);
std::optional<long long> _parse_any_int(const QString &value);

// Loose readings of probe and item values.
// str(value or ""): empty for missing, null, false, "" and 0.
QString _loose_text(const QJsonValue &value);
// An integer, a number truncated toward zero, or a text holding a decimal integer.
std::optional<long long> _loose_whole_number(const QJsonValue &value);
std::optional<long long> _loose_whole_number(const QVariant &value);

} // namespace purlo

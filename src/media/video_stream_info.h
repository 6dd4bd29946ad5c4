#pragma once

// A small record of the first video stream, and the two comparisons that
// decide whether re-encoded parts can be joined with stream-copied ones.

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace purlo
{

struct VideoStreamInfo {
    // False for a file without a video stream: the record is then empty.
    bool present = false;
    std::optional<QString> codec_name;
    std::optional<QString> profile;
    std::optional<QString> pix_fmt;
    std::optional<QString> field_order;
    std::optional<QString> color_range;
    std::optional<QString> color_space;
    std::optional<QString> color_transfer;
    std::optional<QString> color_primaries;
    std::optional<long long> width;
    std::optional<long long> height;
    std::optional<long long> level;
    std::optional<long long> is_avc;
    std::optional<long long> nal_length_size;
    std::optional<double> rotation;
    std::optional<long long> display_width;
    std::optional<long long> display_height;

    bool empty() const { return !present; }
    // The value under one of the sixteen keys; a null QVariant for none.
    QVariant value(const QString &key) const;
    // The sixteen keys in their order.
    static const QStringList &keys();
};

// Trimmed text, case kept; none for empty text and for the placeholders
// "unknown", "n/a", "na", "unspecified", "none", "0/0".
std::optional<QString> _norm_stream_meta(const QJsonValue &v);

// Builds the record from one ffprobe stream object (pure).
VideoStreamInfo _video_stream_info_from_stream(const QJsonObject &stream);
// The record of the file's first video stream, from the probe cache.
VideoStreamInfo ffprobe_video_stream_info(const QString &video);

// "<label> mismatch (<base> vs <other>)" for the first hard difference.
std::optional<QString> ffprobe_video_signature_mismatch_reason(const VideoStreamInfo &base,
                                                               const VideoStreamInfo &other);
// Labels of the soft differences joined by ", ", or "".
QString ffprobe_video_signature_soft_diff(const VideoStreamInfo &base,
                                          const VideoStreamInfo &other);

} // namespace purlo

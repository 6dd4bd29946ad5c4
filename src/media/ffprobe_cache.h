#pragma once

// One ffprobe run per media file: the format and all streams as JSON, kept in
// a per-run cache, and the stream questions answered from it.

#include "model/processing_defaults.h"
#include "runtime/path_identity.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace purlo
{

// A probe document as stored: always an object, shared and never changed.
using ProbeDocument = std::shared_ptr<const QJsonObject>;

// "<path>|<mtime ns>|<size>|<ffprobe>", or "<path>|<ffprobe>" when the file
// cannot be stat'ed; paths in the rule's identity form.
QString _ffprobe_media_cache_key(const QString &video, const QString &ffprobe_path,
                                 PathRule rule = _platform_path_rule());

// The probe document of `video`, from the cache unless `refresh`. A failed
// run throws and caches nothing; empty or non-object output gives {}.
ProbeDocument _ffprobe_media_json(const QString &video, bool refresh = false,
                                  double timeout_s = FFPROBE_TIMEOUT_S);

// The object elements of data["streams"], in document order.
QList<QJsonObject> _ffprobe_streams_from_cached(const QJsonValue &data);
QList<QJsonObject> _ffprobe_streams_from_cached(const QJsonObject &data);
// Streams matching a selector such as "v:0", "a", "audio:1"; empty selects all.
QList<QJsonObject> _ffprobe_select_streams_cached(const QJsonValue &data,
                                                  const QString &stream_selector);
QList<QJsonObject> _ffprobe_select_streams_cached(const QJsonObject &data,
                                                  const QString &stream_selector);

std::optional<QJsonObject> _ffprobe_first_stream_cached(const QString &video,
                                                        const QString &stream_selector);
bool ffprobe_has_stream(const QString &video, const QString &stream_selector);
// Codec name of the first matching stream, trimmed, case kept.
std::optional<QString> ffprobe_codec(const QString &video, const QString &stream_selector);
// One QVariantMap per audio stream ("index", "codec_name", "channels",
// "language", "title"), ordered by "index".
QVariantList ffprobe_audio_streams(const QString &video);

// For tests: the number of stored documents, and emptying the cache.
int _ffprobe_media_cache_size();
void _ffprobe_media_cache_clear();

} // namespace purlo

/*
 * Runs ffprobe once per state of a media file, keeps the parsed JSON, and answers questions about
 * streams from it. A query goes through _ffprobe_media_json, which builds the key, tries the cache
 * and only then starts ffprobe. The selector functions then narrow the document's stream list by
 * type and position. The public helpers read single members of the result and cope with absent or
 * oddly typed ones.
 */
#include "media/ffprobe_cache.h"

#include "media/media_input_path.h"
#include "media/probe_values.h"
#include "media/tool_lookup.h"
#include "model/bounded_cache.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "runtime/file_system.h"
#include "runtime/subprocess.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantMap>

#include <algorithm>

namespace purlo
{

namespace
{

// Its lock is held only for one look-up, emptying or store, never while
// ffprobe runs; two simultaneous misses both probe and the later store wins.
BoundedCache<QString, QJsonObject> &_FFPROBE_MEDIA_CACHE()
{
    static BoundedCache<QString, QJsonObject> cache(_FFPROBE_MEDIA_CACHE_MAX);
    return cache;
}

} // namespace

// Modification time and size are part of the key, so an edited file misses the cache and is probed
// again. Nothing removes the entry under the old key here. The tool's path is included because
// another ffprobe may report differently.
QString _ffprobe_media_cache_key(const QString &video, const QString &ffprobe_path, PathRule rule)
{
    QString resolved = _resolve_path(video);
    if (resolved.isEmpty())
        resolved = video;
    const QString media_key = _path_identity_key(resolved, rule);
    const QString tool_key = _path_identity_key(ffprobe_path, rule);

    const std::optional<FileStatus> st = file_status(resolved);
    // Without a file status the key holds only the two paths, so a change of the content cannot be
    // noticed.
    if (!st)
        return media_key + u'|' + tool_key;
    return media_key + u'|' + QString::number(st->modified.total_ns()) + u'|' +
           QString::number(st->size) + u'|' + tool_key;
}

// `refresh` skips only the look-up; the new document is still stored under the same key. If
// _check_output throws, the store is not reached and an earlier entry stays.
ProbeDocument _ffprobe_media_json(const QString &video, bool refresh, double timeout_s)
{
    // Looked up before the cache: without ffprobe nothing is answered.
    const QString ffprobe = require_tool(QStringLiteral("ffprobe"));
    const QString key = _ffprobe_media_cache_key(video, ffprobe);
    if (!refresh) {
        if (ProbeDocument hit = _FFPROBE_MEDIA_CACHE().get(key))
            return hit;
    }

    StartOptions options;
    options.text = true;
    options.timeout = Timeout::of(timeout_s);
    const QString out = _check_output({ffprobe, QStringLiteral("-v"), QStringLiteral("error"),
                                       QStringLiteral("-print_format"), QStringLiteral("json"),
                                       QStringLiteral("-show_format"),
                                       QStringLiteral("-show_streams"), _ffmpeg_input_path(video)},
                                      options)
                            .as_text();

    // Blank output, broken JSON or a top level that is not an object leaves this empty. It is
    // cached like any other document, and the callers then find no streams.
    QJsonObject object;
    const QByteArray bytes = out.toUtf8();
    if (!py::strip(out).isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            object = doc.object();
    }
    return _FFPROBE_MEDIA_CACHE().store(key, std::move(object));
}

// Entries that are not objects are dropped, so positions counted later refer to the remaining
// ones.
QList<QJsonObject> _ffprobe_streams_from_cached(const QJsonObject &data)
{
    QList<QJsonObject> result;
    const QJsonValue streams = data.value(QStringLiteral("streams"));
    if (!streams.isArray())
        return result;
    for (const QJsonValue &item : streams.toArray())
        if (item.isObject())
            result.append(item.toObject());
    return result;
}

QList<QJsonObject> _ffprobe_streams_from_cached(const QJsonValue &data)
{
    if (!data.isObject())
        return {};
    return _ffprobe_streams_from_cached(data.toObject());
}

// Narrows by type first and then by position within that type. With one video stream followed by
// two audio streams, " A:1 " is read as "a:1" and gives the second audio stream, which is the
// third in the file.
QList<QJsonObject> _ffprobe_select_streams_cached(const QJsonObject &data,
                                                  const QString &stream_selector)
{
    const QString sel = py::lower(py::strip(stream_selector));
    QList<QJsonObject> streams = _ffprobe_streams_from_cached(data);
    if (sel.isEmpty())
        return streams;

    const qsizetype colon = sel.indexOf(u':');
    const QString head = colon < 0 ? sel : sel.left(colon);
    const QString tail = colon < 0 ? QString() : sel.mid(colon + 1);
    // A head that the table does not list selects nothing, not everything.
    const QString wanted = _FFPROBE_SELECTOR_CODEC_TYPE.value(head);
    if (wanted.isEmpty())
        return {};

    QList<QJsonObject> kept;
    for (const QJsonObject &s : streams) {
        const QString type =
            py::lower(py::strip(_json_text_or_empty(s.value(QStringLiteral("codec_type")))));
        if (type == wanted)
            kept.append(s);
    }
    // Both "a" and "a:" end here with every stream of the type.
    if (tail.isEmpty())
        return kept;
    const std::optional<long long> position = py::parse_int(tail);
    // Positions count from zero: with two streams kept, "a:2" is already out of range and gives an
    // empty list, as do a negative or unreadable number.
    if (!position || *position < 0 || *position >= kept.size())
        return {};
    return {kept.at(static_cast<qsizetype>(*position))};
}

QList<QJsonObject> _ffprobe_select_streams_cached(const QJsonValue &data,
                                                  const QString &stream_selector)
{
    if (!data.isObject())
        return {};
    return _ffprobe_select_streams_cached(data.toObject(), stream_selector);
}

// An empty selector keeps all streams, so this then gives the first one in the file. The object is
// returned by value and does not depend on `doc` living on.
std::optional<QJsonObject> _ffprobe_first_stream_cached(const QString &video,
                                                        const QString &stream_selector)
{
    const ProbeDocument doc = _ffprobe_media_json(video);
    const QList<QJsonObject> selected = _ffprobe_select_streams_cached(*doc, stream_selector);
    if (selected.isEmpty())
        return std::nullopt;
    return selected.first();
}

// Tests only that an entry was selected, whereas ffprobe_codec also treats an empty entry as no
// stream.
bool ffprobe_has_stream(const QString &video, const QString &stream_selector)
{
    return _ffprobe_first_stream_cached(video, stream_selector).has_value();
}

// The name keeps ffprobe's letter case here; the rows of ffprobe_audio_streams carry it in lower
// case.
std::optional<QString> ffprobe_codec(const QString &video, const QString &stream_selector)
{
    const auto stream = _ffprobe_first_stream_cached(video, stream_selector);
    if (!stream || stream->isEmpty())
        return std::nullopt;
    const QString codec =
        py::strip(_json_text_or_empty(stream->value(QStringLiteral("codec_name"))));
    if (codec.isEmpty())
        return std::nullopt;
    return codec;
}

QVariantList ffprobe_audio_streams(const QString &video)
{
    const ProbeDocument doc = _ffprobe_media_json(video);
    // The index is held beside the map so that sorting compares plain integers without unpacking
    // variants.
    struct Row {
        long long index;
        QVariantMap map;
    };
    std::vector<Row> rows;
    for (const QJsonObject &s : _ffprobe_streams_from_cached(*doc)) {
        const QString type = py::lower(_json_text_or_empty(s.value(QStringLiteral("codec_type"))));
        if (type != u"audio")
            continue;
        const QJsonValue tags_value = s.value(QStringLiteral("tags"));
        // Streams often have no tags; an empty object then stands in, and the row is still listed.
        const QJsonObject tags = tags_value.isObject() ? tags_value.toObject() : QJsonObject();
        // A stream without a readable index is left out, since the row could be neither sorted nor
        // told apart by its number.
        const std::optional<long long> index = _json_int(s.value(QStringLiteral("index")));
        if (!index)
            continue;

        // A channel count that does not read is taken as unknown (0): only a
        // failed ffprobe run is an error of this layer.
        const long long channels = _json_int(s.value(QStringLiteral("channels"))).value_or(0);

        QVariantMap row;
        row.insert(QStringLiteral("index"), *index);
        row.insert(
            QStringLiteral("codec_name"),
            py::lower(py::strip(_json_text_or_empty(s.value(QStringLiteral("codec_name"))))));
        row.insert(QStringLiteral("channels"), channels);
        row.insert(
            QStringLiteral("language"),
            py::lower(py::strip(_json_text_or_empty(tags.value(QStringLiteral("language"))))));
        row.insert(QStringLiteral("title"),
                   py::strip(_json_text_or_empty(tags.value(QStringLiteral("title")))));
        rows.push_back({*index, row});
    }
    // Ordered by container index. The sort is stable, so rows with equal indexes keep the order in
    // which ffprobe listed them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.index < b.index; });
    QVariantList result;
    for (const Row &r : rows)
        result.append(r.map);
    return result;
}

int _ffprobe_media_cache_size()
{
    return static_cast<int>(_FFPROBE_MEDIA_CACHE().size());
}

void _ffprobe_media_cache_clear()
{
    _FFPROBE_MEDIA_CACHE().clear();
}

} // namespace purlo

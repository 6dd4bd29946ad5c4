/*
 * Reads the subtitle streams of a media file from ffprobe JSON and turns them into rows sorted by
 * stream index. ffprobe_subtitle_streams tries the cached probe, a refreshed one and then a direct
 * query, and each result goes through _subtitle_stream_rows_from_any. The loose readers beneath it
 * accept values of varying JSON type, so a number given as text or a missing tag does not stop the
 * parse. The remaining functions class codec names and read integers from text.
 */
#include "subtitles/embedded_subtitle_streams.h"

#include "media/ffprobe_cache.h"
#include "media/tool_lookup.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

QString normalized_codec(const QString &codec_name)
{
    return py::lower(py::strip(codec_name));
}

std::optional<long long> whole_from_double(double d)
{
    // Casting NaN, infinity or a value outside long long is undefined, so these are refused first;
    // 9.2e18 lies just under 2^63. For the rest, -2.7 gives -2.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
        return std::nullopt;
    return static_cast<long long>(std::trunc(d));
}

// An optional sign, then decimal digits, blanks around allowed.
std::optional<long long> decimal_integer_text(const QString &text)
{
    // The Unicode option lets \d match decimal digits of other scripts as well as 0-9. The pattern
    // spans the whole trimmed text, so "12.5" and "12 34" give nothing.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?\\d+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QString trimmed = py::strip(text);
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    return py::parse_int(trimmed);
}

int flag_value(const QJsonValue &value)
{
    return int(_loose_whole_number(value).value_or(0));
}

} // namespace

QString _loose_text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("True") : QString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == 0.0)
            return {};
        // Whole numbers print without a fraction, 5 and not 5.0. The bound stays below 2^53, about
        // 9.007e15, up to which a double holds every integer exactly.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15)
            return QString::number(static_cast<long long>(d));
        return py::repr_float(d);
    }
    case QJsonValue::Array:
        return value.toArray().isEmpty()
                   ? QString()
                   : QString::fromUtf8(
                         QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return value.toObject().isEmpty()
                   ? QString()
                   : QString::fromUtf8(
                         QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

std::optional<long long> _loose_whole_number(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double:
        return whole_from_double(value.toDouble());
    case QJsonValue::String:
        return decimal_integer_text(value.toString());
    default:
        return std::nullopt;
    }
}

// Mirrors the JSON overload for QVariant values. The switch on the stored type keeps QVariant's
// own wider conversions out, so a type not listed gives nothing.
std::optional<long long> _loose_whole_number(const QVariant &value)
{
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
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return whole_from_double(value.toDouble());
    case QMetaType::QString:
        return decimal_integer_text(value.toString());
    default:
        return std::nullopt;
    }
}

std::vector<SubtitleStreamRow> _subtitle_stream_rows_from_any(const QJsonValue &streams)
{
    std::vector<SubtitleStreamRow> rows;
    if (!streams.isArray())
        return rows;
    // Counts only the rows made, in input order: streams of another type, or without a readable
    // index, take no number.
    int ordinal = 0;
    for (const QJsonValue &element : streams.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject stream = element.toObject();
        if (py::lower(py::strip(_loose_text(stream.value(QStringLiteral("codec_type"))))) !=
            QLatin1String("subtitle"))
            continue;
        const QJsonValue tags_value = stream.value(QStringLiteral("tags"));
        const QJsonValue disposition_value = stream.value(QStringLiteral("disposition"));
        const QJsonObject tags = tags_value.isObject() ? tags_value.toObject() : QJsonObject{};
        const QJsonObject disposition =
            disposition_value.isObject() ? disposition_value.toObject() : QJsonObject{};
        const auto index = _loose_whole_number(stream.value(QStringLiteral("index")));
        if (!index)
            continue;
        SubtitleStreamRow row;
        row.index = int(*index);
        row.codec_name =
            py::lower(py::strip(_loose_text(stream.value(QStringLiteral("codec_name")))));
        row.language = py::lower(py::strip(_loose_text(tags.value(QStringLiteral("language")))));
        row.title = py::strip(_loose_text(tags.value(QStringLiteral("title"))));
        row.default_ = flag_value(disposition.value(QStringLiteral("default")));
        row.forced = flag_value(disposition.value(QStringLiteral("forced")));
        row.subtitle_ordinal = ordinal++;
        row.stream_id = py::strip(_loose_text(stream.value(QStringLiteral("id"))));
        row.codec_tag_string =
            py::lower(py::strip(_loose_text(stream.value(QStringLiteral("codec_tag_string")))));
        row.codec_tag = py::strip(_loose_text(stream.value(QStringLiteral("codec_tag"))));
        rows.push_back(std::move(row));
    }
    // Sorting comes after numbering, so ordinals keep the input order. Streams listed with index 4
    // and then 2 get ordinals 0 and 1, and come back as index 2 with ordinal 1, then index 4 with
    // ordinal 0. Equal indexes stay in input order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.index < b.index; });
    return rows;
}

// Asks ffprobe for subtitle streams alone and for just the fields the row parser reads. It catches
// nothing itself; ffprobe_subtitle_streams logs a std::exception from it and returns no rows.
std::vector<SubtitleStreamRow> _ffprobe_subtitle_streams_direct(const QString &video)
{
    const QString ffprobe = require_tool(QStringLiteral("ffprobe"));
    const QStringList cmd{
        ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
        QStringLiteral("json"), QStringLiteral("-select_streams"), QStringLiteral("s"),
        QStringLiteral("-show_entries"),
        QStringLiteral("stream=index,id,codec_type,codec_name,codec_tag_string,codec_tag:"
                       "stream_tags=language,title:stream_disposition=default,forced"),
        // Absolute, so a name like "-x.mkv" is never read as an option.
        QFileInfo(video).absoluteFilePath()};
    StartOptions options;
    options.text = true;
    // The standard limit is raised to at least 20, but the long limit is applied last and wins if
    // the two conflict.
    options.timeout =
        Timeout::whole(std::min(std::max(FFPROBE_TIMEOUT_S, 20), FFPROBE_LONG_TIMEOUT_S));
    QString out = _check_output(cmd, options).as_text();
    // Blank output becomes an empty object, whose absent "streams" value yields no rows.
    if (py::strip(out).isEmpty())
        out = QStringLiteral("{}");
    const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8());
    if (!doc.isObject())
        return {};
    return _subtitle_stream_rows_from_any(doc.object().value(QStringLiteral("streams")));
}

std::vector<SubtitleStreamRow> ffprobe_subtitle_streams(const QString &video)
{
    // The first pass takes the cached probe, the second asks for a refresh. An empty row list
    // counts as a miss, so a file without subtitles goes through both passes and the direct query
    // before the empty result is returned.
    for (const bool refresh : {false, true}) {
        try {
            const ProbeDocument doc = _ffprobe_media_json(video, refresh);
            if (doc) {
                auto rows = _subtitle_stream_rows_from_any(doc->value(QStringLiteral("streams")));
                if (!rows.empty())
                    return rows;
            }
        } catch (const std::exception &e) {
            // Logged and not rethrown, so that a failed first pass still leads to the refresh and
            // a failed refresh to the direct query.
            log_exception(e);
        }
    }
    try {
        return _ffprobe_subtitle_streams_direct(video);
    } catch (const std::exception &e) {
        log_exception(e);
        return {};
    }
}

bool _subtitle_codec_is_known_image(const QString &codec_name)
{
    return EMBEDDED_IMAGE_SUBTITLE_CODECS.contains(normalized_codec(codec_name));
}

int _subtitle_codec_preference_rank(const QString &codec_name)
{
    const QString codec = normalized_codec(codec_name);
    // Text is tested first, so a codec in both sets would rank 0; an unknown one falls between
    // text and image.
    if (EMBEDDED_TEXT_SUBTITLE_CODECS.contains(codec))
        return 0;
    if (EMBEDDED_IMAGE_SUBTITLE_CODECS.contains(codec))
        return 2;
    return 1;
}

std::optional<long long> _parse_any_int(const QString &value)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?\\d+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9a-fA-F]+$"));
    const QString text = py::strip(value);
    if (text.isEmpty())
        return std::nullopt;
    if (decimal.match(text).hasMatch())
        return py::parse_int(text);
    if (hex.match(text).hasMatch()) {
        bool ok = false;
        // The digits after "0x" are read as a signed value, so "0x1100" gives 4352, while anything
        // above 0x7FFFFFFFFFFFFFFF fails the conversion and gives nothing.
        const long long n = text.mid(2).toLongLong(&ok, 16);
        if (ok)
            return n;
        return std::nullopt;
    }
    // As a last resort the part after the last colon is tried, in decimal only: "a:b:12" gives 12,
    // but "a:0x1F" gives nothing.
    const qsizetype colon = text.lastIndexOf(QChar(u':'));
    if (colon >= 0) {
        const QString tail = py::strip(text.mid(colon + 1));
        if (decimal.match(tail).hasMatch())
            return py::parse_int(tail);
    }
    return std::nullopt;
}

} // namespace purlo

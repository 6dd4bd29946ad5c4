/*
 * Turns ffprobe's JSON for the first video stream into a VideoStreamInfo and compares two such
 * records. The stream object from the probe cache is normalised field by field, so that
 * placeholder texts and sizes that are not positive become none, and the display size is then
 * derived from the coded size and the rotation. Both comparisons fetch fields by key through
 * value(), where a null QVariant means unknown, and an unknown value on either side does not count
 * as a difference. The hard comparison returns a sentence for the first difference it meets; the
 * soft one gathers the labels of all it finds.
 */
#include "media/video_stream_info.h"

#include "media/ffprobe_cache.h"
#include "media/probe_values.h"
#include "model/python_semantics.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <utility>

namespace purlo
{

namespace
{

// A key absent from a QJsonObject reads as undefined and an explicit JSON null as null; both mean
// that ffprobe gave no value.
bool is_none(const QJsonValue &v)
{
    return v.isNull() || v.isUndefined();
}

// int(value or 0), kept only when positive.
std::optional<long long> positive_int(const QJsonValue &v)
{
    if (!_json_truthy(v))
        return std::nullopt;
    const auto n = _json_int(v);
    if (n && *n > 0)
        return n;
    return std::nullopt;
}

// Brings the spellings of the flag to one integer, so that a JSON true and the text "true" both
// give 1 and compare equal between two records. Text that is neither word is left to parse_int.
std::optional<long long> read_is_avc(const QJsonValue &v)
{
    if (is_none(v))
        return std::nullopt;
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    const QString text = _json_text(v);
    // ffprobe 5.1 prints the flag as the text "true"/"false".
    const QString word = py::lower(py::strip(text));
    if (word == u"true")
        return 1;
    if (word == u"false")
        return 0;
    return py::parse_int(text);
}

// The display matrix in the side data goes before the "rotate" tag, which is read only when no
// matrix entry gives a usable angle.
std::optional<double> find_rotation(const QJsonObject &s)
{
    const QJsonValue side = s.value(QStringLiteral("side_data_list"));
    if (side.isArray()) {
        for (const QJsonValue &entry : side.toArray()) {
            if (!entry.isObject())
                continue;
            const QJsonObject e = entry.toObject();
            const QString type = py::lower(
                py::strip(_json_text_or_empty(e.value(QStringLiteral("side_data_type")))));
            if (!type.contains(QStringLiteral("display matrix")))
                continue;
            const QJsonValue rot = e.value(QStringLiteral("rotation"));
            if (is_none(rot))
                continue;
            // An angle that does not convert does not end the search: the next entry, and after
            // the list the tag, still get their turn.
            if (const auto r = _json_float(rot))
                return r;
        }
    }
    const QJsonValue tags = s.value(QStringLiteral("tags"));
    if (tags.isObject()) {
        const QJsonValue rotate = tags.toObject().value(QStringLiteral("rotate"));
        if (!is_none(rotate))
            return _json_float(rotate);
    }
    return std::nullopt;
}

QString value_text(const QVariant &v)
{
    if (v.typeId() == QMetaType::LongLong)
        return QString::number(v.toLongLong());
    if (v.typeId() == QMetaType::Double)
        return py::repr_float(v.toDouble());
    return v.toString();
}

// Text equals only text with the same characters, case included, so "High" and "high" differ, and
// text never equals a number. Two values without text are left to QVariant's own comparison.
bool values_differ(const QVariant &a, const QVariant &b)
{
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.typeId() != b.typeId() || a.toString() != b.toString();
    return a != b;
}

// Python truth of a record value: none, "" and 0 count as absent.
bool value_truthy(const QVariant &v)
{
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::QString)
        return !v.toString().isEmpty();
    return v.toDouble() != 0.0;
}

} // namespace

// Each name here has its branch in value(). A field added to the record needs both, since value()
// answers null for a name it does not know.
const QStringList &VideoStreamInfo::keys()
{
    static const QStringList k = {
        QStringLiteral("codec_name"),      QStringLiteral("profile"),
        QStringLiteral("pix_fmt"),         QStringLiteral("field_order"),
        QStringLiteral("color_range"),     QStringLiteral("color_space"),
        QStringLiteral("color_transfer"),  QStringLiteral("color_primaries"),
        QStringLiteral("width"),           QStringLiteral("height"),
        QStringLiteral("level"),           QStringLiteral("is_avc"),
        QStringLiteral("nal_length_size"), QStringLiteral("rotation"),
        QStringLiteral("display_width"),   QStringLiteral("display_height"),
    };
    return k;
}

// An unknown key and a field without a value give the same null QVariant. A misspelt key in the
// comparison tables below would therefore raise no error: that field would just stop being
// compared.
QVariant VideoStreamInfo::value(const QString &key) const
{
    auto text = [](const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); };
    // The number stays a long long inside the QVariant, which is what value_text looks for when it
    // picks a format.
    auto integer = [](const std::optional<long long> &v) { return v ? QVariant(*v) : QVariant(); };
    if (key == u"codec_name")
        return text(codec_name);
    if (key == u"profile")
        return text(profile);
    if (key == u"pix_fmt")
        return text(pix_fmt);
    if (key == u"field_order")
        return text(field_order);
    if (key == u"color_range")
        return text(color_range);
    if (key == u"color_space")
        return text(color_space);
    if (key == u"color_transfer")
        return text(color_transfer);
    if (key == u"color_primaries")
        return text(color_primaries);
    if (key == u"width")
        return integer(width);
    if (key == u"height")
        return integer(height);
    if (key == u"level")
        return integer(level);
    if (key == u"is_avc")
        return integer(is_avc);
    if (key == u"nal_length_size")
        return integer(nal_length_size);
    if (key == u"rotation")
        return rotation ? QVariant(*rotation) : QVariant();
    if (key == u"display_width")
        return integer(display_width);
    if (key == u"display_height")
        return integer(display_height);
    return {};
}

// Without the placeholder test, a file that reports "unknown" as its color space would seem to
// differ from one that reports "bt709". The test ignores case, so " Unknown " gives none, while "
// High " gives "High".
std::optional<QString> _norm_stream_meta(const QJsonValue &v)
{
    if (is_none(v))
        return std::nullopt;
    const QString text = py::strip(_json_text(v));
    if (text.isEmpty())
        return std::nullopt;
    static const QStringList placeholders = {
        QStringLiteral("unknown"),     QStringLiteral("n/a"),  QStringLiteral("na"),
        QStringLiteral("unspecified"), QStringLiteral("none"), QStringLiteral("0/0"),
    };
    if (placeholders.contains(py::lower(text)))
        return std::nullopt;
    return text;
}

// Any object with at least one member sets present, even when every field then turns out to be
// none. The display size has to come last, as it needs the width, the height and the rotation
// already read.
VideoStreamInfo _video_stream_info_from_stream(const QJsonObject &s)
{
    VideoStreamInfo info;
    if (s.isEmpty())
        return info;
    info.present = true;
    auto member = [&](const char *name) { return s.value(QLatin1String(name)); };
    info.codec_name = _norm_stream_meta(member("codec_name"));
    info.profile = _norm_stream_meta(member("profile"));
    info.pix_fmt = _norm_stream_meta(member("pix_fmt"));
    info.field_order = _norm_stream_meta(member("field_order"));
    info.color_range = _norm_stream_meta(member("color_range"));
    info.color_space = _norm_stream_meta(member("color_space"));
    info.color_transfer = _norm_stream_meta(member("color_transfer"));
    info.color_primaries = _norm_stream_meta(member("color_primaries"));
    info.width = positive_int(member("width"));
    info.height = positive_int(member("height"));
    // The level does not go through positive_int, so zero and negative numbers are stored as they
    // come.
    if (const QJsonValue level = member("level"); !is_none(level))
        info.level = _json_int(level);
    info.is_avc = read_is_avc(member("is_avc"));
    info.nal_length_size = positive_int(member("nal_length_size"));
    info.rotation = find_rotation(s);

    const long long w = info.width.value_or(0);
    const long long h = info.height.value_or(0);
    // With either side unknown the display size stays none as well, rather than being half filled.
    if (w > 0 && h > 0) {
        bool swap = false;
        if (info.rotation) {
            // Folding by 180 leaves 90 for every odd quarter turn and 0 for a half turn: -90, 270
            // and 450 all give 90, and 180 gives 0. The half degree of tolerance lets 89.6 count
            // as a quarter turn, but not 89.
            const double r = std::fmod(std::fabs(*info.rotation), 180.0);
            swap = std::fabs(r - 90.0) <= 0.5;
        }
        // A 1920x1080 stream with a rotation of -90 is displayed as 1080x1920; width and height
        // keep the coded size.
        info.display_width = swap ? h : w;
        info.display_height = swap ? w : h;
    }
    return info;
}

// No probe result and an empty stream object end alike in a record whose empty() is true, for
// which both comparisons report nothing.
VideoStreamInfo ffprobe_video_stream_info(const QString &video)
{
    const auto stream = _ffprobe_first_stream_cached(video, QStringLiteral("v:0"));
    if (!stream || stream->isEmpty())
        return {};
    return _video_stream_info_from_stream(*stream);
}

// When several fields differ, the table order decides which one is named: codec, width, height,
// pixel format, then the two H.264 fields. None means that no difference is known, which includes
// the case of an empty record on either side.
std::optional<QString> ffprobe_video_signature_mismatch_reason(const VideoStreamInfo &base,
                                                               const VideoStreamInfo &other)
{
    if (base.empty() || other.empty())
        return std::nullopt;
    using Pair = std::pair<const char *, const char *>;
    static const Pair hard[] = {{"codec_name", "codec"},
                                {"width", "width"},
                                {"height", "height"},
                                {"pix_fmt", "pixel format"}};
    static const Pair h264[] = {{"is_avc", "bitstream format"},
                                {"nal_length_size", "NAL length size"}};
    auto check = [&](const Pair &p) -> std::optional<QString> {
        const QVariant a = base.value(QLatin1String(p.first));
        const QVariant b = other.value(QLatin1String(p.first));
        if (a.isNull() || b.isNull() || !values_differ(a, b))
            return std::nullopt;
        // Gives, for example, "width mismatch (1920 vs 1280)", with the base value first.
        return QLatin1String(p.second) + QStringLiteral(" mismatch (") + value_text(a) +
               QStringLiteral(" vs ") + value_text(b) + u')';
    };
    for (const Pair &p : hard)
        if (auto reason = check(p))
            return reason;
    // Looking at the base codec is enough: the loop above has already returned if the other record
    // names a different one, so here it is the same or unknown.
    const QString codec = base.codec_name ? py::lower(*base.codec_name) : QString();
    if (codec == u"h264" || codec == u"avc") {
        for (const Pair &p : h264)
            if (auto reason = check(p))
                return reason;
    }
    return std::nullopt;
}

// Goes through the whole table instead of stopping early: profiles High and Main with levels 41
// and 40 give "profile, level". An empty string means that no soft difference is known.
QString ffprobe_video_signature_soft_diff(const VideoStreamInfo &base, const VideoStreamInfo &other)
{
    if (base.empty() || other.empty())
        return {};
    using Pair = std::pair<const char *, const char *>;
    static const Pair soft[] = {{"profile", "profile"},
                                {"level", "level"},
                                {"field_order", "field order"},
                                {"color_range", "color range"},
                                {"color_space", "color space"},
                                {"color_transfer", "color transfer"},
                                {"color_primaries", "color primaries"}};
    QStringList labels;
    for (const Pair &p : soft) {
        const QVariant a = base.value(QLatin1String(p.first));
        const QVariant b = other.value(QLatin1String(p.first));
        // Stricter than the null test of the hard comparison: a level of 0 on either side also
        // counts as unknown and is skipped.
        if (value_truthy(a) && value_truthy(b) && values_differ(a, b))
            labels.append(QLatin1String(p.second));
    }
    return labels.join(QStringLiteral(", "));
}

} // namespace purlo

#include "export/stream_timeline.h"

#include "media/ffprobe_cache.h"
#include "media/media_duration.h"
#include "media/video_packets.h"
#include "model/python_semantics.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

constexpr int kAacPrimingSamples = 1024;

std::optional<double> finite(std::optional<double> t)
{
    return t && std::isfinite(*t) ? t : std::nullopt;
}

} // namespace

double StreamStarts::ranges_zero_s() const
{
    return std::max(0.0, origin_s);
}

std::optional<double> StreamStarts::audio_sample_s() const
{
    if (!audio_s)
        return std::nullopt;
    return *audio_s + (audio_codec == u"opus" ? OPUS_PRE_SKIP_S : 0.0);
}

double StreamStarts::picture_offset_s() const
{
    if (!video_s)
        return 0.0;
    const double t = *video_s - origin_s;
    return std::fabs(t) < 1.0 ? t : 0.0;
}

double StreamStarts::picture_s() const
{
    if (!video_s)
        return 0.0;
    const double t = *video_s - ranges_zero_s();
    return std::fabs(t) < 1.0 ? t : 0.0;
}

double StreamStarts::audio_offset_s() const
{
    return audio_s ? std::max(0.0, *audio_s - origin_s) : 0.0;
}

double StreamStarts::audio_shift_s() const
{
    const double v = video_s.value_or(0.0);
    const double a = audio_s.value_or(0.0);
    return std::min(v, a) - v;
}

double StreamStarts::rendered_audio_shift_s() const
{
    if (!video_s || std::fabs(*video_s - origin_s) < 1.0)
        return 0.0;
    return audio_shift_s();
}

StreamStarts stream_starts(const QString &media)
{
    StreamStarts s;
    s.origin_s = ffprobe_format_start_time(media);
    s.video_s = finite(ffprobe_stream_start_time(media, QStringLiteral("v:0")));
    s.audio_s = finite(ffprobe_stream_start_time(media, QStringLiteral("a:0")));
    if (const std::optional<QJsonObject> audio =
            _ffprobe_first_stream_cached(media, QStringLiteral("a:0"))) {
        s.audio_codec = audio->value(QStringLiteral("codec_name")).toString();
        s.sample_rate = audio->value(QStringLiteral("sample_rate")).toString().toInt();
    }
    return s;
}

bool is_matroska_suffix(const QString &suffix)
{
    const QString s = py::lower(suffix);
    return s == u".mkv" || s == u".webm" || s == u".mka" || s == u".mk3d";
}

double muxed_audio_lead_s(const QString &codec, const QString &out_suffix)
{
    if (is_matroska_suffix(out_suffix) && py::lower(py::strip(codec)) == u"libopus")
        return OPUS_PRE_SKIP_S;
    return 0.0;
}

double audio_encoder_delay_s(const QString &codec, int sample_rate)
{
    const QString c = py::lower(py::strip(codec));
    if (c == u"aac" && sample_rate > 0)
        return double(kAacPrimingSamples) / double(sample_rate);
    if (c == u"libopus")
        return OPUS_PRE_SKIP_S;
    return 0.0;
}

JoinedStart joined_start(double picture_s, const QString &codec, int sample_rate,
                         const QString &out_suffix)
{
    JoinedStart j;
    j.audio_lead_s = muxed_audio_lead_s(codec, out_suffix);
    const double priming = is_matroska_suffix(out_suffix) && j.audio_lead_s == 0.0
                               ? audio_encoder_delay_s(codec, sample_rate)
                               : 0.0;
    // Other sound (and none) in Matroska stays where the writer puts it.
    if (is_matroska_suffix(out_suffix) && j.audio_lead_s == 0.0 && priming == 0.0)
        return j;
    if (priming > 0.0) {
        // Matroska counts whole milliseconds.
        if (std::fabs(picture_s - priming) <= 0.001)
            return j;
        if (picture_s < priming)
            j.drop_samples =
                std::llround(std::ceil((priming - picture_s) * double(sample_rate) - 1e-6));
    }
    if (picture_s > 0.0001)
        j.output_offset_s = picture_s;
    return j;
}

} // namespace purlo

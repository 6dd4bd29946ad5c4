#include "export/stream_timeline.h"

#include "export/mpegts_times.h"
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

// A start this late is where players count from; an earlier one is a lead.
constexpr double kFileStartS = 1.0;

// Below a tenth of a millisecond nothing is moved.
constexpr double kNoShiftS = 0.0001;

std::optional<double> finite(std::optional<double> t)
{
    return t && std::isfinite(*t) ? t : std::nullopt;
}

} // namespace

double StreamStarts::ranges_zero_s() const
{
    return origin_s >= kFileStartS ? origin_s : 0.0;
}

double StreamStarts::ranges_shift_s() const
{
    return origin_s - ranges_zero_s();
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
    return std::fabs(t) < kFileStartS ? t : 0.0;
}

double StreamStarts::picture_s() const
{
    if (!video_s)
        return 0.0;
    const double t = *video_s - ranges_zero_s();
    return std::fabs(t) < kFileStartS ? t : 0.0;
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
    if (!video_s || std::fabs(*video_s - origin_s) < kFileStartS)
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

std::vector<Range> kept_before_first_picture(const std::vector<Range> &requested,
                                             std::vector<Range> kept, double picture_s)
{
    // Matroska counts whole milliseconds.
    constexpr double kSameS = 0.001;
    if (requested.empty() || kept.empty())
        return kept;
    const Range &first = kept.front();
    const double from = requested.front().start_s();
    if (from < first.start_s() && first.start_s() <= picture_s + kSameS &&
        requested.front().end_s() > first.start_s())
        kept.front() = Range(from, first.end_s());
    return kept;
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

ReencodedSound reencoded_sound(const StreamStarts &starts, const QString &codec,
                               const QString &out_suffix, bool from_zero)
{
    ReencodedSound r;
    if (starts.audio_codec.isEmpty())
        return r;
    const QString c = py::lower(py::strip(codec));
    const double origin = starts.origin_s;
    const double first_sample = starts.audio_sample_s().value_or(origin);
    if (is_matroska_suffix(out_suffix) && c == u"libopus") {
        // Timed on the input's own time line, so that the copied picture keeps
        // its times too, every packet written one pre-skip later than its
        // first sample, as the reader expects.
        if (std::fabs(origin) > kNoShiftS)
            r.input_offset_s = origin;
        r.ranges_from_s = starts.ranges_zero_s();
        // Matroska counts whole milliseconds: a first sample less than one
        // before 0 is the rounding of the last pre-skip, and a packet written
        // before 0 would make the writer move the picture by a millisecond.
        const double start = first_sample < 0.0 && first_sample > -0.001 ? 0.0 : first_sample;
        r.restart_s = start + OPUS_PRE_SKIP_S;
        return r;
    }
    // The input goes on the ranges' time line: a lead under a second stays
    // (FFmpeg's time line takes it off, the file's own keeps it), and so does
    // a start before 0 in Matroska, whose reader shows the picture from its
    // own time stamp.
    const double shift = starts.ranges_shift_s();
    if (shift > kNoShiftS || (shift < -kNoShiftS && is_matroska_suffix(out_suffix))) {
        r.input_offset_s = shift;
        r.picture_move_s = shift;
    }
    const int rate = starts.sample_rate;
    // An MPEG-TS file written from an MPEG-TS source keeps its time stamps,
    // which start at the source's first packet: a sound starting earlier
    // would move the file's start, which its cues count from.
    const bool own_ts_times =
        is_mpegts_suffix(out_suffix) && origin >= MPEGTS_OWN_TIMES_MIN_START_S;
    if (c != u"aac" || !(is_matroska_suffix(out_suffix) || own_ts_times) || rate <= 0)
        return r;
    // The encoder's first packet must not start before 0, where the writer
    // would move every stream (or the file's start): what lies before its
    // delay is left out (in a file from FFmpeg without an edit list, the
    // priming of the last AAC encode).
    const double start = from_zero ? 0.0 : first_sample - origin + r.input_offset_s;
    r.drop_samples = std::max(
        0LL,
        std::llround(std::ceil((audio_encoder_delay_s(c, rate) - start) * double(rate) - 1e-6)));
    return r;
}

JoinedStart joined_start(double picture_s, const QString &codec, int sample_rate,
                         const QString &out_suffix, bool own_ts_times)
{
    JoinedStart j;
    j.audio_lead_s = muxed_audio_lead_s(codec, out_suffix);
    const bool plays_priming = is_matroska_suffix(out_suffix) || own_ts_times;
    const double priming =
        plays_priming && j.audio_lead_s == 0.0 ? audio_encoder_delay_s(codec, sample_rate) : 0.0;
    // Other sound (and none) in Matroska stays where the writer puts it.
    if (is_matroska_suffix(out_suffix) && j.audio_lead_s == 0.0 && priming == 0.0)
        return j;
    if (priming > 0.0) {
        // Matroska counts whole milliseconds; its writer moves the streams by
        // the priming, which an MPEG-TS file keeping its times does not.
        if (!own_ts_times && std::fabs(picture_s - priming) <= 0.001)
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

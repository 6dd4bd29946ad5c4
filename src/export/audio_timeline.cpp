#include "export/audio_timeline.h"

#include "export/stream_timeline.h"
#include "model/python_semantics.h"
#include "services/app_log.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace purlo {

namespace {

// Below a tenth of a millisecond nothing is moved.
constexpr double kNoShiftS = 0.0001;

QString lower_codec(const QString &codec)
{
    return py::lower(py::strip(codec));
}

QString seconds_text(double s)
{
    return py::fixed(s, 6);
}

} // namespace

QString container_audio_codec(const QString &suffix, const QString &codec)
{
    const QString s = py::lower(suffix);
    const QString c = lower_codec(codec);
    // WebM takes Opus and Vorbis only; the other containers take what the
    // window offers (AAC, MP3, Opus).
    if (s == u".webm" && c != u"libopus" && c != u"libvorbis")
        return QStringLiteral("libopus");
    return codec;
}

AudioReencodeTimeline audio_reencode_timeline(const QString &input, const QString &out_suffix,
                                              const QString &codec)
{
    AudioReencodeTimeline t;
    // MP4 and its kin keep the encoder's delay in an edit list.
    if (!is_matroska_suffix(out_suffix))
        return t;
    const QString c = lower_codec(codec);
    if (c != u"aac" && c != u"libopus")
        return t;
    try {
        const StreamStarts starts = stream_starts(input);
        if (starts.audio_codec.isEmpty())
            return t;
        const double origin = starts.origin_s;
        const double first_sample = starts.audio_sample_s().value_or(origin);
        if (c == u"aac") {
            const int rate = starts.sample_rate;
            if (rate <= 0)
                return t;
            // The encoder's first packet must not start before the file
            // does: what lies before its delay is left out (in a Matroska
            // file from FFmpeg, the priming of the last AAC encode).
            const double start = std::max(0.0, first_sample - origin);
            const long long drop = std::llround(
                std::ceil((audio_encoder_delay_s(c, rate) - start) * double(rate) - 1e-6));
            if (drop > 0)
                t.tail = QStringLiteral("atrim=start_sample=%1").arg(drop);
            return t;
        }
        // Opus: the sound is timed on the input's own time line, so that the
        // copied picture keeps its times too, and every packet is written
        // one pre-skip later than its first sample, as the reader expects.
        if (std::fabs(origin) > kNoShiftS)
            t.input_args = {QStringLiteral("-itsoffset"), seconds_text(origin)};
        // The censor ranges count from where the ranges start.
        const double zero = starts.ranges_zero_s();
        if (zero > kNoShiftS)
            t.head = QStringLiteral("asetpts=PTS-(%1)/TB").arg(seconds_text(zero));
        // Matroska counts whole milliseconds: a first sample less than one
        // before 0 is the rounding of the last pre-skip, and a packet written
        // before 0 would make the writer move the picture by a millisecond.
        const double start = first_sample < 0.0 && first_sample > -0.001 ? 0.0 : first_sample;
        t.tail = QStringLiteral("asetpts=PTS-STARTPTS+(%1)/TB")
                     .arg(seconds_text(start + OPUS_PRE_SKIP_S));
    } catch (const std::exception &e) {
        // The pass itself reports an unreadable file.
        log_exception(e);
        return {};
    }
    return t;
}

QString with_audio_timeline(const QString &graph, const AudioReencodeTimeline &t)
{
    QString g = graph;
    const QString out = QStringLiteral("[aout]");
    if (!t.tail.isEmpty()) {
        const qsizetype at = g.lastIndexOf(out);
        if (at >= 0)
            g.insert(at, QLatin1Char(',') + t.tail);
    }
    const QString in = QStringLiteral("[0:a]");
    if (!t.head.isEmpty() && g.startsWith(in))
        g.insert(in.size(), t.head + QLatin1Char(','));
    return g;
}

double rendered_picture_start_s(const QString &input, const QString &out_suffix)
{
    try {
        const StreamStarts starts = stream_starts(input);
        if (!starts.video_s)
            return 0.0;
        const bool own_times = is_matroska_suffix(out_suffix) && starts.audio_codec == u"opus";
        const double start = own_times ? *starts.video_s : *starts.video_s - starts.origin_s;
        return std::isfinite(start) && start > kNoShiftS ? start : 0.0;
    } catch (const std::exception &e) {
        log_exception(e);
        return 0.0;
    }
}

} // namespace purlo

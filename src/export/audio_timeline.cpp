/*
 * Builds the FFmpeg options and filters that keep sound and picture at their places in time. Each
 * function reads the streams' start times through stream_starts and turns them into text for a
 * command; with_audio_timeline then puts the filter part into an existing graph. A failed probe is
 * logged and answered with no correction, so callers get a usable value and not an exception.
 */
#include "export/audio_timeline.h"

#include "export/mpegts_times.h"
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
    // The normalised name serves the comparison alone; an accepted codec is returned as it was
    // given.
    const QString c = lower_codec(codec);
    // WebM takes Opus and Vorbis only; the other containers take what the
    // window offers (AAC, MP3, Opus).
    if (s == u".webm" && c != u"libopus" && c != u"libvorbis")
        return QStringLiteral("libopus");
    return codec;
}

AudioReencodeTimeline audio_reencode_timeline(const QString &input, const QString &out_suffix,
                                              const QString &codec, bool from_zero)
{
    AudioReencodeTimeline t;
    try {
        const ReencodedSound r =
            reencoded_sound(stream_starts(input), codec, out_suffix, from_zero);
        if (r.input_offset_s != 0.0)
            t.input_args = {QStringLiteral("-itsoffset"), seconds_text(r.input_offset_s)};
        // A sound whose ranges count from 0.5 s gets "asetpts=PTS-(0.500000)/TB", which moves it
        // half a second earlier.
        if (r.ranges_from_s > kNoShiftS)
            t.head = QStringLiteral("asetpts=PTS-(%1)/TB").arg(seconds_text(r.ranges_from_s));
        if (r.drop_samples > 0)
            t.tail = QStringLiteral("atrim=start_sample=%1").arg(r.drop_samples);
        // This replaces a trim set just above: the tail holds one filter, and the restart takes
        // precedence.
        if (r.restart_s)
            t.tail = QStringLiteral("asetpts=PTS-STARTPTS+(%1)/TB").arg(seconds_text(*r.restart_s));
        t.picture_move_s = r.picture_move_s;
    } catch (const std::exception &e) {
        // The pass itself reports an unreadable file.
        log_exception(e);
        // An empty result, not the half-filled t, so that options and filters stay consistent.
        return {};
    }
    return t;
}

AudioReencodeTimeline audio_copy_timeline(const QString &input)
{
    AudioReencodeTimeline t;
    try {
        const double shift = stream_starts(input).ranges_shift_s();
        if (shift > kNoShiftS) {
            t.input_args = {QStringLiteral("-itsoffset"), seconds_text(shift)};
            t.picture_move_s = shift;
        }
    } catch (const std::exception &e) {
        log_exception(e);
        return {};
    }
    return t;
}

QStringList own_start_output_args(const QString &input, const QString &out_suffix)
{
    // When the MPEG-TS options apply, they stand alone; an added offset would move the output a
    // second time.
    QStringList args = mpegts_source_times_args(input, out_suffix);
    if (!args.isEmpty())
        return args;
    try {
        const double shift = stream_starts(input).ranges_shift_s();
        if (shift > kNoShiftS)
            args << QStringLiteral("-output_ts_offset") << seconds_text(shift);
    } catch (const std::exception &e) {
        log_exception(e);
    }
    return args;
}

QString with_audio_timeline(const QString &graph, const AudioReencodeTimeline &t)
{
    QString g = graph;
    const QString out = QStringLiteral("[aout]");
    if (!t.tail.isEmpty()) {
        // For "[0:a]volume=2[aout]", head H and tail T give "[0:a]H,volume=2,T[aout]". A graph
        // without these labels is left as it is.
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
        // With the picture at 1.4 s and the origin at 1.0 s, the answer is 1.4 on the file's own
        // times and 0.4 otherwise.
        const bool own_times = is_matroska_suffix(out_suffix) && starts.audio_codec == u"opus";
        const double start = own_times ? *starts.video_s : *starts.video_s - starts.origin_s;
        return std::isfinite(start) && start > kNoShiftS ? start : 0.0;
    } catch (const std::exception &e) {
        log_exception(e);
        return 0.0;
    }
}

} // namespace purlo

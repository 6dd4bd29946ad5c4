/*
 * Builds the ffmpeg argument lists that reunite a separately written picture with the sound of the
 * input video. Video-only files are stream-copied or joined through a concat list, and the mux
 * then takes the picture from its first input and the sound from its second. Nothing here starts
 * ffmpeg: callers get commands back, and the list file has to be written before the concat command
 * runs. The mux places the sound by an explicit shift or by a timeline derived from the input.
 */
#include "export/effect_audio_mux.h"

#include "export/audio_timeline.h"
#include "export/concat_list.h"
#include "export/cut_plan.h"
#include "export/mpegts_times.h"
#include "export/stream_timeline.h"
#include "media/filter_graphs.h"
#include "media/media_duration.h"
#include "model/python_semantics.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace purlo {

namespace {

const QStringList &mux_flags()
{
    // "make_zero" moves the first timestamp to 0, so these video-only outputs lose any later
    // start; the mux can add one again through picture_start_s.
    static const QStringList flags{"-avoid_negative_ts", "make_zero", "-muxpreload", "0",
                                   "-muxdelay",          "0"};
    return flags;
}

// With sound the muxer's own rule: moving everything to 0 would move the
// picture by the AAC priming that an MP4 edit list keeps before 0.
const QStringList &mux_flags_with_audio()
{
    static const QStringList flags{"-avoid_negative_ts", "auto", "-muxpreload", "0",
                                   "-muxdelay",          "0"};
    return flags;
}

} // namespace

double effect_audio_shift_s(std::optional<double> v_in, std::optional<double> a_in)
{
    // Only the two stream starts are set, so the shift follows the StreamStarts rule without a
    // file at hand.
    StreamStarts s;
    s.video_s = v_in;
    s.audio_s = a_in;
    return s.audio_shift_s();
}

double effect_input_audio_shift_s(const QString &input_video)
{
    return stream_starts(input_video).rendered_audio_shift_s();
}

QStringList effect_audio_reencode_args(const ExportRunContext &ctx)
{
    QStringList args = _audio_encode_args(ctx, ctx.acodec_out);
    static const QStringList pcm{"pcm_s16le", "pcm_s24le", "pcm_s32le"};
    // PCM's bitrate follows from its sample format, rate and channels, so "-b:a" is left out for
    // it, as it is for an unknown or zero rate.
    if (ctx.a_bps && *ctx.a_bps > 0 && !pcm.contains(ctx.acodec_out))
        args << QStringLiteral("-b:a") << QString::number(*ctx.a_bps);
    args << QStringLiteral("-af") << QStringLiteral("aresample=async=1:first_pts=0");
    return args;
}

QStringList effect_video_copy_command(const QString &ffmpeg, const QString &input,
                                      const QString &output, std::optional<double> duration_s)
{
    QStringList cmd{ffmpeg,          "-y",   "-fflags", "+genpts",       "-i",
                    input,           "-map", "0:v:0",   "-map_metadata", "-1",
                    "-map_chapters", "-1",   "-c:v",    "copy",          "-an"};
    // After "-i" this limits the output, not the reading: 2.5 becomes "-t 2.500000".
    if (duration_s)
        cmd << QStringLiteral("-t") << py::fixed(*duration_s, 6);
    cmd << mux_flags() << output;
    return cmd;
}

QStringList effect_concat_command(const QString &ffmpeg, const QString &list_file,
                                  const QString &output)
{
    QStringList cmd{ffmpeg,
                    "-y",
                    "-fflags",
                    "+genpts",
                    "-f",
                    "concat",
                    "-safe",
                    "0",
                    "-i",
                    list_file,
                    "-map",
                    "0:v:0",
                    "-map_metadata",
                    "-1",
                    "-map_chapters",
                    "-1",
                    "-c:v",
                    "copy",
                    "-an"};
    cmd << mux_flags() << output;
    return cmd;
}

void write_effect_concat_list(const QString &list_file, const QStringList &files,
                              const std::vector<double> &spans)
{
    QStringList lines;
    // A missing or negative span writes no duration line, which leaves that file's own length in
    // force. Three files with spans 2.0 and -1.0 get one line, "duration 2.000000", after the
    // first.
    for (qsizetype i = 0; i < files.size(); ++i) {
        lines << ffconcat_file_line(files[i]);
        // The last file's own end stands.
        if (i + 1 < files.size() && size_t(i) < spans.size() && spans[size_t(i)] >= 0.0)
            lines << QStringLiteral("duration ") + py::fixed(spans[size_t(i)], 6);
    }
    _write_concat_list(list_file, lines);
}

QStringList effect_audio_mux_command(const ExportRunContext &ctx, const QString &joined,
                                     const QString &input_video, std::optional<double> shift_s,
                                     bool reencode, const QString &output, double picture_start_s)
{
    // A sound re-encoded where it was makes up for the encoder's delay as the
    // censor pass does; the picture follows it onto the input's own time line.
    // A copied sound keeps the input's own start, and the picture with it.
    AudioReencodeTimeline timeline;
    // An explicit shift_s bypasses both timelines, leaving the default one, so the caller's number
    // alone places the sound.
    if (reencode && !shift_s)
        timeline = audio_reencode_timeline(input_video, QFileInfo(output).suffix().prepend(u'.'),
                                           ctx.acodec_out);
    else if (!shift_s)
        timeline = audio_copy_timeline(input_video);
    picture_start_s += timeline.picture_move_s;
    QStringList cmd{ctx.ffmpeg, "-y", "-fflags", "+genpts"};
    // "-itsoffset" acts on the next "-i" only, so each offset must stand directly before its own
    // input. A start of 0.04 with a move of 0.02 gives 0.060000.
    if (picture_start_s > 0.0)
        cmd << QStringLiteral("-itsoffset") << py::fixed(picture_start_s, 6);
    cmd << QStringLiteral("-i") << joined;
    if (shift_s)
        cmd << QStringLiteral("-itsoffset") << py::fixed(*shift_s, 6);
    cmd << timeline.input_args;
    cmd << QStringList{"-i", input_video,     "-map", "0:v:0", "-map", "1:a:0", "-map_metadata",
                       "-1", "-map_chapters", "-1",   "-c:v",  "copy"};
    if (reencode) {
        QStringList args = effect_audio_reencode_args(ctx);
        // The tail joins the existing filter chain, after aresample, because a second "-af" would
        // replace the first.
        const qsizetype af = args.indexOf(QStringLiteral("-af"));
        if (!timeline.tail.isEmpty() && af >= 0 && af + 1 < args.size())
            args[af + 1] += QLatin1Char(',') + timeline.tail;
        cmd << args << QStringLiteral("-shortest");
    } else {
        // The copied sound ends as in the input: "-shortest" would drop its
        // last packet.
        cmd << QStringLiteral("-c:a") << QStringLiteral("copy");
    }
    // suffix() returns "ts" for "out.ts", so the dot is put back.
    cmd << mux_flags_with_audio()
        << mpegts_source_times_args(input_video, QFileInfo(output).suffix().prepend(u'.'))
        << output;
    return cmd;
}

} // namespace purlo

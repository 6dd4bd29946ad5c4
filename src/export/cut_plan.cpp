// Stage 1 of an export: what the source holds, the chosen audio track, the
// output suffix and audio codec, bitrates, and the plan of what is removed
// and how it is cut.

#include "export/cut_plan.h"

#include "detect/nudity_range_planning.h"
#include "detect/nudity_settings.h"
#include "export/audio_timeline.h"
#include "export/checks_beside.h"
#include "export/cut_operations.h"
#include "export/encoder_choice.h"
#include "export/expected_failure.h"
#include "export/export_stages.h"
#include "export/stream_copy_pieces.h"
#include "export/stream_timeline.h"
#include "export/video_bitrate_floor.h"
#include "media/bitrates.h"
#include "media/ffprobe_cache.h"
#include "media/frame_rates.h"
#include "media/keyframe_scan.h"
#include "media/media_duration.h"
#include "media/video_packets.h"
#include "media/video_stream_info.h"
#include "model/keyframe_snap.h"
#include "model/mask_payload.h"
#include "model/python_semantics.h"
#include "services/app_log.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <future>
#include <stdexcept>

namespace purlo {

// The downmix is added for the codec "aac" alone, compared without case or outer spaces.
// probe_source sets the flag when the chosen track has more than two channels, so a 6-channel
// source gets "-ac 2" with AAC but not with libopus.
QStringList _audio_encode_args(const ExportRunContext &ctx, const QString &codec)
{
    QStringList args{QStringLiteral("-c:a"), codec};
    if (ctx.force_stereo_for_aac && py::lower(py::strip(codec)) == u"aac")
        args << QStringLiteral("-ac") << QStringLiteral("2");
    return args;
}

// The list stops before the encoder options and the output path, which must follow it. Global tags
// and chapters of the source are dropped by the two "-1" mappings.
QStringList _audio_graph_command(const ExportRunContext &ctx, const QString &script,
                                 const QString &label)
{
    return {ctx.ffmpeg,      "-y",   "-i",  ctx.source_path, "-filter_complex_script",
            script,          "-map", label, "-map_metadata", "-1",
            "-map_chapters", "-1"};
}

QStringList _join_video_input(const QString &path)
{
    // FFmpeg's own queue is 8 packets.
    return {QStringLiteral("-thread_queue_size"), QStringLiteral("64"), QStringLiteral("-i"), path};
}

// FFmpeg applies options to the input that follows them, so the queue size has to stand before
// "-i".
QStringList _join_audio_input(const QString &path)
{
    return {QStringLiteral("-thread_queue_size"), QStringLiteral("4096"), QStringLiteral("-i"),
            path};
}

QStringList _working_matroska_args()
{
    // The CRC-32 of every cluster costs about a third of a copy's work, and
    // nothing reads it back.
    return {QStringLiteral("-write_crc32"), QStringLiteral("0")};
}

// None and 0 both read "unknown". 2500000 gives "2.50 Mbps" and 128000 gives "128 kbps".
QString _fmt_bps(std::optional<long long> bps)
{
    if (!bps || *bps == 0)
        return QStringLiteral("unknown");
    if (*bps >= 1000000)
        return py::fixed(double(*bps) / 1000000.0, 2) + QStringLiteral(" Mbps");
    return py::fixed(double(*bps) / 1000.0, 0) + QStringLiteral(" kbps");
}

// Overlapping ranges would be counted twice, so set_requested_removed merges before it sums. A
// reversed range counts as 0.
double _ranges_total(const std::vector<Range> &ranges)
{
    double total = 0.0;
    for (const Range &r : ranges)
        total += std::max(0.0, r.end_s() - r.start_s());
    return total;
}

// The extension with its dot: "a.b.mp4" gives ".mp4". Leading dots do not start an extension, so
// ".hidden" and "..mp4" both give an empty string.
QString _path_extension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return QString();
    for (qsizetype i = 0; i < dot; ++i)
        if (name[i] != u'.')
            return name.mid(dot);
    return QString();
}

// Suffixes not listed, ".m4a" among them, fall back to AAC. probe_source passes the answer through
// container_audio_codec, which turns it into libopus for ".webm".
QString _audio_only_codec_for_suffix(const QString &suffix)
{
    const QString ext = py::lower(suffix);
    if (ext == u".wav" || ext == u".wave")
        return QStringLiteral("pcm_s16le");
    if (ext == u".mp3")
        return QStringLiteral("libmp3lame");
    if (ext == u".opus")
        return QStringLiteral("libopus");
    return QStringLiteral("aac");
}

std::vector<double> _keyframes_with_bounds(std::vector<double> keyframes, double dur)
{
    if (std::find(keyframes.begin(), keyframes.end(), 0.0) == keyframes.end())
        keyframes.insert(keyframes.begin(), 0.0);
    if (std::find(keyframes.begin(), keyframes.end(), dur) == keyframes.end())
        keyframes.push_back(dur);
    std::sort(keyframes.begin(), keyframes.end());
    keyframes.erase(std::unique(keyframes.begin(), keyframes.end()), keyframes.end());
    return keyframes;
}

double _source_audio_start_s(const ExportRunContext &ctx)
{
    if (!ctx.has_audio)
        return 0.0;
    return stream_starts(ctx.source_path).audio_offset_s();
}

namespace {

// As the trim filter keeps them: frames from the start, before the end.
double frame_at_or_after(const std::vector<double> &frame_times, double t)
{
    // Needs ascending times. With frames at 0, 0.04 and 0.08, a bound of 0.05 gives 0.08. The
    // microsecond of slack lets a frame that rounding put just before the bound still count as on
    // it. With no later frame known, the bound itself is returned.
    const auto it = std::lower_bound(frame_times.begin(), frame_times.end(), t - 1e-6);
    return it == frame_times.end() ? t : *it;
}

} // namespace

// With frames at 0.04 and 0.08, a keep from 0.05 to 0.07 holds none: its first candidate, 0.08,
// lies past its end. With no frame known after the start, the start itself is tested, so a keep of
// real length counts as holding one.
bool _holds_a_frame(const Range &keep, const std::vector<double> &frame_times)
{
    return frame_at_or_after(frame_times, keep.start_s()) < keep.end_s() - 1e-6;
}

// Moves each inner bound to the frame where the cut really falls. With frames 0.04 s apart, a keep
// from 1.01 to 2.01 becomes 1.04 to 2.04.
std::vector<Range> _frame_bound_keeps(const std::vector<Range> &keeps,
                                      const std::vector<double> &frame_times, double dur)
{
    std::vector<Range> out;
    for (const Range &r : keeps) {
        // A start at 0 and an end at the duration are no cuts, so they stay where they are.
        const double a =
            r.start_s() > 1e-6 ? frame_at_or_after(frame_times, r.start_s()) : r.start_s();
        const double b =
            r.end_s() < dur - 1e-6 ? frame_at_or_after(frame_times, r.end_s()) : r.end_s();
        // A keep between two neighbouring frames has both bounds moved to the same frame and is
        // dropped here.
        if (b > a + 1e-6)
            out.emplace_back(a, b);
    }
    return merge_ranges(out);
}

// Gives one span per keep in the same order, with no merging or dropping, because
// _with_cut_lengths pairs the two lists by index.
std::vector<Range> _kept_frame_spans(const std::vector<Range> &keeps,
                                     const std::vector<double> &frame_times)
{
    std::vector<Range> spans;
    for (const Range &r : keeps) {
        const double a = frame_at_or_after(frame_times, r.start_s());
        const double b = frame_at_or_after(frame_times, r.end_s());
        // If no later frame marks the end, the end that was asked for is used.
        spans.emplace_back(a, b > a ? b : r.end_s());
    }
    return spans;
}

// Puts the requested times back at each cut while the outermost bounds stay on frames. With keeps
// 0 to 1.01 and 2.03 to 5 and spans 0 to 1.04 and 2.04 to 5, the gap goes from 1.00 s back to the
// requested 1.02 s.
std::vector<Range> _with_cut_lengths(const std::vector<Range> &keeps,
                                     std::vector<Range> frame_spans)
{
    // Without one span per keep the pairing has no meaning, so the spans go back unchanged.
    if (frame_spans.size() != keeps.size())
        return frame_spans;
    for (size_t i = 0; i + 1 < keeps.size(); ++i) {
        frame_spans[i] = Range(frame_spans[i].start_s(), keeps[i].end_s());
        frame_spans[i + 1] = Range(keeps[i + 1].start_s(), frame_spans[i + 1].end_s());
    }
    return frame_spans;
}

std::vector<double> _frame_times_near_bounds(const ExportRunContext &ctx,
                                             const std::vector<Range> &keeps)
{
    // Far enough for the next frame at any common frame rate.
    constexpr double kLook = 0.6;
    // A file that seeks by decoding time (MPEG-TS) lands past a picture
    // decoded before the bound and shown after it: the window starts earlier.
    constexpr double kBack = 1.0;
    // A bound at or past the duration has no frame after it to look for.
    std::vector<double> bounds;
    for (const Range &r : keeps)
        for (const double t : {r.start_s(), r.end_s()})
            if (t < ctx.dur)
                bounds.push_back(t);
    return _frame_times_near(ctx.source_path, bounds, kBack, kLook);
}

std::vector<double> _frame_times_near(const QString &media, const std::vector<double> &at,
                                      double back_s, double ahead_s)
{
    // The callers' times count from the file's start, the packets' times do not. The origin is
    // added to the windows and taken off each result: an origin of 1.4 and a time of 10, with 1.0
    // back and 0.6 ahead, read from 10.4 to 12.0.
    const double origin = stream_starts(media).origin_s;
    std::vector<Range> windows;
    for (const double t : at)
        windows.emplace_back(origin + t - back_s, origin + t + ahead_s);
    std::sort(windows.begin(), windows.end(),
              [](const Range &a, const Range &b) { return a.start_s() < b.start_s(); });
    std::vector<double> times;
    if (windows.empty())
        return times;
    try {
        for (const VideoPacket &p : ffprobe_video_packets_near(media, windows, FFPROBE_TIMEOUT_S))
            if (p.pts_s)
                times.push_back(*p.pts_s - origin);
    } catch (const std::exception &e) {
        log_exception(e);
        // With an empty list, frame_at_or_after returns each bound unchanged, so a failed probe
        // costs precision and not the export.
        return {};
    }
    // Packets come in decoding order, which differs from display order where B-frames are used,
    // and overlapping windows can repeat a packet. The binary search in frame_at_or_after needs
    // them sorted.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

namespace {

// A cover image in an audio file is listed as a video stream; it is no picture to cut.
bool has_real_video(const QString &path)
{
    const std::optional<QJsonObject> stream =
        _ffprobe_first_stream_cached(path, QStringLiteral("v:0"));
    if (!stream)
        return false;
    const QJsonObject disposition = stream->value(QStringLiteral("disposition")).toObject();
    // A stream without this entry reads as 0 and counts as real video.
    return disposition.value(QStringLiteral("attached_pic")).toInt() != 1;
}

// Turns 0 and negative rates into none, so that a plain test for a value is enough to see what
// still has to be measured.
std::optional<long long> positive(std::optional<long long> v)
{
    if (v && *v <= 0)
        return std::nullopt;
    return v;
}

// Keeps a failed scan from ending the export; on the thread beside the worker, the exception would
// otherwise surface at the future's get().
std::optional<long long> packet_bitrate_or_none(const QString &path, const QString &selector)
{
    try {
        return ffprobe_packet_bitrate(path, selector);
    } catch (const std::exception &e) {
        log_exception(e);
        return std::nullopt;
    }
}

// Fills the facts the later stages build on. The duration comes first, since plan_ranges clamps to
// it, and source_path is settled here because the bitrate probes and the cut plan read that path
// and not the option's.
void probe_source(ExportWorker &w, ExportRunContext &ctx)
{
    const ExportOptions &o = w.options();
    w._check_cancelled();
    emit w.progress(QStringLiteral("Probing streams..."));
    try {
        ctx.dur = ffprobe_duration(o.video_path);
    } catch (const std::exception &e) {
        // A source that is gone is named as such by the driver.
        if (!QFileInfo::exists(o.video_path))
            throw;
        throw ExpectedExportFailure(
            QStringLiteral("The source file is not readable media:\n%1\n\n%2")
                .arg(QDir::toNativeSeparators(o.video_path), QString::fromUtf8(e.what())));
    }
    w._duration_s = ctx.dur;
    ctx.has_video = has_real_video(o.video_path);
    ctx.has_audio = ffprobe_has_stream(o.video_path, QStringLiteral("a:0"));

    const QVariantList audio_streams =
        ctx.has_audio ? ffprobe_audio_streams(o.video_path) : QVariantList();
    ctx.sel_audio_index = 0;
    // The option holds the stream's index in the file, while "0:a:N" counts audio streams alone.
    // In a file with video 0 and audio 1 and 2, index 2 gives position 1. An index that matches
    // nothing leaves the first track chosen.
    for (qsizetype i = 0; i < audio_streams.size(); ++i) {
        if (audio_streams[i].toMap().value(QStringLiteral("index")).toInt() ==
            o.audio_track_index) {
            ctx.sel_audio_index = int(i);
            break;
        }
    }
    ctx.selected_audio_channels = 0;
    if (!audio_streams.isEmpty()) {
        bool ok = false;
        const int channels =
            audio_streams[ctx.sel_audio_index].toMap().value(QStringLiteral("channels")).toInt(&ok);
        // An unreadable channel count becomes 0, which does not ask for a downmix.
        ctx.selected_audio_channels = ok ? channels : 0;
    }

    // Cleared before probing, so that a value which cannot be read stays empty and does not keep
    // an earlier content.
    ctx.source_vcodec.reset();
    w._source_field_order.clear();
    w._source_time_base.clear();
    w._source_pix_fmt.clear();
    w._source_color_range.clear();
    if (ctx.has_video) {
        try {
            const std::optional<QString> codec = ffprobe_codec(o.video_path, QStringLiteral("v:0"));
            // Lower case, because plan_cut_mode compares the name with lower-case literals.
            if (codec && !codec->isEmpty())
                ctx.source_vcodec = py::lower(*codec);
            if (const std::optional<QJsonObject> video =
                    _ffprobe_first_stream_cached(o.video_path, QStringLiteral("v:0"))) {
                w._source_field_order = video->value(QStringLiteral("field_order")).toString();
                w._source_pix_fmt = video->value(QStringLiteral("pix_fmt")).toString();
                w._source_color_range = video->value(QStringLiteral("color_range")).toString();
                const QString tb = video->value(QStringLiteral("time_base")).toString();
                // ffprobe's "0/0" for a stream without one.
                if (QRegularExpression(QStringLiteral("^[1-9][0-9]*/[1-9][0-9]*$"))
                        .match(tb)
                        .hasMatch())
                    w._source_time_base = tb;
            }
        } catch (const std::exception &) {
            ctx.source_vcodec.reset();
        }
    }

    ctx.out_suffix = _path_extension(o.out_video);
    // Without an extension in the output name, the streams found decide the container.
    if (ctx.out_suffix.isEmpty())
        ctx.out_suffix =
            (ctx.has_audio && !ctx.has_video) ? QStringLiteral(".m4a") : QStringLiteral(".mp4");
    ctx.cut_video = QDir(ctx.td).filePath(QStringLiteral("cut") + ctx.out_suffix);
    if (!ctx.has_video && !ctx.has_audio)
        throw std::runtime_error("Input has no audio or video stream.");

    ctx.source_path = o.video_path;
    if (ctx.has_audio && !audio_streams.isEmpty()) {
        const int chosen_index =
            audio_streams[ctx.sel_audio_index].toMap().value(QStringLiteral("index")).toInt();
        emit w.progress(QStringLiteral("Selected audio track index: ") +
                        QString::number(chosen_index));
        // Later steps address the sound as "a:0". When another track is chosen, or there are
        // several, a stream copy with the chosen one alone makes that address right without
        // encoding anything.
        if (audio_streams.size() > 1 || ctx.sel_audio_index != 0) {
            QString ext = _path_extension(o.video_path);
            if (ext.isEmpty())
                ext = QStringLiteral(".mkv");
            const QString selected_src =
                QDir(ctx.td).filePath(QStringLiteral("selected_audio_source") + ext);
            // Taking the first video stream only also leaves further video streams, such as
            // covers, out of the copy.
            QStringList cmd{ctx.ffmpeg, "-y", "-i", o.video_path};
            if (ctx.has_video)
                cmd << "-map"
                    << "0:v:0"
                    << "-c:v"
                    << "copy";
            else
                cmd << "-vn";
            cmd << "-map" << QStringLiteral("0:a:") + QString::number(ctx.sel_audio_index)
                << "-map_metadata"
                << "-1"
                << "-map_chapters"
                << "-1"
                << "-c:a"
                << "copy" << selected_src;
            emit w.progress(QStringLiteral("Preparing selected audio track for export..."));
            const int rc = w._run_stream(cmd, false, true);
            if (rc != 0)
                throw std::runtime_error(
                    ("Audio track preparation failed (exit " + QString::number(rc) + ").")
                        .toStdString());
            // The path changes only after FFmpeg has succeeded, and the audio is probed again
            // because the new file is now what counts.
            ctx.source_path = selected_src;
            ctx.has_audio = ffprobe_has_stream(selected_src, QStringLiteral("a:0"));
        }
    }

    if (!ctx.has_video && ctx.has_audio && o.keyframe_only) {
        emit w.progress(QStringLiteral("Audio-only source detected; Smart Cut disabled."));
        w._disable_keyframe_only();
    }

    // A file of sound alone takes its codec from the suffix; the codec option is used only when
    // there is a picture.
    if (ctx.has_audio && !ctx.has_video)
        ctx.acodec_out =
            container_audio_codec(ctx.out_suffix, _audio_only_codec_for_suffix(ctx.out_suffix));
    else
        ctx.acodec_out = container_audio_codec(ctx.out_suffix, o.acodec);
    ctx.force_stereo_for_aac = ctx.has_audio && ctx.selected_audio_channels > 2;
    if (ctx.force_stereo_for_aac)
        emit w.progress(QStringLiteral("Detected multichannel audio source. AAC encoding will "
                                       "downmix to stereo for compatibility."));
}

void scan_packet_bitrates(ExportWorker &w, ExportRunContext &ctx);

// Every re-encode takes ctx.v_bps as its target: it is raised here, once the
// source's rate is known and told, to what still holds the picture.
void hold_picture_floor(ExportWorker &w, ExportRunContext &ctx)
{
    // An unknown rate has nothing to be raised from, so it stays unknown.
    if (!ctx.has_video || !ctx.v_bps)
        return;
    std::optional<long long> width, height;
    std::optional<double> fps;
    try {
        const VideoStreamInfo info = ffprobe_video_stream_info(ctx.source_path);
        width = info.width;
        height = info.height;
        fps = ffprobe_avg_frame_rate(ctx.source_path);
        // The average rate is preferred; the other frame rate is asked for only when the average
        // is missing or not positive.
        if (!fps || *fps <= 0.0)
            fps = ffprobe_frame_rate(ctx.source_path);
    } catch (const std::exception &e) {
        // The floor then assumes nothing of the frames.
        log_exception(e);
    }
    // Kept apart because the notice needs the rate from before and after the raise.
    const std::optional<long long> source_bps = ctx.v_bps;
    ctx.v_bps = _reencode_video_bps(source_bps, width, height, fps);
    if (const auto notice = _video_bitrate_floor_notice(source_bps, ctx.v_bps, width, height, fps))
        emit w.progress(*notice);
}

// Goes from cheap sources to costly ones: the streams' own metadata, then the container's total,
// then a scan of the packets. A later step fills only what the earlier ones left unknown.
void probe_bitrates(ExportWorker &w, ExportRunContext &ctx)
{
    const QString &src = ctx.source_path;
    ctx.v_bps = positive(ffprobe_stream_bitrate(src, QStringLiteral("v:0")));
    ctx.a_bps =
        ctx.has_audio ? positive(ffprobe_stream_bitrate(src, QStringLiteral("a:0"))) : std::nullopt;
    if (!ctx.v_bps || (ctx.has_audio && !ctx.a_bps)) {
        const std::optional<long long> total = ffprobe_format_bitrate(src);
        if (total && *total != 0) {
            // One unknown rate is the total less the known one: 5000000 less 128000 of audio
            // leaves 4872000 for video. When both are unknown the total cannot be split, and both
            // stay open for the scan.
            if (!ctx.v_bps && ctx.a_bps && *ctx.a_bps != 0)
                ctx.v_bps = std::max(0LL, *total - *ctx.a_bps);
            else if (!ctx.a_bps && ctx.v_bps && *ctx.v_bps != 0)
                ctx.a_bps = std::max(0LL, *total - *ctx.v_bps);
        }
        // A known rate above the total gives 0 here, which becomes unknown again so that the scan
        // measures it.
        ctx.v_bps = positive(ctx.v_bps);
        ctx.a_bps = positive(ctx.a_bps);
    }
    // A Smart Cut stream copy without censoring or effects encodes nothing
    // that takes a bitrate: the packet scan waits until a road needs it.
    const ExportOptions &opt = w.options();
    // Sources the hybrid takes are excluded because it re-encodes the edges of its ranges. The
    // answer is a forecast: plan_cut_mode can still leave the stream copy, and
    // _prepare_source_and_cut_plan then makes up for the scan.
    const bool bitrate_unused =
        opt.keyframe_only && ctx.has_video && !_hybrid_source_encoder(ctx) && !opt.do_censor &&
        !opt.blur_enabled &&
        parse_auto_nudity_mode(opt.auto_nudity_mode, AUTO_NUDITY_MODE_DEFAULT) == u"off";
    if ((!ctx.v_bps || (ctx.has_audio && !ctx.a_bps)) && bitrate_unused)
        ctx.packet_bitrate_scan_deferred = true;
    else
        scan_packet_bitrates(w, ctx);
    w._check_cancelled();
    if ((ctx.v_bps && *ctx.v_bps != 0) || (ctx.a_bps && *ctx.a_bps != 0)) {
        emit w.progress(QStringLiteral("Source bitrate: video ") + _fmt_bps(ctx.v_bps) +
                        QStringLiteral(" / audio ") + _fmt_bps(ctx.a_bps));
    } else if (w.options().keyframe_only) {
        emit w.progress(QStringLiteral("Source bitrate unavailable."));
    } else {
        emit w.progress(QStringLiteral("Source bitrate unavailable; falling back to default CRF ") +
                        QString::number(DEFAULT_CRF) + QStringLiteral("."));
    }
    // Comes after the message, so that the user is told the source's own rate and not the raised
    // one.
    hold_picture_floor(w, ctx);
}

// Measures only the rates still missing and does no reading when both are known. The flag is
// cleared first, so a scan that finds nothing is not asked for again by
// _prepare_source_and_cut_plan.
void scan_packet_bitrates(ExportWorker &w, ExportRunContext &ctx)
{
    ctx.packet_bitrate_scan_deferred = false;
    const QString &src = ctx.source_path;
    QStringList packet_measured_streams;
    if (!ctx.v_bps || (ctx.has_audio && !ctx.a_bps)) {
        emit w.progress(
            QStringLiteral("Source bitrate metadata incomplete; scanning encoded packets..."));
        // Each scan reads the whole file: the two run side by side.
        std::future<std::optional<long long>> video;
        // Video goes to the second thread while audio is measured on this one. The lambda copies
        // the path and emits nothing, as _check_beside requires; the messages wait until both
        // results are back.
        if (!ctx.v_bps)
            video = _check_beside(
                w, [src] { return packet_bitrate_or_none(src, QStringLiteral("v:0")); });
        const bool audio = ctx.has_audio && !ctx.a_bps;
        if (audio)
            ctx.a_bps = packet_bitrate_or_none(src, QStringLiteral("a:0"));
        if (video.valid()) {
            ctx.v_bps = video.get();
            if (ctx.v_bps && *ctx.v_bps != 0)
                packet_measured_streams << QStringLiteral("video");
        }
        if (audio && ctx.a_bps && *ctx.a_bps != 0)
            packet_measured_streams << QStringLiteral("audio");
    }
    w._check_cancelled();
    if (!packet_measured_streams.isEmpty())
        emit w.progress(QStringLiteral("Source bitrate measured from encoded packets: ") +
                        packet_measured_streams.join(QStringLiteral(" and ")) +
                        QStringLiteral("."));
}

} // namespace

// The way in for a scan that was put off. The floor runs again because it skips a missing video
// rate, which the scan may just have supplied.
void _scan_packet_bitrates(ExportWorker &w, ExportRunContext &ctx)
{
    scan_packet_bitrates(w, ctx);
    hold_picture_floor(w, ctx);
}

namespace {

// Sets the ranges, their total and their complement together so that the three agree. Removing 2
// to 4 and 3 to 5 from 10 s gives 2 to 5, a total of 3 s, and keeps of 0 to 2 and 5 to 10.
void set_requested_removed(ExportRunContext &ctx, std::vector<Range> removed)
{
    ctx.requested_removed = merge_ranges(removed);
    ctx.requested_removed_s = _ranges_total(ctx.requested_removed);
    ctx.requested_keeps = invert_ranges(ctx.requested_removed, ctx.dur);
}

void plan_ranges(ExportWorker &w, ExportRunContext &ctx)
{
    const ExportOptions &o = w.options();
    std::vector<Range> taken;
    // With a duration of 10, a cut from 8 to 12 becomes 8 to 10, and one from 11 to 12 shrinks to
    // nothing and is left out.
    for (const Range &r : o.cut_ranges) {
        const double a = std::clamp(r.start_s(), 0.0, ctx.dur);
        const double b = std::clamp(r.end_s(), 0.0, ctx.dur);
        if (b > a)
            taken.emplace_back(a, b);
    }
    set_requested_removed(ctx, taken);

    ctx.requested_blur_ranges.clear();
    ctx.requested_blur_masks.clear();
    if (ctx.has_video && o.blur_enabled && !o.blur_ranges.empty()) {
        QVariantList masks;
        for (const QVariantMap &m : o.blur_range_masks)
            masks.append(m);
        // Masks belong to ranges by position, so the list is normalised against the full range
        // count before any range is skipped.
        const QList<QVariantMap> mask_items =
            normalize_blur_mask_payload_list(masks, int(o.blur_ranges.size()), o.blur_mask_payload);
        for (size_t i = 0; i < o.blur_ranges.size(); ++i) {
            const double a = std::clamp(o.blur_ranges[i].start_s(), 0.0, ctx.dur);
            const double b = std::clamp(o.blur_ranges[i].end_s(), 0.0, ctx.dur);
            if (!(b > a))
                continue;
            const QVariantMap payload =
                qsizetype(i) < mask_items.size() ? mask_items[qsizetype(i)] : QVariantMap();
            // Nothing was painted, so there is nothing to blur. Range and mask are skipped
            // together, which keeps the two output lists aligned.
            if (!blur_mask_payload_has_strokes(payload))
                continue;
            ctx.requested_blur_ranges.emplace_back(a, b);
            ctx.requested_blur_masks.append(payload);
        }
    }
    ctx.blur_stage_enabled =
        !ctx.requested_blur_ranges.empty() && !ctx.requested_blur_masks.isEmpty();

    ctx.auto_nudity_mode_resolved =
        parse_auto_nudity_mode(o.auto_nudity_mode, AUTO_NUDITY_MODE_DEFAULT);
    ctx.auto_nudity_enabled = ctx.has_video && ctx.auto_nudity_mode_resolved != u"off";
    ctx.auto_nudity_cut_mode = ctx.auto_nudity_mode_resolved == u"cut";
    ctx.auto_nudity_normal_mode = ctx.auto_nudity_mode_resolved == u"normal";
    // Only the cut mode has to detect at this point, since its findings change the timeline. The
    // normal mode just leaves its flags set.
    if (ctx.has_video && ctx.auto_nudity_cut_mode) {
        ctx.auto_nudity_detected_source_ranges =
            w._detect_auto_nudity_ranges(ctx.ffmpeg, ctx.source_path, ctx.td);
        ctx.auto_nudity_cut_ranges =
            build_auto_nudity_cut_ranges(ctx.auto_nudity_detected_source_ranges, ctx.dur);
        if (!ctx.auto_nudity_cut_ranges.empty())
            emit w.progress(QStringLiteral("Auto nudity cut: prepared ") +
                            QString::number(ctx.auto_nudity_cut_ranges.size()) +
                            QStringLiteral(" padded removal range(s)."));
        else
            emit w.progress(
                QStringLiteral("Auto nudity cut found no matching frames for the selected mode."));
    }
    // From here the requested ranges include the detected ones, and the total and the keeps are
    // worked out anew from both.
    if (!ctx.auto_nudity_cut_ranges.empty()) {
        std::vector<Range> all = ctx.requested_removed;
        all.insert(all.end(), ctx.auto_nudity_cut_ranges.begin(), ctx.auto_nudity_cut_ranges.end());
        set_requested_removed(ctx, all);
    }
}

// Chooses between three ways of cutting: the hybrid, the stream copy on keyframes, and the precise
// re-encode when both flags are false. It can fall back from the copy to the re-encode, so the
// flags are final only on return.
void plan_cut_mode(ExportWorker &w, ExportRunContext &ctx)
{
    const ExportOptions &o = w.options();
    ctx.removed_m = ctx.requested_removed;
    ctx.has_cuts = !ctx.removed_m.empty();
    if (!ctx.has_cuts)
        emit w.progress(QStringLiteral("No cut ranges selected; skipping cutting."));
    const QString vcodec = ctx.source_vcodec.value_or(QString());
    ctx.smart_cut_hybrid_mode = ctx.has_cuts && o.keyframe_only &&
                                (vcodec == u"hevc" || vcodec == u"h265" || vcodec == u"vp9");
    ctx.use_keyframe_only = ctx.has_cuts && o.keyframe_only && !ctx.smart_cut_hybrid_mode;
    if (ctx.smart_cut_hybrid_mode)
        emit w.progress(QStringLiteral("Smart Cut active: HEVC/VP9 source detected; using hybrid "
                                       "mode (copy middle, re-encode boundaries)."));

    if (ctx.use_keyframe_only) {
        std::vector<double> keyframes;
        // The stream copy's packet scan reads the file meanwhile, and the
        // audio the cut most likely needs starts from the packets near its
        // bounds.
        _start_source_packet_scan(ctx);
        if (o.keyframes_s.empty()) {
            emit w.progress(QStringLiteral("Smart Cut mode: scanning keyframes..."));
            std::future<std::vector<double>> scan = _start_keyframe_scan(w, ctx.source_path, true);
            try {
                // The keyframes are still being scanned, so the early audio starts with an empty
                // list; the branch below already has them and passes them on.
                _start_stream_copy_audio_early(w, ctx, {});
            } catch (...) {
                // The scan was started with the worker; waiting here keeps it from running on
                // after the error has left this function.
                scan.wait();
                throw;
            }
            keyframes = scan.get();
        } else {
            keyframes = o.keyframes_s;
            _start_stream_copy_audio_early(w, ctx, keyframes);
        }
        if (keyframes.empty())
            throw std::runtime_error("Smart Cut mode: no keyframes found.");
        // The scans print the file's own times; the cuts count from its start.
        if (const double zero = stream_starts(ctx.source_path).ranges_zero_s(); zero != 0.0)
            for (double &k : keyframes)
                k = std::max(0.0, k - zero);
        // Must follow the shift, since 0 and the duration belong to the shifted time line.
        keyframes = _keyframes_with_bounds(keyframes, ctx.dur);
        const std::vector<Range> snapped_removed =
            snap_ranges_to_keyframe_bounds(ctx.requested_removed, keyframes);
        const double snapped_removed_s = _ranges_total(snapped_removed);
        const std::vector<Range> snapped_keeps = invert_ranges(snapped_removed, ctx.dur);
        // Snapping moves bounds, so its result is checked against the request. Losing all that
        // should be kept, or removing a millisecond or less when more was asked for, gives up the
        // copy and restores the requested ranges.
        if (!ctx.requested_keeps.empty() && snapped_keeps.empty()) {
            ctx.use_keyframe_only = false;
            ctx.removed_m = ctx.requested_removed;
            emit w.progress(QStringLiteral(
                "Smart Cut snapping would remove the full timeline on this source; switching to "
                "precise mode (video re-encode)."));
            emit w.smart_cut_note(QStringLiteral(
                "Smart Cut re-encoded the whole file because its keyframes lie so that a copy "
                "would have removed everything."));
        } else if (ctx.requested_removed_s > 0.001 && snapped_removed_s <= 0.001) {
            ctx.use_keyframe_only = false;
            ctx.removed_m = ctx.requested_removed;
            emit w.progress(QStringLiteral(
                "Smart Cut mode could not apply the selected cuts on available keyframes; "
                "switching to precise mode (video re-encode)."));
            emit w.smart_cut_note(QStringLiteral(
                "Smart Cut re-encoded the whole file because no cut reaches from one of its "
                "keyframes to another."));
        } else {
            ctx.removed_m = snapped_removed;
            emit w.progress(
                QStringLiteral("Smart Cut mode: snapping cuts to keyframe boundaries."));
        }
        // These belong to the stream copy alone and are let go once the plan has left it.
        if (!ctx.use_keyframe_only) {
            ctx.source_packet_scan.reset();
            ctx.source_packets.reset();
            ctx.early_stream_copy_audio.reset();
        }
    }

    // Built from removed_m and not from the request, because the stream copy removes the snapped
    // ranges.
    ctx.keeps = invert_ranges(ctx.removed_m, ctx.dur);
    if (ctx.has_cuts && ctx.keeps.empty()) {
        if (ctx.auto_nudity_cut_mode)
            throw std::runtime_error(
                "Auto Nudity Cut would remove the entire video. No output was created.\n\n"
                "Switch Auto Nudity to Normal if you want the video censored instead of removed.");
        throw std::runtime_error(
            "Nothing to keep after cuts (your cut ranges removed everything).");
    }

    w._progress_offset = 0;
    // When sound will be censored afterwards, the cut gets only the first part of the bar, for
    // example 70 of 100.
    w._progress_span = o.do_censor ? _audio_censor_progress_window(ctx).first : 100;
}

} // namespace

// The first number is the share of the steps before the censoring, the second that of the
// censoring itself; each pair adds up to 100. Automatic detection takes precedence over the other
// two and gives 55 and 45.
std::pair<int, int> _audio_censor_progress_window(const ExportRunContext &ctx)
{
    // A censor-only export spends its time in the censoring: the bar does not jump ahead.
    if (!ctx.has_cuts && !ctx.auto_nudity_enabled && !ctx.blur_stage_enabled)
        return {0, 100};
    return ctx.auto_nudity_enabled ? std::pair{55, 45} : std::pair{70, 30};
}

void _prepare_source_and_cut_plan(ExportWorker &w, ExportRunContext &ctx)
{
    probe_source(w, ctx);
    // A source the hybrid will most likely cut is scanned while its bitrate
    // is measured: the hybrid's audio waits for the packets, its video for
    // the keyframes.
    const ExportOptions &o = w.options();
    // Decided before the plan exists, from the user's own cut ranges; ranges that detection adds
    // later do not start these scans. If the plan then turns from the hybrid, they are dropped
    // below.
    const bool hybrid_scans =
        o.keyframe_only && ctx.has_video && _hybrid_source_encoder(ctx) && !o.cut_ranges.empty();
    if (hybrid_scans)
        _start_hybrid_source_scans(w, ctx);
    probe_bitrates(w, ctx);
    plan_ranges(w, ctx);
    plan_cut_mode(w, ctx);
    if (hybrid_scans && !ctx.smart_cut_hybrid_mode)
        _drop_hybrid_source_scans(ctx);
    // Every road but the stream copy may re-encode at the source's bitrate.
    if (ctx.packet_bitrate_scan_deferred && !ctx.use_keyframe_only)
        _scan_packet_bitrates(w, ctx);
}

} // namespace purlo

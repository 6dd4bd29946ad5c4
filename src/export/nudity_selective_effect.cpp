/*
 * Renders an effect by splitting the video into plain and effect windows, encoding each as its own
 * part and joining the parts by stream copy. Plain windows are cut once; effect windows are cut
 * first and then sent through the full pass with their ranges moved to the cut's own time line.
 * Parts carry no sound: it is taken from the input in a final mux. Since a stream copy join cannot
 * repair differences, each part is checked for signature, decoding and length before it is added,
 * and the joined and muxed files are checked again. All window times count on the input's FFmpeg
 * time line, so the seek shift is added only when a command is built.
 */
#include "export/nudity_selective_effect.h"

#include "detect/nudity_range_planning.h"
#include "export/audio_timeline.h"
#include "export/cut_operations.h"
#include "export/effect_audio_mux.h"
#include "export/effect_common.h"
#include "export/effect_tolerances.h"
#include "export/encoder_choice.h"
#include "export/mpegts_times.h"
#include "export/nudity_full_pass.h"
#include "export/stream_timeline.h"
#include "media/media_duration.h"
#include "media/video_stream_info.h"
#include "model/keyframe_snap.h"
#include "model/python_semantics.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace purlo {

namespace {

using effect::fail;
using effect::four_digits;
using effect::run;

// One millisecond: windows and overlaps no longer than this are treated as empty.
constexpr double kEps = 0.001;

} // namespace

// Time from a window's start to the first frame at or after it, with frames at video_origin_s +
// n/fps. With an origin of 0 and 25 fps, a window at 1.01 s gives 25.25, rounded up to frame 26 at
// 1.04 s, so the phase is 0.03 s.
double window_frame_phase(double window_start_s, double fps, double video_origin_s)
{
    if (fps <= 0.0)
        return 0.0;
    // The small subtraction keeps a window that starts exactly on a frame from being pushed to the
    // next one by rounding noise in the product.
    const double frames = std::ceil((window_start_s - video_origin_s) * fps - 1e-6);
    // A window that starts before the picture has a negative frame number and is held to frame 0:
    // origin 0.5 and start 0.2 give a phase of 0.3.
    const double first = video_origin_s + std::max(0.0, frames) / fps;
    return std::max(0.0, first - window_start_s);
}

PartCommands _selective_segment_cmds(const EffectPartEncoding &enc, const QString &part_path,
                                     double seg_start, double seg_seconds)
{
    // "-ss" and "-t" stand before "-i", so they act on the input: FFmpeg seeks there, decodes up
    // to the exact start and stops reading after the given length. The part's own times then begin
    // near 0.
    const QStringList head{enc.ffmpeg,
                           QStringLiteral("-y"),
                           QStringLiteral("-ss"),
                           py::fixed(seg_start, 6),
                           QStringLiteral("-t"),
                           py::fixed(seg_seconds, 6),
                           QStringLiteral("-i"),
                           enc.input_video,
                           QStringLiteral("-map"),
                           QStringLiteral("0:v:0"),
                           QStringLiteral("-map_metadata"),
                           QStringLiteral("-1"),
                           QStringLiteral("-map_chapters"),
                           QStringLiteral("-1"),
                           QStringLiteral("-an")};
    return effect_part_commands(enc, head, part_path);
}

QString _run_auto_nudity_selective_video_effect(ExportWorker &w, ExportRunContext &ctx,
                                                const QString &input_video,
                                                const std::vector<Range> &effect_ranges)
{
    const ExportOptions &opt = w.options();

    // Preparation.
    const double auto_input_dur = ffprobe_duration(input_video);
    if (auto_input_dur <= 0.0)
        fail(QStringLiteral("Auto nudity censor: could not determine input duration."));
    // The parts seek on FFmpeg's time line of the input, which starts at its
    // earliest stream; the length counts from the file's own zero (a start
    // under a second included), and the picture may start later still.
    const StreamStarts starts = stream_starts(input_video);
    const double input_end_s = auto_input_dur - std::max(0.0, starts.ranges_shift_s());
    const double picture_from_s = std::max(0.0, starts.picture_offset_s());
    std::vector<Range> clipped;
    for (const Range &r : effect_ranges) {
        const double s = std::clamp(r.start_s(), 0.0, input_end_s);
        const double e = std::clamp(r.end_s(), 0.0, input_end_s);
        if (e > s)
            clipped.emplace_back(s, e);
    }
    const std::vector<Range> resolved_ranges = merge_ranges(clipped);
    if (resolved_ranges.empty())
        return input_video;
    // plan.planned decides which windows are rendered as effect segments, while resolved_ranges
    // keeps the times at which the effect itself is shown. The two must not be swapped further
    // down.
    const AutoNudityEffectPlan plan =
        plan_auto_nudity_selective_effect_ranges(resolved_ranges, input_end_s);
    // A reason means that the planner turned the selective way down. It is raised as an error, so
    // the caller can tell it from the unchanged input path returned when there is nothing to do.
    if (plan.reason)
        fail(QStringLiteral("Auto nudity selective render skipped: ") + *plan.reason +
             QStringLiteral("."));
    std::vector<PlainSegment> segments =
        split_ranges_into_copy_and_effect_segments(plan.planned, input_end_s);
    // The time before the first picture holds none to render.
    if (!segments.empty() && segments.front().range.start_s() < picture_from_s &&
        picture_from_s < segments.front().range.end_s())
        segments.front().range = Range(picture_from_s, segments.front().range.end_s());
    const auto effect_count = std::count_if(segments.begin(), segments.end(), [](const auto &s) {
        return s.kind == SegmentKind::Effect;
    });
    // Without an effect window each part would only be a re-encode of the same picture, so the
    // input is returned as it is.
    if (effect_count == 0)
        return input_video;

    // Progress window.
    const auto [start_ratio, render_end_ratio] =
        auto_nudity_render_ratios(opt.do_censor, opt.blur_enabled);
    const auto [render_stage_start, render_stage_end] =
        w._manual_stage_bounds(start_ratio, render_end_ratio);
    w._emit_pct(render_stage_start);
    emit w.progress(QStringLiteral("Auto nudity censor: using selective patch-render for ") +
                    QString::number(effect_count) + QStringLiteral(" censored window(s)."));

    // Source description and encoder.
    const VideoStreamInfo source_sig = ffprobe_video_stream_info(input_video);
    const double seg_fps = effect_frame_rate(input_video);
    const auto [source_w, source_h] = effect_display_size(source_sig);
    if (source_w <= 0 || source_h <= 0)
        fail(QStringLiteral("Auto nudity selective mode: source dimensions unavailable."));
    // What a finished part is compared with: the source's signature at its display size, expressed
    // as a Matroska part would report it. The plain source_sig still drives the encoding.
    const VideoStreamInfo source_sig_compare =
        effect_sig_as_matroska_part(effect_sig_with_size(source_sig, source_w, source_h));
    EffectPartEncoding enc;
    enc.ffmpeg = ctx.ffmpeg;
    // The parts read where a seek lands on a key frame.
    const SeekableSource seekable = _seekable_source(w, ctx, input_video);
    enc.input_video = seekable.path;
    // The description comes from the original input even when the pictures are read from the
    // seekable copy; frame rate and origin are taken from the original as well.
    enc.source_sig = source_sig;
    enc.source_pix_fmt = _trimmed_or_none(source_sig.pix_fmt);
    enc.source_profile = _trimmed_or_none(source_sig.profile);
    // The encoder follows the source's codec and not the job's vcodec, because the parts have to
    // match the source's stream signature.
    const std::optional<QString> seg_codec = _source_encoder_for_codec(source_sig.codec_name);
    if (!seg_codec)
        fail(QStringLiteral("Auto nudity selective mode supports H.264/H.265/VP9 sources only."));
    enc.seg_codec = *seg_codec;
    enc.encoder =
        w._preferred_video_encoder_args(ctx.ffmpeg, *seg_codec, opt.preset, opt.crf, ctx.v_bps);
    enc.v_bps = ctx.v_bps;
    enc.crf = opt.crf;
    enc.seg_fps = seg_fps;
    w._emit_encoder_choice_notice(QStringLiteral("Auto nudity censor selective parts"), *seg_codec,
                                  enc.encoder.selected);

    // The cut lengths and the frame phase both use this origin, so they count on the same frame
    // grid.
    const double video_origin_s = effect_video_origin_s(input_video);
    const QString parts_dir = QDir(ctx.td).filePath(QStringLiteral("auto_nudity_selective_parts"));
    if (!QDir().mkpath(parts_dir))
        fail(QStringLiteral("Auto nudity selective mode: could not create the parts folder."));
    QStringList part_files;
    std::vector<double> boundary_points_s;
    double running_out_s = 0.0;
    const size_t total_segments = std::max<size_t>(1, segments.size());
    const QString m = QString::number(segments.size());
    // Two limits apply to a part's length: beyond the first, a part that is too long is trimmed,
    // and beyond the second the render fails.
    const double part_tol = effect_part_tol(seg_fps);
    const double hard_part_tol = effect_hard_part_tol(seg_fps);

    // Parts.
    for (size_t i = 0; i < segments.size(); ++i) {
        w._check_cancelled();
        const double a = segments[i].range.start_s();
        const double b = segments[i].range.end_s();
        const double seg_d = std::max(0.0, b - a);
        // A skipped segment adds neither a part nor time to running_out_s.
        if (seg_d <= kEps)
            continue;
        // The status line counts the parts kept and the error text counts segments, so they differ
        // after a skip: if the second of three is skipped, the third shows as part 2/3 but fails
        // as part 3.
        const QString n = QString::number(part_files.size() + 1);
        const QString code_text = QString::number(i + 1);
        // cut_s is the length FFmpeg is asked for, worked out from the frame grid and whether this
        // is the last segment. The length checks below still use seg_d.
        const double cut_s =
            effect_cut_seconds(a, b, seg_fps, video_origin_s, i + 1 == segments.size());
        QString part;
        // Copy means "without effect" here, not a stream copy. These windows are encoded with the
        // same settings as the others, which lets them begin on a frame that is no key frame and
        // still join.
        if (segments[i].kind == SegmentKind::Copy) {
            part = QDir(parts_dir).filePath(QStringLiteral("part_") + four_digits(i) + ".mkv");
            // The start is moved to the seekable file's time line; cut_s is a length and needs no
            // shift.
            const PartCommands cmds =
                _selective_segment_cmds(enc, part, a + seekable.seek_shift_s, cut_s);
            emit w.progress(QStringLiteral("Auto nudity censor: rendering untouched part ") + n +
                            "/" + m + "...");
            int code = run(w, cmds.primary);
            if (code != 0 && cmds.fallback) {
                emit w.progress(QStringLiteral("Auto nudity censor: untouched part hardware path "
                                               "failed; retrying software encoder..."));
                code = run(w, *cmds.fallback);
            }
            if (code != 0)
                fail(QStringLiteral("Auto nudity selective part build failed (part ") + code_text +
                     QStringLiteral(", exit ") + QString::number(code) + QStringLiteral(")."));
        } else {
            // The window is cut to its own file first, so that the full pass renders just these
            // seconds and not the whole input.
            const QString segment_input =
                QDir(parts_dir).filePath(QStringLiteral("effect_input_") + four_digits(i) + ".mkv");
            const PartCommands cmds =
                _selective_segment_cmds(enc, segment_input, a + seekable.seek_shift_s, cut_s);
            emit w.progress(QStringLiteral("Auto nudity censor: rendering censored part ") + n +
                            "/" + m + "...");
            int code = run(w, cmds.primary);
            if (code != 0 && cmds.fallback) {
                emit w.progress(QStringLiteral("Auto nudity censor: censored part hardware path "
                                               "failed; retrying software encoder..."));
                code = run(w, *cmds.fallback);
            }
            if (code != 0)
                fail(QStringLiteral("Auto nudity selective segment prep failed (part ") +
                     code_text + QStringLiteral(", exit ") + QString::number(code) +
                     QStringLiteral(")."));
            // The cut starts at the first frame at or after a, and FFmpeg
            // counts the cut's time from that frame.
            const double phase = window_frame_phase(a, seg_fps, video_origin_s);
            std::vector<Range> local_ranges;
            // Moves each overlap with this window to the cut's time line. For a window at 10.01 s
            // with a phase of 0.03, a range from 10.5 to 12 becomes 0.46 to 1.96. Without the
            // phase the effect would come on late by up to a frame.
            for (const Range &r : resolved_ranges) {
                const double ia = std::max(a, r.start_s());
                const double ib = std::min(b, r.end_s());
                if (ib > ia + kEps) {
                    // A range that starts with the window would come out at minus the phase, so it
                    // is held to 0.
                    const double la = std::max(0.0, ia - a - phase);
                    const double lb = ib - a - phase;
                    // A range that ends before the cut's first frame has no picture to cover and
                    // is dropped.
                    if (lb > la)
                        local_ranges.emplace_back(la, lb);
                }
            }
            // No effect falls on a frame of this window, so the plain cut already is the finished
            // part.
            if (local_ranges.empty()) {
                part = segment_input;
            } else {
                AutoNudityFullPassOptions full;
                // The index keeps the outputs apart, since the full pass writes them all straight
                // into the workspace folder.
                full.output_stem = QStringLiteral("auto_nudity_selective_part_") + four_digits(i);
                // The cut has no sound. This mode also makes the full pass start the picture at 0,
                // as the join expects of a part.
                full.audio_mode = QStringLiteral("none");
                // Without this the full pass would use the job's vcodec, and the part might not
                // match the plain ones.
                full.forced_vcodec = *seg_codec;
                // It feeds the stream-copy join with the .mkv parts.
                full.container_suffix = QStringLiteral(".mkv");
                // The full pass clamps the ranges to the cut's measured length and returns
                // segment_input itself when none is left, so part may be either file.
                part =
                    _run_auto_nudity_full_video_effect(w, ctx, segment_input, local_ranges, full);
            }
        }

        // Checked for each part before the join, because stream copy keeps one set of stream
        // parameters for the whole file and a part that differs could break playback after its
        // boundary.
        if (const std::optional<QString> reason =
                effect_part_signature_mismatch(part, source_sig_compare))
            fail(QStringLiteral("Auto nudity selective segment compatibility risk detected: ") +
                 *reason + QStringLiteral("."));
        if (!_quick_decode_check(w, ctx, part, 0.0, 0.9,
                                 QStringLiteral("Auto nudity selective segment")))
            fail(QStringLiteral("Auto nudity selective segment failed decode check."));

        double part_d = ffprobe_duration(part);
        // Only a part that is too long is handled here; a stream copy can drop the end of a part
        // but cannot make one longer.
        if (part_d - seg_d > part_tol) {
            emit w.progress(QStringLiteral(
                "Auto nudity censor: normalizing selective part duration to keep sync..."));
            const QFileInfo pi(part);
            // FFmpeg cannot write the file it is reading, so the trimmed version gets its own name
            // beside the part.
            const QString part_sync = pi.dir().filePath(pi.completeBaseName() + "_sync.mkv");
            const int sync_code =
                run(w, effect_video_copy_command(ctx.ffmpeg, part, part_sync, seg_d));
            // If the trim fails or does not decode, the untrimmed part stays in use and the hard
            // limit below decides whether it may be joined.
            if (sync_code == 0 &&
                _quick_decode_check(w, ctx, part_sync, 0.0, 0.9,
                                    QStringLiteral("Auto nudity selective normalized segment"))) {
                part = part_sync;
                part_d = ffprobe_duration(part_sync);
            }
        }
        if (std::fabs(part_d - seg_d) > hard_part_tol)
            fail(QStringLiteral(
                     "Auto nudity selective segment duration drift detected (expected ~") +
                 py::fixed(seg_d, 3) + QStringLiteral("s, got ") + py::fixed(part_d, 3) +
                 QStringLiteral("s)."));

        part_files << part;
        // Adds the planned length and not the measured one, so small deviations of single parts do
        // not pile up in the expected boundaries. Segments of 4.92 s and 3 s give boundaries at
        // 4.92 and 7.92.
        running_out_s += seg_d;
        // The end of the last segment is the end of the file and not a join.
        if (i + 1 < segments.size())
            boundary_points_s.push_back(running_out_s);
        // The parts fill the first 0.8 of the stage: after the second of four segments it stands
        // at 0.4.
        w._emit_manual_stage_progress(
            render_stage_start, render_stage_end,
            std::min(0.8, 0.8 * static_cast<double>(i + 1) / static_cast<double>(total_segments)));
    }

    // Join and validation.
    if (part_files.isEmpty())
        return input_video;
    const QString list_file =
        QDir(ctx.td).filePath(QStringLiteral("auto_nudity_selective_concat.txt"));
    // The list's order is the playing order, and part_files was filled in segment order.
    write_effect_concat_list(list_file, part_files);
    const QString joined = QDir(ctx.td).filePath(QStringLiteral("auto_nudity_selective_video.mkv"));
    emit w.progress(QStringLiteral("Auto nudity censor: concatenating selective video parts..."));
    const int concat_code = run(w, effect_concat_command(ctx.ffmpeg, list_file, joined));
    if (concat_code != 0)
        fail(QStringLiteral("Auto nudity selective concat failed (exit ") +
             QString::number(concat_code) + QStringLiteral(")."));
    w._emit_manual_stage_progress(render_stage_start, render_stage_end, 0.88);
    // The first segment starts no earlier than the picture, so the joined file is expected to lack
    // the time before it.
    _validate_hybrid_output(w, ctx, joined, input_end_s - picture_from_s, boundary_points_s);

    // Audio and output.
    const QString auto_out =
        QDir(ctx.td).filePath(QStringLiteral("auto_nudity_selective") + ctx.out_suffix);
    QStringList mux;
    bool audio_resync_needed = false;
    double audio_shift_s = 0.0;
    // The joined picture starts at 0; beside the copied sound it goes back
    // where the input's picture starts. A resync moves the sound instead.
    double picture_start_s = 0.0;
    if (ctx.has_audio) {
        audio_shift_s = effect_input_audio_shift_s(input_video);
        // With an offset above the limit the sound is moved and re-encoded; below it the sound is
        // copied and the picture is put back at its start. Only one of the two is applied, as both
        // together would correct the same offset twice.
        if (std::fabs(audio_shift_s) > EFFECT_AUDIO_RESYNC_MIN_S) {
            audio_resync_needed = true;
            emit w.progress(QStringLiteral("Auto nudity censor: selective render detected stream "
                                           "start offset; enabling audio resync."));
        }
        if (!audio_resync_needed)
            picture_start_s = rendered_picture_start_s(input_video, ctx.out_suffix);
        const std::optional<double> shift =
            audio_resync_needed ? std::optional<double>(audio_shift_s) : std::nullopt;
        // The sound is read from the original input and not from the seekable copy, and the joined
        // picture is not encoded again.
        mux = effect_audio_mux_command(ctx, joined, input_video, shift, audio_resync_needed,
                                       auto_out, picture_start_s);
    } else {
        // No length is given here, unlike in the trim above, so the whole joined picture is kept.
        mux = effect_video_copy_command(ctx.ffmpeg, joined, auto_out);
    }
    emit w.progress(QStringLiteral("Auto nudity censor: muxing selective output..."));
    int mux_code = run(w, mux);
    // Only the sound handling can change between the attempts, so a video without sound is not
    // tried again. The shift and the picture's start stay as they were; just the re-encode flag is
    // now true.
    if (mux_code != 0 && ctx.has_audio) {
        const std::optional<double> shift =
            audio_resync_needed ? std::optional<double>(audio_shift_s) : std::nullopt;
        emit w.progress(QStringLiteral("Auto nudity censor: selective audio copy mux failed; "
                                       "retrying with audio re-encode..."));
        mux_code = run(w, effect_audio_mux_command(ctx, joined, input_video, shift, true, auto_out,
                                                   picture_start_s));
    }
    if (mux_code != 0)
        fail(QStringLiteral("Auto nudity selective mux failed (exit ") + QString::number(mux_code) +
             QStringLiteral(")."));
    if (!_quick_decode_check(w, ctx, auto_out, 0.0, 1.0,
                             QStringLiteral("Auto nudity selective output")))
        fail(QStringLiteral("Auto nudity selective output failed decode check."));
    const double auto_out_d = ffprobe_duration(auto_out);
    // Measured against the whole input's duration and not input_end_s, since the muxed file again
    // includes the time before the first picture that the joined one lacked.
    if (std::fabs(auto_out_d - auto_input_dur) > auto_nudity_output_tol(auto_input_dur))
        fail(QStringLiteral("Auto nudity selective duration drift detected (expected ~") +
             py::fixed(auto_input_dur, 3) + QStringLiteral("s, got ") + py::fixed(auto_out_d, 3) +
             QStringLiteral("s)."));
    w._emit_pct(render_stage_end);
    return auto_out;
}

} // namespace purlo

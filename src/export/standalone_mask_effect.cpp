/*
 * Plans consecutive segments from the masked ranges, renders each as its own Matroska part, joins
 * the parts by stream copy and adds the sound last. The ranges are first shifted onto FFmpeg's
 * time line, and every later bound and seek rests on that shift. A part must pass exit code,
 * signature, decode and length checks before it enters the join. Accepted files, their spans and
 * the summed planned length grow together in the render loop, then feed the concat list and its
 * drift check. Problems that no retry settles end the stage through fail.
 */
#include "export/standalone_mask_effect.h"

#include "export/audio_timeline.h"
#include "export/cut_operations.h"
#include "export/cut_plan.h"
#include "export/effect_audio_mux.h"
#include "export/effect_common.h"
#include "export/effect_tolerances.h"
#include "export/encoder_choice.h"
#include "export/mask_part_commands.h"
#include "export/mpegts_times.h"
#include "export/stream_timeline.h"
#include "media/filter_graphs.h"
#include "media/media_duration.h"
#include "media/video_stream_info.h"
#include "model/processing_defaults.h"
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

// The index counts from zero and the message from one, so i = 0 reads as part 1.
QString build_failure(size_t i, int code)
{
    return QStringLiteral("Standalone blur part build failed (part ") + QString::number(i + 1) +
           QStringLiteral(", exit ") + QString::number(code) + QStringLiteral(").");
}

} // namespace

// Parts, scripts, lists and joined files get fixed names inside ctx.td, so one folder serves one
// run at a time. The input comes back unchanged when the plan holds no effect segment, when
// merging removes the last one, or when no part was accepted.
QString _run_standalone_blur_segments(ExportWorker &w, ExportRunContext &ctx,
                                      const QString &input_video,
                                      const std::vector<MaskedRange> &masked_effect_ranges)
{
    const ExportOptions &opt = w.options();

    // Render duration and frame rate.
    const double format_input_dur = ffprobe_duration(input_video);
    if (format_input_dur <= 0.0)
        fail(QStringLiteral("Standalone blur: could not determine input duration."));
    const VideoStreamInfo source_sig = ffprobe_video_stream_info(input_video);
    const double seg_fps = effect_frame_rate(input_video);
    // The plan works on FFmpeg's time line of the input, where the parts
    // seek: it starts at the earliest stream, the ranges at the file's own
    // zero, and the picture may start later than both.
    const StreamStarts starts = stream_starts(input_video);
    // Only a positive shift moves the ranges: with 0.5 s, a range of 10 to 12 s becomes 9.5 to
    // 11.5 s in the plan.
    const double ranges_lead_s = std::max(0.0, starts.ranges_shift_s());
    const double picture_from_s = std::max(0.0, starts.picture_offset_s());
    // The length counts from the file's own zero (a start under a second
    // included), or from an MPEG-TS file's start: on FFmpeg's time line the
    // input ends that much earlier.
    double blur_input_dur = format_input_dur - ranges_lead_s;
    const std::optional<double> video_stream_dur =
        ffprobe_stream_duration(input_video, QStringLiteral("v:0"));
    // The earlier end wins, so that no part asks for time past the picture: a picture starting at
    // 0.2 s and lasting 9.5 s cuts a 10 s input to 9.7 s. An unknown stream length leaves the
    // media length in force. The message appears only when the gap exceeds the frame tolerance.
    if (video_stream_dur && *video_stream_dur > 0.0) {
        const double video_end_s = picture_from_s + *video_stream_dur;
        const double frame_tol = standalone_frame_tol(seg_fps);
        if (video_end_s < blur_input_dur - frame_tol)
            emit w.progress(QStringLiteral("Standalone blur: using video stream duration for "
                                           "rendering (") +
                            py::fixed(*video_stream_dur, 3) + QStringLiteral("s vs media ") +
                            py::fixed(format_input_dur, 3) + QStringLiteral("s)."));
        blur_input_dur = std::min(video_end_s, blur_input_dur);
    }
    if (blur_input_dur <= 0.0)
        fail(QStringLiteral("Standalone blur: could not determine video duration."));

    // Segment plan.
    std::vector<MaskedRange> masked_on_input;
    for (const MaskedRange &m : masked_effect_ranges)
        masked_on_input.push_back({Range(std::max(0.0, m.range.start_s() - ranges_lead_s),
                                         std::max(0.0, m.range.end_s() - ranges_lead_s)),
                                   m.payload});
    std::vector<MaskedSegment> segments =
        split_masked_ranges_into_copy_and_effect_segments(masked_on_input, blur_input_dur);
    const auto has_effect = [](const std::vector<MaskedSegment> &s) {
        return std::any_of(s.begin(), s.end(),
                           [](const MaskedSegment &m) { return m.kind == SegmentKind::Effect; });
    };
    if (!has_effect(segments))
        return input_video;
    const double min_part_seconds = standalone_min_part_seconds(seg_fps);
    int absorbed = 0;
    // Merging may swallow an effect segment shorter than the minimum part length, which is why the
    // plan is tested for effects a second time below.
    std::tie(segments, absorbed) =
        compact_masked_segments_for_encode(segments, blur_input_dur, min_part_seconds);
    if (absorbed > 0)
        emit w.progress(QStringLiteral(
            "Standalone blur: merged tiny boundary fragments for stable rendering."));
    if (!has_effect(segments)) {
        emit w.progress(QStringLiteral("Standalone blur: only sub-frame effect fragments remained "
                                       "after cuts; skipping blur stage."));
        return input_video;
    }
    // The time before the first picture holds none to render.
    if (const Range first = segments.front().range;
        first.start_s() < picture_from_s && picture_from_s < first.end_s())
        segments.front().range = Range(picture_from_s, first.end_s());

    // Frame size, reference signature and codec.
    const auto [width, height] = effect_display_size(source_sig);
    if (width <= 0 || height <= 0)
        fail(QStringLiteral("Standalone blur: source dimensions unavailable."));
    // Every part is compared with this signature in the loop. It carries the display size and the
    // form a Matroska part has, because the plain source signature could differ from a good part
    // in both.
    const VideoStreamInfo source_sig_compare =
        effect_sig_as_matroska_part(effect_sig_with_size(source_sig, width, height));
    MaskImageCache mask_cache(ctx.td, static_cast<int>(width), static_cast<int>(height));
    const std::optional<QString> seg_codec = _source_encoder_for_codec(source_sig.codec_name);
    if (!seg_codec)
        fail(QStringLiteral(
            "Standalone blur selective mode supports H.264/H.265/VP9 sources only."));

    // Encoder choice, one triple for every part.
    EffectPartEncoding enc;
    enc.ffmpeg = ctx.ffmpeg;
    enc.input_video = input_video;
    // The path may name another file than the input. Only the part commands read it, with
    // seek_shift_s added to each start; frame times, size checks and the sound keep using
    // input_video.
    const SeekableSource seekable = _seekable_source(w, ctx, input_video);
    enc.input_video = seekable.path;
    enc.source_sig = source_sig;
    enc.seg_codec = *seg_codec;
    // Chosen once, because the join copies streams and needs parts that agree in codec and format.
    // A single part may still fall back to software on its own.
    enc.encoder =
        w._preferred_video_encoder_args(ctx.ffmpeg, *seg_codec, opt.preset, opt.crf, ctx.v_bps);
    enc.v_bps = ctx.v_bps;
    enc.crf = opt.crf;
    enc.seg_fps = seg_fps;
    if (enc.encoder.selected != *seg_codec)
        emit w.progress(QStringLiteral("Standalone blur: using hardware encoder for blur "
                                       "segments (") +
                        enc.encoder.selected + QStringLiteral(")."));

    // Preparation.
    const QString parts_dir = QDir(ctx.td).filePath(QStringLiteral("standalone_blur_parts"));
    if (!QDir().mkpath(parts_dir))
        fail(QStringLiteral("Standalone blur: could not create the parts folder."));
    QStringList part_files;
    // Adds up planned lengths, not measured ones, so that the joined file can be judged against
    // the plan.
    double expected_concat_dur = 0.0;
    enc.source_pix_fmt = _trimmed_or_none(source_sig.pix_fmt);
    enc.source_profile = _trimmed_or_none(source_sig.profile);
    const MaskEffectParams params =
        fit_blur_radii_to_frame(mask_effect_params(opt.blur_strength, opt.blur_effect),
                                source_sig.width, source_sig.height, enc.source_pix_fmt);
    emit w.progress(QStringLiteral("Standalone blur: mask effect mode = ") +
                    params.blur_effect_mode + QStringLiteral("."));
    const QString effect_label = mask_effect_label(params.blur_effect_mode);
    const QString empty_tail_line =
        QStringLiteral("Standalone blur: skipped an empty trailing video fragment.");
    const double part_tol = effect_part_tol(seg_fps);
    const double hard_part_tol = effect_hard_part_tol(seg_fps);
    const QString total = QString::number(segments.size());
    const double video_origin_s = effect_video_origin_s(input_video);
    // The input's own frames at every bound: each part then ends exactly
    // where the next one's first frame is, also at a variable frame rate.
    std::vector<double> bounds;
    // Segments follow each other without gaps, so their starts plus the last end give every bound:
    // 0 to 4, 4 to 6 and 6 to 10 s yield 0, 4, 6 and 10.
    for (const MaskedSegment &seg : segments)
        bounds.push_back(seg.range.start_s());
    bounds.push_back(segments.back().range.end_s());
    const std::vector<double> frame_times = _frame_times_near(input_video, bounds, 1.0, 0.6);
    // Gains its entries together with part_files, so index k means the same part in both.
    std::vector<double> part_spans;

    // Render loop.
    for (size_t i = 0; i < segments.size(); ++i) {
        const MaskedSegment &seg = segments[i];
        w._check_cancelled();
        const double a = seg.range.start_s();
        const double b = seg.range.end_s();
        const double seg_d = std::max(0.0, b - a);
        // A segment of one millisecond or less gives no part and adds nothing to the expected
        // length. File names use the segment index, so a skip leaves a gap in the names but no
        // clash.
        if (seg_d <= 0.001)
            continue;
        const QString part =
            QDir(parts_dir).filePath(QStringLiteral("part_") + four_digits(i) + ".mkv");
        const QString n = QString::number(part_files.size() + 1);
        const bool is_last = i + 1 == segments.size();
        // Frame times from the input decide the cut where they give a span; otherwise it is worked
        // out from the frame rate and the stream's origin. The last part is marked because no
        // following part's first frame has to be left out.
        const std::optional<EffectPartSpan> span = effect_part_span(a, b, frame_times, is_last);
        const double cut_s =
            span ? span->cut_s : effect_cut_seconds(a, b, seg_fps, video_origin_s, is_last);
        bool fallback_used = false;
        PartCommands cmds;
        int code = 0;

        // Copy here means without a mask: the segment is still re-encoded, with the same settings
        // as the effect parts, so that both kinds can be joined by stream copy.
        if (seg.kind == SegmentKind::Copy) {
            cmds = _standalone_reencode_part_cmds(enc, part, a + seekable.seek_shift_s, cut_s);
            emit w.progress(QStringLiteral("Standalone blur: rendering unblurred part ") + n + "/" +
                            total + "...");
            code = run(w, cmds.primary);
            if (code != 0 && cmds.fallback) {
                emit w.progress(QStringLiteral("Standalone blur: unblurred part hardware path "
                                               "failed; retrying software encoder..."));
                fallback_used = true;
                code = run(w, *cmds.fallback);
            }
        } else {
            const QString mask = mask_cache._mask_png_for_payload(
                seg.payload ? QVariant(*seg.payload) : QVariant(QVariantMap()));
            // The part index in the script name keeps the graphs apart in the shared folder. Pixel
            // format and colour range are passed as empty text where the source reports none.
            const QString script = ExportWorker::_write_filter_complex_script(
                ctx.td, QStringLiteral("standalone_blur_part_") + four_digits(i),
                with_steady_picture_format(standalone_mask_effect_graph(params, enc.source_pix_fmt),
                                           source_sig.pix_fmt.value_or(QString()),
                                           source_sig.color_range.value_or(QString())));
            cmds = _standalone_reencode_part_cmds(enc, part, a + seekable.seek_shift_s, cut_s,
                                                  script, mask);
            emit w.progress(QStringLiteral("Standalone blur: rendering ") + effect_label +
                            QStringLiteral(" part ") + n + "/" + total + "...");
            code = run(w, cmds.primary);
            if (code == 0 && _blur_part_output_is_suspicious(part, seg_d, ctx.v_bps, input_video)) {
                emit w.progress(QStringLiteral("Standalone blur: output size exceeded safety "
                                               "threshold; retrying with software encoder..."));
                // An exit code of zero can still come with an oversized file, and any non-zero
                // value sends the part into the retry below. Without a fallback command the -1
                // stays and ends the stage as the reported exit code.
                code = -1;
            }
            if (code != 0 && cmds.fallback) {
                emit w.progress(QStringLiteral(
                    "Standalone blur: retrying blurred part with software encoder..."));
                fallback_used = true;
                code = run(w, *cmds.fallback);
                // The software result gets the same size test, but no further encoder is left to
                // try, so an oversized file now ends the stage.
                if (code == 0 &&
                    _blur_part_output_is_suspicious(part, seg_d, ctx.v_bps, input_video))
                    fail(QStringLiteral("Standalone blur segment produced an abnormal output "
                                        "size."));
            }
        }
        if (code != 0)
            fail(build_failure(i, code));

        // Stream copy cannot reconcile parts that differ, so a mismatch has to end the stage
        // before the join.
        if (const std::optional<QString> reason =
                effect_part_signature_mismatch(part, source_sig_compare))
            fail(QStringLiteral("Standalone blur segment compatibility risk detected: ") + *reason +
                 QStringLiteral("."));

        const QString decode_label = QStringLiteral("Standalone blur segment");
        bool ok = _quick_decode_check(w, ctx, part, 0.0, 0.9, decode_label);
        // The tail of the plan can turn out to hold no picture. The continue skips the sum at the
        // loop's end, so an empty tail does not count as lost length in the drift check.
        if (!ok && is_last && _standalone_part_looks_empty(part)) {
            emit w.progress(empty_tail_line);
            continue;
        }
        // Runs only if the file came from the primary command. The new file takes the same name
        // and must pass the size and decode tests; here the size test covers unmasked parts too.
        if (!ok && cmds.fallback && !fallback_used) {
            emit w.progress(QStringLiteral("Standalone blur: segment validation failed on "
                                           "hardware path; retrying software encoder..."));
            fallback_used = true;
            code = run(w, *cmds.fallback);
            if (code != 0)
                fail(build_failure(i, code));
            if (_blur_part_output_is_suspicious(part, seg_d, ctx.v_bps, input_video))
                fail(QStringLiteral("Standalone blur segment produced an abnormal output size."));
            ok = _quick_decode_check(w, ctx, part, 0.0, 0.9, decode_label);
        }
        if (!ok) {
            if (is_last && _standalone_part_looks_empty(part)) {
                emit w.progress(empty_tail_line);
                continue;
            }
            fail(QStringLiteral("Standalone blur segment failed decode check."));
        }

        // Only a part that runs long is corrected; a short one passes within
        // the hard tolerance.
        QString accepted = part;
        double part_d = ffprobe_duration(part);
        if (part_d - seg_d > part_tol) {
            emit w.progress(
                QStringLiteral("Standalone blur: normalizing part duration to keep sync..."));
            const QFileInfo pi(part);
            const QString sync = pi.dir().filePath(pi.completeBaseName() + "_sync.mkv");
            const int sync_code = run(w, effect_video_copy_command(ctx.ffmpeg, part, sync, seg_d));
            // The shortened copy replaces the part only if the command succeeded and the result
            // decodes. Otherwise the long original stays and the hard tolerance below decides
            // whether it may pass.
            if (sync_code == 0 &&
                _quick_decode_check(w, ctx, sync, 0.0, 0.9,
                                    QStringLiteral("Standalone blur normalized segment"))) {
                accepted = sync;
                part_d = ffprobe_duration(sync);
            }
        }
        // Applies in both directions and to whichever file was accepted. If the hard tolerance
        // were 0.3 s, a planned 4.0 s part could measure 3.8 s, but 4.4 s would end the stage.
        if (std::fabs(part_d - seg_d) > hard_part_tol)
            fail(QStringLiteral("Standalone blur segment duration drift detected (expected ~") +
                 py::fixed(seg_d, 3) + QStringLiteral("s, got ") + py::fixed(part_d, 3) +
                 QStringLiteral("s)."));
        part_files << accepted;
        // A negative span marks a part whose cut did not come from frame times, so it cannot be
        // taken for a real length.
        part_spans.push_back(span ? span->span_s : -1.0);
        expected_concat_dur += std::max(0.0, seg_d);
    }
    if (part_files.isEmpty())
        return input_video;

    // Join.
    const double expected_blur_video_dur =
        expected_concat_dur > 0.0 ? expected_concat_dur : blur_input_dur;
    const QString list_file = QDir(ctx.td).filePath(QStringLiteral("standalone_blur_concat.txt"));
    write_effect_concat_list(list_file, part_files, part_spans);
    QString joined = QDir(ctx.td).filePath(QStringLiteral("standalone_blur_video.mkv"));
    emit w.progress(QStringLiteral("Standalone blur: concatenating video parts..."));
    const int concat_code = run(w, effect_concat_command(ctx.ffmpeg, list_file, joined));
    if (concat_code != 0)
        fail(QStringLiteral("Standalone blur concat failed (exit ") + QString::number(concat_code) +
             QStringLiteral(")."));
    if (!_quick_decode_check(w, ctx, joined, 0.0, 1.0,
                             QStringLiteral("Standalone blur concatenated output")))
        fail(QStringLiteral("Standalone blur concatenated output failed decode check."));
    const double concat_video_dur = ffprobe_duration(joined);
    const double concat_tol = standalone_concat_tol(seg_fps);
    const double drift = concat_video_dur - expected_blur_video_dur;
    // Stream copy can cut a surplus away but cannot bring back lost pictures. With 10 s expected
    // and a tolerance of, say, 0.1 s, a join of 10.3 s is trimmed to 10 s, 10.05 s is kept and 9.7
    // s ends the stage.
    if (drift > concat_tol) {
        emit w.progress(
            QStringLiteral("Standalone blur: trimming concat drift to keep A/V sync..."));
        const QString trimmed =
            QDir(ctx.td).filePath(QStringLiteral("standalone_blur_video_sync.mkv"));
        const int trim_code =
            run(w, effect_video_copy_command(ctx.ffmpeg, joined, trimmed, expected_blur_video_dur));
        if (trim_code != 0)
            fail(QStringLiteral("Standalone blur sync trim failed (exit ") +
                 QString::number(trim_code) + QStringLiteral(")."));
        joined = trimmed;
    } else if (drift < -concat_tol) {
        fail(QStringLiteral("Standalone blur concatenated video became shorter than expected; "
                            "aborting to avoid A/V desync."));
    }

    // Audio resync and mux.
    const QString result =
        QDir(ctx.td).filePath(QStringLiteral("standalone_blur") + ctx.out_suffix);
    QStringList mux;
    bool audio_resync_needed = false;
    double audio_shift_s = 0.0;
    // The joined picture starts at 0; beside the copied sound it goes back
    // where the input's picture starts. A resync moves the sound instead.
    double picture_start_s = 0.0;
    if (ctx.has_audio) {
        audio_shift_s = effect_input_audio_shift_s(input_video);
        // The offset is corrected in one place only. Above the threshold, in either direction, the
        // sound is shifted and picture_start_s stays 0; otherwise the sound keeps its place and
        // the picture start is passed on. Doing both would count the offset twice.
        if (std::fabs(audio_shift_s) > EFFECT_AUDIO_RESYNC_MIN_S) {
            audio_resync_needed = true;
            emit w.progress(QStringLiteral(
                "Standalone blur: stream start offset detected; enabling audio resync."));
        }
        if (!audio_resync_needed)
            picture_start_s = rendered_picture_start_s(input_video, ctx.out_suffix);
        const std::optional<double> shift =
            audio_resync_needed ? std::optional<double>(audio_shift_s) : std::nullopt;
        // The flag after the shift selects re-encoding of the sound, so a resync re-encodes at the
        // first try while other inputs start with a plain copy.
        mux = effect_audio_mux_command(ctx, joined, input_video, shift, audio_resync_needed, result,
                                       picture_start_s);
    } else {
        mux = effect_video_copy_command(ctx.ffmpeg, joined, result);
    }
    emit w.progress(QStringLiteral("Standalone blur: muxing final blurred output..."));
    int mux_code = run(w, mux);
    // Copying sound can fail where the output container does not take its codec. The retry writes
    // to the same path with re-encoding on and keeps shift and picture start, so the timing is
    // unchanged. An input without sound gets no second try.
    if (mux_code != 0 && ctx.has_audio) {
        const std::optional<double> shift =
            audio_resync_needed ? std::optional<double>(audio_shift_s) : std::nullopt;
        emit w.progress(QStringLiteral(
            "Standalone blur: audio copy mux failed; retrying with audio re-encode..."));
        mux_code = run(w, effect_audio_mux_command(ctx, joined, input_video, shift, true, result,
                                                   picture_start_s));
    }
    if (mux_code != 0)
        fail(QStringLiteral("Standalone blur mux failed (exit ") + QString::number(mux_code) +
             QStringLiteral(")."));
    return result;
}

} // namespace purlo

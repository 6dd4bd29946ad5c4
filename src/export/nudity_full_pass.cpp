/*
 * Renders an effect over chosen time ranges of a video in one continuous FFmpeg run, so the
 * picture is never cut and joined. The run function clamps and merges the ranges, gathers source
 * facts into a plan, writes the filter graph to a script file and then builds a command from that
 * plan for each attempt. Between attempts only the video arguments, encoder name and audio mode
 * change; plan and graph stay the same. The audio decision must come before the graph is written,
 * because the graph carries the picture's start time. An output counts only after a decode check
 * and a comparison of its length with the input's.
 */
#include "export/nudity_full_pass.h"

#include "export/audio_timeline.h"
#include "export/cut_operations.h"
#include "export/effect_audio_mux.h"
#include "export/effect_common.h"
#include "export/effect_tolerances.h"
#include "export/encoder_choice.h"
#include "media/media_duration.h"
#include "model/python_semantics.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace purlo {

namespace {

using effect::fail;

} // namespace

std::pair<double, double> auto_nudity_render_ratios(bool do_censor, bool blur_enabled)
{
    // Each further stage of the job leaves this render a smaller window. With do_censor alone it
    // is 0.22 to 0.5, with blur as well 0.22 to 0.42; without do_censor it is 0.3 to 0.88, or 0.3
    // to 0.72 with blur.
    double end_ratio = do_censor ? 0.5 : 0.88;
    if (blur_enabled)
        end_ratio = std::min(end_ratio, do_censor ? 0.42 : 0.72);
    return {do_censor ? 0.22 : 0.3, end_ratio};
}

QString _range_enable_expr(const std::vector<Range> &ranges_in, double auto_input_dur)
{
    QStringList terms;
    for (const Range &r : ranges_in) {
        // With an input of 10 s, the ranges -1 to 2 and 5 to 12 become 0 to 2 and 5 to 10. A range
        // that lies wholly outside ends up with b at or below a and adds no term.
        const double a = std::max(0.0, r.start_s());
        const double b = std::min(auto_input_dur, r.end_s());
        if (b <= a)
            continue;
        terms << QStringLiteral("between(t,") + py::fixed(a, 6) + QLatin1Char(',') +
                     py::fixed(b, 6) + QLatin1Char(')');
    }
    // FFmpeg's between gives 1 or 0 and includes both ends, so the sum is non-zero while at least
    // one range holds. Two ranges that touch give 2 at the shared instant, which still counts as
    // on. The "0" keeps the option valid and the effect off.
    return terms.isEmpty() ? QStringLiteral("0") : terms.join(QLatin1Char('+'));
}

QString auto_nudity_full_pass_graph(const MaskEffectParams &p,
                                    const std::optional<QString> &pix_fmt,
                                    const QString &enable_expr, double picture_start_s)
{
    // Each branch must turn [fxsrc] into [fx] and [base] into [base2], the two labels the final
    // overlay reads. A mode other than black or pixelate is drawn as a blur.
    const QString mode = p.blur_effect_mode;
    QString fx_graph;
    QString fx_finish;
    QString base_finish;
    const QString fx_finish_with_format =
        pix_fmt ? QStringLiteral("[fxraw]format=") + *pix_fmt + QStringLiteral(",setsar=1[fx];")
                : QStringLiteral("[fxraw]setsar=1[fx];");
    if (mode == u"black") {
        fx_graph = QStringLiteral("[fxsrc]drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill[fxraw];");
        // Below full opacity the black copy needs an alpha channel for the overlay to mix it with
        // the base, hence rgba and the aa factor. From 0.999 up it is treated as opaque and that
        // conversion is left out.
        fx_finish = p.black_opacity < 0.999
                        ? QStringLiteral("[fxraw]format=rgba,colorchannelmixer=aa=") +
                              py::fixed(p.black_opacity, 6) + QStringLiteral(",setsar=1[fx];")
                        : QStringLiteral("[fxraw]setsar=1[fx];");
        base_finish = QStringLiteral("[base]setsar=1[base2];");
    } else if (mode == u"pixelate") {
        const QString d = QString::number(p.pixelate_div);
        // Shrinking and then enlarging with nearest-neighbour sampling makes hard blocks: a width
        // of 1920 with a divisor of 32 becomes 60. The max(1,...) matters for tiny frames, because
        // 20/32 would be cut to 0, which the scale filter reads as "keep the input size".
        // scale2ref takes the base as its size reference and passes it on as [base0], so the base
        // continues from that label here.
        fx_graph = QStringLiteral("[fxsrc]scale=w='max(1,iw/") + d +
                   QStringLiteral(")':h='max(1,ih/") + d +
                   QStringLiteral(")':flags=neighbor[fxsmall];[fxsmall][base]") +
                   QLatin1String(SCALE2REF_TO_REFERENCE) +
                   QStringLiteral(":flags=neighbor[fxraw][base0];");
        fx_finish = fx_finish_with_format;
        base_finish = pix_fmt ? QStringLiteral("[base0]format=") + *pix_fmt +
                                    QStringLiteral(",setsar=1[base2];")
                              : QStringLiteral("[base0]setsar=1[base2];");
    } else {
        fx_graph =
            QStringLiteral("[fxsrc]boxblur=luma_radius=") + QString::number(p.blur_luma_radius) +
            QStringLiteral(":luma_power=1:chroma_radius=") + QString::number(p.blur_chroma_radius) +
            QStringLiteral(":chroma_power=1[fxraw];");
        fx_finish = fx_finish_with_format;
        base_finish = pix_fmt ? QStringLiteral("[base]format=") + *pix_fmt +
                                    QStringLiteral(",setsar=1[base2];")
                              : QStringLiteral("[base]setsar=1[base2];");
    }
    // A graph label can be read only once, so the input is split into base and effect copy first.
    // The overlay's enable expression sees the input's own times because setpts comes after it;
    // moving setpts in front would shift the ranges for a picture that starts late. A start of
    // 0.08 gives "setpts=PTS-STARTPTS+0.080000/TB".
    return QStringLiteral("[0:v]split=2[base][fxsrc];") + fx_graph + fx_finish + base_finish +
           QStringLiteral("[base2][fx]overlay=") + QStringLiteral("enable='") + enable_expr +
           QStringLiteral("':x=0:y=0:eval=frame:format=auto,") +
           QStringLiteral("setpts=PTS-STARTPTS") +
           (picture_start_s > 0.0
                ? QStringLiteral("+") + py::fixed(picture_start_s, 6) + QStringLiteral("/TB")
                : QString()) +
           QStringLiteral("[vout]");
}

QString resolve_auto_nudity_audio_mode(const QString &audio_mode)
{
    const QString m = py::lower(py::strip(audio_mode));
    if (m == u"encode" || m == u"none")
        return m;
    return QStringLiteral("copy");
}

QStringList _cmd_for_video_args(const ExportRunContext &ctx, const FullPassCommandPlan &plan,
                                const QStringList &video_args, const QString &encoder_name,
                                const QString &audio_mode_local)
{
    const bool with_audio = ctx.has_audio && audio_mode_local != u"none";
    // A shift counts only when sound is written at all, and it overrules the "copy" mode: the
    // shifted branch below re-encodes.
    const bool shifted = with_audio && plan.audio_shift_s.has_value();
    QStringList cmd{ctx.ffmpeg, "-y", "-fflags", "+genpts", "-i", plan.input_video};
    // "-itsoffset" acts on the input that follows it, so the same file is opened a second time and
    // only its sound is read from there. The picture still comes from input 0.
    if (shifted)
        cmd << QStringLiteral("-itsoffset") << py::fixed(*plan.audio_shift_s, 6)
            << QStringLiteral("-i") << plan.input_video;
    cmd << QStringLiteral("-filter_complex_script") << plan.graph_path << QStringLiteral("-map")
        << QStringLiteral("[vout]");
    if (with_audio)
        cmd << QStringLiteral("-map")
            << (shifted ? QStringLiteral("1:a:0") : QStringLiteral("0:a:0"));
    cmd << QStringLiteral("-map_metadata") << QStringLiteral("-1")
        << QStringLiteral("-map_chapters") << QStringLiteral("-1");
    cmd << video_args;
    // The name must be that of the encoder video_args were made for, since the extra arguments are
    // chosen by it.
    cmd << _extra_tail_for_encoder(encoder_name);
    // Frames keep the times the graph gave them; none are repeated or dropped to reach a constant
    // rate.
    cmd << QStringLiteral("-fps_mode") << QStringLiteral("passthrough");
    // A picture that does not start at 0 keeps its times only in the
    // input's time base; the frame rate's would round them to whole frames.
    if (plan.picture_start_s > 0.0)
        cmd << QStringLiteral("-enc_time_base:v") << QStringLiteral("-1");
    if (plan.source_pix_fmt)
        cmd << QStringLiteral("-pix_fmt") << *plan.source_pix_fmt;
    // The profile follows the encoder in use and not the source's codec, so each family has its
    // own translation of the source's profile. For other encoders no profile is passed.
    const QString family = ExportWorker::_video_codec_family(plan.encode_target);
    std::optional<QString> prof;
    if (family == u"h264")
        prof = _h264_profile_from_source(plan.source_profile);
    else if (family == u"hevc")
        prof = _x265_profile_from_source(plan.source_profile);
    else if (plan.encode_target == u"libvpx-vp9")
        prof = _vp9_profile_from_source(plan.source_profile);
    if (prof && !prof->isEmpty())
        cmd << QStringLiteral("-profile:v") << *prof;
    const std::pair<const std::optional<QString> *, const char *> colours[] = {
        {&plan.source_sig.color_range, "-color_range"},
        {&plan.source_sig.color_space, "-colorspace"},
        {&plan.source_sig.color_transfer, "-color_trc"},
        {&plan.source_sig.color_primaries, "-color_primaries"},
    };
    // A tag the source does not carry is left out and not replaced by a guess.
    for (const auto &[value, option] : colours)
        if (*value && !(*value)->isEmpty())
            cmd << QLatin1String(option) << **value;
    // The copied sound ends as in the input: "-shortest" would drop its
    // last packet.
    if (with_audio && audio_mode_local == u"copy" && !shifted)
        cmd << QStringLiteral("-c:a") << QStringLiteral("copy");
    else if (with_audio)
        cmd << effect_audio_reencode_args(ctx) << QStringLiteral("-shortest");
    else
        cmd << QStringLiteral("-an");
    // With sound the muxer's own rule, which keeps an MP4's AAC priming
    // before 0 instead of moving the picture by as much.
    cmd << QStringLiteral("-avoid_negative_ts")
        << (with_audio ? QStringLiteral("auto") : QStringLiteral("make_zero"))
        << QStringLiteral("-muxpreload") << QStringLiteral("0") << QStringLiteral("-muxdelay")
        << QStringLiteral("0");
    // Picture and sound read from one input go back on its own time line.
    if (with_audio && !shifted)
        cmd << own_start_output_args(plan.input_video,
                                     QFileInfo(plan.output).suffix().prepend(u'.'));
    // FFmpeg applies output options to the next file named, so the path has to come last.
    cmd << plan.output;
    return cmd;
}

QString _run_auto_nudity_full_video_effect(ExportWorker &w, ExportRunContext &ctx,
                                           const QString &input_video,
                                           const std::vector<Range> &effect_ranges,
                                           const AutoNudityFullPassOptions &options)
{
    const ExportOptions &opt = w.options();

    // Input duration and ranges.
    const double auto_input_dur = ffprobe_duration(input_video);
    if (auto_input_dur <= 0.0)
        fail(QStringLiteral("Auto nudity censor: could not determine input duration."));
    std::vector<Range> clamped;
    for (const Range &r : effect_ranges) {
        // Both ends are held to the input, so with 10 s of input a range from 12 to 15 collapses
        // to 10 to 10 and is dropped by the test below.
        const double s = std::max(0.0, std::min(auto_input_dur, r.start_s()));
        const double e = std::max(0.0, std::min(auto_input_dur, r.end_s()));
        if (e > s)
            clamped.emplace_back(s, e);
    }
    const std::vector<Range> resolved_ranges = merge_ranges(clamped);
    // Nothing to cover means no encode: the caller gets its own path back and must not take the
    // result for a new file in the workspace.
    if (resolved_ranges.empty())
        return input_video;

    // Progress window.
    const auto [start_ratio, render_end_ratio] =
        auto_nudity_render_ratios(opt.do_censor, opt.blur_enabled);
    const auto [render_stage_start, render_stage_end] =
        w._manual_stage_bounds(start_ratio, render_end_ratio);
    w._emit_pct(render_stage_start);

    // Source facts, audio mode and encoder.
    FullPassCommandPlan plan;
    plan.input_video = input_video;
    plan.source_sig = ffprobe_video_stream_info(input_video);
    plan.source_pix_fmt = _trimmed_or_none(plan.source_sig.pix_fmt);
    plan.source_profile = _trimmed_or_none(plan.source_sig.profile);
    const QString resolved_audio_mode = resolve_auto_nudity_audio_mode(options.audio_mode);
    // The order is the caller's forced encoder, the job's, the one that suits the source's codec,
    // and at last libx264. The selective render forces one so that its pieces match each other
    // whatever the job asks for.
    QString encode_target = options.forced_vcodec && !options.forced_vcodec->isEmpty()
                                ? *options.forced_vcodec
                                : opt.vcodec;
    encode_target = py::lower(py::strip(encode_target));
    if (encode_target.isEmpty())
        encode_target = py::lower(py::strip(_source_encoder_for_codec(plan.source_sig.codec_name)
                                                .value_or(QStringLiteral("libx264"))));
    plan.encode_target = encode_target;
    const VideoEncoderChoice choice =
        w._preferred_video_encoder_args(ctx.ffmpeg, encode_target, opt.preset, opt.crf, ctx.v_bps);
    // A fallback that is set but holds no arguments counts as none.
    const bool has_fallback = choice.fallback && !choice.fallback->isEmpty();
    w._emit_encoder_choice_notice(QStringLiteral("Auto nudity censor"), encode_target,
                                  choice.selected);

    // Effect parameters, the radii held to what this frame allows.
    const MaskEffectParams params =
        fit_blur_radii_to_frame(mask_effect_params(opt.blur_strength, opt.blur_effect),
                                plan.source_sig.width, plan.source_sig.height, plan.source_pix_fmt);

    const QString stem =
        options.output_stem.isEmpty() ? QStringLiteral("auto_nudity") : options.output_stem;
    // The suffix also decides the container, as FFmpeg picks its writer from the name, and it
    // takes part in the choice of the picture's start below.
    plan.output = QDir(ctx.td).filePath(stem + options.container_suffix.value_or(ctx.out_suffix));

    // The graph restarts the video at 0 while copied audio keeps its times:
    // a video that starts late needs its audio shifted by as much.
    if (ctx.has_audio && resolved_audio_mode != u"none") {
        // The sign is kept in the plan and only the size is tested. A smaller offset leaves
        // audio_shift_s unset, which is what allows the sound to be copied.
        const double shift = effect_input_audio_shift_s(input_video);
        if (std::fabs(shift) > EFFECT_AUDIO_RESYNC_MIN_S)
            plan.audio_shift_s = shift;
    }
    // Beside the copied audio the picture goes back where it started.
    plan.picture_start_s =
        ctx.has_audio && resolved_audio_mode != u"none" && !plan.audio_shift_s
            ? rendered_picture_start_s(input_video, QFileInfo(plan.output).suffix().prepend('.'))
            : 0.0;
    const QString enable_expr = _range_enable_expr(resolved_ranges, auto_input_dur);
    // The graph goes through a file because its enable expression grows with the number of ranges
    // and could make a command line too long.
    plan.graph_path = ExportWorker::_write_filter_complex_script(
        ctx.td, QStringLiteral("auto_nudity_full_video"),
        auto_nudity_full_pass_graph(params, plan.source_pix_fmt, enable_expr,
                                    plan.picture_start_s));

    // Render attempts.
    emit w.progress(QStringLiteral(
        "Auto nudity censor: rendering one continuous mask pass for stable timing..."));
    // The first attempt uses the arguments that belong to choice.selected. Each attempt writes to
    // the same output, and "-y" lets a retry replace what a failed one left.
    int code_auto = w._run_stream(
        _cmd_for_video_args(ctx, plan, choice.primary, choice.selected, resolved_audio_mode), false,
        true);
    if (code_auto != 0 && has_fallback) {
        emit w.progress(QStringLiteral(
            "Auto nudity censor: hardware path failed; retrying software encoder..."));
        // The fallback's arguments belong to encode_target and not to choice.selected, so the name
        // passed along changes with them.
        code_auto = w._run_stream(
            _cmd_for_video_args(ctx, plan, *choice.fallback, encode_target, resolved_audio_mode),
            false, true);
    }
    // A last attempt for a run that asked for copied sound, in case the container refused the
    // source's audio as it is. Mode "encode" already had its re-encode, and "none" has no sound to
    // blame.
    if (code_auto != 0 && ctx.has_audio && resolved_audio_mode == u"copy") {
        emit w.progress(QStringLiteral(
            "Auto nudity censor: audio copy mux failed; retrying with audio re-encode..."));
        // When a software fallback exists it has failed just now, but so has the primary; the
        // fallback is kept here so that only the audio handling differs from the previous attempt.
        const QStringList &retry_v_args = has_fallback ? *choice.fallback : choice.primary;
        const QString retry_encoder = has_fallback ? encode_target : choice.selected;
        code_auto = w._run_stream(
            _cmd_for_video_args(ctx, plan, retry_v_args, retry_encoder, QStringLiteral("encode")),
            false, true);
    }
    if (code_auto != 0)
        fail(QStringLiteral("Auto nudity censor render failed (exit ") +
             QString::number(code_auto) + QStringLiteral(")."));
    // The rest of the window is left for the checks, and its end is reported only once they have
    // passed.
    w._emit_manual_stage_progress(render_stage_start, render_stage_end, 0.85);

    // Output validation.
    if (!_quick_decode_check(w, ctx, plan.output, 0.0, 1.0,
                             QStringLiteral("Auto nudity censor output")))
        fail(QStringLiteral("Auto nudity censor output failed decode check."));
    // An exit code of 0 says nothing about timing. The pass neither cuts nor adds time, so the
    // output must be as long as the whole input, and fabs catches a result that is too short as
    // well as one too long.
    const double auto_out_d = ffprobe_duration(plan.output);
    if (std::fabs(auto_out_d - auto_input_dur) > auto_nudity_output_tol(auto_input_dur))
        fail(QStringLiteral("Auto nudity censor duration drift detected (expected ~") +
             py::fixed(auto_input_dur, 3) + QStringLiteral("s, got ") + py::fixed(auto_out_d, 3) +
             QStringLiteral("s)."));
    w._emit_pct(render_stage_end);
    return plan.output;
}

} // namespace purlo

#include "export/stage_audio_censor.h"

#include "export/audio_timeline.h"
#include "export/cut_operations.h"
#include "export/cut_plan.h"
#include "export/export_stages.h"
#include "export/mpegts_times.h"
#include "export/stage_audio_censor_graphs.h"
#include "export/stage_outputs.h"
#include "export/stage_subtitles.h"
#include "export/stream_timeline.h"
#include "media/filter_graphs.h"
#include "media/media_duration.h"
#include "media/video_packets.h"
#include "model/python_semantics.h"
#include "services/app_log.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

namespace purlo {

namespace {

void reset_deferred_hybrid_state(ExportRunContext &ctx)
{
    ctx.hybrid_audio_rebuild_deferred = false;
    ctx.hybrid_deferred_video_path.reset();
    ctx.hybrid_deferred_keep_ranges.clear();
    ctx.hybrid_deferred_expected_keep_s = 0.0;
}

// The first audio sample's time on FFmpeg's time line of `media`; 0 when unknown.
double audio_start_s(const QString &media)
{
    try {
        const StreamStarts s = stream_starts(media);
        return s.audio_s ? *s.audio_s - s.origin_s : 0.0;
    } catch (const std::exception &e) {
        // The pass reports an unreadable file itself.
        log_exception(e);
        return 0.0;
    }
}

bool is_pcm_codec(const QString &codec)
{
    return codec == u"pcm_s16le" || codec == u"pcm_s24le" || codec == u"pcm_s32le";
}

} // namespace

QString _run_deferred_hybrid_audio_render(ExportWorker &w, ExportRunContext &ctx,
                                          const QString &input_video,
                                          const std::vector<Range> &keep_ranges,
                                          const std::optional<std::vector<Range>> &mute_ranges,
                                          const std::optional<std::vector<Range>> &beep_ranges,
                                          const QString &output_stem,
                                          const QString &progress_message)
{
    const ExportOptions &opt = w.options();
    const QString out = QDir(ctx.td).filePath(output_stem + ctx.out_suffix);
    // The joined pictures and the built sound start at 0; both go where the
    // first kept picture belongs, and the censor ranges, on the output's time
    // line, move with them.
    const double picture_at = ctx.has_video ? _kept_picture_start_s(ctx) : 0.0;
    const auto on_graph = [picture_at](const std::optional<std::vector<Range>> &ranges) {
        std::vector<Range> out;
        for (const Range &r : ranges.value_or(std::vector<Range>{}))
            if (r.end_s() - picture_at > 0.0)
                out.emplace_back(std::max(0.0, r.start_s() - picture_at), r.end_s() - picture_at);
        return out;
    };
    const std::vector<Range> mute = on_graph(mute_ranges);
    const std::vector<Range> beep = on_graph(beep_ranges);
    FilterGraph graph =
        (!mute.empty() || !beep.empty())
            ? build_censored_audio_filter_complex(keep_ranges, mute, QStringLiteral("[1:a]"), beep,
                                                  opt.word_level_freq, opt.word_level_volume,
                                                  _source_audio_start_s(ctx))
            : build_audio_filter_complex(keep_ranges, QStringLiteral("[1:a]"),
                                         _source_audio_start_s(ctx));
    const QStringList output_offset = _place_joined_start(graph, 0, ctx, picture_at);
    const QString script =
        ExportWorker::_write_filter_complex_script(ctx.td, output_stem, graph.first);
    QStringList cmd{ctx.ffmpeg,
                    QStringLiteral("-y"),
                    QStringLiteral("-i"),
                    QFileInfo(input_video).absoluteFilePath(),
                    QStringLiteral("-i"),
                    QFileInfo(ctx.source_path).absoluteFilePath(),
                    QStringLiteral("-filter_complex_script"),
                    script,
                    QStringLiteral("-map"),
                    QStringLiteral("0:v:0"),
                    QStringLiteral("-map"),
                    graph.second.value(0),
                    QStringLiteral("-map_metadata"),
                    QStringLiteral("-1"),
                    QStringLiteral("-map_chapters"),
                    QStringLiteral("-1"),
                    QStringLiteral("-c:v"),
                    QStringLiteral("copy")};
    cmd << _audio_encode_args(ctx, ctx.acodec_out);
    if (ctx.a_bps && *ctx.a_bps != 0 && !is_pcm_codec(ctx.acodec_out))
        cmd << QStringLiteral("-b:a") << QString::number(*ctx.a_bps);
    cmd << output_offset << out;
    emit w.progress(progress_message);
    const int rc = w._run_stream(cmd);
    if (rc != 0)
        throw std::runtime_error(
            QStringLiteral(
                "Smart Cut hybrid deferred audio render failed (exit %1). See log above.")
                .arg(rc)
                .toStdString());
    // Its video is the joined file's, whose joins the cut has decoded.
    _validate_hybrid_output(w, ctx, out, ctx.hybrid_deferred_expected_keep_s, std::nullopt, false);
    return out;
}

void run_uncensored_finish(ExportWorker &w, ExportRunContext &ctx)
{
    QString file = ctx.working_video;
    if (ctx.hybrid_audio_rebuild_deferred && ctx.has_audio &&
        !ctx.hybrid_deferred_keep_ranges.empty()) {
        const std::vector<Range> keeps = ctx.hybrid_deferred_keep_ranges;
        file = _run_deferred_hybrid_audio_render(
            w, ctx, file, keeps, std::nullopt, std::nullopt,
            QStringLiteral("smart_cut_hybrid_muxed"),
            QStringLiteral("Smart Cut hybrid: finalizing deferred audio..."));
        reset_deferred_hybrid_state(ctx);
    }
    // The stream copy's pending time stamp fix places the streams as the
    // censor pass does when it has a word to mute: one road, nothing muted.
    if (ctx.smart_cut_audio_sync_deferred && ctx.has_audio && ctx.has_video) {
        ctx.working_video = file;
        run_audio_censor_pass(w, ctx, ProfanityFindings{});
        return;
    }
    if (ctx.smart_cut_audio_sync_deferred && ctx.has_audio) {
        file = _run_deferred_smart_cut_audio_sync_fix(w, ctx, file);
        ctx.smart_cut_audio_sync_deferred = false;
    }
    write_output_video(w, file, &ctx);
}

void run_audio_censor_pass(ExportWorker &w, ExportRunContext &ctx, const ProfanityFindings &f)
{
    const ExportOptions &opt = w.options();
    std::tie(w._progress_offset, w._progress_span) = _audio_censor_progress_window(ctx);
    const QString muted = QDir(ctx.td).filePath(QStringLiteral("muted") + ctx.out_suffix);
    const QString muted_dir = QFileInfo(muted).absolutePath();
    QDir().mkpath(muted_dir);

    const std::vector<Range> audio_mute_ranges = f.censor_ranges;
    std::vector<Range> audio_beep_ranges;
    const bool beep_mode_active =
        opt.word_level_enabled && opt.word_level_mode.trimmed().toLower() == u"beep";
    if (beep_mode_active) {
        audio_beep_ranges =
            subtract_ranges(f.detected_word_phrase_ranges, f.full_cue_fallback_ranges);
        if (!f.full_cue_fallback_ranges.empty()) {
            emit w.progress(
                !audio_beep_ranges.empty()
                    ? QStringLiteral("Beep mode active: only confidence-validated word/phrase "
                                     "timings will beep; fallback cue spans are muted.")
                    : QStringLiteral("Beep mode active: no confidence-validated word/phrase "
                                     "timings; fallback cue spans are muted without beep."));
        }
    }

    try {
        double total = 0.0;
        for (const Range &r : audio_mute_ranges)
            total += std::max(0.0, r.end_s() - r.start_s());
        if (w._duration_s && *w._duration_s != 0.0 && total >= 0.9 * *w._duration_s)
            emit w.progress(QStringLiteral("Warning: mute ranges cover most of the audio."));
    } catch (const std::exception &) {
    }

    if (ctx.hybrid_audio_rebuild_deferred && !ctx.hybrid_deferred_keep_ranges.empty()) {
        const std::vector<Range> keeps = ctx.hybrid_deferred_keep_ranges;
        std::optional<std::vector<Range>> beeps;
        if (beep_mode_active && !audio_beep_ranges.empty())
            beeps = audio_beep_ranges;
        const QString rendered = _run_deferred_hybrid_audio_render(
            w, ctx, ctx.working_video, keeps, audio_mute_ranges, beeps,
            QStringLiteral("smart_cut_hybrid_censored"),
            QStringLiteral("Smart Cut hybrid: rebuilding and censoring audio..."));
        reset_deferred_hybrid_state(ctx);
        write_output_video(w, rendered, &ctx);
        return;
    }

    // Tones shorter than a printed millisecond would never end.
    const std::vector<Range> beeps = audible_beep_ranges(audio_beep_ranges);
    const bool beep_graph = beep_mode_active && !beeps.empty();
    // The tones are mixed on a time line from 0: sound that starts elsewhere
    // is put there first, as the pending time stamp fix does, so that it
    // keeps its place against the picture.
    const bool beep_start_fix =
        ctx.smart_cut_audio_sync_deferred ||
        (beep_graph && std::fabs(audio_start_s(ctx.working_video)) > 0.0005);
    // The encoder's delay is made up for here, where it enters.
    AudioReencodeTimeline timeline = audio_reencode_timeline(
        ctx.working_video, ctx.out_suffix, ctx.acodec_out, ctx.smart_cut_audio_sync_deferred);
    // The stream copy's sound, encoded on its own and copied in, ends with
    // its encoder's padding, which Matroska plays: it ends with the kept
    // sound, where the first kept picture puts it, before it is encoded again
    // (on the time line the mutes count on, before the encoder's delay).
    if (ctx.smart_cut_audio_sync_deferred && ctx.has_video && !ctx.keeps.empty()) {
        // The kept sound starts at the first kept picture.
        const double before_picture =
            std::max(0.0, stream_starts(ctx.source_path).picture_s() - ctx.keeps.front().start_s());
        const QString end =
            QStringLiteral("atrim=end=%1")
                .arg(py::fixed(
                    _kept_picture_start_s(ctx) + _ranges_total(ctx.keeps) - before_picture, 6));
        timeline.tail = timeline.tail.isEmpty() ? end : end + QLatin1Char(',') + timeline.tail;
    }
    const QString graph = with_audio_timeline(
        beep_graph ? build_censor_beep_graph(audio_mute_ranges, beeps, opt.word_level_freq,
                                             opt.word_level_volume, beep_start_fix)
                   : build_censor_mute_graph(audio_mute_ranges, ctx.smart_cut_audio_sync_deferred),
        timeline);
    const QString stem =
        beep_graph ? QStringLiteral("censor_beep_audio") : QStringLiteral("censor_mute_audio");
    const QString script = ExportWorker::_write_filter_complex_script(ctx.td, stem, graph);
    QStringList cmd = censor_pass_command(
        ctx.ffmpeg, QFileInfo(ctx.working_video).absoluteFilePath(), script, ctx.has_video,
        _audio_encode_args(ctx, ctx.acodec_out), muted, timeline.input_args);
    // Output options go before the output path, the command's last word.
    const QStringList own_times = mpegts_source_times_args(ctx.working_video, ctx.out_suffix);
    for (const QString &arg : own_times)
        cmd.insert(cmd.size() - 1, arg);
    int rc = w._run_stream(cmd);
    if (rc != 0 && !QFileInfo(muted_dir).isDir()) {
        QDir().mkpath(muted_dir);
        // The script lived in the vanished folder too; without it the retry
        // could only fail the same way.
        try {
            ExportWorker::_write_filter_complex_script(ctx.td, stem, graph);
        } catch (const std::exception &) {
        }
        emit w.progress(
            QStringLiteral("Temporary output folder was missing; retrying censor pass once..."));
        rc = w._run_stream(cmd);
    }
    if (rc != 0)
        throw std::runtime_error(
            QStringLiteral("ffmpeg censor pass failed (exit %1). See log above.")
                .arg(rc)
                .toStdString());
    ctx.smart_cut_audio_sync_deferred = false;
    write_output_video(w, muted, &ctx);
}

void run_censored_output(ExportWorker &w, ExportRunContext &ctx, const ProfanityFindings &f)
{
    ensure_final_paths_spare_inputs(w);
    if (f.no_profanity) {
        emit w.progress(QStringLiteral("No profanity found. Skipping censoring."));
        // Only while nothing has rewritten the working file: a nudity or mask
        // stage modifies the media even without cuts.
        if (ctx.working_video == ctx.source_path)
            emit w.progress(QStringLiteral("No modifications needed. Exporting original media."));
        run_uncensored_finish(w, ctx);
        write_plain_subtitle_output(w, ctx);
        return;
    }
    write_censored_subtitles(w, ctx, f);
    w._emit_pct(w._progress_offset + w._progress_span);
    if (ctx.has_audio && !f.censor_ranges.empty())
        run_audio_censor_pass(w, ctx, f);
    else
        run_uncensored_finish(w, ctx);
}

} // namespace purlo

// Stage 2 of an export: the cut. Smart Cut stream copy with its duration
// check, the hybrid cut with the precise cut as its fallback, or the precise
// cut; the working file afterwards.

#include "export/concat_list.h"
#include "media/filter_graphs.h"
#include "export/cut_operations.h"
#include "export/cut_plan.h"
#include "export/export_stages.h"
#include "media/media_duration.h"
#include "model/python_semantics.h"
#include "model/smart_cut_notice.h"
#include "services/app_log.h"

#include <QDir>

#include <cmath>
#include <stdexcept>

namespace purlo {

namespace {

const QString kAudioSyncFilter = QStringLiteral("aresample=async=1:first_pts=0");

std::runtime_error ffmpeg_failed(int rc)
{
    return std::runtime_error(
        ("ffmpeg failed (exit " + QString::number(rc) + "). See log above.").toStdString());
}

void run_stream_copy_cut(ExportWorker &w, ExportRunContext &ctx)
{
    const ExportOptions &o = w.options();
    bool defer_audio_sync_fix_now =
        ctx.has_audio && o.do_censor && !ctx.auto_nudity_enabled && !ctx.blur_stage_enabled;
    if (ctx.has_audio && defer_audio_sync_fix_now)
        emit w.progress(QStringLiteral("Smart Cut active: copying video stream (no video "
                                       "re-encode); deferring audio sync fix to the final censor "
                                       "pass."));
    else if (ctx.has_audio)
        emit w.progress(QStringLiteral("Smart Cut active: copying video stream (no video "
                                       "re-encode); audio will be re-encoded for sync."));
    else
        emit w.progress(
            QStringLiteral("Smart Cut active: copying video stream (no video re-encode)."));

    const QString concat_list = QDir(ctx.td).filePath(QStringLiteral("concat_list.txt"));
    QStringList lines;
    for (const Range &r : ctx.keeps) {
        lines << ffconcat_file_line(ctx.source_path)
              << QStringLiteral("inpoint ") + py::fixed(r.start_s(), 3)
              << QStringLiteral("outpoint ") + py::fixed(r.end_s(), 3);
    }
    _write_concat_list(concat_list, lines);

    const QStringList head{
        ctx.ffmpeg,      "-y",    "-fflags", "+genpts", "-avoid_negative_ts", "make_zero",     "-f",
        "concat",        "-safe", "0",       "-i",      concat_list,          "-map_metadata", "-1",
        "-map_chapters", "-1",    "-c:v",    "copy"};
    const QStringList resync_audio =
        _audio_encode_args(ctx, o.acodec) + QStringList{QStringLiteral("-af"), kAudioSyncFilter};
    QStringList cmd = head;
    if (defer_audio_sync_fix_now)
        cmd << "-c:a"
            << "copy";
    else if (ctx.has_audio)
        cmd << resync_audio;
    else
        cmd << "-an";
    cmd << ctx.cut_video;

    emit w.progress(defer_audio_sync_fix_now
                        ? QStringLiteral("Cutting video with ffmpeg (Smart Cut keyframes, video "
                                         "copy; audio sync fix deferred)...")
                        : QStringLiteral("Cutting video with ffmpeg (Smart Cut keyframes, video "
                                         "copy; audio sync fix)..."));
    int rc = w._run_stream(cmd);
    if (rc != 0 && ctx.has_audio && defer_audio_sync_fix_now) {
        emit w.progress(QStringLiteral(
            "Smart Cut audio copy path failed; retrying with immediate audio sync fix..."));
        defer_audio_sync_fix_now = false;
        rc = w._run_stream(head + resync_audio + QStringList{ctx.cut_video});
    }
    if (rc != 0)
        throw ffmpeg_failed(rc);
    ctx.smart_cut_audio_sync_deferred = ctx.has_audio && defer_audio_sync_fix_now;

    if (!(ctx.requested_removed_s > 0.001))
        return;
    // Measured against the requested, unsnapped keep on purpose: a cut far
    // from keyframes is better done precisely.
    const double expected_keep_s = _ranges_total(ctx.requested_keeps);
    double actual_keep_s = 0.0;
    try {
        actual_keep_s = ffprobe_duration(ctx.cut_video);
    } catch (const std::exception &e) {
        log_exception(e);
        return;
    }
    const double dur_delta_s = actual_keep_s - expected_keep_s;
    const double dur_tol = o.smart_cut_threshold_s;
    if (!(std::fabs(dur_delta_s) > dur_tol))
        return;

    const SmartCutFallbackNotice notice =
        smart_cut_duration_fallback_notice(o.video_path, expected_keep_s, actual_keep_s, dur_tol);
    emit w.progress(notice.message);
    emit w.smart_cut_fallback(notice);
    ctx.smart_cut_audio_sync_deferred = false;
    ctx.removed_m = ctx.requested_removed;
    ctx.keeps = invert_ranges(ctx.requested_removed, ctx.dur);
    if (ctx.keeps.empty())
        throw std::invalid_argument(
            "Nothing to keep after cuts (your cut ranges removed everything).");
    _run_precise_cut(w, ctx, ctx.keeps);
}

} // namespace

void _run_cut_stage(ExportWorker &w, ExportRunContext &ctx)
{
    ctx.working_video = ctx.source_path;
    if (!ctx.has_cuts) {
        emit w.progress(QStringLiteral("Using original media as working file (no cuts)."));
        return;
    }
    if (ctx.use_keyframe_only) {
        run_stream_copy_cut(w, ctx);
    } else if (ctx.smart_cut_hybrid_mode) {
        try {
            _run_hybrid_smart_cut(w, ctx, ctx.keeps);
        } catch (const std::exception &e) {
            // A cancel that landed as an ordinary error must not start the fallback.
            w._check_cancelled();
            log_exception(e);
            emit w.progress(QStringLiteral("Smart Cut hybrid issue detected: ") +
                            QString::fromUtf8(e.what()));
            emit w.progress(QStringLiteral(
                "Smart Cut hybrid mode failed; switching to precise mode (video re-encode)."));
            _run_precise_cut(w, ctx, ctx.keeps);
        }
    } else {
        _run_precise_cut(w, ctx, ctx.keeps);
    }
    if (ctx.hybrid_audio_rebuild_deferred && ctx.hybrid_deferred_video_path)
        ctx.working_video = *ctx.hybrid_deferred_video_path;
    else
        ctx.working_video = ctx.cut_video;
}

QString _run_deferred_smart_cut_audio_sync_fix(ExportWorker &w, ExportRunContext &ctx,
                                               const QString &input_video)
{
    const QString out = QDir(ctx.td).filePath(QStringLiteral("smart_cut_synced") + ctx.out_suffix);
    QStringList cmd{ctx.ffmpeg, "-y", "-i", input_video};
    if (ctx.has_video)
        cmd << "-map"
            << "0:v:0"
            << "-map"
            << "0:a:0"
            << "-map_metadata"
            << "-1"
            << "-map_chapters"
            << "-1"
            << "-c:v"
            << "copy";
    else
        cmd << "-map"
            << "0:a:0"
            << "-map_metadata"
            << "-1"
            << "-map_chapters"
            << "-1"
            << "-vn";
    cmd << "-af" << kAudioSyncFilter << _audio_encode_args(ctx, ctx.acodec_out);
    static const QStringList pcm{"pcm_s16le", "pcm_s24le", "pcm_s32le"};
    if (ctx.a_bps && *ctx.a_bps != 0 && !pcm.contains(ctx.acodec_out))
        cmd << "-b:a" << QString::number(*ctx.a_bps);
    cmd << out;
    emit w.progress(QStringLiteral("Finalizing Smart Cut audio sync..."));
    const int rc = w._run_stream(cmd);
    if (rc != 0)
        throw std::runtime_error(("Smart Cut deferred audio sync fix failed (exit " +
                                  QString::number(rc) + "). See log above.")
                                     .toStdString());
    return out;
}

} // namespace purlo

// Bringing the window into a batch job's state just before its export.

#include "ui/window/batch/batch_export.h"

#include "media/ffprobe_cache.h"
#include "media/frame_rates.h"
#include "media/media_duration.h"
#include "media/tool_bindings.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "subtitles/webvtt.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"
#include "ui/window/shell/preview_player.h"

#include <QComboBox>
#include <QUrl>

#include <exception>

namespace purlo {

void BatchExport::_sync_batch_job_player_preview(const BatchJob &job)
{
    WindowState &s = w_.state();
    if (!s.player)
        return;
    try {
        w_.playback()._stop_range_preview(true, QString());
    } catch (const std::exception &) {
    }
    try {
        s._pending_preview_audio_track_apply = true;
        w_.loading()._ensure_preview_audio_output();
        s._preview_decoder_primed = false;
        s._preview_prime_inflight = false;
        s._preview_prime_target_ms.reset();
        s._preview_prime_prev_muted.reset();
        s.player->setSource(QUrl::fromLocalFile(job.video));
        s.player->pause();
        s.player->setPosition(0);
    } catch (const std::exception &e) {
        log_exception(e);
    }
}

void BatchExport::_prepare_batch_job_export_state(const BatchJob &job)
{
    WindowState &s = w_.state();
    s.video_path = job.video;
    s._srt_source_path = job.srt;
    // A conversion error goes to the job chain, which aborts the run.
    s.srt_path = ensure_subtitle_file_is_srt(job.srt);
    w_.loading()._set_srt_cues({});
    s._video_duration_s.reset();
    s._video_duration_for.reset();
    s.source_vcodec.reset();
    s.source_acodec.reset();
    s._audio_only_source = false;
    s._is_vfr = false;
    if (!_preferred_ffmpeg_tools().second) {
        _apply_job_encoders();
        return;
    }
    // Each guard takes ordinary errors only; a stop request passes through.
    try {
        const double d = ffprobe_duration(job.video);
        if (d > 0) {
            s._video_duration_s = d;
            s._video_duration_for = job.video;
        }
    } catch (const std::exception &) {
        s._video_duration_s.reset();
        s._video_duration_for.reset();
    }
    const auto has = [&job](const char *sel) {
        try {
            return ffprobe_has_stream(job.video, QString::fromLatin1(sel));
        } catch (const std::exception &) {
            return false;
        }
    };
    const auto codec = [&job](const char *sel) -> std::optional<QString> {
        try {
            const auto c = ffprobe_codec(job.video, QString::fromLatin1(sel));
            if (!c || c->isEmpty())
                return std::nullopt;
            return c->toLower();
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    const bool has_video = has("v:0");
    const bool has_audio = has("a:0");
    if (has_video)
        s.source_vcodec = codec("v:0");
    if (has_audio)
        s.source_acodec = codec("a:0");
    s._audio_only_source =
        (!s.source_vcodec || s.source_vcodec->isEmpty()) && s.source_acodec.has_value();
    try {
        s._is_vfr = is_vfr_source(ffprobe_frame_rate(job.video), ffprobe_avg_frame_rate(job.video));
    } catch (const std::exception &) {
        s._is_vfr = false;
    }
    // The Audio track box shows the job's tracks with the job's track chosen.
    w_.loading()._refresh_audio_track_options();
    _apply_job_encoders();
}

void BatchExport::_apply_job_encoders()
{
    // The export takes its encoders from the two hidden combos, which still
    // hold what the last media loaded in the window chose; the job's own
    // source decides, from the same start a fresh window has.
    WindowControls &ui = w_.ui();
    for (QComboBox *combo : {ui.in_vcodec, ui.in_acodec})
        if (combo && combo->count() > 0)
            combo->setCurrentIndex(0);
    w_.intake()._apply_source_codec_defaults();
}

} // namespace purlo

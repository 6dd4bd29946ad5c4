/*
 * Keeps the loading flags in step with the jobs and the player behind them, and updates the
 * widgets that depend on them. The repair clears a flag whose thread is gone, so a job that ended
 * without reporting cannot block the load queue, which runs this check before it decides anything.
 */
#include "ui/window/loading/media_loading.h"

#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace purlo {

namespace {

// QPointer turns null when the thread object is deleted, so a deleted thread and a finished one
// both count as gone. A thread that has not been started yet does too.
bool job_gone(const QPointer<QThread> &thread)
{
    return thread.isNull() || !thread->isRunning();
}

} // namespace

// Only ever hides the overlay and stops its timer; no path here shows it.
void MediaLoading::_update_loading_overlay()
{
    WindowState &s = w_.state();
    if (s.loading_overlay && s.loading_overlay->isVisible())
        s.loading_overlay->hide();
    if (s._loading_anim_timer && s._loading_anim_timer->isActive())
        s._loading_anim_timer->stop();
}

void MediaLoading::_set_open_video_enabled()
{
    const WindowState &s = w_.state();
    if (w_.ui().btn_open_video)
        w_.ui().btn_open_video->setEnabled(!s._export_busy && !s._loading_keyframes);
}

void MediaLoading::_ensure_loading_state_consistency()
{
    WindowState &s = w_.state();
    bool changed = false;
    // The token is left alone, so a result that still arrives from this scan is accepted by its
    // handler.
    if (s._loading_keyframes && job_gone(s._keyframe_thread)) {
        s._loading_keyframes = false;
        s._pending_keyframe_for.reset();
        s._pending_keyframe_snap_mode.reset();
        s._pending_keyframe_enable_snap = false;
        s._pending_keyframe_warn = false;
        if (s._kf_status_timer && s._kf_status_timer->isActive())
            s._kf_status_timer->stop();
        changed = true;
    }
    if (s._loading_probe && job_gone(s._probe_thread)) {
        s._loading_probe = false;
        changed = true;
    }
    if (s._loading_srt && job_gone(s._srt_thread)) {
        s._loading_srt = false;
        changed = true;
    }
    if (s._loading_subtitle_picker && job_gone(s._subtitle_picker_thread)) {
        s._loading_subtitle_picker = false;
        s._subtitle_picker_for.reset();
        changed = true;
    }
    // Comes after the probe check because it relies on that flag being corrected already. With no
    // video and no probe, nothing is left to wait for.
    if (s._loading_media && !s._loading_probe && !s.video_path) {
        s._loading_media = false;
        changed = true;
    }
    // The player has settled on the current media without the flag hearing of it.
    if (s._loading_media && !s._loading_probe && s.video_path && s.player &&
        s.player->source() == QUrl::fromLocalFile(*s.video_path)) {
        const QMediaPlayer::MediaStatus status = s.player->mediaStatus();
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
            status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) {
            s._loading_media = false;
            // Invalid media also ends the loading, but it must not count as ready to play.
            s._media_ready = status != QMediaPlayer::InvalidMedia;
            changed = true;
        }
    }
    if (changed) {
        _set_open_video_enabled();
        _update_loading_overlay();
    }
}

void MediaLoading::_tick_loading_anim() {}

} // namespace purlo

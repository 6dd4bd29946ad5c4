/*
 * Holds requests that arrive while another load is running and starts them one at a time once the
 * window is free. A batch switch goes before a video, and a video before a subtitle file; one call
 * starts at most one of them, so the rest wait for the next call.
 */
#include "ui/window/loading/media_loading.h"

#include "ui/window/batch/batch_list.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"

#include <QTimer>

namespace purlo {

void MediaLoading::_schedule_load(const QString &path)
{
    WindowState &s = w_.state();
    s._pending_load_path = path;
    s._pending_load_apply_outputs = true;
    // Starting a running timer restarts it, so requests at 0 ms and 300 ms time out at 700 ms,
    // with the later path.
    if (s._load_timer)
        s._load_timer->start(400);
}

void MediaLoading::_flush_pending_load()
{
    _maybe_process_pending_switch();
}

void MediaLoading::_maybe_process_pending_switch()
{
    WindowState &s = w_.state();
    _ensure_loading_state_consistency();
    if (s._reset_in_progress)
        return;
    if (w_.batchList()._is_load_in_progress())
        return;
    if (s._pending_batch_switch) {
        BatchJob job = *s._pending_batch_switch;
        // Emptied before the switch runs, so a nested call cannot start the same job twice.
        s._pending_batch_switch.reset();
        w_.batchList()._execute_batch_switch(job);
        return;
    }
    if (s._pending_load_path && !s._pending_load_path->isEmpty()) {
        const QString path = *s._pending_load_path;
        s._pending_load_path.reset();
        const bool apply_outputs = s._pending_load_apply_outputs.value_or(true);
        s._pending_load_apply_outputs.reset();
        w_.intake().load_video(path, apply_outputs);
        return;
    }
    if (s._pending_srt_path && !s._pending_srt_path->isEmpty()) {
        const QString path = *s._pending_srt_path;
        s._pending_srt_path.reset();
        const bool explicit_choice = s._pending_srt_explicit;
        // Back to the default, so a request that does not set the flag counts as an explicit
        // choice.
        s._pending_srt_explicit = true;
        if (explicit_choice && s.video_path && !s.video_path->isEmpty())
            s._explicit_srt_by_video.insert(*s.video_path, path);
        _start_srt_load(path);
    }
}

} // namespace purlo

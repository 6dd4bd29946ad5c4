/*
 * Receives what the probe, the subtitle load and the subtitle search report, and turns it into
 * window state. Each handler first compares its token with the current one and returns if they
 * differ, so answers of a replaced job change nothing. Handlers that end a job lower its loading
 * flag, refresh the overlay and export buttons, and finally let a pending switch go ahead. The two
 * ways a probe can fail share one method, which judges the file itself in only one of them.
 */
#include "ui/window/loading/media_loading.h"

#include "model/python_semantics.h"
#include "services/app_log.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace purlo {

namespace {

// Distinct for every installed list, so the overlay lookup starts afresh.
qint64 next_cues_identity()
{
    static qint64 counter = 0;
    return ++counter;
}

} // namespace

// Replaces the subtitle list as a whole. _srt_starts mirrors srt_cues index by index, so the two
// must change together. The cached lookup results refer to the old list and are reset, and the
// text on the video is cleared because it may come from a cue that is gone.
void MediaLoading::_set_srt_cues(const std::vector<SrtCue> &cues)
{
    WindowState &s = w_.state();
    s.srt_cues = cues;
    s._srt_starts.clear();
    s._srt_starts.reserve(s.srt_cues.size());
    for (const SrtCue &cue : s.srt_cues)
        s._srt_starts.push_back(cue.start);
    s._subtitle_cache_cues_id = next_cues_identity();
    s._subtitle_cache_idx.reset();
    s._subtitle_cache_gap.reset();
    if (s.video_view)
        s.video_view->setSubtitleText(QString());
}

void MediaLoading::on_video_probe_done(int token, std::optional<double> dur,
                                       std::optional<QString> vcodec, std::optional<QString> acodec,
                                       std::optional<double> fps, bool vfr)
{
    WindowState &s = w_.state();
    if (token != s._probe_token)
        return;
    // Missing, NaN, infinite, zero and negative durations all end as an unset duration.
    const double d = dur && std::isfinite(*dur) ? *dur : 0.0;
    s._video_duration_s = d > 0 ? std::optional<double>(d) : std::nullopt;
    s._video_duration_for = s.video_path;
    s.source_vcodec = vcodec;
    s.source_acodec = acodec;
    const bool has_video = vcodec && !vcodec->isEmpty();
    const bool has_audio = acodec && !acodec->isEmpty();
    if (has_video || has_audio)
        w_.intake()._apply_source_codec_defaults();
    // When neither codec is reported this stays false: audio-only takes an audio codec and no
    // video codec.
    s._audio_only_source = !has_video && has_audio;
    _refresh_audio_track_options();
    if (s._audio_only_source) {
        _show_load_notice(
            QStringLiteral(
                "Audio-only source detected; Smart Cut will be ignored for this source."),
            3000);
        w_.intake()._apply_default_output_names(s.video_path.value_or(QString()));
    }
    if (w_.ui().chk_keyframes)
        w_.ui().chk_keyframes->setEnabled(true);
    // A rate far below 1 fps (a crafted file) makes a frame longer than the
    // step can hold: it is clamped before rounding.
    if (fps && std::isfinite(*fps) && *fps > 0) {
        // 25 fps gives 40 ms, 29.97 fps gives 33.37 and is rounded to 33, and 2000 fps gives 0.5
        // and is raised to 1, so a step is never zero. At 0.0000001 fps the 10000000000 ms are cut
        // to 2147483647.
        const double frame_ms =
            std::clamp(1000.0 / *fps, 1.0, double(std::numeric_limits<int>::max()));
        s._frame_step_ms = static_cast<int>(py::round_to_int(frame_ms));
        if (w_.ui().timeline)
            w_.ui().timeline->setFrameStepMs(s._frame_step_ms);
    }
    s._is_vfr = vfr;
    // The file reads as media now, whatever an earlier probe said of it.
    if (s.video_path && !s.video_path->isEmpty()) {
        if (s._unreadable_media == s.video_path)
            s._unreadable_media.reset();
        w_.batchList()._clear_unreadable_media_mark(*s.video_path);
    }
    if (vfr)
        _show_load_notice(
            QStringLiteral("VFR source detected; using VFR-safe output mode."), 4000);
    // Lowered before the overlay, the export buttons and the pending switch are handled, so that
    // none of them finds this probe still marked as running.
    s._loading_probe = false;
    _update_loading_overlay();
    _update_export_button_state();
    if (s.video_path && !s.video_path->isEmpty())
        w_.intake()._auto_select_srt_for_video(*s.video_path);
    _maybe_warn_srt_outside_video();
    _maybe_process_pending_switch();
}

void MediaLoading::on_video_probe_fail(int token, const QString &err)
{
    _video_probe_failed(token, err, false);
}

void MediaLoading::on_video_probe_not_media(int token, const QString &err)
{
    _video_probe_failed(token, err, true);
}

// Duration, codecs and audio tracks from an earlier probe are dropped, so they cannot be applied
// to this file. The file is marked unreadable only with not_media; after other failures it carries
// no mark and the export buttons do not refuse it on that ground.
void MediaLoading::_video_probe_failed(int token, const QString &err, bool not_media)
{
    WindowState &s = w_.state();
    if (token != s._probe_token)
        return;
    // A probe whose ffprobe the program's own end stopped says nothing of the file.
    if (s._shutdown_started) {
        s._loading_probe = false;
        _log_text_line(QStringLiteral("[LOAD] Probe ended by the program's shutdown; the media "
                                      "is not judged."));
        return;
    }
    s._video_duration_s.reset();
    s._video_duration_for.reset();
    s.source_vcodec.reset();
    s.source_acodec.reset();
    s._audio_only_source = false;
    s._audio_tracks.clear();
    if (QComboBox *box = w_.ui().in_audio_track) {
        // Keeps the box from signalling while it is emptied and refilled, so no slot reacts to the
        // interim selection.
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItem(QStringLiteral("Track 0 (default)"), 0);
    }
    s._loading_probe = false;
    // A time-out or a tool that did not start says nothing of the file.
    if (not_media && s.video_path) {
        // Has to be set before the export buttons are refreshed below, which compare it with
        // video_path to refuse the file.
        s._unreadable_media = s.video_path;
        w_.batchList()._mark_unreadable_media(*s.video_path, err);
        // Nothing set while it was no media can depend on its old bytes: once mended, an
        // export of it is not refused as a changed source.
        if (s._loaded_video_status_for == *s.video_path) {
            s._loaded_video_status_for.clear();
            s._loaded_video_size.reset();
            s._loaded_video_modified_ns.reset();
        }
    }
    _update_loading_overlay();
    _update_export_button_state();
    // Goes straight to the status bar, past the hold in _show_load_notice, so the failure shows
    // even over a held message.
    if (!err.isEmpty())
        w_.statusBar()->showMessage(QStringLiteral("Media probe failed."), 3000);
    _maybe_process_pending_switch();
}

void MediaLoading::on_srt_load_done(int token, const QString &src_path, const QString &srt_path,
                                    const std::vector<SrtCue> &cues)
{
    WindowState &s = w_.state();
    if (token != s._srt_token)
        return;
    s._loading_srt = false;
    s._srt_source_path = src_path.isEmpty() ? std::nullopt : std::optional<QString>(src_path);
    s.srt_path = srt_path.isEmpty() ? std::nullopt : std::optional<QString>(srt_path);
    // The source path is preferred for display; srt_path, the one the export buttons require,
    // stands in when there is none.
    const std::optional<QString> shown = s._srt_source_path ? s._srt_source_path : s.srt_path;
    w_.intake()._set_subtitle_label_text(QStringLiteral("Subs:  ") +
                                         QDir::toNativeSeparators(shown.value_or(QString())));
    if (s.video_path && !s.video_path->isEmpty()) {
        // Set for as long as the picker is being refreshed from here. It has to be lowered on both
        // ways out, or a throw would leave it set for good; the exception itself is passed on.
        s._subtitle_selector_updating = true;
        try {
            w_.intake()._refresh_subtitle_picker_for_video(*s.video_path, shown);
        } catch (...) {
            s._subtitle_selector_updating = false;
            throw;
        }
        s._subtitle_selector_updating = false;
    }
    _set_srt_cues(cues);
    _show_load_notice(QStringLiteral("Subtitle loaded."), 2000);
    if (s.srt_path)
        w_.intake()._select_in_list(w_.ui().list_srts, *s.srt_path);
    _update_loading_overlay();
    _update_export_button_state();
    _maybe_warn_srt_outside_video();
    _maybe_process_pending_switch();
}

// The loading flag is lowered before the warning is shown. Cues and stored paths are not touched,
// so the subtitles loaded earlier stay in use.
void MediaLoading::on_srt_load_fail(int token, const QString &err)
{
    WindowState &s = w_.state();
    if (token != s._srt_token)
        return;
    s._loading_srt = false;
    if (!err.isEmpty())
        w_.dialogs().warning(&w_, QStringLiteral("Subtitle load error"), err);
    _update_loading_overlay();
    _update_export_button_state();
    _maybe_process_pending_switch();
}

// Shows the text in up to two places: the labels of a video still waiting for its subtitle prompt,
// and the status bar. Blank messages are ignored, and the loading flag stays up because the scan
// goes on.
void MediaLoading::on_subtitle_picker_progress(int token, const QString &message)
{
    WindowState &s = w_.state();
    if (token != s._subtitle_picker_token)
        return;
    const QString text = message.trimmed();
    if (text.isEmpty())
        return;
    if (s._subtitle_picker_for && !s._subtitle_picker_for->isEmpty() &&
        w_.intake()._is_pending_subtitle_prompt_for_video(*s._subtitle_picker_for))
        w_.intake()._show_pending_media_subtitle_labels(*s._subtitle_picker_for,
                                                        QStringLiteral("Subs: ") + text);
    _show_load_notice(text, 3000);
}

void MediaLoading::on_subtitle_picker_done(int token, const QString &video_s,
                                           const QStringList &external_candidates_obj,
                                           const QVariantList &embedded_items_obj)
{
    WindowState &s = w_.state();
    if (token != s._subtitle_picker_token)
        return;
    // Lowered before any follow-up; otherwise _start_subtitle_picker_scan would take a new request
    // for the same video as one already running.
    s._loading_subtitle_picker = false;
    s._subtitle_picker_for.reset();
    const std::optional<QString> video =
        !video_s.isEmpty() ? std::optional<QString>(video_s) : s.video_path;
    if (!video || video->isEmpty()) {
        _update_loading_overlay();
        _update_export_button_state();
        _maybe_process_pending_switch();
        return;
    }
    // Blank paths and embedded entries that are not maps are left out. Trimming serves only the
    // test: a kept path is stored unchanged.
    QStringList external;
    for (const QString &entry : external_candidates_obj)
        if (!entry.trimmed().isEmpty())
            external.append(entry);
    QVariantList embedded;
    for (const QVariant &entry : embedded_items_obj)
        if (entry.typeId() == QMetaType::QVariantMap)
            embedded.append(entry);
    // Stored before the follow-up, so that a scan requested for this video from there can find the
    // data and need not start.
    w_.intake()._store_prefetched_subtitle_picker_data(*video, external, embedded);
    const bool prompt_if_none = w_.intake()._is_pending_subtitle_prompt_for_video(*video);
    bool same_current = false;
    if (s.video_path && !s.video_path->isEmpty()) {
        try {
            same_current = MediaIntake::_normalized_path_for_compare(*s.video_path) ==
                           MediaIntake::_normalized_path_for_compare(*video);
        } catch (...) {
            same_current = *s.video_path == *video;
        }
    }
    // A video waiting for its prompt takes precedence, even when it is also the current one. For a
    // video that is neither, storing the data is all that happens.
    if (prompt_if_none)
        w_.intake()._finish_pending_media_subtitle_add_after_scan(*video);
    else if (same_current)
        w_.intake()._auto_select_srt_for_video(*video);
    _update_loading_overlay();
    _update_export_button_state();
    _maybe_warn_srt_outside_video();
    _maybe_process_pending_switch();
}

// A video waiting on this search still gets its answer, here the prompt for a missing subtitle;
// otherwise it would stay pending with no scan left to settle it.
void MediaLoading::on_subtitle_picker_fail(int token, const QString &video_s, const QString &err)
{
    WindowState &s = w_.state();
    if (token != s._subtitle_picker_token)
        return;
    s._loading_subtitle_picker = false;
    s._subtitle_picker_for.reset();
    const std::optional<QString> video =
        !video_s.isEmpty() ? std::optional<QString>(video_s) : s.video_path;
    if (!err.isEmpty())
        w_.statusBar()->showMessage(QStringLiteral("Subtitle check failed."), 3000);
    if (video && !video->isEmpty() && w_.intake()._is_pending_subtitle_prompt_for_video(*video))
        w_.intake()._prompt_for_missing_subtitle_after_scan(*video);
    _update_loading_overlay();
    _update_export_button_state();
    _maybe_process_pending_switch();
}

// Unlike a plain failure, this refuses a video that is waiting to be added, passing on the error
// text instead of prompting for a subtitle. For other videos only the status message appears.
void MediaLoading::on_subtitle_picker_media_unreadable(int token, const QString &video_s,
                                                       const QString &err)
{
    WindowState &s = w_.state();
    if (token != s._subtitle_picker_token)
        return;
    s._loading_subtitle_picker = false;
    s._subtitle_picker_for.reset();
    const std::optional<QString> video =
        !video_s.isEmpty() ? std::optional<QString>(video_s) : s.video_path;
    if (video && !video->isEmpty() && w_.intake()._is_pending_subtitle_prompt_for_video(*video))
        w_.intake()._refuse_unreadable_media_intake(*video, err);
    else
        w_.statusBar()->showMessage(QStringLiteral("Subtitle check failed."), 3000);
    _update_loading_overlay();
    _update_export_button_state();
    _maybe_process_pending_switch();
}

// Gives no message and no prompt. The token test matters when a scan is cancelled to make room for
// another: with token 8 current, the signal of scan 7 returns at once and cannot lower the flag
// that now belongs to scan 8.
void MediaLoading::on_subtitle_picker_cancelled(int token)
{
    WindowState &s = w_.state();
    if (token != s._subtitle_picker_token)
        return;
    s._loading_subtitle_picker = false;
    s._subtitle_picker_for.reset();
    _update_loading_overlay();
    _update_export_button_state();
    _maybe_process_pending_switch();
}

} // namespace purlo

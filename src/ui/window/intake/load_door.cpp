// The one door through which media and subtitles load: queued while
// anything loads, immediate otherwise, with the source set one turn later.

#include "ui/window/intake/media_intake.h"

#include "runtime/file_system.h"

#include "services/app_log.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/preview_player.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace purlo {

// Loads media and subtitles for the single editor, or queues the request while another load runs.
// A media load clears what belonged to the former media, records the new path and marks the load
// as running; the player source follows one event loop turn later, and the automatic subtitle
// choice a turn after that. Both deferred steps compare their path with the shared video_path and
// stop if other media has taken its place. A subtitle load passes the same busy check but starts
// without a delay.
void MediaIntake::load_video(const QString &path, bool apply_default_outputs)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    w_.loading()._ensure_loading_state_consistency();
    if (w_.batchList()._is_load_in_progress()) {
        // There is one slot, so a further request during the same load replaces the queued one and
        // the last wins. The fields and the label switch to the queued media right away.
        s._pending_load_path = path;
        s._pending_load_apply_outputs = apply_default_outputs;
        _clear_media_dependent_fields_for_load(QStringLiteral("Scanning audio tracks..."));
        if (c.lbl_video)
            c.lbl_video->setText(QStringLiteral("Media: ") + QDir::toNativeSeparators(path));
        w_.statusBar()->showMessage(QStringLiteral("Load in progress. Queued video switch."), 2000);
        return;
    }
    w_.playback()._stop_range_preview(true, QString());
    if (c.timeline)
        c.timeline->clearSelection();
    // Stored before video_path changes, while the state still describes the former media.
    w_.ranges()._store_current_ranges();
    _clear_media_dependent_fields_for_load(QStringLiteral("Scanning audio tracks..."));
    s.video_path = path;
    s._loaded_video_status_for = path;
    const std::optional<FileStatus> loaded = file_status(path);
    // Size and time stay empty when the file status cannot be read; the load goes on regardless.
    s._loaded_video_size = loaded ? std::optional<qint64>(loaded->size) : std::nullopt;
    s._loaded_video_modified_ns =
        loaded ? std::optional<qint64>(loaded->modified.total_ns()) : std::nullopt;
    // Seen anew: a batch job of it checks the file against this look.
    w_.batchList()._stamp_rows_of_media(path);
    if (c.lbl_video)
        c.lbl_video->setText(QStringLiteral("Media: ") + QDir::toNativeSeparators(path));
    // Keyframes belong to the former media, and snapping goes off with them because nothing is
    // left to snap to.
    s._keyframes_s.clear();
    s._keyframes_for.reset();
    if (c.timeline) {
        c.timeline->setKeyframes({});
        c.timeline->setKeyframeSnapEnabled(false);
    }
    w_.ranges()._load_ranges_for_video(path);
    // These flags are raised before the overlay and the export button are refreshed, and before
    // the source is set a turn later.
    s._media_ready = false;
    s._loading_media = true;
    s._loading_probe = true;
    w_.loading()._update_loading_overlay();
    w_.loading()._update_export_button_state();
    QPointer<MediaIntake> self(this);
    // The path is captured by value, since the caller's string may be gone when the timer fires.
    QTimer::singleShot(0, this, [self, path, apply_default_outputs] {
        if (self)
            self->_load_video_source(path, apply_default_outputs);
    });
}

void MediaIntake::_load_video_source(const QString &path, bool apply_default_outputs)
{
    WindowState &s = w_.state();
    // Another load may have replaced video_path since this step was scheduled; the stale step then
    // leaves the player alone.
    if (s.video_path != path)
        return;
    w_.loading()._ensure_preview_audio_output();
    s._preview_decoder_primed = false;
    s._preview_prime_inflight = false;
    s._preview_prime_target_ms.reset();
    s._preview_prime_prev_muted.reset();
    if (s.player) {
        const QUrl url = QUrl::fromLocalFile(path);
        // The player reports nothing for the source it already has, which would leave the
        // media load marked as running for good: the same file is given anew.
        if (s.player->source() == url)
            s.player->setSource(QUrl());
        s.player->setSource(url);
        s.player->pause();
    }
    w_.loading()._show_load_notice(QStringLiteral("Media loaded."), 2000);
    // Reset before the probe starts, so the duration of the former media is not taken for that of
    // the new one.
    s._video_duration_s.reset();
    s._video_duration_for.reset();
    w_.loading()._start_video_probe(path);
    if (apply_default_outputs)
        _apply_default_output_names(path);
    _select_in_list(w_.ui().list_videos, path);
    QPointer<MediaIntake> self(this);
    QTimer::singleShot(0, this, [self, path] {
        if (self)
            self->_deferred_auto_select_srt_for_video(path);
    });
    w_.loading()._update_export_button_state();
    w_.loading()._maybe_warn_srt_outside_video();
}

// The path is checked again because a further turn has passed. The export button and the range
// warning are refreshed a second time, as the subtitle may have changed since _load_video_source
// did so.
void MediaIntake::_deferred_auto_select_srt_for_video(const QString &path)
{
    if (w_.state().video_path != path)
        return;
    _auto_select_srt_for_video(path);
    w_.loading()._update_export_button_state();
    w_.loading()._maybe_warn_srt_outside_video();
}

// While a load runs the choice is not recorded yet; the path and the explicit flag wait together
// in the pending slot, where a later request overwrites both.
void MediaIntake::load_srt(const QString &path, bool explicit_choice)
{
    WindowState &s = w_.state();
    w_.loading()._ensure_loading_state_consistency();
    if (w_.batchList()._is_load_in_progress()) {
        s._pending_srt_path = path;
        s._pending_srt_explicit = explicit_choice;
        _set_subtitle_label_text(QStringLiteral("Subs:  ") + QDir::toNativeSeparators(path));
        w_.statusBar()->showMessage(QStringLiteral("Load in progress. Queued subtitle switch."),
                                    2000);
        return;
    }
    // Without current media there is no key to record the choice under, but the subtitle is loaded
    // all the same.
    if (explicit_choice && s.video_path && !s.video_path->isEmpty())
        s._explicit_srt_by_video.insert(*s.video_path, path);
    w_.loading()._start_srt_load(path);
}

void MediaIntake::_set_subtitle_label_text(const QString &text)
{
    if (w_.ui().lbl_srt)
        w_.ui().lbl_srt->setText(text);
}

// Paths, cues and label are cleared together, so none of them goes on describing a subtitle that
// is no longer in use.
void MediaIntake::_clear_current_subtitle()
{
    WindowState &s = w_.state();
    s.srt_path.reset();
    s._srt_source_path.reset();
    w_.loading()._set_srt_cues({});
    _set_subtitle_label_text(QStringLiteral("Subs: (none)"));
}

void MediaIntake::_clear_media_dependent_fields_for_load(const QString &audio_placeholder)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    _clear_subtitle_picker();
    _clear_current_subtitle();
    try {
        if (c.in_out_video)
            c.in_out_video->clear();
        if (c.in_out_srt)
            c.in_out_srt->clear();
    } catch (...) {
        log_exception(std::current_exception());
    }
    // The remembered automatic names go with the output fields emptied above, so they do not
    // outlive the names they stood for.
    s._last_auto_out_video.reset();
    s._last_auto_out_srt.reset();
    s._audio_only_source = false;
    s._audio_tracks.clear();
    s._selected_audio_track_index = 0;
    try {
        if (QComboBox *box = c.in_audio_track) {
            // Blocked signals keep the box's handlers from taking the placeholder for a choice by
            // the user. Its data value 0 agrees with the track index reset above.
            const QSignalBlocker blocker(box);
            box->clear();
            box->addItem(audio_placeholder.isEmpty() ? QStringLiteral("Track 0 (default)")
                                                     : audio_placeholder,
                         0);
            box->setCurrentIndex(0);
        }
    } catch (...) {
        log_exception(std::current_exception());
    }
}

} // namespace purlo

#pragma once

// Media loading in the window: the loading flags and their repair, the
// probe, subtitle-load, picker and keyframe jobs, the load queue, the audio
// track selector, the preview player pair and its media status, the job
// results, the Smart Cut keyframe scan, the export lock and the subtitle
// timing warning.

#include "model/srt_cue.h"

#include <QList>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QThread;

namespace purlo {

class KeyframeScanWorker;
class MainWindow;
class PreviewPlayer;
class SubtitleLoadWorker;
class SubtitlePickerWorker;
class VideoProbeWorker;

class MediaLoading : public QObject
{
    Q_OBJECT
public:
    explicit MediaLoading(MainWindow &w);
    ~MediaLoading() override;

    // Loading state.
    void _update_loading_overlay();
    void _set_open_video_enabled();
    void _ensure_loading_state_consistency();

    // Background jobs.
    void _start_video_probe(const QString &path);
    void _start_srt_load(const QString &path);
    void _start_subtitle_picker_scan(const QString &video, bool include_embedded = true,
                                     bool extract_best_embedded_only = false);
    void _cleanup_specific_probe_thread(QThread *thread, VideoProbeWorker *worker);
    void _cleanup_specific_srt_thread(QThread *thread, SubtitleLoadWorker *worker);
    void _cleanup_specific_subtitle_picker_thread(QThread *thread, SubtitlePickerWorker *worker);
    void _cleanup_specific_keyframe_thread(QThread *thread, KeyframeScanWorker *worker);

    // Load queue.
    void _schedule_load(const QString &path);
    void _maybe_process_pending_switch();

    // Audio tracks.
    void _apply_selected_audio_track_to_player_preview();

    // Preview player.
    void _wire_media_player_signals(PreviewPlayer *player = nullptr);
    void _disconnect_media_player_signals(PreviewPlayer *player);
    bool _recreate_media_player_backend();

    // Job results.
    void _set_srt_cues(const std::vector<SrtCue> &cues);

    // Keyframe scan.
    void _start_keyframe_scan(const QString &path, bool enable_snap = false,
                              std::optional<QString> snap_mode = std::nullopt,
                              bool warn_on_fail = false);
    void _apply_keyframes_ready(const QString &path, const std::vector<double> &keyframes,
                                bool enable_snap, const std::optional<QString> &snap_mode);
    void _handle_keyframe_scan_failure(const QString &msg, bool warn);

    // Export lock and batch position.
    std::pair<int, int> _current_batch_visible_position();
    QString _batch_status_prefix();

    // Duration and subtitle timing.
    std::optional<double> _effective_video_duration_s();
    bool _srt_outside_video();
    void _maybe_warn_srt_outside_video();

    // Does nothing: the loading overlay never animates.
    void _tick_loading_anim();

public slots:
    void _ensure_preview_audio_output();
    void _bind_preview_video_output(PreviewPlayer *player);
    void _update_export_button_state();
    void _refresh_audio_track_options();
    void on_keyframe_mode_changed(bool enabled);
    void _on_audio_track_changed();
    void _flush_pending_load();
    void _refresh_keyframe_status();
    // A passing notice of a load (its steps, what it found). While the status bar still shows
    // the text held last (a batch's end), the notice is left out: the load is the restore of
    // the file shown before the batch, and the user is reading how the batch ended.
    void _show_load_notice(const QString &text, int timeout_ms = 0);
    void _hold_status_against_load_notices(const QString &text);
    void _cancel_keyframe_scan();
    void _stop_keyframe_thread(bool force = false);
    void _stop_probe_thread(bool force = false);
    void _stop_srt_thread(bool force = false);
    void _stop_subtitle_picker_thread(bool force = false);
    void set_export_busy(bool busy);
    void on_media_status(QMediaPlayer::MediaStatus status);

    void on_video_probe_done(int token, std::optional<double> dur, std::optional<QString> vcodec,
                             std::optional<QString> acodec, std::optional<double> fps, bool vfr);
    void on_video_probe_fail(int token, const QString &err);
    // ffprobe ran and found the file to be no media.
    void on_video_probe_not_media(int token, const QString &err);
    void on_srt_load_done(int token, const QString &src_path, const QString &srt_path,
                          const std::vector<purlo::SrtCue> &cues);
    void on_srt_load_fail(int token, const QString &err);
    void on_subtitle_picker_progress(int token, const QString &message);
    void on_subtitle_picker_done(int token, const QString &video_s,
                                 const QStringList &external_candidates_obj,
                                 const QVariantList &embedded_items_obj);
    void on_subtitle_picker_fail(int token, const QString &video_s, const QString &err);
    void on_subtitle_picker_cancelled(int token);
    // The scan found the file to be no readable media: a pending intake ends
    // with a plain message instead of a subtitle question.
    void on_subtitle_picker_media_unreadable(int token, const QString &video_s, const QString &err);
    void on_keyframe_scan_done(int token, const QString &path,
                               const std::vector<double> &keyframes);
    void on_keyframe_scan_fail(int token, const QString &err);

private:
    QString held_status_;
    void _video_probe_failed(int token, const QString &err, bool not_media);
    // Every job pair is released when its thread ends, and a thread still
    // running at window teardown is cancelled, detached and left to finish.
    void _adopt_job(QThread *thread, QObject *worker, std::function<void()> cancel);
    void _release_running_jobs();

    struct JobRecord
    {
        QPointer<QThread> thread;
        std::function<void()> cancel;
    };
    QList<JobRecord> _job_records;
    MainWindow &w_;
};

} // namespace purlo

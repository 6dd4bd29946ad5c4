#pragma once

// Every state member of the main window, under the names the window's
// features use. "None" is std::nullopt or a null pointer. Every member has
// its start value before any control is made or signal connected. Qt
// objects here are owned by the window (timers, preview objects) or by
// their own job (threads, workers, dialogs: guarded pointers that clear
// themselves when the object goes). The worker headers come with it, so
// the guarded pointers can be read anywhere.

#include "export/export_worker.h"
#include "model/range.h"
#include "model/records.h"
#include "model/srt_cue.h"
#include "runtime/subprocess.h"
#include "ui/widgets/folder_media_scan_worker.h"
#include "ui/widgets/keyframe_scan_worker.h"
#include "ui/widgets/subtitle_load_worker.h"
#include "ui/widgets/subtitle_picker_worker.h"
#include "ui/widgets/video_probe_worker.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class QDialog;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QListWidgetItem;
class QSplitter;
class QStackedLayout;
class QTextEdit;
class QThread;
class QTimer;
class QToolButton;
class QVariantAnimation;
class QWidget;

namespace purlo {

class PreviewAudioOutput;
class PreviewPlayer;
// Declared with the subtitle creation flow; include its header to use the member.
class SubtitleCreateWorker;
class VideoGraphicsView;

// (video, srt, audio track index): finds a job's row in the batch list.
using BatchItemKey = std::tuple<QString, QString, int>;

// One entry of the batch export queue.
struct BatchExportEntry
{
    BatchJob job;
    QString out_video;
    QString out_srt;
};

// A finished export whose originals await the clean-up after Reset All.
// An empty subtitle text means none.
struct SuccessfulExportInput
{
    QString source_video;
    QString source_srt;
    QString out_video;
    QString out_srt;
};

// An action run whenever the additional features state is refreshed;
// unregistered by the same pointer.
using RefreshHook = std::shared_ptr<std::function<void()>>;

struct WindowState
{
    // Construction option.
    bool _start_minimized_to_tray = false;

    // Current media and subtitle.
    std::optional<QString> video_path;
    // The media's size and modification time when it was loaded, for the
    // export's check that it is still that file.
    QString _loaded_video_status_for;
    std::optional<qint64> _loaded_video_size;
    std::optional<qint64> _loaded_video_modified_ns;
    std::optional<QString> srt_path;
    std::optional<QString> _srt_source_path;
    std::vector<SrtCue> srt_cues;
    std::vector<double> _srt_starts;
    qint64 _subtitle_cache_cues_id = 0;
    std::optional<int> _subtitle_cache_idx;
    std::optional<std::pair<double, double>> _subtitle_cache_gap;
    std::optional<QString> source_vcodec;
    std::optional<QString> source_acodec;
    bool _audio_only_source = false;
    bool _is_vfr = false;
    std::optional<double> _video_duration_s;
    std::optional<QString> _video_duration_for;
    // The media whose probe failed: it is no readable media and cannot be exported.
    std::optional<QString> _unreadable_media;
    QSet<QPair<QString, QString>> _warned_srt_timing;
    // One map per audio stream (index, language, codec name, title).
    QVariantList _audio_tracks;
    int _selected_audio_track_index = 0;
    bool _pending_preview_audio_track_apply = false;
    bool _multi_audio_track_processing_supported = false;
    QHash<QString, QString> _explicit_srt_by_video;
    QHash<QString, int> _explicit_audio_track_by_video;
    QHash<QString, QStringList> _detected_audio_languages_cache;

    // Cut ranges, mask ranges and mask drawing.
    std::vector<Range> cut_ranges;
    QHash<QString, std::vector<Range>> _ranges_by_video;
    std::vector<Range> blur_ranges;
    QList<QVariantMap> blur_range_masks;
    QHash<QString, std::vector<Range>> _blur_ranges_by_video;
    QHash<QString, QList<QVariantMap>> _blur_range_masks_by_video;
    QHash<QString, QVariantMap> _blur_mask_by_video;
    std::optional<double> _blur_mark_start_s;
    std::optional<double> _blur_mark_end_s;
    bool _blur_clear_on_next_draw = false;
    bool _ctrl_mask_mode_held = false;
    bool _pending_blur_mask_context = false;
    bool _suppress_mask_mode_status = false;

    // Mask effect and automatic-nudity settings.
    QString _standalone_mask_effect_mode;
    int _standalone_mask_strength_value = 16;
    QString _auto_nudity_mode_value;

    // Batch list.
    std::map<BatchItemKey, QListWidgetItem *> _batch_item_index;
    QListWidgetItem *_batch_output_item = nullptr;
    std::optional<BatchJob> _pending_batch_switch;
    std::optional<int> _active_batch_job_audio_track_index;
    std::optional<int> _pending_batch_ui_audio_track_index;
    std::optional<QString> _pending_batch_ui_audio_track_for;

    // Batch export.
    bool _batch_export_active = false;
    QList<BatchExportEntry> _batch_export_queue;
    QList<BatchExportEntry> _batch_export_plan;
    QList<BatchExportEntry> _batch_export_completed;
    QStringList _batch_recycle_failures;
    int _batch_export_total = 0;
    int _batch_export_done = 0;
    std::optional<double> _batch_export_started_at;
    std::optional<QVariantMap> _batch_saved_state;
    bool _batch_keyframe_pref = false;
    QSet<QString> _batch_force_precise_for;
    QList<QVariantMap> _batch_smart_cut_fallbacks;
    // Why the job at the head of the queue failed, for the summary; none
    // while no job has failed.
    std::optional<QString> _batch_failure_reason;
    // Rows left out of the run, each media path with the reason.
    QList<std::pair<QString, QString>> _batch_left_out;
    // The running job's source as its row last saw it, for the export's check that it is
    // still that file: its path, size and modification time.
    QString _batch_job_source_for;
    std::optional<qint64> _batch_job_source_size;
    std::optional<qint64> _batch_job_source_modified_ns;

    // Export job and its statistics.
    QPointer<QThread> thread;
    QPointer<ExportWorker> worker;
    bool _export_busy = false;
    bool _pending_export_after_keyframes = false;
    bool _export_stop_requested = false;
    bool _export_worker_terminal = false;
    QString _export_status_message = QStringLiteral("Starting export...");
    // What the running export said about its Smart Cut, shown when it completes.
    QString _export_smart_cut_note;
    std::optional<QString> _last_statusbar_text;
    std::optional<double> _export_started_at;
    std::optional<double> _export_duration_s;
    std::optional<double> _last_export_time_s;
    std::optional<double> _last_export_time_update_at;
    std::optional<qint64> _last_export_size_bytes;
    std::optional<double> _last_export_bitrate_kbps;
    std::optional<double> _last_export_speed;
    std::optional<int> _last_progress_pct;
    std::optional<QString> _last_export_progress_msg;
    std::optional<int> _left_last_pct;
    std::optional<double> _left_last_at;
    std::optional<double> _left_speed_pct_per_s;
    int _max_log_lines = 1000;
    QPointer<QDialog> _done_box;
    // The SmartReviewDialog while it is open.
    QPointer<QDialog> _smart_review_dialog;
    QList<SuccessfulExportInput> _successful_export_inputs;

    // Reset All and clean-up of originals.
    bool _reset_in_progress = false;
    std::function<void()> _after_reset_action;
    bool _background_original_cleanup_active = false;
    QString _background_original_cleanup_mode = QStringLiteral("none");
    bool _background_wipe_progress_after_summary = false;
    QPointer<QWidget> _background_wipe_progress_dialog;

    // Output names.
    std::optional<QString> _last_auto_out_video;
    std::optional<QString> _last_auto_out_srt;
    std::optional<QString> _source_folder_output_video_key;

    // Subtitle intake and picker.
    bool _pending_srt_explicit = true;
    std::optional<QString> _subtitle_selector_for_video;
    QHash<QString, QVariantMap> _prefetched_subtitle_picker_data;
    bool _subtitle_selector_updating = false;
    std::optional<QString> _pending_subtitle_prompt_video_key;
    std::optional<QString> _pending_subtitle_prompt_video_path;
    bool _pending_subtitle_prompt_prefer_embedded = false;
    bool _pending_subtitle_prompt_explicit = false;
    std::optional<QString> _pending_media_subtitle_label_video;
    std::optional<QString> _pending_media_subtitle_prev_video_label;
    std::optional<QString> _pending_media_subtitle_prev_srt_label;

    // Load queue and loading state.
    QTimer *_load_timer = nullptr;
    std::optional<QString> _pending_load_path;
    std::optional<bool> _pending_load_apply_outputs;
    std::optional<QString> _pending_srt_path;
    bool _loading_media = false;
    bool _loading_probe = false;
    bool _loading_keyframes = false;
    bool _loading_srt = false;
    bool _loading_subtitle_picker = false;
    bool _media_ready = false;
    std::vector<double> _keyframes_s;
    std::optional<QString> _keyframes_for;
    QSet<QString> _keyframe_blocked_for;
    // "nearest" or "bounds".
    std::optional<QString> _pending_keyframe_snap_mode;
    bool _pending_keyframe_enable_snap = false;
    bool _pending_keyframe_warn = false;
    std::optional<QString> _pending_keyframe_for;
    QTimer *_kf_status_timer = nullptr;

    // Background jobs: thread, worker and token of each.
    QPointer<QThread> _probe_thread;
    QPointer<VideoProbeWorker> _probe_worker;
    int _probe_token = 0;
    QPointer<QThread> _keyframe_thread;
    QPointer<KeyframeScanWorker> _keyframe_worker;
    int _keyframe_token = 0;
    QPointer<QThread> _srt_thread;
    QPointer<SubtitleLoadWorker> _srt_worker;
    int _srt_token = 0;
    QPointer<QThread> _subtitle_picker_thread;
    QPointer<SubtitlePickerWorker> _subtitle_picker_worker;
    int _subtitle_picker_token = 0;
    std::optional<QString> _subtitle_picker_for;
    QPointer<QThread> _folder_scan_thread;
    QPointer<FolderMediaScanWorker> _folder_scan_worker;
    int _folder_scan_token = 0;

    // Playback, seeking and preview priming.
    bool _range_preview_active = false;
    std::vector<std::pair<qint64, qint64>> _range_preview_ranges_ms;
    int _range_preview_index = 0;
    std::optional<qint64> _cut_skip_seek_target_ms;
    QTimer *_seek_timer = nullptr;
    std::optional<qint64> _pending_seek_ms;
    int _seek_throttle_ms = 24;
    double _last_preview_seek_at = 0.0;
    bool _scrub_seek_inflight = false;
    bool _scrubbing = false;
    int _frame_step_ms = 33;
    QTimer *_arrow_hold_timer = nullptr;
    // Qt::Key_Left or Qt::Key_Right.
    std::optional<int> _arrow_hold_key;
    std::optional<double> _arrow_hold_started_at;
    std::optional<qint64> _arrow_hold_target_ms;
    bool _arrow_hold_seek_inflight = false;
    bool _arrow_hold_use_video_frame_pacing = false;
    std::optional<qint64> _pending_direct_paused_seek_target_ms;
    QTimer *_direct_paused_seek_fallback_timer = nullptr;
    int _direct_paused_seek_fallback_delay_ms = 55;
    bool _preview_decoder_primed = false;
    bool _preview_prime_inflight = false;
    std::optional<qint64> _preview_prime_target_ms;
    std::optional<bool> _preview_prime_prev_muted;
    double _last_preview_frame_capture_at = 0.0;
    int _preview_frame_capture_interval_ms = 100;

    // Right panel splitter.
    QSplitter *main_splitter = nullptr;
    QToolButton *splitter_toggle_btn = nullptr;
    QPointer<QVariantAnimation> _splitter_anim;
    bool _splitter_animating = false;
    bool _right_panel_collapsed = false;
    std::optional<QList<int>> _splitter_saved_sizes;

    // Window life cycle and start-up.
    bool _app_event_filter_installed = false;
    bool _signals_wired = false;
    bool _closing = false;
    bool _exit_requested = false;
    bool _shutdown_started = false;
    // From the close's first wait for an export's last step: when it stops waiting.
    std::optional<QDeadlineTimer> _export_end_wait;
    bool _skip_shutdown_process_kill = false;
    bool _status_ready_restore_pending = false;
    bool _startup_update_check_done = false;
    bool _startup_help_prompted = false;
    QPointer<QDialog> _popup_hidden_on_main_minimize;

    // Optional installs.
    QTimer *_whisperx_poll_timer = nullptr;
    QTimer *_whisperx_install_ui_timer = nullptr;
    ChildProcessPtr _whisperx_install_proc;
    std::optional<QString> _whisperx_install_progress_file;
    std::optional<QString> _whisperx_install_done_file;
    std::optional<QString> _whisperx_install_log_file;
    QPointer<QDialog> _whisperx_install_dialog;
    QPointer<QLabel> _whisperx_install_status_label;
    QPointer<QProgressBar> _whisperx_install_progress_bar;
    QTimer *_additional_features_install_ui_timer = nullptr;
    ChildProcessPtr _additional_features_install_proc;
    std::optional<QString> _additional_features_install_progress_file;
    std::optional<QString> _additional_features_install_done_file;
    std::optional<QString> _additional_features_install_log_file;
    QPointer<QDialog> _additional_features_install_dialog;
    QPointer<QLabel> _additional_features_install_status_label;
    QPointer<QProgressBar> _additional_features_install_progress_bar;
    QList<QPointer<QLabel>> _additional_features_status_labels;
    QList<QPointer<QPushButton>> _additional_features_install_buttons;
    QList<RefreshHook> _additional_features_refresh_hooks;

    // Subtitle creation.
    QPointer<QThread> _subtitle_create_thread;
    QPointer<SubtitleCreateWorker> _subtitle_create_worker;
    QPointer<QDialog> _subtitle_create_dialog;
    QPointer<QLabel> _subtitle_create_title_label;
    QPointer<QLabel> _subtitle_create_subtitle_label;
    QPointer<QLabel> _subtitle_create_status_label;
    QPointer<QLabel> _subtitle_create_detected_label;
    QPointer<QProgressBar> _subtitle_create_progress_bar;
    QPointer<QFrame> _subtitle_create_separator_line;
    QPointer<QLabel> _subtitle_create_details_label;
    QPointer<QTextEdit> _subtitle_create_details_box;
    QPointer<QWidget> _subtitle_create_action_host;
    QPointer<QPushButton> _subtitle_create_proceed_button;
    QPointer<QPushButton> _subtitle_create_skip_button;
    std::optional<QString> _subtitle_create_result_path;
    QStringList _subtitle_create_result_languages;
    QString _subtitle_create_failed_msg;
    bool _subtitle_create_cancelled = false;

    // Preview objects, title label and the remaining timers (owned by the
    // window; made by its constructor).
    QLabel *lbl_app_title = nullptr;
    PreviewPlayer *player = nullptr;
    PreviewAudioOutput *audio = nullptr;
    VideoGraphicsView *video_view = nullptr;
    QLabel *lbl_drop_hint = nullptr;
    QLabel *loading_overlay = nullptr;
    QWidget *video_stack = nullptr;
    QStackedLayout *video_stack_l = nullptr;
    QTimer *_loading_anim_timer = nullptr;
    QTimer *_export_elapsed_timer = nullptr;
};

} // namespace purlo

#pragma once

// The main window's controls under their attribute names, with the
// attributes that the layout, the wiring and the notification-area icon
// add. Every pointer is owned by a Qt parent (the window, a container or a
// layout's widget); holder controls that are never shown sit in a hidden
// widget of their own, which the window owns.

#include <QString>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTextEdit;
class QTimer;
class QToolButton;
class QWidget;

namespace purlo {

class CutTimeline;

struct WindowControls
{
    // The parent of the controls kept only for their values and state, never
    // shown. It is no part of the window's widget tree, so the window's
    // theme and first polish pass it by; it goes with the window.
    QWidget *never_shown = nullptr;

    // Timeline.
    CutTimeline *timeline = nullptr;

    // Header buttons.
    QPushButton *btn_help = nullptr;
    QPushButton *btn_options = nullptr;
    QPushButton *btn_about = nullptr;
    QPushButton *btn_update = nullptr;
    QPushButton *btn_contact = nullptr;

    // Media, playback, range and export buttons.
    QPushButton *btn_open_video = nullptr;
    QPushButton *btn_open_srt = nullptr;
    QPushButton *btn_play = nullptr;
    QPushButton *btn_play_selected_ranges = nullptr;
    QPushButton *btn_clear_selection = nullptr;
    QPushButton *btn_remove_selected_range = nullptr;
    QPushButton *btn_clear_ranges = nullptr;
    QPushButton *btn_import_ranges = nullptr;
    QPushButton *btn_export_ranges = nullptr;
    QPushButton *btn_reset = nullptr;
    QPushButton *btn_export = nullptr;
    QPushButton *btn_export_header = nullptr;

    // Transport buttons.
    QToolButton *btn_to_start = nullptr;
    QToolButton *btn_jump_back = nullptr;
    QToolButton *btn_step_back = nullptr;
    QToolButton *btn_step_fwd = nullptr;
    QToolButton *btn_jump_fwd = nullptr;
    QToolButton *btn_to_end = nullptr;
    // Jump length of the two jump buttons.
    int _jump_ms_default = 60000;

    // Marker buttons and the mask mode label.
    QToolButton *btn_mark_start = nullptr;
    QToolButton *btn_mark_end = nullptr;
    QToolButton *btn_add_selected = nullptr;
    QToolButton *btn_mask_draw = nullptr;
    QLabel *lbl_mask_mode_state = nullptr;

    // Media labels, subtitle picker, position and duration.
    QLabel *lbl_video = nullptr;
    QLabel *lbl_srt = nullptr;
    QComboBox *in_subtitle_pick = nullptr;
    QLabel *lbl_pos = nullptr;
    QLabel *lbl_dur = nullptr;
    // The text last written to lbl_pos.
    QString _last_pos_label_text = QStringLiteral("00:00:00.000");

    // Lists.
    QListWidget *list_ranges = nullptr;
    QListWidget *list_blur_ranges = nullptr;
    QListWidget *list_batches = nullptr;
    QListWidget *list_videos = nullptr;
    QListWidget *list_srts = nullptr;

    // Mask range controls.
    QCheckBox *chk_blur_standalone = nullptr;
    QPushButton *btn_blur_draw = nullptr;
    QPushButton *btn_blur_mark_start = nullptr;
    QPushButton *btn_blur_mark_end = nullptr;
    QPushButton *btn_blur_add = nullptr;
    QPushButton *btn_blur_remove_range = nullptr;
    QPushButton *btn_blur_clear_ranges = nullptr;
    QPushButton *btn_blur_clear_mask = nullptr;
    QPushButton *btn_delete_selected_range = nullptr;
    QComboBox *in_blur_effect = nullptr;

    // Batch buttons.
    QPushButton *btn_add_batch = nullptr;
    QPushButton *btn_add_batch_folder = nullptr;
    QPushButton *btn_load_batch = nullptr;
    QPushButton *btn_export_batch = nullptr;
    QToolButton *btn_batch_up = nullptr;
    QToolButton *btn_batch_down = nullptr;

    // Log, progress, Stop and statistics.
    QTextEdit *log = nullptr;
    QProgressBar *progress_bar = nullptr;
    QPushButton *btn_stop = nullptr;
    QLabel *lbl_stat_time = nullptr;
    QLabel *lbl_stat_bitrate = nullptr;
    QLabel *lbl_stat_final = nullptr;

    // Export panel: censoring and processing options.
    QCheckBox *chk_censor = nullptr;
    QCheckBox *chk_word_level = nullptr;
    QCheckBox *chk_mode_accurate = nullptr;
    QCheckBox *chk_mode_fast = nullptr;
    QPushButton *word_level_install_btn = nullptr;
    QLabel *word_level_install_hint = nullptr;
    QCheckBox *chk_smart_review = nullptr;
    QCheckBox *chk_keyframes = nullptr;
    QPushButton *btn_ffmpeg_install_inline = nullptr;
    QWidget *word_level_mode_wrap = nullptr;
    QWidget *word_level_check_wrap = nullptr;
    QWidget *smart_cut_wrap = nullptr;

    // Export panel: custom words file.
    QLineEdit *in_words = nullptr;
    QToolButton *btn_add_words_file = nullptr;
    QWidget *words_file_input_wrap = nullptr;

    // Export panel: audio track, output media and output subtitle.
    QComboBox *in_audio_track = nullptr;
    QLineEdit *in_out_video = nullptr;
    QPushButton *btn_pick_output_dir = nullptr;
    QWidget *out_video_input_wrap = nullptr;
    QLineEdit *in_out_srt = nullptr;

    // Export panel: words actions row.
    QPushButton *btn_edit_words = nullptr;
    QLabel *lbl_detection_language = nullptr;
    QWidget *words_action_wrap = nullptr;

    // Export panel: encoder boxes (holders).
    QComboBox *in_preset = nullptr;
    QComboBox *in_vcodec = nullptr;
    QComboBox *in_acodec = nullptr;

    // Export panel: word-level settings box (holder).
    QWidget *word_level_box = nullptr;
    QComboBox *in_word_level_mode = nullptr;
    QComboBox *in_word_level_language = nullptr;
    QLineEdit *in_word_level_freq = nullptr;
    QLineEdit *in_word_level_volume = nullptr;

    // Layout: drop areas, form rows and the runtime-warning timer.
    QWidget *single_file_drop_area = nullptr;
    QGroupBox *batch_file_drop_area = nullptr;
    QWidget *word_level_field = nullptr;
    QWidget *word_level_row = nullptr;
    QWidget *word_level_mode_row = nullptr;
    QWidget *smart_review_field = nullptr;
    QWidget *smart_review_row = nullptr;
    QTimer *_runtime_warn_timer = nullptr;

    // Shortcuts, made by the one-time wiring.
    QAction *act_space = nullptr;
    QAction *act_mark_start = nullptr;
    QAction *act_mark_end = nullptr;
    QAction *act_add_cut = nullptr;
    QAction *act_delete_selected_range = nullptr;
    QAction *act_timeline_zoom_in = nullptr;
    QAction *act_timeline_zoom_out = nullptr;
    QAction *act_timeline_pan_prev = nullptr;
    QAction *act_timeline_pan_next = nullptr;

    // Notification-area icon; none without a notification area.
    QSystemTrayIcon *_tray_icon = nullptr;
    QMenu *_tray_menu = nullptr;
    QAction *_tray_action_toggle = nullptr;
    QAction *_tray_action_options = nullptr;
    QAction *_tray_action_start_with_windows = nullptr;
    QAction *_tray_action_exit = nullptr;
};

} // namespace purlo

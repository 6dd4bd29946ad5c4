#pragma once

// Purlo's one main window. It owns the window state, the controls, the
// seams and one feature object per subsystem; the shell's own behaviour
// (construction, layout, wiring, events, tray, shutdown, theme, splitter,
// popups, event filter) lives in shell/.

#include "ui/window/window_controls.h"
#include "ui/window/window_seams.h"
#include "ui/window/window_state.h"

#include <QEasingCurve>
#include <QList>
#include <QMainWindow>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QLineEdit;
class QMouseEvent;

namespace purlo {

class BatchExport;
class BatchList;
class ExportControl;
class HelpDialogs;
class InstallFeature;
class MediaIntake;
class MediaLoading;
class OptionsFeature;
class Playback;
class PreExportChecks;
class RangeEditing;
class SubtitleCreation;
class UpdateFeature;
class WordActions;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(bool start_minimized_to_tray = false, WindowSeams seams = {});
    ~MainWindow() override;

    WindowState &state() { return state_; }
    const WindowState &state() const { return state_; }
    WindowControls &ui() { return ui_; }
    const WindowControls &ui() const { return ui_; }
    WindowSeams &seams() { return seams_; }
    // Once the window is shutting down no box is shown: each is dismissed
    // (and logged), so the program's end never waits behind one.
    WindowDialogs &dialogs();
    double now_s() const { return seams_.clock->now_s(); }

    HelpDialogs &help() { return *help_; }
    MediaLoading &loading() { return *loading_; }
    MediaIntake &intake() { return *intake_; }
    Playback &playback() { return *playback_; }
    RangeEditing &ranges() { return *ranges_; }
    ExportControl &exportControl() { return *export_control_; }
    SubtitleCreation &subtitleCreation() { return *subtitle_creation_; }
    WordActions &words() { return *words_; }
    BatchList &batchList() { return *batch_list_; }
    BatchExport &batchExport() { return *batch_export_; }
    PreExportChecks &preExportChecks() { return *pre_export_checks_; }
    OptionsFeature &options() { return *options_; }
    UpdateFeature &updates() { return *updates_; }
    InstallFeature &installs() { return *installs_; }

    // Runs the operation unless the seams' probe skips it; see WindowSeams.
    bool _probe(const QString &operation, const QVariantList &values = {});

    // Set-up refresh and one-time wiring.
    void _update_setup_buttons();

    // Runtime warnings and tools.
    void _flush_runtime_warnings();
    void _check_tools();
    QStringList _missing_export_tools();
    bool _ensure_required_tools_for_export();

    // Path line edits keep their start in view.
    void _schedule_line_edit_show_start(QLineEdit *line_edit);
    void _show_line_edit_start(QLineEdit *line_edit);

    // Fast shutdown.
    void _shutdown_fast();
    void _force_terminate_external_dependencies(int rounds = 1);
    void _on_app_about_to_quit();
    // Whether the close is to wait for the export: its thread still runs
    // after the shutdown's own wait (a sync or rename held by a slow disk),
    // and the longer wait for its last step has not run out.
    bool _close_waits_for_export();
    // Threads of the window that still run as it goes are let go, never
    // destroyed running (runtime/process_end.h).
    void _let_go_of_running_threads();

    // Notification-area icon.
    void _setup_tray_icon();
    void _sync_start_with_windows_action(bool enabled);
    void _on_tray_start_with_windows_toggled(bool enabled);
    void _update_tray_toggle_action_text();
    void _hide_to_tray();
    void _show_from_tray();
    void _toggle_window_from_tray();
    void _on_tray_activated(QSystemTrayIcon::ActivationReason reason);
    void _exit_from_tray();

    // Header, theme and info fields.
    QWidget *_build_header();
    QWidget *_make_logo_widget(int size = 108);
    void apply_theme();
    QWidget *_field_with_info(QWidget *field, const QString &tooltip);

    // Keyboard focus: Tab in the drawn order, and a focused control that
    // becomes disabled hands focus to the window, where shortcuts work.
    void _set_tab_order_in_drawn_order();
    void _keep_focus_where_shortcuts_work();

    // Right-panel splitter toggle.
    void _setup_splitter_toggle();
    void _position_splitter_toggle();
    QList<int> _splitter_target_sizes(bool collapse_right);
    void _run_splitter_animation(const QList<int> &target_sizes, int duration_ms = 300,
                                 QEasingCurve::Type easing = QEasingCurve::OutCubic);
    void _toggle_right_panel();
    void _on_splitter_moved();

    // Popup centring and minimise-synced popups.
    bool _is_owned_popup(QWidget *widget) const;
    void _center_popup_on_main_window(QWidget *widget);
    void _schedule_center_popup_on_main_window(QWidget *widget);
    bool _is_minimize_synced_popup(QWidget *widget) const;
    void _clear_minimize_synced_popup(QWidget *widget);
    void _minimize_main_window_for_popup(QWidget *widget);
    void _restore_minimize_synced_popup();

    // The outside-click rule of the event filter.
    bool _clear_timeline_selection_for_outside_click(QObject *obj, QMouseEvent *event = nullptr);

    // Does nothing: the timeline's selection is read when it is needed.
    void on_selection_changed(double a, double b);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // {"mode", "recycled", "failures"} of a background clean-up of originals.
    void recycle_operation_finished(const QVariantMap &result);
    // The fast shutdown begins: before any of its waits.
    void shutdown_started();
    // The window has closed for good (not to the notification area).
    void closed_for_good();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void _make_timers();
    void _make_preview();
    void _make_controls();
    void _make_export_panel_controls();
    void _make_layout();
    void _make_constructor_hookups();
    void _run_one_time_wiring();
    QAction *_make_shortcut(QAction *&slot, const QList<QKeySequence> &keys, const QString &op,
                            std::function<void()> run, bool gated);
    // Connects `signal` of `sender` to `run`, through the probe as `op`.
    template <typename Sender, typename Signal, typename Run>
    void _hook(Sender *sender, Signal signal, const QString &op, Run run);

    WindowSeams seams_;
    std::unique_ptr<WindowDialogs> dismissing_dialogs_;
    WindowState state_;
    WindowControls ui_;

    HelpDialogs *help_ = nullptr;
    MediaLoading *loading_ = nullptr;
    MediaIntake *intake_ = nullptr;
    Playback *playback_ = nullptr;
    RangeEditing *ranges_ = nullptr;
    ExportControl *export_control_ = nullptr;
    SubtitleCreation *subtitle_creation_ = nullptr;
    WordActions *words_ = nullptr;
    BatchList *batch_list_ = nullptr;
    BatchExport *batch_export_ = nullptr;
    PreExportChecks *pre_export_checks_ = nullptr;
    OptionsFeature *options_ = nullptr;
    UpdateFeature *updates_ = nullptr;
    InstallFeature *installs_ = nullptr;
};

} // namespace purlo

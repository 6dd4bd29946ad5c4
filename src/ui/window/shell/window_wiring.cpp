// The control hookups, the one-time wiring of transport, timeline, player,
// shortcuts, event filter and lists, and the set-up refresh.

#include "ui/widgets/cut_timeline.h"
#include "ui/window/batch/batch_export.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/export_control/export_control.h"
#include "ui/window/help/help_dialogs.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/on_screen.h"
#include "ui/window/shell/settings_notice.h"
#include "ui/window/updates/install_feature.h"
#include "ui/window/updates/update_feature.h"
#include "ui/window/words/word_actions.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace purlo {

// Connects a signal so that _probe sees the call first: the signal's arguments are packed into a
// QVariantList and handed over with `op`, and `run` is called only if _probe returns true. The
// template is defined in this .cpp, so hookups that rely on it belong here. Each argument type
// must be one that QVariant can hold.
template <typename Sender, typename Signal, typename Run>
void MainWindow::_hook(Sender *sender, Signal signal, const QString &op, Run run)
{
    // The variadic lambda receives the signal's full argument list, so `run` has to accept all of
    // it; that is why the clicked handlers below take a bool they do not use. `op` and `run` are
    // copied into the connection, and with `this` as context the connection ends with the window
    // or the sender, whichever goes first.
    connect(sender, signal, this, [this, op, run](auto... values) {
        if (_probe(op, QVariantList{QVariant::fromValue(values)...}))
            run(values...);
    });
}

// Has no test for an earlier run: call it once per window, since a second call would add a second
// connection to each control and one click would then run its action twice. The lambdas capture
// only `this`, so intake_, playback_, ranges_ and the rest are read when a signal fires, not when
// the hookup is made.
void MainWindow::_make_constructor_hookups()
{
    WindowControls &c = ui_;
    // A signal of the base class serves push buttons, tool buttons and check boxes alike.
    const auto clicked = &QAbstractButton::clicked;
    const auto toggled = &QAbstractButton::toggled;
    const auto row_changed = &QListWidget::currentRowChanged;
    // Taking the address with auto compiles only while the signal has a single overload. Its
    // argument is the new index, -1 when nothing is current.
    const auto index_changed = &QComboBox::currentIndexChanged;

    _hook(c.btn_open_video, clicked, QStringLiteral("add_media_with_subtitle"),
          [this](bool) { intake_->add_media_with_subtitle(); });
    _hook(c.btn_open_srt, clicked, QStringLiteral("open_srt"),
          [this](bool) { intake_->open_srt(); });
    // Shares its op with the Space shortcut. _probe can still tell them apart by the arguments: a
    // click passes one bool, the shortcut passes none.
    _hook(c.btn_play, clicked, QStringLiteral("toggle_play"),
          [this](bool) { playback_->toggle_play(); });
    _hook(c.btn_play_selected_ranges, clicked, QStringLiteral("play_selected_ranges"),
          [this](bool) { playback_->play_selected_ranges(); });
    _hook(c.btn_add_selected, clicked, QStringLiteral("_on_marker_add_triggered"),
          [this](bool) { ranges_->_on_marker_add_triggered(); });
    // Runs the same deletion as btn_delete_selected_range and the Delete key, under the same op,
    // so a change to delete_selected_timeline_range reaches all three.
    _hook(c.btn_clear_selection, clicked, QStringLiteral("delete_selected_timeline_range"),
          [this](bool) { ranges_->delete_selected_timeline_range(); });
    _hook(c.btn_mark_start, clicked, QStringLiteral("_on_marker_start_triggered"),
          [this](bool) { ranges_->_on_marker_start_triggered(); });
    _hook(c.btn_mark_end, clicked, QStringLiteral("_on_marker_end_triggered"),
          [this](bool) { ranges_->_on_marker_end_triggered(); });
    // toggled fires on a change of state, whether the user clicked or code called setChecked, and
    // carries the new state. The handler therefore also runs when the program flips the button.
    _hook(c.btn_mask_draw, toggled, QStringLiteral("_on_mask_draw_toggled"),
          [this](bool enabled) { ranges_->_on_mask_draw_toggled(enabled); });
    _hook(c.btn_remove_selected_range, clicked, QStringLiteral("remove_selected_range"),
          [this](bool) { ranges_->remove_selected_range(); });
    _hook(c.btn_clear_ranges, clicked, QStringLiteral("clear_ranges"),
          [this](bool) { ranges_->clear_ranges(); });
    _hook(c.btn_import_ranges, clicked, QStringLiteral("import_ranges"),
          [this](bool) { ranges_->import_ranges(); });
    _hook(c.btn_export_ranges, clicked, QStringLiteral("export_ranges"),
          [this](bool) { ranges_->export_ranges(); });
    // The row also changes when code edits the list, and it is -1 when no row is current, for
    // example after the list is cleared. The handler gets that -1 unchanged.
    _hook(c.list_ranges, row_changed, QStringLiteral("_on_cut_range_selection_changed"),
          [this](int row) { ranges_->_on_cut_range_selection_changed(row); });
    _hook(c.chk_blur_standalone, toggled, QStringLiteral("_on_blur_standalone_toggled"),
          [this](bool enabled) { ranges_->_on_blur_standalone_toggled(enabled); });
    _hook(c.btn_blur_draw, toggled, QStringLiteral("_on_blur_draw_toggled"),
          [this](bool enabled) { ranges_->_on_blur_draw_toggled(enabled); });
    _hook(c.btn_blur_mark_start, clicked, QStringLiteral("mark_blur_start"),
          [this](bool) { ranges_->mark_blur_start(); });
    _hook(c.btn_blur_mark_end, clicked, QStringLiteral("mark_blur_end"),
          [this](bool) { ranges_->mark_blur_end(); });
    _hook(c.btn_blur_add, clicked, QStringLiteral("add_blur_range"),
          [this](bool) { ranges_->add_blur_range(); });
    _hook(c.btn_blur_remove_range, clicked, QStringLiteral("remove_selected_blur_range"),
          [this](bool) { ranges_->remove_selected_blur_range(); });
    _hook(c.btn_blur_clear_ranges, clicked, QStringLiteral("clear_blur_ranges"),
          [this](bool) { ranges_->clear_blur_ranges(); });
    _hook(c.btn_blur_clear_mask, clicked, QStringLiteral("clear_blur_mask"),
          [this](bool) { ranges_->clear_blur_mask(); });
    _hook(c.btn_delete_selected_range, clicked, QStringLiteral("delete_selected_timeline_range"),
          [this](bool) { ranges_->delete_selected_timeline_range(); });
    _hook(c.in_blur_effect, index_changed, QStringLiteral("_on_blur_effect_changed"),
          [this](int) { ranges_->_on_blur_effect_changed(); });
    _hook(c.list_blur_ranges, row_changed, QStringLiteral("_on_blur_range_selection_changed"),
          [this](int row) { ranges_->_on_blur_range_selection_changed(row); });
    // Needed beside the row hookup above, because clicking the row that is already current changes
    // no row. With row 2 current, a click on row 2 arrives only here; a click on row 3 sends
    // currentRowChanged(3) first and then itemClicked.
    _hook(c.list_blur_ranges, &QListWidget::itemClicked,
          QStringLiteral("_on_blur_range_item_clicked"),
          [this](QListWidgetItem *) { ranges_->_on_blur_range_item_clicked(); });
    // The bool is the button's checked state. A button that is not checkable sends false, so its
    // click calls stop_export with silent = false.
    _hook(c.btn_stop, clicked, QStringLiteral("stop_export"),
          [this](bool silent) { export_control_->stop_export(silent); });
    _hook(c.btn_reset, clicked, QStringLiteral("reset_all"),
          [this](bool) { export_control_->reset_all(); });
    _hook(c.btn_export, clicked, QStringLiteral("export"),
          [this](bool checked) { export_control_->export_(checked); });
    // Uses the same op and the same method as btn_export, so _probe cannot tell which of the two
    // buttons was pressed.
    _hook(c.btn_export_header, clicked, QStringLiteral("export"),
          [this](bool checked) { export_control_->export_(checked); });
    _hook(c.btn_add_batch, clicked, QStringLiteral("add_batch_pair"),
          [this](bool) { batch_list_->add_batch_pair(); });
    _hook(c.btn_add_batch_folder, clicked, QStringLiteral("add_batch_folder"),
          [this](bool) { batch_list_->add_batch_folder(); });
    // This button removes the selected entry. Loading one is done by a click in list_batches,
    // hooked in _run_one_time_wiring.
    _hook(c.btn_load_batch, clicked, QStringLiteral("remove_selected_batch"),
          [this](bool) { batch_list_->remove_selected_batch(); });
    _hook(c.btn_export_batch, clicked, QStringLiteral("export_batch_all"),
          [this](bool) { batch_export_->export_batch_all(); });
    // The step is written into the op, so _probe sees different names for up (-1) and down (1)
    // although both run _move_batch_selection.
    _hook(c.btn_batch_up, clicked, QStringLiteral("_move_batch_selection(-1)"),
          [this](bool) { batch_list_->_move_batch_selection(-1); });
    _hook(c.btn_batch_down, clicked, QStringLiteral("_move_batch_selection(1)"),
          [this](bool) { batch_list_->_move_batch_selection(1); });
    _hook(c.btn_pick_output_dir, clicked, QStringLiteral("_pick_output_folder"),
          [this](bool) { options_->_pick_output_folder(); });
    _hook(c.btn_help, clicked, QStringLiteral("show_help"), [this](bool) { help_->show_help(); });
    _hook(c.btn_options, clicked, QStringLiteral("show_options"),
          [this](bool) { options_->show_options(); });
    _hook(c.btn_about, clicked, QStringLiteral("show_about"),
          [this](bool) { help_->show_about(); });
    _hook(c.btn_update, clicked, QStringLiteral("check_updates_manual"),
          [this](bool) { updates_->check_updates_manual(); });
    _hook(c.btn_ffmpeg_install_inline, clicked, QStringLiteral("_on_ffmpeg_install_link"),
          [this](bool) { installs_->_on_ffmpeg_install_link(); });
    _hook(c.btn_contact, clicked, QStringLiteral("contact_support"),
          [this](bool) { help_->contact_support(); });
    _hook(c.btn_edit_words, clicked, QStringLiteral("edit_words"),
          [this](bool) { words_->edit_words(); });
    _hook(c.btn_add_words_file, clicked, QStringLiteral("add_words_file"),
          [this](bool) { words_->add_words_file(); });
    // A combo box that is filled from empty moves its index from -1 to 0 by itself, so this
    // handler can run without a choice by the user unless the box's signals are blocked during the
    // fill.
    _hook(c.in_subtitle_pick, index_changed, QStringLiteral("_on_subtitle_pick_changed"),
          [this](int) { intake_->_on_subtitle_pick_changed(); });
    _hook(c.chk_censor, toggled, QStringLiteral("_update_word_level_ui"),
          [this](bool) { options_->_update_word_level_ui(); });
    _hook(c.chk_word_level, toggled, QStringLiteral("_on_word_level_toggled"),
          [this](bool enabled) { options_->_on_word_level_toggled(enabled); });
    _hook(c.chk_mode_accurate, toggled, QStringLiteral("_on_mode_accurate_toggled"),
          [this](bool enabled) { options_->_on_mode_accurate_toggled(enabled); });
    _hook(c.chk_mode_fast, toggled, QStringLiteral("_on_mode_fast_toggled"),
          [this](bool enabled) { options_->_on_mode_fast_toggled(enabled); });
    _hook(c.in_word_level_language, index_changed,
          QStringLiteral("_on_word_level_language_changed"),
          [this](int) { options_->_on_word_level_language_changed(); });
    // This box is hooked twice. On a user's click Qt emits toggled before clicked, so the keyframe
    // mode is handled first and the preferences are saved after it, with the new state already in
    // place.
    _hook(c.chk_keyframes, toggled, QStringLiteral("on_keyframe_mode_changed"),
          [this](bool enabled) { loading_->on_keyframe_mode_changed(enabled); });
    // Saved on the user's click only: a change the program makes emits no clicked.
    for (QCheckBox *box : {c.chk_keyframes, c.chk_censor, c.chk_word_level, c.chk_mode_accurate,
                           c.chk_mode_fast, c.chk_smart_review})
        _hook(box, clicked, QStringLiteral("_save_processing_toggle_preferences"),
              [this](bool) { options_->_save_processing_toggle_preferences(); });
    _hook(c.in_audio_track, index_changed, QStringLiteral("_on_audio_track_changed"),
          [this](int) { loading_->_on_audio_track_changed(); });
    _hook(c.btn_to_start, clicked, QStringLiteral("seek_to_start"),
          [this](bool) { playback_->seek_to_start(); });
    _hook(c.btn_to_end, clicked, QStringLiteral("seek_to_end"),
          [this](bool) { playback_->seek_to_end(); });
}

// Creates an action owned by the window, stores it in `slot` and returns the same pointer. `gated`
// marks keys that must give way when _allow_marker_shortcuts says no; `op` goes to _probe as in
// _hook, but without arguments.
QAction *MainWindow::_make_shortcut(QAction *&slot, const QList<QKeySequence> &keys,
                                    const QString &op, std::function<void()> run, bool gated)
{
    slot = new QAction(this);
    slot->setShortcuts(keys);
    // The key also works while another window of the application is active, not just this one.
    // That wide reach is why single-letter keys need the gate below.
    slot->setShortcutContext(Qt::ApplicationShortcut);
    // The gate is asked before _probe, so a key press that was refused is not reported as an
    // operation at all.
    connect(slot, &QAction::triggered, this, [this, op, run, gated](bool) {
        if (gated && !playback_->_allow_marker_shortcuts())
            return;
        if (_probe(op))
            run();
    });
    // An action listens for its shortcut only once it has been added to a widget; being a child of
    // the window is not enough.
    addAction(slot);
    return slot;
}

// Apart from the event filter's flag, nothing here tests for an earlier run: _update_setup_buttons
// checks _signals_wired before it calls, and the last step sets that flag. Calling this directly a
// second time would double the connections and the shortcuts, and keys bound twice become
// ambiguous in Qt.
void MainWindow::_run_one_time_wiring()
{
    WindowControls &c = ui_;
    const auto clicked = &QAbstractButton::clicked;

    // 1. Transport.
    _hook(c.btn_jump_back, clicked, QStringLiteral("jump_back"),
          [this](bool) { playback_->jump_back(); });
    _hook(c.btn_jump_fwd, clicked, QStringLiteral("jump_forward"),
          [this](bool) { playback_->jump_forward(); });
    _hook(c.btn_step_back, clicked, QStringLiteral("step_back_frame"),
          [this](bool) { playback_->step_back_frame(); });
    _hook(c.btn_step_fwd, clicked, QStringLiteral("step_forward_frame"),
          [this](bool) { playback_->step_forward_frame(); });

    // 2. Timeline.
    CutTimeline *t = c.timeline;
    // The timeline's signals are split by subject: markers, range selection and range edits go to
    // ranges_, while seeking, scrubbing and viewport changes go to playback_.
    _hook(t, &CutTimeline::blurMarkersChanged, QStringLiteral("_on_timeline_blur_markers_changed"),
          [this](const QVariant &a, const QVariant &b) {
              ranges_->_on_timeline_blur_markers_changed(a, b);
          });
    _hook(t, &CutTimeline::seekRequested, QStringLiteral("on_seek_requested"),
          [this](int ms) { playback_->on_seek_requested(ms); });
    _hook(t, &CutTimeline::scrubStateChanged, QStringLiteral("on_scrub_state"),
          [this](bool active) { playback_->on_scrub_state(active); });
    _hook(t, &CutTimeline::cutRangeSelected, QStringLiteral("_on_timeline_cut_range_selected"),
          [this](int row) { ranges_->_on_timeline_cut_range_selected(row); });
    _hook(t, &CutTimeline::blurRangeSelected, QStringLiteral("_on_timeline_blur_range_selected"),
          [this](int row) { ranges_->_on_timeline_blur_range_selected(row); });
    _hook(t, &CutTimeline::cutRangeEdited, QStringLiteral("_on_timeline_cut_range_edited"),
          [this](int i, double a, double b) { ranges_->_on_timeline_cut_range_edited(i, a, b); });
    _hook(t, &CutTimeline::blurRangeEdited, QStringLiteral("_on_timeline_blur_range_edited"),
          [this](int i, double a, double b) { ranges_->_on_timeline_blur_range_edited(i, a, b); });
    _hook(t, &CutTimeline::viewportChanged, QStringLiteral("on_timeline_viewport_changed"),
          [this](int a, int b, bool zoomed) {
              playback_->on_timeline_viewport_changed(a, b, zoomed);
          });
    // Connected without _hook, so _probe is not asked and selection changes always reach the
    // window's own slot.
    connect(t, &CutTimeline::selectionChanged, this, &MainWindow::on_selection_changed);

    // 3. The preview player.
    loading_->_wire_media_player_signals();

    // 4. Shortcuts; A, B, C and Delete wait while a text field has the focus.
    _make_shortcut(
        c.act_space, {QKeySequence(Qt::Key_Space)}, QStringLiteral("toggle_play"),
        [this] { playback_->toggle_play(); }, false);
    // Has the op and the action of btn_mark_start, but only the key is gated; the button works
    // whatever _allow_marker_shortcuts returns.
    _make_shortcut(
        c.act_mark_start, {QKeySequence(QStringLiteral("A"))},
        QStringLiteral("_on_marker_start_triggered"),
        [this] { ranges_->_on_marker_start_triggered(); }, true);
    _make_shortcut(
        c.act_mark_end, {QKeySequence(QStringLiteral("B"))},
        QStringLiteral("_on_marker_end_triggered"), [this] { ranges_->_on_marker_end_triggered(); },
        true);
    _make_shortcut(
        c.act_add_cut, {QKeySequence(QStringLiteral("C"))},
        QStringLiteral("_on_marker_add_triggered"), [this] { ranges_->_on_marker_add_triggered(); },
        true);
    _make_shortcut(
        c.act_delete_selected_range, {QKeySequence(Qt::Key_Delete)},
        QStringLiteral("delete_selected_timeline_range"),
        [this] { ranges_->delete_selected_timeline_range(); }, true);
    // Two sequences for one action: on many keyboards plus is Shift and the equals key, so Ctrl+=
    // lets the user zoom in without holding Shift.
    _make_shortcut(
        c.act_timeline_zoom_in,
        {QKeySequence(QStringLiteral("Ctrl++")), QKeySequence(QStringLiteral("Ctrl+="))},
        QStringLiteral("_zoom_timeline(1)"), [this] { playback_->_zoom_timeline(1); }, false);
    _make_shortcut(
        c.act_timeline_zoom_out, {QKeySequence(QStringLiteral("Ctrl+-"))},
        QStringLiteral("_zoom_timeline(-1)"), [this] { playback_->_zoom_timeline(-1); }, false);
    // The sign gives the direction, as with zoom: -1 for Left and previous, 1 for Right and next.
    _make_shortcut(
        c.act_timeline_pan_prev, {QKeySequence(QStringLiteral("Ctrl+Shift+Left"))},
        QStringLiteral("_pan_timeline(-1)"), [this] { playback_->_pan_timeline(-1); }, false);
    _make_shortcut(
        c.act_timeline_pan_next, {QKeySequence(QStringLiteral("Ctrl+Shift+Right"))},
        QStringLiteral("_pan_timeline(1)"), [this] { playback_->_pan_timeline(1); }, false);

    // 5. The application-wide event filter, once.
    if (qApp && !state_._app_event_filter_installed) {
        // From here on the window's eventFilter sees the events of the objects in the GUI thread
        // before they do, so work added there is paid for on each of those events.
        qApp->installEventFilter(this);
        state_._app_event_filter_installed = true;
    }

    // 6. File-drop targets.
    intake_->_configure_file_drop_targets();

    // 7. Lists.
    _hook(c.list_batches, &QListWidget::itemClicked, QStringLiteral("_load_selected_batch_item"),
          [this](QListWidgetItem *item) { batch_list_->_load_selected_batch_item(item); });
    // Row changes made by the keyboard or by code update the navigation buttons too, while loading
    // a batch takes a real click on an item.
    _hook(c.list_batches, &QListWidget::currentRowChanged,
          QStringLiteral("_update_batch_nav_buttons"),
          [this](int) { batch_list_->_update_batch_nav_buttons(); });
    // Videos and subtitles load on a double click, unlike batches, which load on a single one.
    _hook(c.list_videos, &QListWidget::itemDoubleClicked,
          QStringLiteral("_load_selected_video_item"),
          [this](QListWidgetItem *item) { intake_->_load_selected_video_item(item); });
    _hook(c.list_srts, &QListWidget::itemDoubleClicked, QStringLiteral("_load_selected_srt_item"),
          [this](QListWidgetItem *item) { intake_->_load_selected_srt_item(item); });

    // 8. Tools.
    _check_tools();

    // 9. Start-up jobs. The update check saves the settings and starts a
    // thread: a window being shown is put on screen first.
    QTimer::singleShot(0, updates_, [this] {
        // The zero timer fires only when control is back in the event loop, so the set-up that
        // called this function has returned by then. updates_ is the timer's context: if it is
        // destroyed first, the callback is dropped.
        run_once_on_screen(*this, updates_, [this] {
            // Settings that the start-up had to reset are told before anything else asks.
            tell_kept_settings_copies(*this);
            // _probe is asked before the seam is read, so the operation is reported even when
            // startup_update_check is off and no check follows.
            if (_probe(QStringLiteral("_auto_check_updates")) && seams_.startup_update_check)
                updates_->_auto_check_updates();
        });
    });
    // Counts 1.2 seconds from this call and is not chained to the job above, so the help does not
    // wait for the update check. help_ is the context and must still exist when the timer fires.
    QTimer::singleShot(1200, help_, [this] {
        if (_probe(QStringLiteral("_maybe_show_first_run_help")))
            help_->_maybe_show_first_run_help();
    });

    // 10. Done.
    state_._signals_wired = true;
}

// Brings the window's controls in line with the present tools and options, and on its first call
// also does the wiring. It is meant to be called again whenever the set-up may have changed.
void MainWindow::_update_setup_buttons()
{
    const bool tools_needed = !_missing_export_tools().isEmpty();
    ui_.btn_ffmpeg_install_inline->setVisible(tools_needed);
    if (tools_needed) {
        // Text and enabled state are put back on each refresh while a tool is missing, so whatever
        // another step had set on the button is overwritten. While no tool is missing the button
        // is hidden and both are left as they were.
        ui_.btn_ffmpeg_install_inline->setText(QStringLiteral("Check"));
        ui_.btn_ffmpeg_install_inline->setEnabled(true);
    }
    // The first call finds the flag false and wires; later calls go straight on to the refreshes
    // below.
    if (!state_._signals_wired)
        _run_one_time_wiring();
    _flush_runtime_warnings();
    loading_->_update_export_button_state();
    // The refreshes from here on work on live controls. If one changes the current index of
    // in_word_level_language or in_audio_track, the handler hooked in _make_constructor_hookups
    // runs in the middle of it, unless that box's signals are blocked.
    options_->_refresh_word_level_language_options(true);
    options_->_update_word_level_ui();
    installs_->_refresh_additional_features_ui();
    words_->_update_detection_language_label();
    loading_->_refresh_audio_track_options();
}

} // namespace purlo

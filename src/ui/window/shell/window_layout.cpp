// Where the main window's controls sit, the status bar, the runtime-warning
// timer and the start-up calls that end the layout stage.

#include "ui/widgets/cut_timeline.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/shell/panel_splitter.h"
#include "ui/window/shell/settings_notice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace purlo {

namespace {

// Room between a group's border, rounded at 10 px, and what it holds.
constexpr int kGroupMargin = 14;

} // namespace

// Places controls that were made earlier, so ui_, the state_ widgets, batch_list_ and options_
// must be set up before this runs. Widgets created here without a parent get one when their layout
// or the splitter takes them in.
void MainWindow::_make_layout()
{
    WindowControls &c = ui_;

    // 1. The left column: the single-file editor.
    auto *left = new QWidget;
    c.single_file_drop_area = left;
    left->setMinimumWidth(0);
    auto *left_l = new QVBoxLayout(left);
    left_l->addWidget(_build_header());
    left_l->addWidget(state_.lbl_drop_hint);
    // The only item of the column with a stretch, so extra window height goes to the video and the
    // rows below keep theirs.
    left_l->addWidget(state_.video_stack, 1);

    auto *row_transport = new QHBoxLayout;
    // Equal stretches at both ends keep the buttons centred at any width. The marks row below does
    // the same.
    row_transport->addStretch(1);
    row_transport->addWidget(c.btn_to_start);
    row_transport->addWidget(c.btn_jump_back);
    row_transport->addWidget(c.btn_step_back);
    row_transport->addSpacing(10);
    row_transport->addWidget(c.btn_play);
    row_transport->addSpacing(10);
    row_transport->addWidget(c.btn_step_fwd);
    row_transport->addWidget(c.btn_jump_fwd);
    row_transport->addWidget(c.btn_to_end);
    row_transport->addStretch(1);
    left_l->addLayout(row_transport);

    auto *row_marks = new QHBoxLayout;
    row_marks->setContentsMargins(0, 0, 0, 0);
    row_marks->setSpacing(8);
    row_marks->addStretch(1);
    row_marks->addWidget(c.btn_mark_start);
    row_marks->addWidget(c.btn_mark_end);
    row_marks->addWidget(c.btn_add_selected);
    row_marks->addWidget(c.lbl_mask_mode_state);
    row_marks->addStretch(1);
    left_l->addLayout(row_marks);

    left_l->addWidget(c.timeline);

    auto *row = new QHBoxLayout;
    row->addWidget(c.lbl_pos);
    row->addStretch(1);
    row->addWidget(c.lbl_dur);
    left_l->addLayout(row);

    // Equal stretch factors of 1 share the row's width between the two buttons.
    auto *row2 = new QHBoxLayout;
    row2->addWidget(c.btn_open_video, 1);
    row2->addWidget(c.btn_export_header, 1);
    left_l->addLayout(row2);

    auto *row3 = new QHBoxLayout;
    for (QPushButton *b : {c.btn_play_selected_ranges, c.btn_import_ranges, c.btn_export_ranges,
                           c.btn_clear_selection, c.btn_reset})
        row3->addWidget(b);
    left_l->addLayout(row3);

    left_l->addWidget(c.lbl_video);

    auto *row_srt_info = new QHBoxLayout;
    row_srt_info->setContentsMargins(0, 0, 0, 0);
    row_srt_info->setSpacing(8);
    row_srt_info->addWidget(c.lbl_srt, 1);
    row_srt_info->addWidget(c.in_subtitle_pick, 0);
    left_l->addLayout(row_srt_info);

    auto *row_progress = new QHBoxLayout;
    row_progress->addWidget(c.progress_bar, 1);
    row_progress->addWidget(c.btn_stop);
    left_l->addLayout(row_progress);

    // 2. The right column.
    auto *right = new QWidget;
    right->setMinimumWidth(0);
    auto *right_l = new QVBoxLayout(right);

    // 3. The batch group.
    auto *grp_batch = new QGroupBox(QStringLiteral("Batch Jobs (Media+Subtitles)"));
    // Kept apart from single_file_drop_area, so a drop on this group can be told from one on the
    // left column.
    c.batch_file_drop_area = grp_batch;
    auto *bl = new QVBoxLayout(grp_batch);
    // Clear of the group's rounded corners.
    bl->setContentsMargins(kGroupMargin, kGroupMargin, kGroupMargin, kGroupMargin);
    auto *batch_list_row = new QHBoxLayout;
    batch_list_row->addWidget(c.list_batches, 1);
    auto *nav = new QVBoxLayout;
    nav->addWidget(c.btn_batch_up);
    nav->addWidget(c.btn_batch_down);
    nav->addStretch(1);
    batch_list_row->addLayout(nav);
    bl->addLayout(batch_list_row);
    auto *rowb = new QHBoxLayout;
    for (QPushButton *b :
         {c.btn_add_batch, c.btn_add_batch_folder, c.btn_load_batch, c.btn_export_batch})
        rowb->addWidget(b);
    bl->addLayout(rowb);
    // Spare height is shared by weight, 2 for this group and 1 for the Export group. The Export
    // button, added without a stretch, keeps its own height.
    right_l->addWidget(grp_batch, 2);
    // Called after the list and its buttons have been placed, and before the window has a status
    // bar.
    batch_list_->_update_batch_nav_buttons();

    // 4. The cut ranges group, never shown.
    auto *grp_ranges = new QGroupBox(QStringLiteral("Cut ranges to REMOVE"));
    auto *gl = new QVBoxLayout(grp_ranges);
    gl->addWidget(c.list_ranges);
    auto *rr = new QHBoxLayout;
    rr->addWidget(c.btn_remove_selected_range);
    rr->addWidget(c.btn_clear_ranges);
    gl->addLayout(rr);
    // The group and its controls stay alive under never_shown, so code that uses those controls
    // still finds them. The hide() that follows matters too: a child not hidden explicitly would
    // appear whenever its parent is shown.
    grp_ranges->setParent(c.never_shown);
    grp_ranges->hide();

    // 5. The mask group, never shown.
    auto *grp_blur = new QGroupBox(QStringLiteral("Standalone Blur ROI (optional)"));
    // Laid out in full although hidden, so each control has the group as its parent and is owned
    // by it.
    auto *blr_l = new QVBoxLayout(grp_blur);
    auto *blr_top = new QHBoxLayout;
    blr_top->addWidget(c.chk_blur_standalone);
    blr_top->addStretch(1);
    blr_l->addLayout(blr_top);
    auto *blr_fx = new QHBoxLayout;
    blr_fx->addWidget(new QLabel(QStringLiteral("Mask effect:")));
    blr_fx->addWidget(c.in_blur_effect);
    blr_fx->addStretch(1);
    blr_l->addLayout(blr_fx);
    auto *blr_row = new QHBoxLayout;
    blr_row->addWidget(c.btn_delete_selected_range);
    blr_row->addWidget(c.btn_blur_clear_mask);
    blr_l->addLayout(blr_row);
    grp_blur->setParent(c.never_shown);
    grp_blur->hide();

    // 6. Mask controls placed nowhere, never shown.
    for (QWidget *w : std::initializer_list<QWidget *>{
             c.btn_blur_draw, c.btn_blur_mark_start, c.btn_blur_mark_end, c.btn_blur_add,
             c.btn_blur_remove_range, c.btn_blur_clear_ranges, c.list_blur_ranges}) {
        // A parent is given first because a widget without one is a window of its own and would
        // open as such if something showed it.
        w->setParent(c.never_shown);
        w->setVisible(false);
    }

    // 7. The Export form.
    auto *grp_export = new QGroupBox(QStringLiteral("Export"));
    auto *fl = new QFormLayout(grp_export);
    fl->setContentsMargins(kGroupMargin, kGroupMargin, kGroupMargin, kGroupMargin);
    fl->addRow(QStringLiteral("Output media:"), c.out_video_input_wrap);
    // A row added without a label spans both columns of the form. The labelled rows, such as the
    // audio track, keep the label column.
    fl->addRow(_field_with_info(
        c.smart_cut_wrap, QStringLiteral("Smart Cut usually makes exports faster. Some files "
                                         "(x265/HEVC/VP9) may not use full Smart Cut speed and "
                                         "can be slower.")));
    fl->addRow(_field_with_info(
        c.chk_censor,
        QStringLiteral("If a subtitle sentence contains a bad word, the full sentence span is "
                       "muted or beeped. In text output, bad words in that sentence are replaced "
                       "with '******'.")));
    // Margins and spacing of 0 keep the wrapper from adding any height of its own, so the row
    // shrinks away when the field inside it is hidden.
    auto *wl_row = new QVBoxLayout;
    wl_row->setContentsMargins(0, 0, 0, 0);
    wl_row->setSpacing(0);
    // Both the field and the row around it are kept in `c`: hiding the row takes out the whole
    // line, hiding the field only empties it.
    c.word_level_field = _field_with_info(
        c.word_level_check_wrap,
        QStringLiteral("Uses word-level timing (slower). Mutes or beeps only matched words. For "
                       "best censoring results, use the same language for audio and subtitles."));
    wl_row->addWidget(c.word_level_field);
    c.word_level_row = new QWidget;
    // The field becomes a child of the row here, since a layout with no widget yet cannot give its
    // items a parent.
    c.word_level_row->setLayout(wl_row);
    fl->addRow(c.word_level_row);
    // Unlike the two rows with a wrapper, this one is the info container itself, so a single
    // pointer stands for the whole line.
    c.word_level_mode_row = _field_with_info(
        c.word_level_mode_wrap, QStringLiteral("Precise: better word timing. Fast: often faster "
                                               "and can be more accurate on some audio."));
    fl->addRow(c.word_level_mode_row);
    // Nested in the same way as the word-level row, again with an inner field and an outer row
    // that can be hidden separately.
    auto *smart_review_layout = new QVBoxLayout;
    smart_review_layout->setContentsMargins(0, 0, 0, 0);
    smart_review_layout->setSpacing(0);
    c.smart_review_field = _field_with_info(
        c.chk_smart_review,
        QStringLiteral("Reviews detected bad words before censoring. Approve words to censor, "
                       "reject words to leave unchanged, or skip to use automatic results."));
    smart_review_layout->addWidget(c.smart_review_field);
    c.smart_review_row = new QWidget;
    c.smart_review_row->setLayout(smart_review_layout);
    fl->addRow(c.smart_review_row);
    fl->addRow(QStringLiteral("Audio track:"),
               _field_with_info(c.in_audio_track,
                                QStringLiteral("For multi-audio files, pick the audio track to "
                                               "process. Current export pipeline supports one "
                                               "selected track per export.")));
    fl->addRow(c.words_action_wrap);
    right_l->addWidget(grp_export, 1);
    // Outside the group box, so disabling or hiding the group would leave the button as it is.
    right_l->addWidget(c.btn_export);

    // 8. The splitter as the central widget, then its toggle.
    auto *splitter = new PanelSplitter;
    // The order fixes the pane numbers, left 0 and right 1. The calls below, the tab order and the
    // event filter's handle(1) all count on it.
    splitter->addWidget(left);
    splitter->addWidget(right);
    // These are weights on each pane's initial size, not a fixed ratio. Two panes that both start
    // from 400 would weigh 1200 and 800; only with equal starts does it come to 3 to 2.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setHandleWidth(18);
    // Dragging the handle can fold away the right panel but never the editor.
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, true);
    // Set before the calls below: _set_tab_order_in_drawn_order does nothing while it is null, and
    // the event filter skips its splitter stage.
    state_.main_splitter = splitter;
    setCentralWidget(new PanelFrame(splitter));
    _setup_splitter_toggle();
    // Comes after the toggle's setup, because the toggle is put between the panes' controls only
    // if it exists by now.
    _set_tab_order_in_drawn_order();
    _keep_focus_where_shortcuts_work();

    // 9. The status bar.
    auto *sb = new QStatusBar;
    sb->setObjectName(QStringLiteral("appStatus"));
    setStatusBar(sb);
    // Connected before the first message, so "Ready" passes through the check as well. The signal
    // also fires with an empty text when a message is cleared or times out. With batch_list_ as
    // context, the connection ends when that object is destroyed.
    connect(sb, &QStatusBar::messageChanged, batch_list_,
            [this](const QString &msg) { batch_list_->_ensure_status_not_blank(msg); });
    sb->showMessage(QStringLiteral("Ready"));

    // 10. The runtime-warning timer runs for the window's whole life.
    c._runtime_warn_timer = new QTimer(this);
    c._runtime_warn_timer->setInterval(1500);
    // Both slots run on each tick, every 1.5 seconds, in the order they are connected: the
    // warnings first, then the notice about settings copies.
    connect(c._runtime_warn_timer, &QTimer::timeout, this, &MainWindow::_flush_runtime_warnings);
    connect(c._runtime_warn_timer, &QTimer::timeout, this,
            [this] { tell_kept_settings_copies(*this); });
    c._runtime_warn_timer->start();

    // 11. Start-up calls.
    const auto step = [this](const char *name) {
        // The hook is optional. When set, it hears the name of each stage just after that stage
        // has finished, so a name reported last tells how far the start-up got.
        if (seams_.startup_step)
            seams_.startup_step(name);
    };
    step("layout");
    apply_theme();
    step("theme");
    _setup_tray_icon();
    step("tray");
    // Needs the controls to be in place, and runs before the launch-on-startup call, which
    // therefore comes after the options were applied.
    options_->_apply_options_from_config();
    step("options from config");
    options_->_ensure_launch_on_startup_setting();
}

// Delays the work to the next turn of the event loop, after the caller has finished with the
// field. The QPointer turns null if the field is deleted in between, and _show_line_edit_start
// then returns at once.
void MainWindow::_schedule_line_edit_show_start(QLineEdit *line_edit)
{
    if (!line_edit)
        return;
    QPointer<QLineEdit> target(line_edit);
    QTimer::singleShot(0, this, [this, target] { _show_line_edit_start(target.data()); });
}

void MainWindow::_show_line_edit_start(QLineEdit *line_edit)
{
    if (!line_edit)
        return;
    try {
        // A field the user is in keeps its caret and selection; moving them would disturb the
        // typing.
        if (line_edit->hasFocus())
            return;
        line_edit->deselect();
        // Setting a text leaves the cursor at its end, so a path longer than the field would show
        // only its tail. Cursor position 0 scrolls back to the beginning.
        line_edit->setCursorPosition(0);
    } catch (...) {
    }
}

} // namespace purlo

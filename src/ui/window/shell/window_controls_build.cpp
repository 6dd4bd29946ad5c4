// The controls of the main window and of its export panel, made once by the
// constructor after the state and the preview.

#include "model/app_constants.h"
#include "subtitles/words_file_location.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/two_tone_progress_bar.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/shell/wrapping_label.h"
#include "ui/window/updates/install_feature.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

namespace purlo {

namespace {

// The button has no parent yet; a layout or setParent must take it over later. An empty name or
// tooltip is skipped, so callers that want just a tooltip pass {} for the name. The style sheet
// selects by object name, so a name given here also chooses the look.
QPushButton *push(const QString &text, const QString &object_name = {}, const QString &tooltip = {})
{
    auto *b = new QPushButton(text);
    if (!object_name.isEmpty())
        b->setObjectName(object_name);
    if (!tooltip.isEmpty())
        b->setToolTip(tooltip);
    return b;
}

// Makes a plain widget whose horizontal layout has no margins, so a row nested in another layout
// adds no indent of its own. The widget owns the layout and has no parent until it is placed.
QWidget *row_container(int spacing)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return w;
}

// The cast is unchecked: pass only widgets made by row_container, whose layout is known to be a
// QHBoxLayout.
QHBoxLayout *row_layout(QWidget *w)
{
    return static_cast<QHBoxLayout *>(w->layout());
}

// Each pair is the label the user sees and the item data that code reads, for example "Black" and
// "black". A label can be reworded freely, while the data is the value other code gets.
void add_items(QComboBox *box, std::initializer_list<std::pair<const char *, const char *>> items)
{
    for (const auto &[label, data] : items)
        box->addItem(QString::fromUtf8(label), QString::fromUtf8(data));
}

} // namespace

// Fills ui_ from top to bottom, and the order counts. never_shown must exist before the controls
// that are made as its children, state_ is read for the frame step and the log limit, and the
// export panel part uses the intake, options and install objects. Controls made without a parent
// still have to be placed in a layout.
void MainWindow::_make_controls()
{
    WindowControls &c = ui_;
    // Parent for controls that are needed as objects but have no place in the window, such as the
    // log and the codec boxes. It has no parent itself, so its lifetime is tied to the window by
    // the object below.
    c.never_shown = new QWidget;
    {
        // A widget cannot be a child of the window without joining its tree:
        // a plain child object takes it along. Made after the feature objects,
        // it goes after them, as the window's own controls do.
        auto *owner = new QObject(this);
        QWidget *holder = c.never_shown;
        // The holder is captured by value because this runs while the window's children are
        // destroyed, when the members of MainWindow, ui_ among them, are already gone. Deleting
        // the holder deletes the controls still parented to it.
        connect(owner, &QObject::destroyed, [holder] { delete holder; });
    }

    // 1. The timeline, with the window's frame step.
    c.timeline = new CutTimeline(this);
    c.timeline->setFrameStepMs(state_._frame_step_ms);

    // 2. Media, playback, range and export buttons.
    c.btn_open_video = push(QStringLiteral("Add Media + Subtitle"));
    // With the Ignored policy the text's width no longer sets a minimum, so this long label cannot
    // force the column wider; the button takes the width the layout gives it.
    c.btn_open_video->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    c.btn_open_srt = push(QStringLiteral("Open Subtitles..."));
    // push() returns a button without a parent, so it is handed to the holder here; otherwise
    // nothing in this method would own it.
    c.btn_open_srt->setParent(c.never_shown);
    c.btn_open_srt->hide();
    c.btn_play = push(QStringLiteral("Play/Pause (Space)"));
    c.btn_play_selected_ranges = push(QStringLiteral("Play Ranges"));
    // Made here among the range buttons, but its name, size and icon come later, in the steps that
    // treat the marker buttons together.
    c.btn_add_selected = new QToolButton;
    c.btn_clear_selection = push(QStringLiteral("Delete Range"));
    c.btn_remove_selected_range = push(QStringLiteral("Remove Selected Range"));
    c.btn_clear_ranges = push(QStringLiteral("Clear All Ranges"));
    c.btn_import_ranges =
        push(QStringLiteral("Import Ranges..."), {},
             QStringLiteral("Import C# cut ranges and M# mask ranges, including saved mask "
                            "geometry, from a .txt file."));
    c.btn_export_ranges = push(QStringLiteral("Export Ranges..."), {},
                               QStringLiteral("Export this video's current C# cut ranges and M# "
                                              "mask ranges to a Desktop .txt file."));
    c.btn_reset = push(QStringLiteral("Reset All"));
    c.btn_export = push(QStringLiteral("Export"), QStringLiteral("exportBtn"));
    // Both export buttons carry the same object name, so one style rule reaches both. A lookup by
    // that name cannot tell them apart; use the fields.
    c.btn_export_header = push(QStringLiteral("Export"), QStringLiteral("exportBtn"));
    c.btn_export_header->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    c.btn_export_header->hide();

    // 3. Header buttons.
    c.btn_help = push(QStringLiteral("Help"));
    c.btn_options = push(QStringLiteral("Options"));
    c.btn_about = push(QStringLiteral("About"));
    // The parent is given at once because setVisible(true) follows: a button without a parent
    // would open as a window of its own. As a child it waits until the window is shown, and with
    // ENABLE_UPDATER false it stays hidden then too.
    c.btn_update = new QPushButton(QStringLiteral("Check Updates"), this);
    c.btn_update->setObjectName(QStringLiteral("updateBtn"));
    c.btn_update->setVisible(ENABLE_UPDATER);
    c.btn_contact = push(QStringLiteral("Contact"));

    // 4. Transport and marker buttons; the accent names replace the plain one.
    for (QToolButton **b : {&c.btn_to_start, &c.btn_jump_back, &c.btn_step_back, &c.btn_step_fwd,
                            &c.btn_jump_fwd, &c.btn_to_end}) {
        *b = new QToolButton;
        (*b)->setObjectName(QStringLiteral("transportBtn"));
        (*b)->setAutoRaise(true);
    }
    c.btn_mark_start = new QToolButton;
    c.btn_mark_end = new QToolButton;
    c.btn_mask_draw = new QToolButton(this);
    // The four buttons must all exist by now. A 22 pixel icon in a 24 pixel square leaves one
    // pixel on each side.
    for (QToolButton *b : {c.btn_mark_start, c.btn_mark_end, c.btn_add_selected, c.btn_mask_draw}) {
        b->setObjectName(QStringLiteral("rangeMarkIconBtn"));
        b->setAutoRaise(true);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setFixedSize(24, 24);
        b->setIconSize(QSize(22, 22));
        // Text is the starting style for all four. The three marker buttons change to icons once
        // those are built, while the mask button keeps showing its "M".
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    // Has to follow the loop that names all six transport buttons, or that loop would overwrite
    // it. The two single-frame buttons are left out and keep "transportBtn".
    for (QToolButton *b : {c.btn_to_start, c.btn_jump_back, c.btn_jump_fwd, c.btn_to_end})
        b->setObjectName(QStringLiteral("transportAccent"));

    // 5. Texts.
    c.btn_to_start->setText(QStringLiteral("|<"));
    c.btn_jump_back->setText(QStringLiteral("<<"));
    c.btn_step_back->setText(QStringLiteral("<"));
    c.btn_step_fwd->setText(QStringLiteral(">"));
    c.btn_jump_fwd->setText(QStringLiteral(">>"));
    c.btn_to_end->setText(QStringLiteral(">|"));
    c.btn_mark_start->setText(QString());
    c.btn_mark_end->setText(QString());
    c.btn_add_selected->setText(QString());
    c.btn_mask_draw->setText(QStringLiteral("M"));
    // Checkable, so the button itself can hold an on or off state; it starts off and hidden.
    c.btn_mask_draw->setCheckable(true);
    c.btn_mask_draw->hide();

    // 6. Marker icons; letters when building them fails.
    try {
        const QString icons = ICONS_DIR();
        c.btn_mark_start->setIcon(
            QIcon(QDir(icons).filePath(QStringLiteral("range-marker-a.svg"))));
        c.btn_mark_end->setIcon(QIcon(QDir(icons).filePath(QStringLiteral("range-marker-b.svg"))));
        c.btn_add_selected->setIcon(
            QIcon(QDir(icons).filePath(QStringLiteral("range-marker-c.svg"))));
        // The style changes last in the block. If something above throws, the buttons are still
        // text-only and the letters set in the handler can be seen.
        for (QToolButton *b : {c.btn_mark_start, c.btn_mark_end, c.btn_add_selected})
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } catch (...) {
        c.btn_mark_start->setText(QStringLiteral("A"));
        c.btn_mark_end->setText(QStringLiteral("B"));
        c.btn_add_selected->setText(QStringLiteral("C"));
    }

    // 7. Tooltips, the mask mode label and the jump length.
    c.btn_to_start->setToolTip(QStringLiteral("Go to start"));
    c.btn_jump_back->setToolTip(QStringLiteral("Jump back 1 min"));
    c.btn_step_back->setToolTip(QStringLiteral("Step back one frame"));
    c.btn_step_fwd->setToolTip(QStringLiteral("Step forward one frame"));
    c.btn_jump_fwd->setToolTip(QStringLiteral("Jump forward 1 min"));
    c.btn_to_end->setToolTip(QStringLiteral("Go to end"));
    c.btn_mark_start->setToolTip(QStringLiteral("A - Start marker (cut mode)"));
    c.btn_mark_end->setToolTip(QStringLiteral("B - End marker (cut mode)"));
    c.btn_add_selected->setToolTip(QStringLiteral("C - Add cut range (cut mode)"));
    c.btn_mask_draw->setToolTip(QStringLiteral("Hold Ctrl to enable mask drawing mode."));
    c.lbl_mask_mode_state = new QLabel(QStringLiteral("Mask Mode OFF"));
    c.lbl_mask_mode_state->setObjectName(QStringLiteral("maskModeState"));
    c.lbl_mask_mode_state->setToolTip(QStringLiteral("Hold Ctrl to enable mask drawing mode."));
    c.lbl_mask_mode_state->hide();
    // 60000 ms is the one minute that the tooltips of the two jump buttons promise, so change the
    // number and those texts together.
    c._jump_ms_default = 60000;

    // 8. Media labels, picker, times, lists and the mask range controls.
    c.lbl_video = new WrappingLabel(QStringLiteral("Media: (none)"));
    c.lbl_srt = new WrappingLabel(QStringLiteral("Subs: (none)"));
    // A long file name would otherwise set the labels' least width and push the window wider. With
    // zero minimum and the Ignored policy the labels accept whatever width is left.
    for (QLabel *l : {c.lbl_video, c.lbl_srt}) {
        l->setMinimumWidth(0);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    c.in_subtitle_pick = new QComboBox;
    c.in_subtitle_pick->setToolTip(
        QStringLiteral("Select one of the matching subtitle files found for this media."));
    c.in_subtitle_pick->setMinimumWidth(220);
    c.in_subtitle_pick->hide();
    c.lbl_pos = new QLabel(QStringLiteral("00:00:00.000"));
    c.lbl_dur = new QLabel(QStringLiteral("00:00:00.000"));
    // Holds the same text that lbl_pos was just given. Keep the two starting values equal, so the
    // remembered text matches what the label shows.
    c._last_pos_label_text = QStringLiteral("00:00:00.000");

    c.list_ranges = new QListWidget;
    c.list_blur_ranges = new QListWidget;
    c.list_batches = new QListWidget;
    // Hides the bar without stopping the list from scrolling: moving the current row by keys or
    // from code still brings it into view.
    c.list_batches->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c.list_videos = new QListWidget(c.never_shown);
    c.list_videos->hide();
    c.list_srts = new QListWidget(c.never_shown);
    c.list_srts->hide();

    c.chk_blur_standalone = new QCheckBox(QStringLiteral("Standalone blur ROI"));
    c.chk_blur_standalone->setToolTip(QStringLiteral(
        "Optional isolated stage: applies freehand ROI blur only in selected time ranges."));
    // Nothing is connected to the new box yet, so setting its starting state here sets off no
    // handler. The same holds for the other starting values in this method.
    c.chk_blur_standalone->setChecked(true);
    c.btn_blur_draw =
        push(QStringLiteral("Draw Mask"), {},
             QStringLiteral("Enable freehand drawing on preview (mask is saved per blur range)."));
    // Must come before setChecked, which a button that is not checkable ignores.
    c.btn_blur_draw->setCheckable(true);
    c.btn_blur_draw->setChecked(false);
    c.btn_blur_mark_start =
        push(QStringLiteral("Start (S)"), {}, QStringLiteral("A - Mask start marker"));
    c.btn_blur_mark_end =
        push(QStringLiteral("End (N)"), {}, QStringLiteral("B - Mask end marker"));
    c.btn_blur_add = push(QStringLiteral("Add (V)"), {},
                          QStringLiteral("C - Add mask range using the current drawn mask"));
    c.btn_blur_remove_range = push(QStringLiteral("Remove Selected"));
    c.btn_blur_clear_ranges = push(QStringLiteral("Clear Ranges"));
    c.btn_blur_clear_mask = push(QStringLiteral("Clear Mask"));
    c.btn_delete_selected_range =
        push(QStringLiteral("Delete Selected Range"), {},
             QStringLiteral("Delete the selected mask/cut range from the timeline."));
    c.in_blur_effect = new QComboBox;
    c.in_blur_effect->setToolTip(
        QStringLiteral("Effect used inside the selected mask area during export."));
    // The first item of an empty box becomes current by itself, so the index set below only states
    // the choice: Blur, with the data "blur".
    add_items(c.in_blur_effect, {{"Blur", "blur"}, {"Black", "black"}, {"Pixelate", "pixelate"}});
    c.in_blur_effect->setCurrentIndex(0);

    // 9 and 10. The export panel, with the batch buttons inside its order.
    _make_export_panel_controls();

    // 11. Log, progress, Stop and the statistics holders.
    c.log = new QTextEdit(c.never_shown);
    c.log->setReadOnly(true);
    c.log->setPlaceholderText(QStringLiteral("Export log / ffmpeg output will appear here..."));
    c.log->hide();
    try {
        // Once the limit is passed the document drops its oldest blocks, so a long export cannot
        // grow the log without end. A limit of zero or less would mean no limit.
        c.log->document()->setMaximumBlockCount(state_._max_log_lines);
    } catch (...) {
    }
    auto *progress = new TwoToneProgressBar(this);
    progress->setUnfilledTextColor(QColor(ACCENT_DARK));
    c.progress_bar = progress;
    // With a range of 0 to 100 the value and %p are the same number: setting 42 shows "Export
    // progress: 42%". Another range would make %p a computed share.
    c.progress_bar->setRange(0, 100);
    c.progress_bar->setValue(0);
    c.progress_bar->setTextVisible(true);
    c.progress_bar->setFormat(QStringLiteral("Export progress: %p%"));
    c.btn_stop = push(QStringLiteral("Stop"));
    // Starts disabled, so it cannot be pressed before other code enables it.
    c.btn_stop->setEnabled(false);
    // The loop takes the addresses of the fields because it creates the labels itself; looping
    // over the pointers would fill copies and leave the fields unset.
    for (QLabel **l : {&c.lbl_stat_time, &c.lbl_stat_bitrate, &c.lbl_stat_final}) {
        *l = new QLabel(QStringLiteral("-"), c.never_shown);
        (*l)->hide();
    }
}

// Called from the middle of _make_controls, after never_shown is made. intake_, options_ and
// installs_ must already point to live objects, since they receive connections or are called
// directly here. The rows built here have no parent unless one is set, and wait for a layout to
// take them.
void MainWindow::_make_export_panel_controls()
{
    WindowControls &c = ui_;

    c.chk_censor = new QCheckBox(QStringLiteral("Censor profanity"));
    c.chk_censor->setChecked(true);
    c.chk_word_level = new QCheckBox(QStringLiteral("Word-level censor"));
    c.chk_word_level->setToolTip(
        QStringLiteral("Word-level censor: Precise does deeper timing checks (slower, not always "
                       "more correct); Fast does quicker checks (faster)."));
    c.chk_mode_accurate = new QCheckBox(QStringLiteral("Precise Mode"));
    c.chk_mode_fast = new QCheckBox(QStringLiteral("Fast Mode"));
    // Fast starts on and Precise off. Two check boxes in one row do not exclude each other by
    // themselves, so nothing in this pair's setup clears one when the other is ticked.
    c.chk_mode_fast->setChecked(true);
    c.word_level_mode_wrap = row_container(10);
    // Adding a control to the row's layout also makes the row its parent, so from here on the row
    // owns it and hides or shows it along with itself.
    row_layout(c.word_level_mode_wrap)->addWidget(c.chk_mode_accurate);
    row_layout(c.word_level_mode_wrap)->addWidget(c.chk_mode_fast);
    // The stretch takes the spare width, which keeps the boxes together at the left.
    row_layout(c.word_level_mode_wrap)->addStretch(1);

    c.word_level_install_btn =
        push(QStringLiteral("Install feature"), QStringLiteral("purpleAccentBtn"),
             QStringLiteral("Install word-level feature files (optional, about 20-25 minutes)."));
    // Button and time hint both start hidden, leaving just the check box in the row; show or hide
    // the two together.
    c.word_level_install_btn->hide();
    // installs_ is the context object, so the connection ends with it. The lambda reads the member
    // at the time of the click, not now.
    connect(c.word_level_install_btn, &QPushButton::clicked, installs_,
            [this] { installs_->_on_whisperx_install_link(); });
    c.word_level_install_hint = new QLabel(QStringLiteral("(installation: 20-25 minutes)"));
    c.word_level_install_hint->hide();
    c.word_level_check_wrap = row_container(6);
    row_layout(c.word_level_check_wrap)->addWidget(c.chk_word_level);
    row_layout(c.word_level_check_wrap)->addWidget(c.word_level_install_btn);
    row_layout(c.word_level_check_wrap)->addWidget(c.word_level_install_hint);

    c.chk_smart_review = new QCheckBox(QStringLiteral("Smart Review"));
    c.chk_smart_review->setToolTip(
        QStringLiteral("Review detected bad words before Purlo changes subtitles or audio."));

    c.chk_keyframes = new QCheckBox(QStringLiteral("Smart Cut"));
    c.chk_keyframes->setToolTip(QStringLiteral("H.264: keyframe copy mode (fast, video copy). "
                                               "HEVC/VP9: hybrid mode (copy middle, re-encode "
                                               "boundaries)."));
    c.chk_keyframes->setChecked(true);
    // The missing-tools messages tell the user to "click Check next to Smart Cut". The label and
    // the place of this button have to stay in step with that text.
    c.btn_ffmpeg_install_inline = push(QStringLiteral("Check"), QStringLiteral("purpleAccentBtn"),
                                       QStringLiteral("Check for user-extracted FFmpeg in ") +
                                           FFMPEG_FOLDER_TEXT + QStringLiteral("."));
    c.smart_cut_wrap = row_container(6);
    row_layout(c.smart_cut_wrap)->addWidget(c.chk_keyframes);
    row_layout(c.smart_cut_wrap)->addWidget(c.btn_ffmpeg_install_inline);
    row_layout(c.smart_cut_wrap)->addStretch(1);

    // The path goes in through the constructor, before any connection exists, so it sends no
    // textChanged to the handlers below; the loop further down makes up for that.
    c.in_words = new QLineEdit(_ensure_default_words_file());
    c.words_file_input_wrap = row_container(6);
    // The whole row lives under the holder, so the path field and its "+" button stay out of sight
    // but can still be read and set by code.
    c.words_file_input_wrap->setParent(c.never_shown);
    c.words_file_input_wrap->hide();
    row_layout(c.words_file_input_wrap)->addWidget(c.in_words, 1);
    c.btn_add_words_file = new QToolButton;
    c.btn_add_words_file->setObjectName(QStringLiteral("wordsFileInlineBtn"));
    c.btn_add_words_file->setText(QStringLiteral("+"));
    c.btn_add_words_file->setFixedSize(24, 24);
    c.btn_add_words_file->setCursor(Qt::PointingHandCursor);

    // Gets no items here, so it has no current item (index -1) until the tracks are filled in.
    c.in_audio_track = new QComboBox;
    c.in_audio_track->setToolTip(QStringLiteral("Select which audio track to process."));

    c.in_out_video = new QLineEdit;
    c.in_out_video->setStatusTip(
        QStringLiteral("Editing this path changes only the selected file."));
    c.btn_pick_output_dir = push(QStringLiteral("..."), QStringLiteral("outputFolderBtn"),
                                 QStringLiteral("Choose output folder"));
    c.btn_pick_output_dir->setFixedWidth(34);
    c.out_video_input_wrap = row_container(6);
    // Stretch 1 against 0 gives all the spare width to the path, while the folder button keeps its
    // fixed 34 pixels.
    row_layout(c.out_video_input_wrap)->addWidget(c.in_out_video, 1);
    row_layout(c.out_video_input_wrap)->addWidget(c.btn_pick_output_dir, 0);
    // Never visible, so the user cannot type in it; the sync call connected below runs at every
    // text change of in_out_video.
    c.in_out_srt = new QLineEdit(c.never_shown);
    c.in_out_srt->hide();

    for (QLineEdit *edit : {c.in_out_video, c.in_out_srt, c.in_words}) {
        // edit is captured by value because it is a loop variable: a reference would dangle once
        // the loop has ended.
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit](const QString &) { _schedule_line_edit_show_start(edit); });
        // Needed for text that was there before the connection, as with the words file path.
        _schedule_line_edit_show_start(edit);
    }
    // textChanged fires for typing and for setText alike, so the hidden subtitle path is synced
    // also when code sets the video path.
    connect(c.in_out_video, &QLineEdit::textChanged, intake_,
            [this](const QString &) { intake_->_sync_hidden_output_srt_from_video_output_text(); });
    // Waits for Enter or the loss of focus, because normalizing at every key press would rewrite a
    // path that is still half typed.
    connect(c.in_out_video, &QLineEdit::editingFinished, options_,
            [this] { options_->_normalize_output_media_input_path(); });
    // No text has changed since the connection was made, so the first sync is called by hand; the
    // tooltip update after it sets the starting tooltip in the same way.
    intake_->_sync_hidden_output_srt_from_video_output_text();
    options_->_update_output_media_tooltip();

    c.btn_edit_words = push(QStringLiteral("Edit Custom Words..."));
    c.btn_edit_words->setMaximumWidth(180);
    // Fixed takes the width from the button's size hint, which the line above caps at 180 pixels.
    c.btn_edit_words->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    c.lbl_detection_language = new QLabel(QStringLiteral("Audio / Subtitles Detection Language:\n"
                                                         "Mixed (All Languages)"));
    c.lbl_detection_language->setObjectName(QStringLiteral("detectionLangBox"));
    c.lbl_detection_language->setWordWrap(true);
    c.words_action_wrap = row_container(8);
    row_layout(c.words_action_wrap)->addWidget(c.btn_edit_words);
    row_layout(c.words_action_wrap)->addWidget(c.lbl_detection_language);
    row_layout(c.words_action_wrap)->addStretch(1);

    c.btn_add_words_file->setToolTip(
        QStringLiteral("Add .txt file(s). Words can be comma-separated or one per line."));
    // Added after in_words, which puts the "+" to the right of the field. The button was made
    // earlier, but its place comes from this call.
    row_layout(c.words_file_input_wrap)->addWidget(c.btn_add_words_file);

    // The batch buttons come here in the order of construction.
    c.btn_add_batch = push(QStringLiteral("Add Media + Subtitle"));
    c.btn_add_batch_folder = push(QStringLiteral("Add Folder"));
    // Carries the label "Remove Selected" in spite of its field name; go by the label when looking
    // for it.
    c.btn_load_batch = push(QStringLiteral("Remove Selected"));
    c.btn_export_batch = push(QStringLiteral("Export Batch"));
    c.btn_batch_up = new QToolButton;
    c.btn_batch_up->setToolTip(QStringLiteral("Previous batch job"));
    // The style draws the arrow itself, so these two buttons need neither an icon file nor a text.
    c.btn_batch_up->setArrowType(Qt::UpArrow);
    c.btn_batch_down = new QToolButton;
    c.btn_batch_down->setToolTip(QStringLiteral("Next batch job"));
    c.btn_batch_down->setArrowType(Qt::DownArrow);

    c.in_preset = new QComboBox(c.never_shown);
    add_items(c.in_preset, {{"Fast encoding (larger files)", "veryfast"},
                            {"Balanced (recommended)", "medium"},
                            {"Slow encoding (smaller files)", "slow"}});
    // Index 1 is "Balanced", with the data "medium". The index counts items, so moving an entry in
    // the list above changes the default unless this number moves too.
    c.in_preset->setCurrentIndex(1);
    c.in_vcodec = new QComboBox(c.never_shown);
    // The data are encoder names as FFmpeg spells them, unlike the labels, which may be reworded.
    // The audio box below follows the same pattern.
    add_items(c.in_vcodec, {{"H.264 (recommended)", "libx264"},
                            {"H.265 / HEVC (smaller files)", "libx265"},
                            {"VP9 (web-friendly)", "libvpx-vp9"}});
    c.in_vcodec->setCurrentIndex(0);
    c.in_acodec = new QComboBox(c.never_shown);
    add_items(c.in_acodec, {{"AAC (recommended)", "aac"},
                            {"MP3 (legacy)", "libmp3lame"},
                            {"Opus (efficient)", "libopus"}});
    c.in_acodec->setCurrentIndex(0);
    for (QComboBox *b : {c.in_preset, c.in_vcodec, c.in_acodec})
        b->hide();

    // Grid of the word-level settings, kept under the holder and hidden. The controls made without
    // a parent below become its children when the grid takes them.
    c.word_level_box = new QWidget(c.never_shown);
    c.word_level_box->setMinimumWidth(0);
    c.word_level_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *grid = new QGridLayout(c.word_level_box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    c.in_word_level_mode = new QComboBox;
    add_items(c.in_word_level_mode, {{"Mute", "mute"}, {"Beep", "beep"}});
    c.in_word_level_mode->setCurrentIndex(0);
    c.in_word_level_language = new QComboBox;
    c.in_word_level_language->setToolTip(
        QStringLiteral("Pick the spoken audio language; Precise does deeper timing checks (slower, "
                       "not always more correct), Fast does quicker checks (faster)."));
    c.in_word_level_language->setMinimumWidth(100);
    c.in_word_level_language->setMaximumWidth(170);
    c.in_word_level_language->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Frequency and volume are plain text, and no validator is set here, so a reader gets exactly
    // what was typed, including an empty string.
    c.in_word_level_freq = new QLineEdit(QStringLiteral("1000"));
    c.in_word_level_freq->setMinimumWidth(60);
    c.in_word_level_freq->setMaximumWidth(76);
    c.in_word_level_volume = new QLineEdit(QStringLiteral("0.1"));
    c.in_word_level_volume->setMinimumWidth(48);
    c.in_word_level_volume->setMaximumWidth(60);
    // This method adds no items to the language box itself; the refresh is called once the box
    // exists.
    options_->_refresh_word_level_language_options(false);
    grid->addWidget(new QLabel(QStringLiteral("Audio Language:")), 0, 0);
    grid->addWidget(c.in_word_level_language, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Mode:")), 0, 2);
    grid->addWidget(c.in_word_level_mode, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Beep Hz:")), 1, 0);
    grid->addWidget(c.in_word_level_freq, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Beep Vol:")), 1, 2);
    grid->addWidget(c.in_word_level_volume, 1, 3);
    // Column 1 takes the spare width and column 3 none. The fields in column 1 still stop at their
    // own maximum, 170 pixels for the language and 76 for the frequency.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 0);
    c.word_level_box->hide();
}

} // namespace purlo

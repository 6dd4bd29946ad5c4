/*
 * Drives a MainWindow through its own controls and checks which operations a probe records. The
 * helpers at the top put buttons, combo boxes and lists into a state where an action is sure to
 * emit a signal. A table of cases then pairs each such action with the operations it must reach,
 * and one loop runs the table against a single window, clearing the probe before each case. The
 * remaining tests cover what the table cannot show: the values passed along, the focus gate on
 * marker shortcuts, shortcut scope and the button that depends on a tool lookup. Most tests show
 * the window first, because visible buttons get real mouse clicks and hidden ones do not.
 */
#include "window_fixture.h"

#include "ui/widgets/cut_timeline.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace purlo;
using namespace purlo::test;

namespace {

// The fixed size gives every run the same layout for the mouse clicks. An ASSERT in a void helper
// leaves the helper only: if the window is never exposed, the failure is recorded but the calling
// test goes on.
void show_active(MainWindow &w)
{
    w.resize(1280, 800);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(20);
}

// Declared ahead because press calls it before its definition.
void press_enabled(QAbstractButton *b);

// Qt drops clicks on a disabled button, so the button is enabled for the click alone. The state
// found on entry is put back afterwards and overrides whatever the click's handler set: a button
// that was disabled ends up disabled again.
void press(QAbstractButton *b)
{
    // The features enable and disable buttons with the window's state (no
    // media: no export); the hookup is what counts here.
    const bool was_enabled = b->isEnabled();
    b->setEnabled(true);
    press_enabled(b);
    b->setEnabled(was_enabled);
}

// Expects an enabled button. A visible one gets a mouse event through the widget itself; a hidden
// one has no usable place on screen, so click() emits the signal directly. For a check box the
// default click position, the centre, can fall to the right of a short text, so the click goes 8
// pixels from the left edge at half height.
void press_enabled(QAbstractButton *b)
{
    // A check box takes clicks on its box and text only.
    if (b->isVisible() && qobject_cast<QCheckBox *>(b))
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    else if (b->isVisible())
        QTest::mouseClick(b, Qt::LeftButton);
    else
        b->click();
}

// One row of the table. The name only labels failure messages, and ops is the complete set
// expected from act; the order of its entries is not compared.
struct WiringCase
{
    const char *name;
    std::function<void(MainWindow &)> act;
    QStringList ops;
};

// Guarantees at least two rows, so item(0) exists and the current row can change. Rows already
// present stay: a list with one row ends up with three.
QListWidget *with_rows(QListWidget *list)
{
    if (list->count() < 2) {
        list->addItem(QStringLiteral("row 0"));
        list->addItem(QStringLiteral("row 1"));
    }
    return list;
}

QComboBox *with_items(QComboBox *box)
{
    if (box->count() < 2) {
        // Adding the first item to an empty combo box selects it and emits the index change.
        // Blocked here, so the filling is not counted as the user's choice.
        const QSignalBlocker block(box);
        box->addItem(QStringLiteral("one"), 1);
        box->addItem(QStringLiteral("two"), 2);
        box->setCurrentIndex(0);
    }
    return box;
}

// With at least two items the new index differs from the old one, so the change signal is sure to
// fire. The modulo wraps the last entry to the first: with two items, 0 goes to 1 and 1 goes to 0.
void next_index(QComboBox *box)
{
    with_items(box);
    box->setCurrentIndex((box->currentIndex() + 1) % box->count());
}

void next_row(QListWidget *list)
{
    with_rows(list);
    // Picks a row other than the current one, since setting the same row again emits nothing. An
    // untouched list has current row -1 and goes to 0; row 0 goes to 1; any later row goes to 0.
    list->setCurrentRow(list->currentRow() == 0 ? 1 : 0);
}

// The cases share one window and run in this order, so what one leaves behind is there for the
// next: rows added to a list stay, and toggles keep their new state. A new case must hold whatever
// state the earlier ones produced.
std::vector<WiringCase> control_cases()
{
    // The second operation expected of the processing check boxes, next to the one specific to
    // each; smart review expects this one alone.
    const QString save = QStringLiteral("_save_processing_toggle_preferences");
    // Takes a pointer to member instead of a button, because the table is built without a window;
    // the button is looked up in the window passed to act. Being generic, it accepts members of
    // different button classes.
    auto click = [](auto m) { return [m](MainWindow &w) { press(w.ui().*m); }; };
    return {
        {"open media", click(&WindowControls::btn_open_video), {"add_media_with_subtitle"}},
        {"open srt", click(&WindowControls::btn_open_srt), {"open_srt"}},
        {"play", click(&WindowControls::btn_play), {"toggle_play"}},
        {"play ranges", click(&WindowControls::btn_play_selected_ranges), {"play_selected_ranges"}},
        {"C button", click(&WindowControls::btn_add_selected), {"_on_marker_add_triggered"}},
        {"delete range",
         click(&WindowControls::btn_clear_selection),
         {"delete_selected_timeline_range"}},
        {"A button", click(&WindowControls::btn_mark_start), {"_on_marker_start_triggered"}},
        {"B button", click(&WindowControls::btn_mark_end), {"_on_marker_end_triggered"}},
        {"M toggle", click(&WindowControls::btn_mask_draw), {"_on_mask_draw_toggled"}},
        {"remove range",
         click(&WindowControls::btn_remove_selected_range),
         {"remove_selected_range"}},
        {"clear ranges", click(&WindowControls::btn_clear_ranges), {"clear_ranges"}},
        {"import ranges", click(&WindowControls::btn_import_ranges), {"import_ranges"}},
        {"export ranges", click(&WindowControls::btn_export_ranges), {"export_ranges"}},
        {"cut list row",
         [](MainWindow &w) { next_row(w.ui().list_ranges); },
         {"_on_cut_range_selection_changed"}},
        {"standalone blur",
         click(&WindowControls::chk_blur_standalone),
         {"_on_blur_standalone_toggled"}},
        {"draw mask", click(&WindowControls::btn_blur_draw), {"_on_blur_draw_toggled"}},
        {"mask start", click(&WindowControls::btn_blur_mark_start), {"mark_blur_start"}},
        {"mask end", click(&WindowControls::btn_blur_mark_end), {"mark_blur_end"}},
        {"mask add", click(&WindowControls::btn_blur_add), {"add_blur_range"}},
        {"mask remove",
         click(&WindowControls::btn_blur_remove_range),
         {"remove_selected_blur_range"}},
        {"mask clear ranges", click(&WindowControls::btn_blur_clear_ranges), {"clear_blur_ranges"}},
        {"mask clear", click(&WindowControls::btn_blur_clear_mask), {"clear_blur_mask"}},
        {"delete selected range",
         click(&WindowControls::btn_delete_selected_range),
         {"delete_selected_timeline_range"}},
        {"mask effect",
         [](MainWindow &w) { next_index(w.ui().in_blur_effect); },
         {"_on_blur_effect_changed"}},
        {"mask list row",
         [](MainWindow &w) { next_row(w.ui().list_blur_ranges); },
         {"_on_blur_range_selection_changed"}},
        {"mask list click",
         [](MainWindow &w) {
             // The signal is emitted directly, so the row needs no position on screen and the
             // current row does not move. The item pointer is valid because with_rows ensures a
             // first row.
             QListWidget *l = with_rows(w.ui().list_blur_ranges);
             emit l->itemClicked(l->item(0));
         },
         {"_on_blur_range_item_clicked"}},
        {"stop",
         [](MainWindow &w) {
             // press restores the state it finds, which is enabled here, so the line after it
             // disables the button again for the cases that follow.
             w.ui().btn_stop->setEnabled(true);
             press(w.ui().btn_stop);
             w.ui().btn_stop->setEnabled(false);
         },
         {"stop_export"}},
        {"reset", click(&WindowControls::btn_reset), {"reset_all"}},
        {"export", click(&WindowControls::btn_export), {"export"}},
        {"header export", click(&WindowControls::btn_export_header), {"export"}},
        {"add batch", click(&WindowControls::btn_add_batch), {"add_batch_pair"}},
        {"add folder", click(&WindowControls::btn_add_batch_folder), {"add_batch_folder"}},
        {"remove batch", click(&WindowControls::btn_load_batch), {"remove_selected_batch"}},
        {"export batch", click(&WindowControls::btn_export_batch), {"export_batch_all"}},
        {"batch up",
         [](MainWindow &w) {
             // Enabled before press, so the button remains enabled after the click. The expected
             // string includes the argument, which tells the up button (-1) from the down button
             // (1).
             w.ui().btn_batch_up->setEnabled(true);
             press(w.ui().btn_batch_up);
         },
         {"_move_batch_selection(-1)"}},
        {"batch down",
         [](MainWindow &w) {
             w.ui().btn_batch_down->setEnabled(true);
             press(w.ui().btn_batch_down);
         },
         {"_move_batch_selection(1)"}},
        {"output folder", click(&WindowControls::btn_pick_output_dir), {"_pick_output_folder"}},
        {"help", click(&WindowControls::btn_help), {"show_help"}},
        {"options", click(&WindowControls::btn_options), {"show_options"}},
        {"about", click(&WindowControls::btn_about), {"show_about"}},
        {"updates", click(&WindowControls::btn_update), {"check_updates_manual"}},
        {"ffmpeg check",
         click(&WindowControls::btn_ffmpeg_install_inline),
         {"_on_ffmpeg_install_link"}},
        {"contact", click(&WindowControls::btn_contact), {"contact_support"}},
        {"edit words", click(&WindowControls::btn_edit_words), {"edit_words"}},
        {"add words file", click(&WindowControls::btn_add_words_file), {"add_words_file"}},
        {"subtitle pick",
         [](MainWindow &w) { next_index(w.ui().in_subtitle_pick); },
         {"_on_subtitle_pick_changed"}},
        {"censor", click(&WindowControls::chk_censor), {"_update_word_level_ui", save}},
        {"word level", click(&WindowControls::chk_word_level), {"_on_word_level_toggled", save}},
        {"precise", click(&WindowControls::chk_mode_accurate), {"_on_mode_accurate_toggled", save}},
        {"fast", click(&WindowControls::chk_mode_fast), {"_on_mode_fast_toggled", save}},
        {"word level language",
         [](MainWindow &w) { next_index(w.ui().in_word_level_language); },
         {"_on_word_level_language_changed"}},
        {"smart cut", click(&WindowControls::chk_keyframes), {"on_keyframe_mode_changed", save}},
        {"smart review", click(&WindowControls::chk_smart_review), {save}},
        {"audio track",
         [](MainWindow &w) { next_index(w.ui().in_audio_track); },
         {"_on_audio_track_changed"}},
        {"to start", click(&WindowControls::btn_to_start), {"seek_to_start"}},
        {"to end", click(&WindowControls::btn_to_end), {"seek_to_end"}},
        {"jump back", click(&WindowControls::btn_jump_back), {"jump_back"}},
        {"jump forward", click(&WindowControls::btn_jump_fwd), {"jump_forward"}},
        {"step back", click(&WindowControls::btn_step_back), {"step_back_frame"}},
        {"step forward", click(&WindowControls::btn_step_fwd), {"step_forward_frame"}},
        {"batch row click",
         [](MainWindow &w) {
             // Only the click signal is sent, without a row change, so _load_selected_batch_item
             // is expected alone; the next case covers the row change on the same list.
             QListWidget *l = with_rows(w.ui().list_batches);
             emit l->itemClicked(l->item(0));
         },
         {"_load_selected_batch_item"}},
        {"batch row change",
         [](MainWindow &w) { next_row(w.ui().list_batches); },
         {"_update_batch_nav_buttons"}},
        {"media list double click",
         [](MainWindow &w) {
             QListWidget *l = with_rows(w.ui().list_videos);
             emit l->itemDoubleClicked(l->item(0));
         },
         {"_load_selected_video_item"}},
        {"subtitle list double click",
         [](MainWindow &w) {
             QListWidget *l = with_rows(w.ui().list_srts);
             emit l->itemDoubleClicked(l->item(0));
         },
         {"_load_selected_srt_item"}},
        // Timeline signals.
        {"timeline markers",
         [](MainWindow &w) { emit w.ui().timeline->blurMarkersChanged(QVariant(100), QVariant()); },
         {"_on_timeline_blur_markers_changed"}},
        {"timeline seek",
         [](MainWindow &w) { emit w.ui().timeline->seekRequested(1234); },
         {"on_seek_requested"}},
        {"timeline scrub",
         [](MainWindow &w) { emit w.ui().timeline->scrubStateChanged(true); },
         {"on_scrub_state"}},
        {"timeline cut selected",
         [](MainWindow &w) { emit w.ui().timeline->cutRangeSelected(2); },
         {"_on_timeline_cut_range_selected"}},
        {"timeline mask selected",
         [](MainWindow &w) { emit w.ui().timeline->blurRangeSelected(1); },
         {"_on_timeline_blur_range_selected"}},
        {"timeline cut edited",
         [](MainWindow &w) { emit w.ui().timeline->cutRangeEdited(0, 1.0, 2.0); },
         {"_on_timeline_cut_range_edited"}},
        {"timeline mask edited",
         [](MainWindow &w) { emit w.ui().timeline->blurRangeEdited(0, 1.0, 2.5); },
         {"_on_timeline_blur_range_edited"}},
        {"timeline viewport",
         [](MainWindow &w) { emit w.ui().timeline->viewportChanged(0, 5000, true); },
         {"on_timeline_viewport_changed"}},
    };
}

// Two checks per case. Each expected operation must be counted exactly once, which a doubled
// connection would break, and the total must equal the number expected, which an unlisted
// operation would break. For the censor box both counts must be 1 and the total 2; a third
// operation fails the total even though both counts still hold.
void expect_each_once(ShellWindow &s)
{
    for (const WiringCase &c : control_cases()) {
        s.probe->clear();
        c.act(s.w());
        // Lets queued slots run before counting; otherwise their calls would be missed here and
        // show up in the next case.
        QApplication::processEvents();
        for (const QString &op : c.ops)
            EXPECT_EQ(s.probe->count(op), 1) << c.name << ": " << op.toStdString();
        EXPECT_EQ(s.probe->wiringOperations().size(), c.ops.size())
            << c.name << ": "
            << s.probe->wiringOperations().join(QStringLiteral(", ")).toStdString();
    }
}

} // namespace

TEST(Shell_Wiring, EachControlAndTimelineSignalReachesItsOperationOnce)
{
    ShellWindow s;
    show_active(s.w());
    expect_each_once(s);
}

TEST(Shell_Wiring, AnotherSetupRefreshWiresNothingTwice)
{
    ShellWindow s;
    show_active(s.w());
    s.w()._update_setup_buttons();
    s.w()._update_setup_buttons();
    // Runs the event loop briefly, so that anything the refreshes left pending is done before the
    // first case clears the probe.
    QTest::qWait(5);
    expect_each_once(s);
    // The window's own action list must not grow with a refresh either; a repeated addition of new
    // actions would raise the count above nine.
    EXPECT_EQ(s.w().actions().size(), 9);
}

TEST(Shell_Wiring, ValuesArriveAsTheSignalCarriesThem)
{
    ShellWindow s;
    s.probe->clear();
    emit s.w().ui().timeline->cutRangeEdited(3, 1.5, 2.25);
    // An ASSERT, because values[0] is read next and needs an entry.
    ASSERT_EQ(s.probe->values.size(), 1);
    EXPECT_EQ(s.probe->values[0], (QVariantList{3, 1.5, 2.25}));
    s.probe->clear();
    press(s.w().ui().btn_export);
    ASSERT_EQ(s.probe->values.size(), 1);
    // The clicked signal carries the checked state, which is false for a button that cannot be
    // checked.
    EXPECT_EQ(s.probe->values[0], (QVariantList{false}));
}

TEST(Shell_Wiring, MarkerShortcutsWaitWhileALineEditHasFocus)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_active(w);
    QLineEdit *edit = w.ui().in_out_video;
    edit->setFocus();
    // Focus arrives only once the window is active, which can take some time. Without it the gate
    // would be open and the triggers below would go through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 2000));
    s.probe->clear();
    // trigger() skips Qt's key matching, so the result shows the gate behind the action, not which
    // widget would have received the key press.
    for (QAction *a : {w.ui().act_mark_start, w.ui().act_mark_end, w.ui().act_add_cut,
                       w.ui().act_delete_selected_range})
        a->trigger();
    EXPECT_TRUE(s.probe->wiringOperations().isEmpty())
        << s.probe->wiringOperations().join(QStringLiteral(", ")).toStdString();
    // The buttons act whatever has the focus; Space and zoom have no gate.
    press(w.ui().btn_mark_start);
    w.ui().act_space->trigger();
    w.ui().act_timeline_zoom_in->trigger();
    // The probe has not been cleared since before the four gated triggers, so this exact, ordered
    // list also shows that none of them arrived late.
    EXPECT_EQ(s.probe->wiringOperations(),
              (QStringList{QStringLiteral("_on_marker_start_triggered"),
                           QStringLiteral("toggle_play"), QStringLiteral("_zoom_timeline(1)")}));
}

TEST(Shell_Wiring, ShortcutsAreApplicationWide)
{
    ShellWindow s;
    const WindowControls &c = s.w().ui();
    // On many keyboard layouts plus is Shift with the equals key, so the second sequence makes the
    // shortcut work without Shift.
    EXPECT_EQ(c.act_timeline_zoom_in->shortcuts(),
              (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl++")),
                                   QKeySequence(QStringLiteral("Ctrl+="))}));
    // Application scope lets a shortcut fire while another window of the program is active; the Qt
    // default is limited to the action's own window.
    for (QAction *a : s.w().actions())
        EXPECT_EQ(a->shortcutContext(), Qt::ApplicationShortcut);
}

TEST(Shell_Wiring, CheckButtonFollowsTheToolLookup)
{
    ShellWindow s;
    MainWindow &w = s.w();
    // isVisible() is false for every child of a hidden window, so without this the first check
    // would pass whatever the button's own state.
    show_active(w);
    QPushButton *check = w.ui().btn_ffmpeg_install_inline;
    EXPECT_FALSE(check->isVisible());
    *s.ffprobe = false;
    // Puts the button into a busy state by hand, so the checks below prove that the refresh resets
    // both text and enabled state and does not merely show the button.
    check->setText(QStringLiteral("Checking..."));
    check->setEnabled(false);
    w._update_setup_buttons();
    EXPECT_TRUE(check->isVisible());
    EXPECT_EQ(check->text(), QStringLiteral("Check"));
    EXPECT_TRUE(check->isEnabled());
    *s.ffprobe = true;
    w._update_setup_buttons();
    EXPECT_FALSE(check->isVisible());
}

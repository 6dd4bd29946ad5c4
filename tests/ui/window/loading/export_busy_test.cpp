/*
 * Checks what a running export changes in the window: the locked controls, the Stop button, the
 * start time and its timer, the export buttons and the batch prefix of the status text. No export
 * runs here; the tests set the state fields by hand and call the lock, the button update or the
 * text helpers. The lock and the button update turn state into enabled or hidden widgets, while
 * the batch helpers combine the list's current row with the run's counters. A lock has to be
 * released before the next one counts as a new export.
 */
#include "loading_world.h"

#include "ui/widgets/cut_timeline.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Controls the lock has to turn off. The Stop button is left out because it goes the other way,
// and word_level_box is checked separately in the test. A control added here also raises the count
// of 41 expected below.
QList<QWidget *> locked_controls(WindowControls &ui)
{
    return {ui.btn_open_video,
            ui.btn_open_srt,
            ui.btn_add_selected,
            ui.btn_play_selected_ranges,
            ui.btn_clear_selection,
            ui.btn_mark_start,
            ui.btn_mark_end,
            ui.btn_mask_draw,
            ui.btn_remove_selected_range,
            ui.btn_clear_ranges,
            ui.btn_reset,
            ui.btn_import_ranges,
            ui.btn_export_ranges,
            ui.chk_blur_standalone,
            ui.btn_blur_draw,
            ui.btn_blur_mark_start,
            ui.btn_blur_mark_end,
            ui.btn_blur_add,
            ui.btn_blur_remove_range,
            ui.btn_blur_clear_ranges,
            ui.btn_blur_clear_mask,
            ui.btn_delete_selected_range,
            ui.list_blur_ranges,
            ui.chk_censor,
            ui.chk_word_level,
            ui.chk_smart_review,
            ui.chk_mode_accurate,
            ui.chk_mode_fast,
            ui.chk_keyframes,
            ui.btn_add_batch,
            ui.btn_add_batch_folder,
            ui.btn_load_batch,
            ui.btn_export_batch,
            ui.btn_batch_up,
            ui.btn_batch_down,
            ui.btn_add_words_file,
            ui.btn_edit_words,
            ui.list_batches,
            ui.word_level_install_btn,
            ui.btn_ffmpeg_install_inline,
            ui.in_audio_track};
}

} // namespace

TEST(Loading_ExportLock, LockDisablesTheControlsAndEnablesStop)
{
    LoadingWorld world;
    WindowControls &ui = world.w().ui();
    const QList<QWidget *> controls = locked_controls(ui);
    ASSERT_EQ(controls.size(), 41);
    // A missing control fails here instead of crashing the loops below.
    for (QWidget *c : controls)
        ASSERT_NE(c, nullptr);

    world.clock->advance(5.0);
    world.loading().set_export_busy(true);
    const std::optional<double> started = world.s()._export_started_at;
    ASSERT_TRUE(started);
    EXPECT_TRUE(world.s()._export_elapsed_timer->isActive());
    for (QWidget *c : controls)
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_FALSE(ui.word_level_box->isEnabled());
    EXPECT_TRUE(ui.btn_stop->isEnabled());
    // A repeated lock keeps the first start time.
    world.clock->advance(3.0);
    // The clock now reads three seconds more, so a start time taken again would differ from the
    // first.
    world.loading().set_export_busy(true);
    EXPECT_EQ(world.s()._export_started_at, started);

    world.loading().set_export_busy(false);
    EXPECT_FALSE(world.s()._export_started_at);
    EXPECT_FALSE(world.s()._export_elapsed_timer->isActive());
    EXPECT_FALSE(ui.btn_stop->isEnabled());
    // Contrast with the end of this test: on release this box comes back just when the media is
    // not audio-only.
    EXPECT_TRUE(ui.chk_keyframes->isEnabled());
    // After a release the lock counts as a new export, and its start time is three seconds past
    // the first one.
    world.loading().set_export_busy(true);
    EXPECT_NE(world.s()._export_started_at, started);
    world.loading().set_export_busy(false);

    // Smart Cut stays off for an audio-only media.
    world.s()._audio_only_source = true;
    // No lock comes before this release; the call still works out the enabled state again, now
    // with the audio-only flag set.
    world.loading().set_export_busy(false);
    EXPECT_FALSE(ui.chk_keyframes->isEnabled());
}

TEST(Loading_ExportLock, ExportButtonsFollowTheirRules)
{
    LoadingWorld world;
    WindowState &s = world.s();
    WindowControls &ui = world.w().ui();
    // One row of inputs with the expected state of the export buttons. The batch button has fewer
    // conditions: it stays enabled without a subtitle or during a probe, and goes off for a
    // keyframe scan, a waiting export or a running one.
    struct Case
    {
        const char *name;
        bool srt, probe, keyframes, waiting, busy;
        bool export_enabled, batch_enabled;
    };
    const Case cases[] = {
        {"no subtitle", false, false, false, false, false, false, true},
        {"ready", true, false, false, false, false, true, true},
        {"probe running", true, true, false, false, false, false, true},
        {"keyframe scan", true, false, true, false, false, false, false},
        {"export waits", true, false, false, true, false, false, false},
        {"busy", true, false, false, false, true, false, false},
    };
    s.video_path = QStringLiteral("/m/a.mp4");
    for (const Case &c : cases) {
        s.srt_path = c.srt ? std::optional<QString>(QStringLiteral("/m/a.srt")) : std::nullopt;
        // Flags of running jobs need a running thread to survive the repair.
        QThread runner;
        // Rows without a job leave the thread unstarted; the wait below then returns at once.
        if (c.probe || c.keyframes)
            runner.start();
        s._probe_thread = c.probe ? &runner : nullptr;
        s._keyframe_thread = c.keyframes ? &runner : nullptr;
        s._loading_probe = c.probe;
        s._loading_keyframes = c.keyframes;
        s._pending_export_after_keyframes = c.waiting;
        s._export_busy = c.busy;
        world.loading()._update_export_button_state();
        EXPECT_EQ(ui.btn_export->isEnabled(), c.export_enabled) << c.name;
        EXPECT_EQ(ui.btn_export_header->isEnabled(), c.export_enabled) << c.name;
        EXPECT_EQ(ui.btn_export_batch->isEnabled(), c.batch_enabled) << c.name;
        // The thread is local to this round and must have ended before it is destroyed, because Qt
        // aborts the process when a running QThread is deleted. Fields and flags are then emptied,
        // so the next row starts without a job.
        runner.quit();
        runner.wait();
        s._probe_thread.clear();
        s._keyframe_thread.clear();
        s._loading_probe = s._loading_keyframes = false;
    }
    s._right_panel_collapsed = true;
    world.loading()._update_export_button_state();
    // The header button is shown just while the right panel is collapsed. isHidden reads the
    // button's own flag, so the check works whether or not the window is on screen.
    EXPECT_FALSE(ui.btn_export_header->isHidden());
    s._right_panel_collapsed = false;
    world.loading()._update_export_button_state();
    EXPECT_TRUE(ui.btn_export_header->isHidden());
}

TEST(Loading_ExportLock, BatchPositionAndPrefix)
{
    LoadingWorld world;
    WindowState &s = world.s();
    QListWidget *list = world.w().ui().list_batches;
    // An empty list gives position 1 of 0, not position 0.
    EXPECT_EQ(world.loading()._current_batch_visible_position(), std::make_pair(1, 0));
    for (int i = 0; i < 5; ++i)
        list->addItem(QStringLiteral("row %1").arg(i));
    // Without a current row the position comes from the finished jobs: 2 done, so the third of 5.
    list->setCurrentRow(-1);
    s._batch_export_done = 2;
    EXPECT_EQ(world.loading()._current_batch_visible_position(), std::make_pair(3, 5));
    // A current row wins over the counter: row index 4 gives 5, although just 2 jobs are done.
    list->setCurrentRow(4);
    EXPECT_EQ(world.loading()._current_batch_visible_position(), std::make_pair(5, 5));

    // Rows and a finished count are not enough; the prefix stays empty until a batch export is
    // active.
    EXPECT_EQ(world.loading()._batch_status_prefix(), QString());
    s._batch_export_active = true;
    list->setCurrentRow(1);
    s.video_path = QStringLiteral("/m/clip.mp4");
    // Row index 1 gives 2 of 5, and the path is cut down to its file name. Without a video path
    // the bracketed part is left out.
    EXPECT_EQ(world.loading()._batch_status_prefix(), QStringLiteral("Batch 2/5 [clip.mp4]: "));
    s.video_path.reset();
    EXPECT_EQ(world.loading()._batch_status_prefix(), QStringLiteral("Batch 2/5: "));
    // A run of 4 jobs out of the 5 rows (one left out), on its second job shown in row 4:
    // the run's own count.
    s._batch_export_total = 4;
    // 1 done plus the one in progress gives 2 of 4; counting by row index 3 would have said 4 of
    // 5.
    s._batch_export_done = 1;
    list->setCurrentRow(3);
    EXPECT_EQ(world.loading()._batch_status_prefix(), QStringLiteral("Batch 2/4: "));
    // 4 done plus 1 would be 5 of 4, so the position is held at the total.
    s._batch_export_done = 4;
    EXPECT_EQ(world.loading()._batch_status_prefix(), QStringLiteral("Batch 4/4: "));
}

TEST(Loading_ExportLock, LockDropsTheTimelineSelection)
{
    LoadingWorld world;
    CutTimeline *timeline = world.w().ui().timeline;
    timeline->setDuration(10000);
    timeline->setSelectionAnchorMs(1000);
    timeline->setSelectionEndMs(2000);
    // Without a selection to begin with, the check after the lock would prove nothing.
    ASSERT_TRUE(timeline->selectionSeconds());
    world.loading().set_export_busy(true);
    EXPECT_FALSE(timeline->selectionSeconds());
}

// A box the lock disables looks disabled, ticked or not: its tick box (not
// only its text) is drawn otherwise than while it takes clicks.
TEST(Loading_ExportLock, LockedBoxesLookLocked)
{
    LoadingWorld world;
    WindowControls &ui = world.w().ui();
    world.w().show();
    // Grabs just the indicator, at the place the style reports for it, so a greyed label alone
    // can't make two pictures differ. initFrom gives the style the widget's rectangle and layout
    // direction, which it needs to find that place.
    const auto tick_box = [](QCheckBox *box) {
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        return box->grab(r).toImage();
    };
    for (QCheckBox *box : {ui.chk_keyframes, ui.chk_censor, ui.chk_smart_review}) {
        for (const bool ticked : {true, false}) {
            SCOPED_TRACE(box->text().toStdString() + (ticked ? ", ticked" : ", not ticked"));
            // Released and enabled first, so that the reference picture shows a usable box. A box
            // that was already disabled would look the same before and after the lock.
            world.loading().set_export_busy(false);
            box->setEnabled(true);
            box->setChecked(ticked);
            const QImage open = tick_box(box);
            world.loading().set_export_busy(true);
            ASSERT_FALSE(box->isEnabled());
            // QImage compares by content, so one differing pixel is enough.
            EXPECT_NE(tick_box(box), open);
            world.loading().set_export_busy(false);
        }
    }
}

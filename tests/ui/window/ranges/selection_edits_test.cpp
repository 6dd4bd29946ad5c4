// The timeline's selection, marker and edit slots, Escape and Delete.

#include "ranges_world.h"

#include "model/mask_payload.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

// The list and the timeline each hold a selection, and the list's row wins when they differ.
// Without a current row the timeline's index is used.
TEST(Ranges_Selection, SelectedIndexPrefersTheListRow)
{
    RangesWorld world;
    world.load();
    world.s().cut_ranges = {Range(1, 2), Range(3, 4), Range(5, 6)};
    world.r().refresh_range_list();
    world.timeline().setSelectedCutIndex(2);
    EXPECT_EQ(world.r()._selected_cut_range_index(), 2);
    {
        // Blocked signals keep the row change from reaching the timeline, so the list says 1 while
        // the timeline still says 2.
        const QSignalBlocker blocker(world.ui().list_ranges);
        world.ui().list_ranges->setCurrentRow(1);
    }
    EXPECT_EQ(world.r()._selected_cut_range_index(), 1);
}

TEST(Ranges_Selection, PickingAMaskRangeShowsItsTimes)
{
    RangesWorld world;
    world.load();
    world.s().cut_ranges = {Range(7, 8)};
    // Starts with the cut's row current, so the checks below can show that picking a mask range
    // drops the cut selection in both the list and the timeline.
    world.r().refresh_range_list(0);
    world.s().blur_ranges = {Range(1.0, 3.5)};
    world.s().blur_range_masks = {stroke_payload(0.1, 0.1, 0.2, 0.2)};
    world.r().refresh_blur_range_list();
    world.r()._on_timeline_blur_range_selected(0);
    EXPECT_EQ(world.status(), "Mask range  A 00:00:01.000  B 00:00:03.500  Duration 00:00:02.500");
    EXPECT_EQ(world.statusTimeout(), 1800);
    EXPECT_EQ(world.ui().list_blur_ranges->currentRow(), 0);
    EXPECT_EQ(world.ui().list_ranges->currentRow(), -1);
    EXPECT_EQ(world.timeline()._selected_cut_index, -1);
    // The two times may come in either order; 5000 and 2000 give the same text as 2000 and 5000.
    EXPECT_EQ(RangeEditing::_timeline_mask_range_status(5000, 2000),
              RangeEditing::_timeline_mask_range_status(2000, 5000));
}

TEST(Ranges_Selection, MarkerSlotTexts)
{
    struct Case
    {
        // An invalid QVariant stands for a marker that is not set.
        QVariant a;
        QVariant b;
        QString text;
        int timeout;
    };
    for (const Case &c :
         {Case{1500, QVariant(), "Mask start A 00:00:01.500; drag A or set B.", 1800},
          Case{QVariant(), 2500, "Mask end B 00:00:02.500; drag B or set A.", 1800},
          Case{1000, 3500, "Mask range  A 00:00:01.000  B 00:00:03.500  Duration 00:00:02.500",
               2200},
          Case{QVariant(), QVariant(), "Pending mask range selection cleared.", 1500}}) {
        // A new world for each case keeps the markers and message of one case out of the next.
        RangesWorld world;
        world.load();
        world.r()._on_timeline_blur_markers_changed(c.a, c.b);
        EXPECT_EQ(world.status(), c.text);
        EXPECT_EQ(world.statusTimeout(), c.timeout);
        // One marker is enough to put the timeline's draft into mask mode; with neither set it
        // falls back to cut.
        EXPECT_EQ(world.timeline()._draft_range_mode,
                  c.a.isValid() || c.b.isValid() ? "mask" : "cut");
    }
    RangesWorld busy;
    busy.load();
    busy.s()._export_busy = true;
    // Emptied so that the blank status checked below can only mean the slot showed nothing.
    busy.w().statusBar()->clearMessage();
    busy.r()._on_timeline_blur_markers_changed(1000, 2000);
    // During an export the slot changes nothing: neither the mark in the state, kept in seconds,
    // nor the one on the timeline, kept in milliseconds, is set.
    EXPECT_FALSE(busy.s()._blur_mark_start_s);
    EXPECT_FALSE(busy.timeline()._blur_mark_start_ms);
    EXPECT_EQ(busy.status(), "");
}

TEST(Ranges_Escape, CancelsASelectionOrPassesTheKeyOn)
{
    RangesWorld world;
    world.show();
    world.load();
    world.w().statusBar()->clearMessage();
    // With nothing to cancel the call returns false and stays silent, which leaves the Escape key
    // to others.
    EXPECT_FALSE(world.r()._cancel_timeline_range_selection());
    EXPECT_EQ(world.status(), "");
    world.timeline().setSelectionAnchorMs(1000);
    world.timeline().setSelectionEndMs(2000);
    // A pending mask start is added next to the timeline selection, since one Escape has to clear
    // both.
    world.s()._blur_mark_start_s = 4.0;
    QTest::keyClick(world.window.get(), Qt::Key_Escape);
    EXPECT_EQ(world.status(), "Timeline range selection cancelled.");
    EXPECT_EQ(world.statusTimeout(), 1500);
    EXPECT_FALSE(world.timeline().selectionSeconds());
    EXPECT_FALSE(world.s()._blur_mark_start_s);
    EXPECT_FALSE(world.timeline()._blur_mark_start_ms);
}

TEST(Ranges_TimelineEdits, CutEditJoinsAndSelects)
{
    RangesWorld world;
    world.load();
    world.s().cut_ranges = {Range(1, 2), Range(3, 4)};
    world.r().refresh_range_list();
    // The edges arrive reversed. 4.0 and 1.5 become 1.5 to 4, which overlaps the range 1 to 2, so
    // the two join into 1 to 4 and the joined row is selected.
    world.r()._on_timeline_cut_range_edited(1, 4.0, 1.5);
    EXPECT_EQ(world.cutRows(), QStringList{"00:00:01.000  ->  00:00:04.000"});
    EXPECT_EQ(world.ui().list_ranges->currentRow(), 0);
    EXPECT_EQ(world.timeline()._selected_cut_index, 0);
    // The edit also reaches the ranges kept for this video, without a separate store call.
    EXPECT_EQ(world.s()._ranges_by_video.value("/m/a.mp4").size(), 1u);
    // Two edits that must be ignored: one leaves a range of only 0.5 ms, the other names index 5
    // when a single range is left.
    world.r()._on_timeline_cut_range_edited(0, 1.0, 1.0005);
    world.r()._on_timeline_cut_range_edited(5, 1.0, 2.0);
    EXPECT_EQ(world.s().cut_ranges[0], Range(1, 4));
    // 0.6 ms is long enough, so the shortest range accepted lies between this and the 0.5 ms
    // refused above.
    world.r()._on_timeline_cut_range_edited(0, 1.0, 1.0006);
    EXPECT_EQ(world.s().cut_ranges[0], Range(1.0, 1.0006));
}

TEST(Ranges_TimelineEdits, MaskEditMovesThePayloadAndShowsTheTimes)
{
    RangesWorld world;
    world.load(20000);
    const QVariantMap a = stroke_payload(0.1, 0.1, 0.2, 0.2);
    world.s().blur_ranges = {Range(1, 2), Range(3, 4)};
    world.s().blur_range_masks = {a, stroke_payload(0.5, 0.5, 0.6, 0.6)};
    world.r().refresh_blur_range_list();
    // Moving the first range to 5 to 6 puts it behind 3 to 4. The ranges are kept in time order,
    // so it becomes index 1, and its mask and the current row have to move with it.
    world.r()._on_timeline_blur_range_edited(0, 5.0, 6.0);
    EXPECT_EQ(world.s().blur_ranges[1], Range(5, 6));
    // The edit leaves the payload in normalized form, so the expected one is normalized too.
    EXPECT_EQ(world.s().blur_range_masks.at(1), normalized_blur_mask_payload(a));
    EXPECT_EQ(world.ui().list_blur_ranges->currentRow(), 1);
    EXPECT_EQ(world.status(), "Mask range  A 00:00:05.000  B 00:00:06.000  Duration 00:00:01.000");
}

TEST(Ranges_TimelineEdits, LastOfThreeDraggedOntoTheFirstFoldsAndStaysCurrent)
{
    RangesWorld world;
    world.load(20000);
    world.s().blur_ranges = {Range(1, 2), Range(3, 4), Range(5, 6)};
    world.s().blur_range_masks = {stroke_payload(0.1, 0.1, 0.2, 0.2),
                                  stroke_payload(0.3, 0.3, 0.4, 0.4),
                                  stroke_payload(0.5, 0.5, 0.6, 0.6)};
    world.r().refresh_blur_range_list();
    // The third range lands exactly on the first. The two fold into one that holds both masks, 1 +
    // 1 = 2 strokes, and the range between them keeps its place as M2.
    world.r()._on_timeline_blur_range_edited(2, 1.0, 2.0);
    ASSERT_EQ(world.maskRows(), (QStringList{"M1  00:00:01.000  ->  00:00:02.000",
                                             "M2  00:00:03.000  ->  00:00:04.000"}));
    EXPECT_EQ(stroke_count(world.s().blur_range_masks.at(0)), 2);
    const QVariantList first =
        world.s().blur_range_masks.at(0).value("strokes").toList().at(0).toList();
    // The earlier range's stroke comes first: it starts at 0.1, the dragged one's at 0.5.
    EXPECT_DOUBLE_EQ(first.at(0).toList().at(0).toDouble(), 0.1);
    // The dragged range was index 2; the selection follows it into the range it was folded into.
    EXPECT_EQ(world.ui().list_blur_ranges->currentRow(), 0);
    EXPECT_EQ(world.timeline()._selected_blur_index, 0);
    EXPECT_EQ(world.s()._blur_ranges_by_video.value("/m/a.mp4").size(), 2u);
}

TEST(Ranges_Delete, TextsAndTheCutStore)
{
    struct Case
    {
        int cut_row;
        // A mask range selected on the timeline alone, -1 for none. The mask list gets no current
        // row, so the delete has to look at the timeline as well.
        int timeline_mask;
        QString text;
        int timeout;
    };
    for (const Case &c : {Case{1, -1, "Deleted 1 cut range.", 1800},
                          Case{1, 0, "Deleted 1 cut range and 1 mask range.", 1800},
                          Case{-1, -1, "Select cut or mask range(s) first.", 2000}}) {
        RangesWorld world;
        world.load(20000);
        world.s().cut_ranges = {Range(1, 2), Range(3, 4)};
        world.r().refresh_range_list(c.cut_row);
        world.s().blur_ranges = {Range(5, 6)};
        world.s().blur_range_masks = {stroke_payload(0.1, 0.1, 0.2, 0.2)};
        world.r().refresh_blur_range_list(-1);
        world.timeline().setSelectedBlurIndex(c.timeline_mask);
        // Stored before the delete, so the video's entry starts with both cuts and the size check
        // below can tell whether the delete updated it. It must fall to 1 in the first two cases
        // and stay 2 in the last.
        world.r()._store_current_ranges();
        world.r().delete_selected_timeline_range();
        EXPECT_EQ(world.status(), c.text);
        EXPECT_EQ(world.statusTimeout(), c.timeout);
        // The store follows the cut list at once.
        EXPECT_EQ(world.s()._ranges_by_video.value("/m/a.mp4").size(), world.s().cut_ranges.size());
    }
    RangesWorld two;
    two.load(20000);
    two.s().blur_ranges = {Range(5, 6), Range(7, 8)};
    two.r().refresh_blur_range_list();
    // Multiple selection is needed for both rows to stay selected, and the delete must take every
    // selected row, not just the current one.
    two.ui().list_blur_ranges->setSelectionMode(QAbstractItemView::MultiSelection);
    two.ui().list_blur_ranges->item(0)->setSelected(true);
    two.ui().list_blur_ranges->item(1)->setSelected(true);
    two.r().delete_selected_timeline_range();
    EXPECT_EQ(two.status(), "Deleted 2 mask ranges.");
}

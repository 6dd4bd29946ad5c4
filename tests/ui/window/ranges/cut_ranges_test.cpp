// Cut ranges in the window: A, B and C, the normal form, the list rows and
// their selection rule, the per-video store.

#include "ranges_world.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

// The tests put ranges into the window's state or markers on its timeline, call the range-editing
// object or press keys, and check that the state, the timeline and the list rows agree. Ranges
// written straight into the state reach the rows only through a refresh, so refresh_range_list
// follows such writes wherever rows are read. Adding a range normalises the list and also files it
// under the video's path, from which a later switch of media restores it. The two table tests call
// static helpers and need no window.
TEST(Ranges_CutRanges, NormalFormJoinsWithinOneMicrosecond)
{
    struct Case
    {
        double existing_start;
        size_t count;
    };
    // The new range is 1.0 to 2.0 s. An existing start of 2.0000005 leaves a gap of half a
    // microsecond and is joined into one range; 2.000002 leaves two microseconds and stays
    // separate.
    for (const Case c : {Case{2.0000005, 1}, Case{2.000002, 2}}) {
        RangesWorld world;
        world.load();
        world.s().cut_ranges = {Range(c.existing_start, 3.0)};
        world.r().refresh_range_list();
        world.timeline().setSelectionAnchorMs(1000);
        world.timeline().setSelectionEndMs(2000);
        world.r()._on_marker_add_triggered();
        ASSERT_EQ(world.s().cut_ranges.size(), c.count) << c.existing_start;
        EXPECT_EQ(world.timeline().cut_ranges.size(), c.count);
        EXPECT_EQ(world.cutRows().size(), qsizetype(c.count));
        if (c.count == 1) {
            EXPECT_EQ(world.cutRows().front(), "00:00:01.000  ->  00:00:03.000");
        }
        // Adding uses up the timeline selection and selects no row, so a second C cannot add the
        // same range again.
        EXPECT_EQ(world.ui().list_ranges->currentRow(), -1);
        EXPECT_EQ(world.timeline()._selected_cut_index, -1);
        EXPECT_FALSE(world.timeline().selectionSeconds());
    }
}

TEST(Ranges_CutRanges, KeysAThenBThenCAddTheRangeAndStoreIt)
{
    RangesWorld world;
    world.show();
    world.load(10000);
    // With this box checked the range is reported as pending for Smart Cut, not as "Range added."
    world.ui().chk_keyframes->setChecked(false);
    world.at(5000);
    QTest::keyClick(world.window.get(), Qt::Key_A);
    EXPECT_EQ(world.status(), "Selection start marked.");
    EXPECT_EQ(world.statusTimeout(), 1500);
    world.at(8000);
    QTest::keyClick(world.window.get(), Qt::Key_B);
    EXPECT_EQ(world.status(), "Selection end marked.");
    QTest::keyClick(world.window.get(), Qt::Key_C);
    ASSERT_EQ(world.cutRows(), QStringList{"00:00:05.000  ->  00:00:08.000"});
    EXPECT_EQ(world.status(), "Range added.");
    EXPECT_EQ(world.statusTimeout(), 1500);
    // No test step stores anything here: adding the range files it under the video's path by
    // itself.
    EXPECT_EQ(world.s()._ranges_by_video.value("/m/a.mp4").size(), 1u);

    // B alone sets start and end to the same time: C then finds no selection.
    world.at(9000);
    QTest::keyClick(world.window.get(), Qt::Key_B);
    QTest::keyClick(world.window.get(), Qt::Key_C);
    ASSERT_FALSE(world.dialogs->prompts().isEmpty());
    EXPECT_EQ(world.dialogs->prompts().back().title, "No selection");
    EXPECT_EQ(world.dialogs->prompts().back().text,
              "Drag on the timeline, or press A and B to mark a range, then press C to add it.");
    // The refused C leaves the earlier range in place.
    EXPECT_EQ(world.s().cut_ranges.size(), 1u);
}

TEST(Ranges_CutRanges, SmartCutStatusAndMarkerGuards)
{
    RangesWorld world;
    world.r().mark_selection_start();
    EXPECT_EQ(world.status(), "Load media first.");
    EXPECT_EQ(world.statusTimeout(), 2000);
    world.load();
    world.s()._export_busy = true;
    world.r().mark_selection_end();
    EXPECT_EQ(world.status(), "Export in progress. Stop or wait.");
    // The busy flag is lifted again, so that the add below is accepted.
    world.s()._export_busy = false;
    world.ui().chk_keyframes->setChecked(true);
    world.timeline().setSelectionAnchorMs(1000);
    world.timeline().setSelectionEndMs(2000);
    world.r().add_selected_range();
    EXPECT_EQ(world.status(), "Smart Cut range pending; will align on export.");
    EXPECT_EQ(world.statusTimeout(), 2000);
}

TEST(Ranges_CutRanges, RowTextsTruncateMilliseconds)
{
    RangesWorld world;
    // The ranges go in unsorted and the rows come out by start time. 3723.4567 s is 1 h 2 min
    // 3.4567 s and shows .456, where rounding would give .457; 360000 s is 100 hours, so the hour
    // field grows past two digits.
    world.s().cut_ranges = {Range(3723.4567, 3725.0), Range(360000.0, 360001.0), Range(1.001, 1.5)};
    world.r().refresh_range_list();
    EXPECT_EQ(world.cutRows(),
              (QStringList{"00:00:01.000  ->  00:00:01.500", "01:02:03.456  ->  01:02:05.000",
                           "100:00:00.000  ->  100:00:01.000"}));
}

TEST(Ranges_CutRanges, ResolvedRowTable)
{
    struct Case
    {
        int prev;
        int count;
        std::optional<int> preferred;
        int expected;
    };
    // Without a preferred row the previous one is kept if it still exists: 2 of 5 stays 2, 7 of 5
    // gives -1. A preferred row wins over the previous one, -1 asks for no row, and 5 of 5 is one
    // past the last row, so it gives -1 and is not clamped to 4.
    for (const Case c :
         {Case{2, 5, std::nullopt, 2}, Case{2, 5, -1, -1}, Case{7, 5, std::nullopt, -1},
          Case{1, 0, std::nullopt, -1}, Case{0, 5, 4, 4}, Case{0, 5, 5, -1}})
        EXPECT_EQ(RangeEditing::_resolved_range_list_row(c.prev, c.count, c.preferred), c.expected)
            << c.prev << " " << c.count;
}

TEST(Ranges_CutRanges, RangeIndexForPointTable)
{
    const std::vector<Range> ranges{Range(1.0, 2.0), Range(3.0, 4.0)};
    struct Case
    {
        double point;
        int expected;
    };
    // Both ends belong to a range, so 1.0 and 2.0 both find index 0, while 2.5 lies in the gap.
    // NaN matches nothing.
    for (const Case c :
         {Case{2.0, 0}, Case{2.5, -1}, Case{3.0, 1}, Case{1.0, 0}, Case{std::nan(""), -1}})
        EXPECT_EQ(RangeEditing::_range_index_for_point(ranges, c.point), c.expected) << c.point;
    EXPECT_EQ(RangeEditing::_range_index_for_point({}, 1.0), -1);
    EXPECT_FALSE(RangeEditing::_has_requested_blur_ranges({}));
    // A mask range one microsecond long does not count as a request, though the list is not empty.
    EXPECT_FALSE(RangeEditing::_has_requested_blur_ranges({Range(1.0, 1.000001)}));
    EXPECT_TRUE(RangeEditing::_has_requested_blur_ranges({Range(1.0, 1.5)}));
}

TEST(Ranges_CutRanges, RefreshKeepsThePreviousRowQuietly)
{
    RangesWorld world;
    world.load();
    world.s().cut_ranges = {Range(1, 2), Range(3, 4), Range(5, 6)};
    world.r().refresh_range_list();
    world.ui().list_ranges->setCurrentRow(2);
    world.operations.clear();
    world.r().refresh_range_list();
    EXPECT_EQ(world.ui().list_ranges->currentRow(), 2);
    EXPECT_EQ(world.timeline()._selected_cut_index, 2);
    // Two ranges remain, so row 2 no longer exists. The selection is dropped instead of moving to
    // the new last row.
    world.s().cut_ranges.pop_back();
    world.r().refresh_range_list();
    EXPECT_EQ(world.ui().list_ranges->currentRow(), -1);
    EXPECT_EQ(world.timeline()._selected_cut_index, -1);
}

TEST(Ranges_CutRanges, SwitchingMediaRestoresBothModelsWithNoRowSelected)
{
    RangesWorld world;
    world.load(10000, "/m/x.mp4");
    world.s().cut_ranges = {Range(1, 2), Range(1.5, 3)};
    world.s().blur_ranges = {Range(4, 5)};
    world.s().blur_range_masks = {stroke_payload(0.1, 0.1, 0.2, 0.2)};
    // The store files the lists under the current video path, so this has to run before the path
    // changes.
    world.r()._store_current_ranges();
    world.s().video_path = "/m/y.mp4";
    world.r()._load_ranges_for_video("/m/y.mp4");
    EXPECT_TRUE(world.cutRows().isEmpty());
    EXPECT_TRUE(world.maskRows().isEmpty());
    world.r()._store_current_ranges();
    // A video with no ranges still gets an entry once it has been stored.
    EXPECT_TRUE(world.s()._ranges_by_video.contains("/m/y.mp4"));
    world.s().video_path = "/m/x.mp4";
    world.r()._load_ranges_for_video("/m/x.mp4");
    // 1 to 2 and 1.5 to 3 overlap, so they come back as the single range 1 to 3.
    EXPECT_EQ(world.cutRows(), QStringList{"00:00:01.000  ->  00:00:03.000"});
    EXPECT_EQ(world.maskRows(), QStringList{"M1  00:00:04.000  ->  00:00:05.000"});
    EXPECT_EQ(world.ui().list_ranges->currentRow(), -1);
    EXPECT_EQ(world.ui().list_blur_ranges->currentRow(), -1);
    EXPECT_EQ(RangeEditing::_video_store_key("/m/x.mp4"), "/m/x.mp4");
}

TEST(Ranges_CutRanges, StoringWithoutMediaChangesNothing)
{
    RangesWorld world;
    world.s().cut_ranges = {Range(5, 6), Range(1, 2)};
    world.s().blur_ranges = {Range(5, 6), Range(1, 2)};
    world.r()._store_current_ranges();
    EXPECT_TRUE(world.s()._ranges_by_video.isEmpty());
    // With no video path the call returns before it sorts: the range starting at 5 stays in front
    // of the one starting at 1.
    EXPECT_EQ(world.s().cut_ranges.front().start_s(), 5.0);
    EXPECT_EQ(world.s().blur_ranges.front().start_s(), 5.0);
}

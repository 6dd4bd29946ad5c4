// Mask ranges: the fold of equal bounds, the rows, the store with its
// fallback mask, the upsert, command C and the mask markers.

#include "ranges_world.h"

#include "model/mask_payload.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

// Four ranges go in with only three masks, so the range at input index 3 has none. Refresh sorts
// by start, and 10.0 and 10.0000005 count as the same bounds, which leaves three ranges.
TEST(Ranges_MaskRanges, EqualBoundsFoldAndMasklessRowsSayMaskMissing)
{
    RangesWorld world;
    world.s().blur_ranges = {Range(11.0, 13.0), Range(10.0, 12.0), Range(10.0000005, 12.0000005),
                             Range(1.001, 1.5)};
    world.s().blur_range_masks = {stroke_payload(0.5, 0.5, 0.6, 0.6),
                                  stroke_payload(0.1, 0.1, 0.2, 0.2),
                                  stroke_payload(0.3, 0.3, 0.4, 0.4)};
    world.r().refresh_blur_range_list();
    // The masks follow their ranges through the sort: the maskless range moves from the last place
    // to M1. Its start of 1.001 s shows as 00:00:01.000 here, while the ranges file writes the
    // same value as 00:00:01.001, so the two texts can't share expectations.
    EXPECT_EQ(world.maskRows(), (QStringList{"M1  00:00:01.000  ->  00:00:01.500  [mask missing]",
                                             "M2  00:00:10.000  ->  00:00:12.000",
                                             "M3  00:00:11.000  ->  00:00:13.000"}));
    // Index 1 is the folded pair, and it holds one stroke from each of the two masks: 1 + 1 = 2. A
    // fold must join masks, not keep just the first.
    EXPECT_EQ(stroke_count(world.s().blur_range_masks.at(1)), 2);
    // The indices refer to the sorted and folded list, and the state has been rewritten to match
    // it, so the maskless range is 0 and not its input index 3.
    EXPECT_EQ(
        RangeEditing::_missing_blur_mask_indices(world.s().blur_ranges, world.s().blur_range_masks),
        std::vector<int>{0});
    EXPECT_EQ(world.timeline().blur_ranges.size(), 3u);
}

// Storing keeps one fallback mask per video path. On the way back to that video, a range that was
// stored without a mask gets the fallback, so its row no longer says that the mask is missing.
TEST(Ranges_MaskRanges, ReloadGivesMasklessRangesACopyOfTheFallback)
{
    RangesWorld world;
    world.load(20000, "/m/a.mp4");
    world.s().blur_ranges = {Range(1, 2), Range(3, 4)};
    world.s().blur_range_masks = {stroke_payload(0.1, 0.1, 0.2, 0.2), {}};
    world.r()._store_current_ranges();
    EXPECT_TRUE(world.s()._blur_mask_by_video.contains("/m/a.mp4"));
    // The store call takes no path, so the state's video_path has to be switched before the ranges
    // of the other video are loaded and stored.
    world.s().video_path = "/m/b.mp4";
    world.r()._load_ranges_for_video("/m/b.mp4");
    world.r()._store_current_ranges();
    // The second video has no ranges and no mask, so storing it must leave no entry; one here
    // would mean that the first video's mask had leaked across.
    EXPECT_FALSE(world.s()._blur_mask_by_video.contains("/m/b.mp4"));
    world.s().video_path = "/m/a.mp4";
    world.r()._load_ranges_for_video("/m/a.mp4");
    ASSERT_EQ(world.s().blur_range_masks.size(), 2);
    // The only mask stored belonged to range 0, so the copy given to range 1 must equal it
    // exactly.
    EXPECT_EQ(world.s().blur_range_masks.at(1), world.s().blur_range_masks.at(0));
    EXPECT_FALSE(world.maskRows().at(1).contains("[mask missing]"));
}

// Walks the sources of the effective mask: nothing gives an empty map, a range's mask is used
// while the view has none, a mask in the view wins over the ranges, and the entry stored for the
// video serves when there are neither.
TEST(Ranges_MaskRanges, EffectivePayloadFallbacks)
{
    RangesWorld world;
    EXPECT_TRUE(world.r()._effective_blur_mask_payload_for_current_video().isEmpty());
    world.load(20000);
    const QVariantMap a = normalized_blur_mask_payload(stroke_payload(0.1, 0.1, 0.2, 0.2));
    const QVariantMap b = normalized_blur_mask_payload(stroke_payload(0.3, 0.3, 0.4, 0.4));
    world.s().blur_ranges = {Range(1, 2), Range(3, 4)};
    world.s().blur_range_masks = {{}, b};
    // Row 0 is selected but its mask is empty, so the lookup must go on to the other range and
    // return b.
    world.r().refresh_blur_range_list(0);
    EXPECT_EQ(world.r()._effective_blur_mask_payload_for_current_video(), b);
    world.view().setBlurMaskPayload(a);
    EXPECT_EQ(world.r()._effective_blur_mask_payload_for_current_video(), a);
    world.view().clearBlurMask();
    world.s().blur_ranges.clear();
    world.s().blur_range_masks.clear();
    // With view and ranges emptied, only this entry is left to find. Its key must equal the path
    // that load() sets when it is given none.
    world.s()._blur_mask_by_video.insert("/m/a.mp4", a);
    world.r().refresh_blur_range_list(-1);
    EXPECT_EQ(world.r()._effective_blur_mask_payload_for_current_video(), a);
}

// The midpoint is taken in milliseconds, and a tie goes to the even number: 1.0 and 1.005 give
// 1002.5, so 1002, while 1.0 and 2.003 give 1501.5, so 1502. Bounds in reverse order, 4.0 and 2.0,
// are accepted and give 3000.
TEST(Ranges_Upsert, InsertPausesAndSeeksToTheMidpointRoundedHalfToEven)
{
    struct Case
    {
        double start;
        double end;
        qint64 seek_ms;
    };
    for (const Case c : {Case{1.0, 1.005, 1002}, Case{1.0, 2.003, 1502}, Case{4.0, 2.0, 3000}}) {
        RangesWorld world;
        world.load(10000);
        world.player().play();
        // Reset after loading and starting playback, so that the count below holds just the pause
        // made by the upsert.
        world.player().pause_calls = 0;
        ASSERT_TRUE(world.r()._upsert_blur_range_with_mask(c.start, c.end,
                                                           stroke_payload(0.1, 0.1, 0.2, 0.2)));
        EXPECT_EQ(world.player().pause_calls, 1);
        ASSERT_FALSE(world.player().seeks.isEmpty());
        EXPECT_EQ(world.player().seeks.back(), c.seek_ms) << c.start << " " << c.end;
        EXPECT_EQ(world.status(), "Mask range added.");
        EXPECT_EQ(world.statusTimeout(), 1700);
        EXPECT_EQ(world.s().blur_ranges.size(), 1u);
        // After an insert the drawn mask is marked to be cleared at the next draw and no row is
        // selected, so the next stroke starts afresh instead of adding to the new range.
        EXPECT_TRUE(world.s()._blur_clear_on_next_draw);
        EXPECT_EQ(world.ui().list_blur_ranges->currentRow(), -1);
    }
}

// Bounds 0.0000005 s away from an existing range count as equal, so the strokes join it (1 + 1 =
// 2), the playhead stays put and the caller's own status text is not used. A start 0.000002 s away
// is a different range and is inserted.
TEST(Ranges_Upsert, SameBoundsMergeWithoutMovingThePlayhead)
{
    RangesWorld world;
    world.load(20000);
    world.s().blur_ranges = {Range(5, 8)};
    world.s().blur_range_masks = {stroke_payload(0.1, 0.1, 0.2, 0.2)};
    world.r().refresh_blur_range_list();
    ASSERT_TRUE(world.r()._upsert_blur_range_with_mask(
        5.0000005, 8.0000005, stroke_payload(0.3, 0.3, 0.4, 0.4), "ignored"));
    EXPECT_EQ(world.status(), "Mask merged into selected range.");
    EXPECT_TRUE(world.player().seeks.isEmpty());
    ASSERT_EQ(world.s().blur_ranges.size(), 1u);
    EXPECT_EQ(stroke_count(world.s().blur_range_masks.at(0)), 2);
    // A merge leaves this flag down, unlike an insert, which raises it.
    EXPECT_FALSE(world.s()._blur_clear_on_next_draw);
    ASSERT_TRUE(
        world.r()._upsert_blur_range_with_mask(5.000002, 8, stroke_payload(0.3, 0.3, 0.4, 0.4)));
    EXPECT_EQ(world.s().blur_ranges.size(), 2u);
}

// A span of 1 ms is refused although its end is later than its start; the midpoint test shows that
// 5 ms is enough. The second call has good bounds and fails on its empty mask alone.
TEST(Ranges_Upsert, RefusalsChangeNothing)
{
    RangesWorld world;
    world.load();
    EXPECT_FALSE(world.r()._upsert_blur_range_with_mask(0.0, 0.001, stroke_payload(0, 0, 1, 1)));
    EXPECT_FALSE(world.r()._upsert_blur_range_with_mask(1.0, 2.0, QVariantMap()));
    ASSERT_EQ(world.dialogs->prompts().size(), 2);
    EXPECT_EQ(world.dialogs->prompts().at(0).text, "Mask range end must be greater than start.");
    EXPECT_EQ(world.dialogs->prompts().at(1).text, "Draw a mask first, then add the range.");
    EXPECT_EQ(world.dialogs->prompts().at(1).title, "Mask range");
    EXPECT_TRUE(world.s().blur_ranges.empty());
}

namespace {

// One row of the command C table. The setup runs on a loaded world with the playhead at 500 ms;
// the other fields are what must hold after one command, and mask_ranges also counts the ranges
// that the setup put there.
struct CommandCase
{
    const char *name;
    std::function<void(RangesWorld &)> setup;
    QStringList prompts;
    QString status;
    size_t mask_ranges;
};

} // namespace

// Each case offers the command one source of bounds, or none: markers, a selected mask range, a
// timeline selection, a selected cut, or a lone mask range. Existing mask ranges are merged into,
// so their count stays the same, while the other sources add a range.
TEST(Ranges_CommandC, SixStepsInMaskMarkerMode)
{
    // Stands in for a real stroke: a mask in the view plus the pending flag. The flag alone is
    // enough for mask marker mode, which is why the cases without a mask set it by hand.
    const auto draw = [](RangesWorld &w) {
        w.view().setBlurMaskPayload(stroke_payload(0.1, 0.1, 0.5, 0.5));
        w.s()._pending_blur_mask_context = true;
    };
    const auto one_range = [](RangesWorld &w) {
        w.s().blur_ranges = {Range(6, 7)};
        w.s().blur_range_masks = {stroke_payload(0.7, 0.7, 0.8, 0.8)};
        w.r().refresh_blur_range_list();
    };
    const std::vector<CommandCase> cases{
        {"markers",
         [&](RangesWorld &w) {
             // The marks set below run backwards, 3.0 to 2.0, and must still give a range.
             draw(w);
             w.s()._blur_mark_start_s = 3.0;
             w.s()._blur_mark_end_s = 2.0;
         },
         {},
         "Mask range added.",
         1},
        {"selected mask range",
         [&](RangesWorld &w) {
             one_range(w);
             w.s().blur_ranges.push_back(Range(8, 9));
             // The selected range has no mask of its own, yet the command reports a merge and the
             // count stays at 2.
             w.s().blur_range_masks.append(QVariantMap());
             w.r().refresh_blur_range_list(1);
             draw(w);
         },
         {},
         "Mask merged into selected range.",
         2},
        {"timeline selection",
         [&](RangesWorld &w) {
             draw(w);
             w.timeline().setSelectionAnchorMs(1000);
             w.timeline().setSelectionEndMs(2000);
         },
         {},
         "Mask range added from timeline selection.",
         1},
        {"timeline selection without a mask",
         [&](RangesWorld &w) {
             w.s()._pending_blur_mask_context = true;
             w.timeline().setSelectionAnchorMs(1000);
             w.timeline().setSelectionEndMs(2000);
         },
         {"Draw a mask first."},
         "",
         0},
        {"selected cut range",
         [&](RangesWorld &w) {
             w.s().cut_ranges = {Range(4, 5)};
             w.r().refresh_range_list(0);
             draw(w);
         },
         {},
         "Mask range added from selected cut range.",
         1},
        {"the only mask range",
         [&](RangesWorld &w) {
             // No row is named for selection here, unlike in the selected mask range case; being
             // the only range is enough to receive the mask.
             one_range(w);
             draw(w);
         },
         {},
         "Mask merged into selected range.",
         1},
        {"nothing at all",
         [&](RangesWorld &w) { w.s()._pending_blur_mask_context = true; },
         {"Draw a mask first.", "Mark mask start (A) and end (B) first, then Add (C)."},
         "",
         0},
    };
    for (const CommandCase &c : cases) {
        RangesWorld world;
        world.load(20000);
        world.at(500);
        c.setup(world);
        // The setup may leave prompts and status text behind; both are wiped so that the checks
        // see only what the command does.
        world.dialogs->clear();
        world.w().statusBar()->clearMessage();
        ASSERT_TRUE(world.r()._mask_marker_mode_active()) << c.name;
        world.r()._on_marker_add_triggered();
        QStringList texts;
        for (const DialogPrompt &p : world.dialogs->prompts())
            texts << p.text;
        EXPECT_EQ(texts, c.prompts) << c.name;
        EXPECT_EQ(world.status(), c.status) << c.name;
        EXPECT_EQ(world.s().blur_ranges.size(), c.mask_ranges) << c.name;
        // A refused command must keep the timeline selection, so the user can draw a mask and
        // press C again without dragging anew.
        if (QString(c.name) == "timeline selection without a mask") {
            EXPECT_TRUE(world.timeline().selectionSeconds()) << c.name;
        }
    }
}

// The view holds a mask, but the pending flag is not set, so mask marker mode is off and the
// selection becomes a cut. A mask on screen doesn't by itself change what C does.
TEST(Ranges_CommandC, OutsideMaskModeAlwaysAddsACut)
{
    RangesWorld world;
    world.load();
    world.view().setBlurMaskPayload(stroke_payload(0.1, 0.1, 0.5, 0.5));
    world.timeline().setSelectionAnchorMs(1000);
    world.timeline().setSelectionEndMs(2000);
    world.r()._on_marker_add_triggered();
    EXPECT_EQ(world.s().cut_ranges.size(), 1u);
    EXPECT_TRUE(world.s().blur_ranges.empty());
}

// 0.0025 s is 2.5 ms and goes to 2, while 0.0035 s is 3.5 ms and goes to 4. An unset mark must
// stay unset on the timeline rather than turn into 0.
TEST(Ranges_MaskMarkers, MarkerMillisecondsRoundHalfToEven)
{
    struct Case
    {
        std::optional<double> a;
        std::optional<int> a_ms;
    };
    for (const Case c : {Case{0.0025, 2}, Case{0.0035, 4}, Case{std::nullopt, std::nullopt}}) {
        RangesWorld world;
        world.load();
        world.s()._blur_mark_start_s = c.a;
        world.r()._sync_blur_markers_on_timeline();
        EXPECT_EQ(world.timeline()._blur_mark_start_ms, c.a_ms);
        // The condition asks whether a mark is set, not whether it is nonzero: with a mark the
        // draft is drawn as a mask, without one as a cut.
        EXPECT_EQ(world.timeline()._draft_range_mode, c.a ? "mask" : "cut");
    }
}

// Marking a start drops an end set before it, but an end may then be marked earlier than the
// start. Adding orders the two: a start of 12.346 and an end of 10.0 give the range 10.0 to
// 12.346.
TEST(Ranges_MaskMarkers, StartUnsetsEndAndAddUsesTheEarlierTime)
{
    RangesWorld world;
    world.load(20000);
    // Starts unchecked, so the later check proves that marking an end turns the box on.
    world.ui().chk_blur_standalone->setChecked(false);
    world.at(12346);
    world.r().mark_blur_end();
    EXPECT_TRUE(world.ui().chk_blur_standalone->isChecked());
    EXPECT_EQ(world.status(), "Mask end marked at 12.346s.");
    world.r().mark_blur_start();
    EXPECT_FALSE(world.s()._blur_mark_end_s);
    world.at(10000);
    world.r().mark_blur_end();
    EXPECT_EQ(world.s()._blur_mark_start_s, 12.346);
    EXPECT_EQ(world.status(), "Mask end marked at 10.000s.");
    world.r().add_blur_range();
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().at(0).title, "Blur range");
    EXPECT_EQ(world.dialogs->prompts().at(0).text, "Draw a blur mask first, then add the range.");
    world.view().setBlurMaskPayload(stroke_payload(0.1, 0.1, 0.5, 0.5));
    // Adding again without new marks works only because the refusal above kept both of them; a
    // successful add then clears them from the state and the timeline.
    world.r().add_blur_range();
    ASSERT_EQ(world.s().blur_ranges.size(), 1u);
    EXPECT_EQ(world.s().blur_ranges[0], Range(10.0, 12.346));
    EXPECT_FALSE(world.s()._blur_mark_start_s);
    EXPECT_FALSE(world.timeline()._blur_mark_start_ms);
}

// With a row selected, clearing empties that range's mask but keeps the range and its selection.
// With no row selected it clears the current mask instead, and the status text tells the two
// apart.
TEST(Ranges_MaskMarkers, ClearMaskKeepsTheRangeSelected)
{
    RangesWorld world;
    world.load(20000);
    world.s().blur_ranges = {Range(1, 2), Range(3, 4)};
    world.s().blur_range_masks = {stroke_payload(0.1, 0.1, 0.2, 0.2)};
    world.r().refresh_blur_range_list(0);
    world.r().clear_blur_mask();
    EXPECT_EQ(world.status(), "Blur mask cleared for selected range.");
    EXPECT_EQ(world.ui().list_blur_ranges->currentRow(), 0);
    EXPECT_TRUE(world.maskRows().at(0).endsWith("[mask missing]"));
    world.ui().list_blur_ranges->setCurrentRow(-1);
    world.r().clear_blur_mask();
    EXPECT_EQ(world.status(), "Current blur mask cleared.");
    EXPECT_EQ(world.statusTimeout(), 1500);
}

// Pointer handling on a real, shown timeline driven with Qt Test input: the
// order of the signals is the contract with the window.

#include "cut_timeline_test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace purlo;
using namespace purlo::test;

namespace {

using Kind = CutTimeline::DragKind;
using Side = CutTimeline::DragSide;

constexpr int Y = 41; // inside the unzoomed track band (32..50)

// 1000 px for 10 s: one pixel is 10 ms.
std::unique_ptr<CutTimeline> ten_seconds(int frame_step_ms = 40)
{
    return make_timeline(1000, 82, 10000, frame_step_ms);
}

// 600 px for 6 s: one pixel is 10 ms.
std::unique_ptr<CutTimeline> six_seconds(int frame_step_ms = 40)
{
    return make_timeline(600, 82, 6000, frame_step_ms);
}

TEST(CutTimeline_Pointer, CutHandlesStopOneFrameShortOfTheOtherEdge)
{
    auto t = ten_seconds();
    t->setCuts({Range(1.0, 3.0)});
    t->setSelectedCutIndex(0);
    TimelineRecorder rec(*t);

    press(*t, {300, Y});
    EXPECT_EQ(t->cursor().shape(), Qt::SizeHorCursor);
    move_to(*t, {10, Y});
    // x 10 would be 100 ms, before the start; the end handle stops one 40 ms frame after the start
    // at 1000, which is 1040.
    EXPECT_EQ(t->_active_handle_end_ms, 1040);
    release(*t, {10, Y});
    // The contract of a handle drag: press seeks and opens the scrub, a move seeks to the bound,
    // release closes the scrub, reports the edit and seeks once more. The window thus sees the
    // scrub closed before the edit arrives.
    EXPECT_EQ(rec.take(),
              (Log{"seekRequested(3000)", "scrubStateChanged(true)", "seekRequested(1040)",
                   "scrubStateChanged(false)", "cutRangeEdited(0,1,1.04)", "seekRequested(1040)"}));
    EXPECT_FALSE(t->_active_handle_drag_kind);

    // The second drag starts from 1.0..3.0 again: the timeline reported the first edit but left
    // its stored cut as it was. The start handle stops at 3000 - 40 = 2960.
    press(*t, {100, Y});
    move_to(*t, {990, Y});
    release(*t, {990, Y});
    EXPECT_EQ(rec.take(),
              (Log{"seekRequested(1000)", "scrubStateChanged(true)", "seekRequested(2960)",
                   "scrubStateChanged(false)", "cutRangeEdited(0,2.96,3)", "seekRequested(2960)"}));
}

TEST(CutTimeline_Pointer, AHandlePressedAndReleasedReportsItsUnchangedBounds)
{
    auto t = ten_seconds();
    t->setCuts({Range(1.0, 3.0)});
    t->setSelectedCutIndex(0);
    TimelineRecorder rec(*t);
    // No move, so no seek in between; the release still reports the edit, with bounds that equal
    // the stored ones. A receiver must cope with an edit that changes nothing.
    press(*t, {100, Y});
    release(*t, {100, Y});
    EXPECT_EQ(rec.take(),
              (Log{"seekRequested(1000)", "scrubStateChanged(true)", "scrubStateChanged(false)",
                   "cutRangeEdited(0,1,3)", "seekRequested(1000)"}));
}

TEST(CutTimeline_Pointer, MaskEndHandlePassesTheStartAndSwapsSides)
{
    // At x 60 the pointer passes the start at 1000, so the old start becomes the end and the
    // dragged side becomes the start: 600..1000. At x 101 the time 1010 rounds to frame 1000,
    // equal to the start; the range is kept one frame long as 960..1000. The live seek follows the
    // pointer to 1000 while the closing seek goes to the new start, 960.
    const struct
    {
        int x;
        const char *edit;
        int seek_during;
        int seek_after;
    } cases[] = {{60, "blurRangeEdited(0,0.6,1)", 600, 600},
                 {101, "blurRangeEdited(0,0.96,1)", 1000, 960}};
    for (const auto &c : cases) {
        auto t = ten_seconds();
        t->setBlurRanges({Range(1.0, 3.0)});
        t->setSelectedBlurIndex(0);
        TimelineRecorder rec(*t);
        press(*t, {300, Y});
        move_to(*t, {c.x, Y});
        EXPECT_EQ(t->_active_handle_drag_side, Side::Start) << c.x;
        release(*t, {c.x, Y});
        EXPECT_EQ(rec.take(), (Log{"seekRequested(3000)", "scrubStateChanged(true)",
                                   "seekRequested(" + std::to_string(c.seek_during) + ")",
                                   "scrubStateChanged(false)", c.edit,
                                   "seekRequested(" + std::to_string(c.seek_after) + ")"}))
            << c.x;
    }
}

TEST(CutTimeline_Pointer, MovingAMaskKeepsItsLengthInsideTheMedia)
{
    // Pressed at 3000 inside 2000..5000. At x 600 a shift of +3000 would end at 8000, so the move
    // is cut to 3000..6000; at x -100 a shift of -4000 would start at -2000, so it becomes
    // 0..3000. The length stays 3000.
    const struct
    {
        int to_x;
        int start;
        int end;
        const char *edit;
    } cases[] = {{600, 3000, 6000, "blurRangeEdited(0,3,6)"},
                 {-100, 0, 3000, "blurRangeEdited(0,0,3)"}};
    for (const auto &c : cases) {
        auto t = six_seconds();
        t->setBlurRanges({Range(2.0, 5.0)});
        TimelineRecorder rec(*t);
        press(*t, {300, Y});
        EXPECT_EQ(t->cursor().shape(), Qt::SizeAllCursor);
        move_to(*t, {c.to_x, Y});
        EXPECT_EQ(t->_active_handle_start_ms, c.start);
        EXPECT_EQ(t->_active_handle_end_ms, c.end);
        EXPECT_EQ(t->_display_range_ms(Kind::Blur, 0), (CutTimeline::MsPair{c.start, c.end}));
        release(*t, {c.to_x, Y});
        const std::string seek = "seekRequested(" + std::to_string(c.start) + ")";
        // The mask was not selected, so the press selects it first and clears the cut selection;
        // the selection signals precede the seek and the scrub.
        EXPECT_EQ(rec.take(),
                  (Log{"blurRangeSelected(0)", "cutRangeSelected(-1)", "seekRequested(3000)",
                       "scrubStateChanged(true)", seek, "scrubStateChanged(false)", c.edit, seek}))
            << c.to_x;
    }
}

TEST(CutTimeline_Pointer, AMaskBodyMovedUnderTheThresholdIsNoEdit)
{
    auto t = six_seconds();
    t->setBlurRanges({Range(2.0, 5.0)});
    press(*t, {301, Y});
    TimelineRecorder rec(*t);
    // 3 + 2 = 5 is under the threshold of 6, so the release reports no edit and seeks to the press
    // time, 3010 rounded to 3000.
    move_to(*t, {304, Y + 2});
    release(*t, {304, Y + 2});
    EXPECT_EQ(rec.take(), (Log{"scrubStateChanged(false)", "seekRequested(3000)"}));
}

TEST(CutTimeline_Pointer, ADraftStartsAtAManhattanDistanceOfSix)
{
    // Horizontal and vertical distance add up: 3 + 3 and 0 + 6 reach the threshold, 5 + 0 does
    // not.
    const struct
    {
        QPoint offset;
        bool drafting;
    } cases[] = {{{3, 3}, true}, {{5, 0}, false}, {{0, 6}, true}};
    for (const auto &c : cases) {
        auto t = ten_seconds();
        TimelineRecorder rec(*t);
        press(*t, {500, Y});
        move_to(*t, QPoint(500, Y) + c.offset);
        EXPECT_EQ(t->_dragging, c.drafting) << c.offset.x() << "," << c.offset.y();
        EXPECT_EQ(rec.take(), (Log{"seekRequested(5000)", "scrubStateChanged(true)"}));
    }
}

TEST(CutTimeline_Pointer, ACutDraftReportsFromItsSecondMoveAndEndsWithASeek)
{
    auto t = ten_seconds();
    TimelineRecorder rec(*t);
    press(*t, {500, Y});
    // 3 + 3 reaches the threshold: the draft's ends are set but not yet reported. 5030 is no
    // multiple of 40, so this draft is not rounded to frames.
    move_to(*t, {503, Y + 3});
    EXPECT_EQ(t->_sel_a_ms, 5000);
    EXPECT_EQ(t->_sel_b_ms, 5030);
    move_to(*t, {601, Y + 3});
    // Back within the threshold of the press point: still a draft.
    move_to(*t, {502, Y});
    release(*t, {502, Y});
    EXPECT_EQ(rec.take(),
              (Log{"seekRequested(5000)", "scrubStateChanged(true)", "selectionChanged(5,6.01)",
                   "seekRequested(6010)", "selectionChanged(5,5.02)", "seekRequested(5020)",
                   "selectionChanged(5,5.02)", "scrubStateChanged(false)", "seekRequested(5020)"}));
    EXPECT_FALSE(t->_dragging);
}

TEST(CutTimeline_Pointer, AMaskDraftSetsOrderedMarkers)
{
    auto t = ten_seconds();
    t->setDraftRangeMode("mask");
    TimelineRecorder rec(*t);
    press(*t, {200, Y});
    // A mask draft, in contrast to a cut draft, is reported from the move that starts it. The drag
    // then turns back past the press point at 2000, and the markers are still reported in rising
    // order, 1500 before 2000.
    move_to(*t, {300, Y});
    move_to(*t, {150, Y});
    release(*t, {150, Y});
    EXPECT_EQ(rec.take(), (Log{"seekRequested(2000)", "scrubStateChanged(true)",
                               "blurMarkersChanged(2000,3000)", "blurMarkersChanged(1500,2000)",
                               "seekRequested(1500)", "blurMarkersChanged(1500,2000)",
                               "scrubStateChanged(false)", "seekRequested(2000)"}));
}

TEST(CutTimeline_Pointer, DraftsAnchorOnKeyframesWhileThePlayheadFollowsUnsnapped)
{
    auto t = ten_seconds();
    t->setKeyframes({0.9, 1.1});
    t->setKeyframeSnapEnabled(true);
    TimelineRecorder rec(*t);
    // 1000 is equally far from both keyframes, and the draft takes the earlier, 900, as its start.
    press(*t, {100, Y});
    move_to(*t, {110, Y});
    EXPECT_EQ(t->_sel_a_ms, 900);
    EXPECT_EQ(t->_sel_b_ms, 1100);
    // The nearest keyframe to 1300 is 1100, so the selection stays 0.9..1.1 while the live seek
    // shows 1300. The release seeks to the snapped end, 1100.
    move_to(*t, {130, Y});
    release(*t, {130, Y});
    EXPECT_EQ(rec.take(),
              (Log{"seekRequested(1000)", "scrubStateChanged(true)", "selectionChanged(0.9,1.1)",
                   "seekRequested(1300)", "selectionChanged(0.9,1.1)", "scrubStateChanged(false)",
                   "seekRequested(1100)"}));

    // Both ends on one keyframe: no selection report, the release still seeks there.
    t->clearSelection();
    rec.take();
    press(*t, {100, Y});
    // 6 px reaches the threshold. 940 and 920 both snap to 900, where the draft began, so it has
    // no length.
    move_to(*t, {94, Y});
    move_to(*t, {92, Y});
    release(*t, {92, Y});
    EXPECT_EQ(rec.take(),
              (Log{"seekRequested(1000)", "scrubStateChanged(true)", "seekRequested(920)",
                   "scrubStateChanged(false)", "seekRequested(900)"}));
}

TEST(CutTimeline_Pointer, WhereACutAndAMaskOverlapThePressPicksTheMaskUnlessTheCutIsSelected)
{
    auto t = ten_seconds();
    t->setCuts({Range(1.0, 3.0)});
    t->setBlurRanges({Range(2.0, 4.0)});
    TimelineRecorder rec(*t);
    // The overlap is 2.0..3.0 s. The mask takes the press and prepares a move drag, whose press
    // time is rounded to a frame; hence 2480 here and the plain 2500 when the cut wins below.
    press(*t, {250, Y});
    release(*t, {250, Y});
    // 2500 ms lies halfway between 2480 and 2520: the even multiple of 40 wins.
    EXPECT_EQ(rec.take(),
              (Log{"blurRangeSelected(0)", "cutRangeSelected(-1)", "seekRequested(2480)",
                   "scrubStateChanged(true)", "scrubStateChanged(false)", "seekRequested(2480)"}));

    t->setSelectedBlurIndex(-1);
    t->setSelectedCutIndex(0);
    press(*t, {250, Y});
    release(*t, {250, Y});
    EXPECT_EQ(rec.take(),
              (Log{"cutRangeSelected(0)", "blurRangeSelected(-1)", "seekRequested(2500)",
                   "scrubStateChanged(true)", "scrubStateChanged(false)"}));

    // Empty track with a cut selected deselects only the cut.
    press(*t, {800, Y});
    release(*t, {800, Y});
    EXPECT_EQ(rec.take(), (Log{"cutRangeSelected(-1)", "seekRequested(8000)",
                               "scrubStateChanged(true)", "scrubStateChanged(false)"}));

    // While a new mask is being marked a press selects nothing.
    t->setBlurMarkers(9000, std::nullopt);
    // x 150 lies inside the cut, yet the half-set mask markers keep the press a plain scrub.
    press(*t, {150, Y});
    release(*t, {150, Y});
    EXPECT_EQ(rec.take(),
              (Log{"seekRequested(1500)", "scrubStateChanged(true)", "scrubStateChanged(false)"}));
}

TEST(CutTimeline_Pointer, ABadgeClickSelectsZoomsAndSeeksWithoutScrubbing)
{
    auto t = ten_seconds();
    t->setCuts({Range(4.8, 5.0)});
    t->grab();
    ASSERT_EQ(t->_compact_range_label_rects.size(), 1u);
    const QPoint badge = t->_compact_range_label_rects[0].rect.center().toPoint();
    TimelineRecorder rec(*t);
    press(*t, badge);
    release(*t, badge);
    // A 0.2 s range wants a 2 s window: zoom 5 centred on 4.9 s.
    EXPECT_EQ(rec.take(), (Log{"cutRangeSelected(0)", "blurRangeSelected(-1)",
                               "viewportChanged(3900,5900,true)", "seekRequested(4800)"}));
    EXPECT_EQ(t->_selected_cut_index, 0);
    EXPECT_DOUBLE_EQ(t->zoomFactor(), 5.0);
}

// A press on a badge that lies across the track band: released within the
// drag threshold it is the badge's click; moved further it is a press on the
// band, which drafts.
TEST(CutTimeline_Pointer, ABadgePressThatMovesDraftsInstead)
{
    auto t = ten_seconds();
    // Neighbouring badges: the second one drops onto the band.
    t->setCuts({Range(4.0, 4.1), Range(4.2, 4.3)});
    t->grab();
    ASSERT_EQ(t->_compact_range_label_rects.size(), 2u);
    const QRectF lower = t->_compact_range_label_rects[1].rect;
    ASSERT_GT(lower.bottom(), 32) << "the second badge lies across the band";
    // Centres 405 and 425 are closer than a badge is wide, so the second steps down. Its top is 32
    // - h - 4 + h + 2 = 30 for a badge height h of 14..18, and it covers Y. The point near its
    // right edge is past the cut's own end at x 430.
    const QPoint on_badge(int(lower.right()) - 2, Y);
    ASSERT_TRUE(t->_compact_range_label_hit_test(on_badge));

    TimelineRecorder rec(*t);
    press(*t, on_badge);
    // 3 px is under the threshold, so the press may still be a click; the seek and scrub of a
    // press on the band are held back until that is decided.
    move_to(*t, on_badge + QPoint(3, 0));
    EXPECT_TRUE(rec.take().empty()) << "nothing before the release or the drag";
    release(*t, on_badge + QPoint(3, 0));
    EXPECT_EQ(t->_selected_cut_index, 1);
    EXPECT_GT(t->zoomFactor(), 1.0);
    rec.take();

    t->resetZoom();
    t->setSelectedCutIndex(-1);
    // The click zoomed the view, so the badges must be laid out anew before their places are read
    // again.
    t->grab();
    const QPoint again(int(t->_compact_range_label_rects[1].rect.right()) - 2, Y);
    ASSERT_TRUE(t->_compact_range_label_hit_test(again));
    rec.take();
    press(*t, again);
    // This move passes the threshold: the withheld seek and scrub come out now, and a draft starts
    // at the press point. The second move, 80 px or 800 ms from it, is the first to report.
    move_to(*t, again + QPoint(40, 0));
    move_to(*t, again + QPoint(80, 0));
    release(*t, again + QPoint(80, 0));
    // The press point depends on the badge's width and so on the font, so the expected times are
    // computed instead of written out.
    const int again_ms = t->_x_to_ms(again.x());
    EXPECT_EQ(
        rec.take(),
        (Log{"seekRequested(" + std::to_string(again_ms) + ")", "scrubStateChanged(true)",
             "selectionChanged(" + num(again_ms / 1000.0).toStdString() + "," +
                 num((again_ms + 800) / 1000.0).toStdString() + ")",
             "seekRequested(" + std::to_string(again_ms + 800) + ")",
             "selectionChanged(" + num(again_ms / 1000.0).toStdString() + "," +
                 num((again_ms + 800) / 1000.0).toStdString() + ")",
             "scrubStateChanged(false)", "seekRequested(" + std::to_string(again_ms + 800) + ")"}));
    EXPECT_DOUBLE_EQ(t->zoomFactor(), 1.0);
    EXPECT_EQ(t->_selected_cut_index, -1);
}

TEST(CutTimeline_Pointer, WithEditingOffAPressOnlyScrubs)
{
    auto t = ten_seconds();
    t->setCuts({Range(1.0, 3.0)});
    t->setSelectionEnabled(false);
    TimelineRecorder rec(*t);
    press(*t, {200, Y});
    move_to(*t, {251, Y});
    move_to(*t, {203, Y});
    release(*t, {203, Y});
    EXPECT_EQ(rec.take(),
              (Log{"seekRequested(2000)", "scrubStateChanged(true)", "seekRequested(2510)",
                   "seekRequested(2030)", "scrubStateChanged(false)"}));
    // No move is sent between press and release, so the release itself has to catch up with a seek
    // to 2200.
    press(*t, {200, Y});
    release(*t, {220, Y});
    EXPECT_EQ(rec.take(), (Log{"seekRequested(2000)", "scrubStateChanged(true)",
                               "scrubStateChanged(false)", "seekRequested(2200)"}));
    EXPECT_FALSE(t->_sel_a_ms);
}

TEST(CutTimeline_Pointer, ALoneDraftMarkerGainsAPartnerOnceDragged)
{
    const struct
    {
        std::optional<int> to_x;
        Log log;
    } cases[] = {
        {150,
         {"seekRequested(2000)", "scrubStateChanged(true)", "selectionChanged(1.5,2)",
          "seekRequested(1500)", "scrubStateChanged(false)", "selectionChanged(1.5,2)",
          "seekRequested(1500)"}},
        {250,
         {"seekRequested(2000)", "scrubStateChanged(true)", "selectionChanged(2,2.5)",
          "seekRequested(2500)", "scrubStateChanged(false)", "selectionChanged(2,2.5)",
          "seekRequested(2500)"}},
        {std::nullopt,
         {"seekRequested(2000)", "scrubStateChanged(true)", "scrubStateChanged(false)",
          "seekRequested(2000)"}},
    };
    for (const auto &c : cases) {
        // A step of 50 ms keeps 1500 and 2500 on frames; 1500 is no multiple of 40.
        auto t = ten_seconds(50);
        t->setSelectionAnchorMs(2000);
        TimelineRecorder rec(*t);
        press(*t, {200, Y});
        // The moved marker leaves its old time, 2000, behind as the partner, so a drag to 1500
        // gives 1.5..2 and one to 2500 gives 2..2.5. Without a move the marker stays alone and no
        // selection is reported.
        if (c.to_x)
            move_to(*t, {*c.to_x, Y});
        release(*t, {c.to_x.value_or(200), Y});
        EXPECT_EQ(rec.take(), c.log) << c.to_x.value_or(-1);
    }
}

TEST(CutTimeline_Pointer, MaskMarkersPassEachOtherAndTheirBodyMovesThePair)
{
    auto t = ten_seconds();
    t->setBlurMarkers(2000, 4000);
    TimelineRecorder rec(*t);
    press(*t, {400, Y}); // marker B
    // B passes A at 2000, and the pair comes out ordered as 1000..2000. The timeline keeps this
    // pair itself, so the next press finds its body between x 100 and 200.
    move_to(*t, {100, Y});
    release(*t, {100, Y});
    EXPECT_EQ(rec.take(), (Log{"seekRequested(4000)", "scrubStateChanged(true)",
                               "blurMarkersChanged(1000,2000)", "seekRequested(1000)",
                               "scrubStateChanged(false)", "blurMarkersChanged(1000,2000)",
                               "seekRequested(1000)"}));

    // 1500 is halfway between frames 1480 and 1520 and goes to 1520, the even multiple of 40. The
    // move to 2520 then shifts the pair by exactly 1000, to 2000..3000.
    press(*t, {150, Y}); // the body between them
    move_to(*t, {252, Y});
    release(*t, {252, Y});
    EXPECT_EQ(rec.take(), (Log{"seekRequested(1520)", "scrubStateChanged(true)",
                               "blurMarkersChanged(2000,3000)", "seekRequested(2000)",
                               "scrubStateChanged(false)", "blurMarkersChanged(2000,3000)",
                               "seekRequested(2000)"}));
}

TEST(CutTimeline_Pointer, WheelZoomsAroundTheAnchorTakenAtThePointer)
{
    auto t = ten_seconds();
    ManualClock clock;
    t->setMonotonicClock(clock.fn());
    TimelineRecorder rec(*t);
    EXPECT_TRUE(wheel(*t, {500, Y}, 120));
    clock.now += 1.0;
    // Two pixels away within 1.25 s: the same anchor, however large the delta.
    EXPECT_TRUE(wheel(*t, {502, Y}, 720));
    // One wheel event changes the zoom by 1 whatever its delta: 720 takes 2 to 3. The view
    // 3334..6667 is still centred on the 5000 taken at x 500; the pointer's new place at 502 does
    // not count.
    EXPECT_DOUBLE_EQ(t->zoomFactor(), 3.0);
    EXPECT_EQ(rec.take(),
              (Log{"viewportChanged(2500,7500,true)", "viewportChanged(3334,6667,true)"}));

    // Too late: a new anchor from the current mapping under x 502.
    clock.now += 1.3;
    const int under = t->_x_to_ms(502);
    EXPECT_TRUE(wheel(*t, {502, Y}, -120));
    EXPECT_EQ(t->_zoom_anchor_ms, under);
    EXPECT_DOUBLE_EQ(t->zoomFactor(), 2.0);

    // A pointer move to another x forgets the anchor.
    hover(*t, {503, Y});
    EXPECT_FALSE(t->_zoom_anchor_ms);
    EXPECT_EQ(t->_hover_ms, t->_x_to_ms(503));
}

TEST(CutTimeline_Pointer, ShiftWheelPansAThirdAndABitOfTheView)
{
    auto t = ten_seconds();
    t->setZoomFactor(2.0, 5000);
    TimelineRecorder rec(*t);
    // The view is 5000 ms wide and a step is 1750: up takes its start from 2500 to 750, down
    // brings it back. With Shift held, Ctrl makes no difference.
    EXPECT_TRUE(wheel(*t, {500, Y}, 120, Qt::ShiftModifier));
    EXPECT_TRUE(wheel(*t, {500, Y}, -120, Qt::ShiftModifier | Qt::ControlModifier));
    EXPECT_EQ(rec.take(),
              (Log{"viewportChanged(750,5750,true)", "viewportChanged(2500,7500,true)"}));

    t->resetZoom();
    rec.take();
    // Unzoomed there is no room to pan; the event is still consumed and the unchanged viewport
    // reported.
    EXPECT_TRUE(wheel(*t, {500, Y}, 120, Qt::ShiftModifier));
    EXPECT_EQ(rec.take(), Log{"viewportChanged(0,10000,false)"});
}

TEST(CutTimeline_Pointer, WheelWithoutDeltaOrMediaIsPassedOn)
{
    auto t = ten_seconds();
    EXPECT_FALSE(wheel(*t, {500, Y}, 0));
    t->setDuration(0);
    // Created after setDuration(0), which itself reports a viewport.
    TimelineRecorder rec(*t);
    EXPECT_FALSE(wheel(*t, {500, Y}, 120));
    press(*t, {500, Y});
    move_to(*t, {600, Y});
    release(*t, {600, Y});
    EXPECT_TRUE(rec.take().empty());
    EXPECT_FALSE(t->_hover_x);
}

TEST(CutTimeline_Pointer, ARightPressOnlyMovesTheHoverPosition)
{
    auto t = ten_seconds();
    t->setCuts({Range(1.0, 3.0)});
    TimelineRecorder rec(*t);
    QTest::mousePress(t.get(), Qt::RightButton, {}, {200, Y});
    QTest::mouseRelease(t.get(), Qt::RightButton, {}, {200, Y});
    EXPECT_TRUE(rec.take().empty());
    EXPECT_EQ(t->_hover_ms, 2000);
    EXPECT_FALSE(t->_press_ms);
    EXPECT_EQ(t->_selected_cut_index, -1);
}

TEST(CutTimeline_Pointer, LeavingDuringADragKeepsTheDragCursor)
{
    auto t = ten_seconds();
    t->setCuts({Range(1.0, 3.0)});
    t->setSelectedCutIndex(0);
    press(*t, {300, Y});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(t.get(), &leave);
    // The pointer is gone, so the hover position is cleared, but the button is still down and the
    // drag goes on, which its cursor must keep showing.
    EXPECT_FALSE(t->_hover_x || t->_hover_ms);
    EXPECT_EQ(t->cursor().shape(), Qt::SizeHorCursor);
    release(*t, {300, Y});

    hover(*t, {100, Y});
    EXPECT_EQ(t->cursor().shape(), Qt::SizeHorCursor);
    QApplication::sendEvent(t.get(), &leave);
    EXPECT_EQ(t->cursor().shape(), Qt::ArrowCursor); // unset
}

// A mask handle cannot pass a partner that sits on the media's end or on 0:
// it stops one frame short, so the release always reports a usable range.
TEST(CutTimeline_PointerMends, MaskHandleStopsShortOfAPartnerOnTheMediaEdge)
{
    const struct
    {
        Range mask;
        int press_x;
        int to_x;
        int start;
        int end;
        Log log;
    } cases[] = {
        {Range(5.0, 6.0),
         500,
         600,
         5960,
         6000,
         {"seekRequested(5000)", "scrubStateChanged(true)", "seekRequested(6000)",
          "scrubStateChanged(false)", "blurRangeEdited(0,5.96,6)", "seekRequested(5960)"}},
        {Range(0.0, 1.0),
         100,
         -50,
         0,
         40,
         {"seekRequested(1000)", "scrubStateChanged(true)", "seekRequested(0)",
          "scrubStateChanged(false)", "blurRangeEdited(0,0,0.04)", "seekRequested(40)"}},
    };
    for (const auto &c : cases) {
        auto t = six_seconds();
        t->setBlurRanges({c.mask});
        t->setSelectedBlurIndex(0);
        TimelineRecorder rec(*t);
        press(*t, {c.press_x, Y});
        move_to(*t, {c.to_x, Y});
        // Past the media's edge there is no room to swap sides, so the dragged bound stops at 6000
        // - 40 = 5960, or at 0 + 40 = 40. The live seek follows the pointer to the edge itself,
        // and the closing seek goes to the stopped bound.
        EXPECT_EQ(t->_active_handle_start_ms, c.start);
        EXPECT_EQ(t->_active_handle_end_ms, c.end);
        release(*t, {c.to_x, Y});
        EXPECT_EQ(rec.take(), c.log) << c.mask.start_s();
    }
}

TEST(CutTimeline_PointerMends, AMaskLongerThanTheMediaMovesNoFurtherThanZero)
{
    auto t = six_seconds();
    // An 8 s mask in 6 s of media: keeping the end inside would need a start of -2000, and the
    // limit at 0 wins for either direction of the move.
    t->setBlurRanges({Range(0.0, 8.0)});
    TimelineRecorder rec(*t);
    press(*t, {300, Y});
    for (int x : {400, 200}) {
        move_to(*t, {x, Y});
        EXPECT_EQ(t->_active_handle_start_ms, 0) << x;
        EXPECT_EQ(t->_active_handle_end_ms, 8000) << x;
    }
    release(*t, {200, Y});
    const Log log = rec.take();
    // The seeks of the two moves are left open; the edit must be the last but one entry, before
    // the closing seek.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 2], "blurRangeEdited(0,0,8)");
}

TEST(CutTimeline_PointerMends, NoEditWithoutLengthIsReported)
{
    // A cut stored past a shortened media: its end handle cannot get after its start.
    auto t = six_seconds();
    t->setCuts({Range(6.5, 7.0)});
    t->setSelectedCutIndex(0);
    // The end handle would be at x 700, outside the 600 px widget, so the drag is set up by hand
    // and the hover call serves as its move.
    t->_active_handle_drag_kind = Kind::Cut;
    t->_active_handle_drag_index = 0;
    t->_active_handle_drag_side = Side::End;
    t->_active_handle_start_ms = 6500;
    t->_active_handle_end_ms = 7000;
    TimelineRecorder rec(*t);
    hover(*t, {300, Y});
    // The bound is held inside the media at 6000, which is before the start at 6500. Such a pair
    // must not be reported, so the log has the scrub's end and a seek but no cutRangeEdited.
    EXPECT_EQ(t->_active_handle_end_ms, 6000);
    release(*t, {300, Y});
    EXPECT_EQ(rec.take(),
              (Log{"seekRequested(6000)", "scrubStateChanged(false)", "seekRequested(6000)"}));
}

// Whatever ends a press under it, the release closes the scrub it opened.
TEST(CutTimeline_PointerMends, AnInterruptedPressStillEndsItsScrub)
{
    const struct
    {
        const char *name;
        std::function<void(CutTimeline &)> setup;
        QPoint press_at;
        std::function<void(CutTimeline &)> interrupt;
        Log during;
    } cases[] = {
        {"export lock during a handle drag",
         [](CutTimeline &t) {
             t.setCuts({Range(1.0, 3.0)});
             t.setSelectedCutIndex(0);
         },
         {300, Y},
         [](CutTimeline &t) { t.setSelectionEnabled(false); },
         {}},
        {"media cleared during a plain press",
         [](CutTimeline &) {},
         {500, Y},
         [](CutTimeline &t) { t.setDuration(0); },
         {"viewportChanged(0,0,false)"}},
        {"draft cleared during a draft drag",
         [](CutTimeline &) {},
         {500, Y},
         [](CutTimeline &t) {
             // One move past the threshold starts the draft without reporting it, so the log holds
             // just the clearing.
             QTest::mouseMove(&t, {600, Y});
             t.clearSelection();
         },
         {"selectionChanged(0,0)"}},
        {"markers cleared during a marker drag",
         [](CutTimeline &t) { t.setBlurMarkers(2000, 4000); },
         {200, Y},
         [](CutTimeline &t) { t.clearBlurMarkers(); },
         {"blurMarkersChanged(none,none)"}},
    };
    for (const auto &c : cases) {
        auto t = ten_seconds();
        c.setup(*t);
        press(*t, c.press_at);
        TimelineRecorder rec(*t);
        c.interrupt(*t);
        EXPECT_EQ(rec.take(), c.during) << c.name;
        // The state the press had set up is gone, so this move must not seek or edit; the scrub
        // stays open until the release.
        move_to(*t, {700, Y});
        release(*t, {700, Y});
        const Log after = rec.take();
        EXPECT_EQ(after, Log{"scrubStateChanged(false)"}) << c.name;
        // The next release has nothing left to close.
        release(*t, {700, Y});
        EXPECT_TRUE(rec.take().empty()) << c.name;
    }
}

} // namespace

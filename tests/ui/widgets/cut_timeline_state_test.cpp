// Timeline state, setters, zoom, viewport, mapping, drafts and snapping.

#include "cut_timeline_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace purlo;
using namespace purlo::test;

namespace {

using Kind = CutTimeline::DragKind;

// Checks how CutTimeline stores, clamps and maps its state by calling setters and private helpers,
// then reading back fields, signals and repaints. TimelineRecorder turns signals into a text log
// that take() returns and empties, and PaintSpy collects repainted regions. Both see just what
// happens after they are attached, so setup comes first. Qt queues repaints, which is why
// processEvents() runs before regions are checked. Some tests write private fields directly to get
// a mid-drag state without mouse events.
TEST(CutTimeline_State, ConstructionSetsMinimumHeightAndMouseTracking)
{
    CutTimeline t;
    EXPECT_EQ(t.minimumHeight(), 82);
    EXPECT_TRUE(t.hasMouseTracking());
    EXPECT_EQ(t.draftRangeMode(), "cut");
    EXPECT_DOUBLE_EQ(t.zoomFactor(), 1.0);
    EXPECT_EQ(t.visibleViewportMs(), (CutTimeline::Viewport{0, 0, false}));
}

TEST(CutTimeline_State, SetPositionRepaintsOnlyTheTwoPlayheadStrips)
{
    auto t = make_timeline(1000, 82, 10000);
    t->setPosition(1000);
    // Flushes the repaints left over from setup, which would otherwise land in the spy's list.
    QApplication::processEvents();
    PaintSpy spy(*t);

    t->setPosition(5000);
    QApplication::processEvents();
    ASSERT_EQ(spy.regions.size(), 1u);
    // One paint event covers both the old and the new playhead. Each strip starts 14 px left of
    // the line and is 31 px wide: x 100 gives 86 and x 500 gives 486.
    EXPECT_EQ(spy.regions[0], QRegion(86, 0, 31, 82) + QRegion(486, 0, 31, 82));

    // 5005 ms still maps to x 500: nothing to repaint although the position moved.
    spy.regions.clear();
    t->setPosition(5005);
    QApplication::processEvents();
    EXPECT_EQ(t->position_ms, 5005);
    EXPECT_TRUE(spy.regions.empty());

    // The same position again, and a negative one stored as 0.
    t->setPosition(5005);
    QApplication::processEvents();
    EXPECT_TRUE(spy.regions.empty());
    t->setPosition(-5);
    EXPECT_EQ(t->position_ms, 0);
}

TEST(CutTimeline_State, PlayheadStripsAreCutAtTheWidgetEdges)
{
    auto t = make_timeline(1000, 82, 10000);
    t->setPosition(50); // x 5
    QApplication::processEvents();
    PaintSpy spy(*t);
    t->setPosition(9900); // x 990
    QApplication::processEvents();
    ASSERT_EQ(spy.regions.size(), 1u);
    // The edges are treated differently. On the left 5 - 14 = -9 is moved to 0 and the strip keeps
    // its 31 px, while on the right 990 - 14 = 976 leaves 24 px up to the widget's edge.
    EXPECT_EQ(spy.regions[0], QRegion(0, 0, 31, 82) + QRegion(976, 0, 24, 82));
}

TEST(CutTimeline_State, ZoomedPlayheadPastTheViewRecentresIt)
{
    auto t = make_timeline(1000, 82, 10000);
    t->setZoomFactor(2.0, 2500); // view 0..5000
    t->setPosition(1000);
    TimelineRecorder rec(*t);
    t->setPosition(5000); // the view's end counts as visible
    EXPECT_TRUE(rec.take().empty());
    t->setPosition(5001);
    // The 5000 ms wide view is centred on the playhead: 5001 - 2500 = 2501.
    EXPECT_EQ(rec.take(), Log{"viewportChanged(2501,7501,true)"});
}

TEST(CutTimeline_State, DurationZeroResetsZoomPointerAndMarkersButKeepsDraftAndSelection)
{
    auto t = make_timeline(1000, 82, 10000);
    t->setCuts({Range(1.0, 2.0)});
    t->setSelectedCutIndex(0);
    t->setSelectionAnchorMs(1000);
    t->setSelectionEndMs(3000);
    t->setBlurMarkers(4000, 5000);
    t->setZoomFactor(4.0, 5000);
    // Gives _hover_x and _hover_ms values, so that the reset below has something to clear.
    hover(*t, {100, 40});
    TimelineRecorder rec(*t);

    t->setDuration(0);
    // The viewport signal is the single one sent: the blur markers go without a
    // blurMarkersChanged, and the kept selection is not reported again.
    EXPECT_EQ(rec.take(), Log{"viewportChanged(0,0,false)"});
    EXPECT_DOUBLE_EQ(t->_zoom_factor, 1.0);
    EXPECT_EQ(t->_view_start_ms, 0);
    EXPECT_FALSE(t->_blur_mark_start_ms || t->_blur_mark_end_ms || t->_hover_x || t->_hover_ms);
    EXPECT_EQ(t->_sel_a_ms, 1000);
    EXPECT_EQ(t->_sel_b_ms, 3000);
    EXPECT_EQ(t->_selected_cut_index, 0);
}

TEST(CutTimeline_State, ShorterDurationClampsMarkersSilentlyAndKeepsZoom)
{
    auto t = make_timeline(1000, 82, 10000);
    t->setBlurMarkers(9000, 2000);
    t->setZoomFactor(2.0, 5000);
    TimelineRecorder rec(*t);
    t->setDuration(6000);
    // Each marker is clamped by itself, and a start after its end stays in that order.
    EXPECT_EQ(t->_blur_mark_start_ms, 6000);
    EXPECT_EQ(t->_blur_mark_end_ms, 2000);
    EXPECT_DOUBLE_EQ(t->zoomFactor(), 2.0);
    // Factor 2 on 6000 ms gives a 3000 ms view. The old start of 2500 still fits, as the last
    // possible start is 3000, so it is kept.
    EXPECT_EQ(rec.take(), Log{"viewportChanged(2500,5500,true)"});
}

TEST(CutTimeline_State, RangeListsDropASelectedIndexThatNoLongerFits)
{
    auto t = make_timeline(1000, 82, 10000);
    TimelineRecorder rec(*t);
    t->setCuts({Range(1, 2), Range(3, 4), Range(5, 6)});
    t->setSelectedCutIndex(2);
    t->setCuts({Range(1, 2), Range(3, 4)});
    // Index 2 needs three entries, so it falls back to -1, the value for no selection. Index 1
    // below still fits the two entries and survives the same call.
    EXPECT_EQ(t->_selected_cut_index, -1);
    t->setSelectedCutIndex(1);
    t->setCuts({Range(1, 2), Range(3, 4)});
    EXPECT_EQ(t->_selected_cut_index, 1);

    t->setBlurRanges({Range(1, 2)});
    for (int bad : {-7, 1, 99}) {
        // Selects a valid entry first, so that every bad index has a selection to clear.
        t->setSelectedBlurIndex(0);
        t->setSelectedBlurIndex(bad);
        EXPECT_EQ(t->_selected_blur_index, -1) << bad;
    }
    EXPECT_TRUE(rec.take().empty()); // the index setters never echo
}

TEST(CutTimeline_State, RepeatingTheSelectedIndexRepaintsNothing)
{
    auto t = make_timeline(1000, 82, 10000);
    t->setBlurRanges({Range(1, 2)});
    t->setSelectedBlurIndex(0);
    QApplication::processEvents();
    PaintSpy spy(*t);
    t->setSelectedBlurIndex(0);
    QApplication::processEvents();
    EXPECT_TRUE(spy.regions.empty());
}

// Fractions are cut off rather than rounded, so 33.9 is stored as 33. NaN and infinity can't be
// converted to an integer and take the fallback of 33, while zero and negative steps become 1.
TEST(CutTimeline_State, FrameStepIsAtLeastOneAndUnreadableGives33)
{
    CutTimeline t;
    const struct
    {
        double in;
        int stored;
    } cases[] = {{0, 1},
                 {-5, 1},
                 {40, 40},
                 {33.9, 33},
                 {std::numeric_limits<double>::quiet_NaN(), 33},
                 {std::numeric_limits<double>::infinity(), 33}};
    for (const auto &c : cases) {
        t.setFrameStepMs(c.in);
        EXPECT_EQ(t._frame_step_ms, c.stored) << c.in;
    }
}

TEST(CutTimeline_State, SelectedRangeRoundsHalvesToEvenAndShowsLiveDragBounds)
{
    CutTimeline t;
    // Both values are exact in binary, so they give true halves: 62.5 ms goes down to 62 and 187.5
    // ms goes up to 188.
    t.setCuts({Range(0.0625, 0.1875)});
    t.setBlurRanges({Range(1.0, 2.0), Range(3.0, 4.0)});
    EXPECT_EQ(t._selected_range_ms(Kind::Cut, 0), (CutTimeline::MsPair{62, 188}));
    EXPECT_FALSE(t._selected_range_ms(Kind::Cut, -1));
    EXPECT_FALSE(t._selected_range_ms(Kind::Cut, 1));
    EXPECT_FALSE(t._selected_range_ms(Kind::BlurSelection, -1));

    // Imitates a handle drag on the second blur range. The live bounds replace the stored ones for
    // that kind and index alone, so range 0 still reports its own values.
    t._active_handle_drag_kind = Kind::Blur;
    t._active_handle_drag_index = 1;
    t._active_handle_start_ms = 1000;
    t._active_handle_end_ms = 2500;
    EXPECT_EQ(t._selected_range_ms(Kind::Blur, 1), (CutTimeline::MsPair{1000, 2500}));
    EXPECT_EQ(t._selected_range_ms(Kind::Blur, 0), (CutTimeline::MsPair{1000, 2000}));
}

TEST(CutTimeline_Viewport, TrackBandFollowsHeightAndZoom)
{
    const struct
    {
        int height;
        int unzoomed;
        int zoomed;
    } cases[] = {{82, 32, 50}, {100, 41, 66}};
    for (const auto &c : cases) {
        CutTimeline t;
        t.resize(1000, c.height);
        t.setDuration(10000);
        EXPECT_EQ(t._track_metrics().track_y, c.unzoomed) << c.height;
        EXPECT_EQ(t._track_metrics().track_h, 18);
        t.setZoomFactor(2.0);
        EXPECT_EQ(t._track_metrics().track_y, c.zoomed) << c.height;
    }
}

// A factor between two steps goes to the nearest step in the chosen direction, so 2.5 gives 3 or
// 2. 2.0005 counts as standing on step 2: zooming out gives 1.0 and not 2.0. The ends of the
// scale, 1 and 32, stay put.
TEST(CutTimeline_Viewport, ZoomStepsFromEachFactor)
{
    const struct
    {
        double from;
        double in;
        double out;
    } cases[] = {{1.0, 2.0, 1.0}, {24.0, 32.0, 16.0}, {32.0, 32.0, 24.0},
                 {2.5, 3.0, 2.0}, {2.0005, 3.0, 1.0}, {2.0, 3.0, 1.0}};
    for (const auto &c : cases) {
        CutTimeline t;
        t.resize(1000, 82);
        t.setDuration(60000);
        t.setZoomFactor(c.from);
        EXPECT_DOUBLE_EQ(t.zoomIn(), c.in) << c.from;
        // zoomIn() has moved the factor, so it is brought back to the starting value before the
        // step out is tried.
        t.setZoomFactor(1.0);
        t.setZoomFactor(c.from);
        EXPECT_DOUBLE_EQ(t.zoomOut(), c.out) << c.from;
    }
}

TEST(CutTimeline_Viewport, SetZoomFactorClampsAndUnchangedFactorStillReportsButDoesNotRepaint)
{
    auto t = make_timeline(1000, 82, 60000);
    EXPECT_DOUBLE_EQ(t->setZoomFactor(50), 32.0);
    EXPECT_DOUBLE_EQ(t->setZoomFactor(0.2), 1.0);
    t->setZoomFactor(4.0);
    EXPECT_DOUBLE_EQ(t->setZoomFactor(std::numeric_limits<double>::quiet_NaN()), 1.0);

    t->setZoomFactor(32.0);
    QApplication::processEvents();
    PaintSpy spy(*t);
    TimelineRecorder rec(*t);
    EXPECT_DOUBLE_EQ(t->zoomIn(), 32.0);
    QApplication::processEvents();
    // The factor is already at its limit, yet listeners still get one viewportChanged.
    EXPECT_EQ(rec.take().size(), 1);
    EXPECT_TRUE(spy.regions.empty());

    CutTimeline empty;
    // Without a duration there is nothing to zoom into, so the factor stays at 1.0.
    EXPECT_DOUBLE_EQ(empty.setZoomFactor(8.0), 1.0);
}

// The first row spans 2000 ms, so the view wants 16000 ms: 60000 / 16000 = 3.75, centred on 11000.
// The second row has its ends swapped and gives the same view. In the third, 600000 / 8000 = 75 is
// held at 32, which leaves 18750 ms around 10500. The last takes the 2000 ms minimum: 60000 / 2000
// = 30.
TEST(CutTimeline_Viewport, ZoomToRangeShowsAboutEightTimesTheRange)
{
    const struct
    {
        int duration;
        int start;
        int end;
        double factor;
        int view_start;
        int view_end;
    } cases[] = {
        {60000, 10000, 12000, 3.75, 3000, 19000},
        {60000, 12000, 10000, 3.75, 3000, 19000},
        {600000, 10000, 11000, 32.0, 1125, 19875},
        {60000, 30000, 30000, 30.0, 29000, 31000}, // 1 ms span: the 2 s minimum
    };
    for (const auto &c : cases) {
        CutTimeline t;
        t.resize(1000, 82);
        t.setFrameStepMs(33);
        t.setDuration(c.duration);
        EXPECT_DOUBLE_EQ(t.zoomToRangeMs(c.start, c.end), c.factor) << c.start;
        EXPECT_EQ(t.visibleViewportMs(), (CutTimeline::Viewport{c.view_start, c.view_end, true}))
            << c.start;
    }
}

TEST(CutTimeline_Viewport, PanMovesAZoomedViewAndResetsAnUnzoomedOne)
{
    CutTimeline t;
    t.resize(1000, 82);
    t.setDuration(60000);
    TimelineRecorder rec(t);
    EXPECT_EQ(t.panVisibleWindow(1), 0);
    // An unzoomed pan still reports the viewport, though nothing can move.
    EXPECT_EQ(rec.take(), Log{"viewportChanged(0,60000,false)"});

    t.setZoomFactor(2.0, 0);
    // The default step is 80 % of the visible width: 0.8 * 30000 = 24000. The next pan would reach
    // 48000 and stops at 60000 - 30000 = 30000.
    EXPECT_EQ(t.panVisibleWindow(1), 24000);
    EXPECT_EQ(t.panVisibleWindow(1), 30000);
    // A direction of 0 pans backwards: 30000 - 24000 = 6000.
    EXPECT_EQ(t.panVisibleWindow(0), 6000);
    EXPECT_EQ(t.panVisibleWindow(1, 0.01), 6000 + 1500); // at least 5 %
    EXPECT_EQ(t.panVisibleWindow(-1, 3.0), 0);           // at most the whole width
    // An unreadable fraction falls back to the default step.
    EXPECT_EQ(t.panVisibleWindow(1, std::numeric_limits<double>::quiet_NaN()), 24000);
}

TEST(CutTimeline_Viewport, MappingOfTheWholeTenSeconds)
{
    CutTimeline t;
    t.resize(1000, 82);
    // With no duration the mappings return 0 instead of dividing by it.
    EXPECT_EQ(t._x_to_ms(500), 0);
    EXPECT_EQ(t._ms_to_x(5000), 0);
    EXPECT_EQ(t._visible_duration_ms(), 0);
    t.setDuration(10000);
    EXPECT_EQ(t._x_to_ms(250), 2500);
    // 250.9 is cut to 250, so several milliseconds share one pixel.
    EXPECT_EQ(t._ms_to_x(2509), 250);
    EXPECT_EQ(t._x_to_ms(1000), 10000);
    EXPECT_EQ(t._x_to_ms(5000), 10000);
    EXPECT_EQ(t._x_to_ms(-10), 0);

    t.setZoomFactor(2.0, 5000); // view 2500..7500
    // Pixels outside the widget are clamped to the view's ends, but times outside the view are not
    // clamped to the widget: 2000 ms lies 500 ms before the start and maps to x -100.
    EXPECT_EQ(t._x_to_ms(-10), 2500);
    EXPECT_EQ(t._x_to_ms(2000), 7500);
    EXPECT_EQ(t._ms_to_x(2000), -100);
    // -0.8 px is cut towards zero, where rounding down would give -1.
    EXPECT_EQ(t._ms_to_x(2496), 0); // under a pixel before the start
}

// Keeps the time under the pointer steady over a run of zoom steps, although each step changes the
// mapping. The first x stays the reference for the distance, while the time limit restarts with
// every use. Both limits are inclusive.
TEST(CutTimeline_Viewport, ZoomAnchorIsReusedWithinThreePixelsAndOneAndAQuarterSeconds)
{
    CutTimeline t;
    ManualClock clock;
    t.setMonotonicClock(clock.fn());
    t.resize(1000, 82);
    t.setDuration(10000);
    EXPECT_EQ(t._zoom_anchor_for_x(400), 4000);
    t.setZoomFactor(2.0, 8000); // the mapping under x 402 changes
    clock.now += 1.0;
    // The view is now 5000..10000, so a fresh mapping of x 402 would give 7010; the remembered
    // 4000 shows that the anchor was reused.
    EXPECT_EQ(t._zoom_anchor_for_x(402), 4000);
    clock.now += 1.25;
    EXPECT_EQ(t._zoom_anchor_for_x(403), 4000); // 1.25 s after the last use, 3 px from the first x
    // 4 px from x 400 is too far, so a new anchor of 7020 is taken here and remembered in turn.
    EXPECT_EQ(t._zoom_anchor_for_x(404), t._x_to_ms(404));
    const int stale = t._x_to_ms(404);
    // Lets the new anchor expire. The view then becomes 750..3250, so the same x maps to 1760 and
    // a reused anchor would show.
    clock.now += 1.26;
    t.setZoomFactor(4.0, 2000);
    EXPECT_NE(t._x_to_ms(404), stale);
    EXPECT_EQ(t._zoom_anchor_for_x(404), t._x_to_ms(404));
}

TEST(CutTimeline_Drafts, KeyframeSnapping)
{
    CutTimeline t;
    t.setKeyframes({1.0, 2.0, 3.0});
    EXPECT_EQ(t._snap_ms(1500), 1500); // setKeyframes does not switch snapping on
    t.setKeyframeSnapEnabled(true);
    // A time halfway between two keyframes goes to the earlier one, so 1500 gives 1000. There is
    // no greatest distance: 99000 still snaps to the last keyframe at 3000.
    const std::pair<int, int> cases[] = {{1500, 1000}, {1501, 2000}, {2000, 2000}, {400, 1000},
                                         {0, 1000},    {3500, 3000}, {99000, 3000}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(t._snap_ms(in), out) << in;
    t.setKeyframes({});
    // Snapping is still enabled here, but with an empty list the time passes through unchanged.
    EXPECT_EQ(t._snap_ms(1500), 1500);
}

TEST(CutTimeline_Drafts, KeyframesAreRoundedToEvenDeduplicatedAndSorted)
{
    CutTimeline t;
    // The negative time becomes 0 and merges with the real 0. 1.5 ms and 2.5 ms both round to the
    // even 2, and 1000.5 rounds to 1000.
    t.setKeyframes({-0.5, 0.0, 0.0015, 0.0025, 1.0005, 2.0, 2.0});
    EXPECT_EQ(t._keyframes_ms, (std::vector<int>{0, 2, 1000, 2000}));
    EXPECT_FALSE(t._snap_to_keyframes);
}

// The time is rounded to a whole number of steps, with halves going to the even count: 60 / 40 =
// 1.5 becomes 2 steps, and so does 100 / 40 = 2.5. The clamp to the duration comes afterwards, so
// 105 goes to 120 and then to 90, which is not a multiple of 40. A duration of 0 sets no upper
// limit, and a step of 0 is stored as 1.
TEST(CutTimeline_Drafts, FrameStepSnapping)
{
    const struct
    {
        int step;
        int duration;
        int in;
        int out;
    } cases[] = {{40, 0, 20, 0},  {40, 0, 60, 80},  {40, 0, 100, 80},  {40, 0, 61, 80},
                 {40, 0, -30, 0}, {40, 90, 95, 80}, {40, 90, 105, 90}, {34, 0, 51, 68},
                 {34, 0, 17, 0},  {0, 0, 17, 17}};
    for (const auto &c : cases) {
        CutTimeline t;
        t.setFrameStepMs(c.step);
        t.setDuration(c.duration);
        EXPECT_EQ(t._snap_handle_ms(c.in), c.out) << c.step << " " << c.in;
    }
}

TEST(CutTimeline_Drafts, MarkInAndMarkOut)
{
    CutTimeline t;
    t.setDuration(10000);
    TimelineRecorder rec(t);

    // An end with no start before it yields no usable range, which is reported as (0,0).
    t.setSelectionEndMs(8000);
    // Without the second argument a new start drops the end; passing true keeps it.
    t.setSelectionAnchorMs(5000);
    EXPECT_FALSE(t._sel_b_ms);
    t.setSelectionEndMs(8000);
    t.setSelectionAnchorMs(5000, true);
    t.setSelectionEndMs(5001);
    t.setSelectionAnchorMs(5000, true); // the end only 1 ms away is dropped
    t.setSelectionEndMs(8000);
    // The start now lies after the kept end; the signal puts the pair in order and reports 8 to 9.
    t.setSelectionAnchorMs(9000, true);
    // 5000..5001 ms passes the double comparison (unlike 1000..1001 ms).
    EXPECT_EQ(rec.take(),
              (Log{"selectionChanged(0,0)", "selectionChanged(0,0)", "selectionChanged(5,8)",
                   "selectionChanged(5,8)", "selectionChanged(5,5.001)", "selectionChanged(0,0)",
                   "selectionChanged(5,8)", "selectionChanged(8,9)"}));

    t.clearSelection();
    t.clearSelection();
    // The second clear finds nothing to remove and sends nothing.
    EXPECT_EQ(rec.take(), Log{"selectionChanged(0,0)"});

    t.setSelectionEndMs(7000);
    // A lone end is stored as the start, so the next mark can complete the range.
    EXPECT_EQ(t._sel_a_ms, 7000);
    EXPECT_EQ(rec.take(), Log{"selectionChanged(0,0)"});

    CutTimeline none;
    TimelineRecorder none_rec(none);
    // Without a duration both calls are ignored, with no signal.
    none.setSelectionAnchorMs(1000);
    none.setSelectionEndMs(2000);
    EXPECT_TRUE(none_rec.log.empty());
    EXPECT_FALSE(none.selectionSeconds());
    EXPECT_FALSE(none.blurMarkerSeconds());
}

TEST(CutTimeline_Drafts, UsableSpans)
{
    const struct
    {
        int a;
        int b;
        bool usable;
    } cases[] = {{997, 998, true}, {1000, 1001, false}, {1000, 1000, false}, {1000, 1002, true}};
    for (const auto &c : cases) {
        CutTimeline t;
        t.setDuration(10000);
        t.setSelectionAnchorMs(c.a);
        t.setSelectionEndMs(c.b);
        EXPECT_EQ(t.selectionSeconds().has_value(), c.usable) << c.a << "-" << c.b;
    }
}

TEST(CutTimeline_Drafts, MaskMarkers)
{
    CutTimeline t;
    t.setDuration(60000);
    TimelineRecorder rec(t);
    t.setBlurMarkers(-20, 999999);
    EXPECT_EQ(t._blur_mark_start_ms, 0);
    EXPECT_EQ(t._blur_mark_end_ms, 60000);
    // Fractions of a millisecond are cut off, and a missing end stays missing.
    t.setBlurMarkers(12.9, std::nullopt);
    EXPECT_EQ(t._blur_mark_start_ms, 12);
    EXPECT_FALSE(t._blur_mark_end_ms);

    t.setBlurMarkers(1000, 1001);
    EXPECT_FALSE(t.blurMarkerSeconds());
    t.setBlurMarkers(1000, 1002);
    EXPECT_EQ(t.blurMarkerSeconds(), (CutTimeline::SecondsPair{1.0, 1.002}));
    t.setBlurMarkers(5000, 2000);
    // The pair comes back in ascending order, while the stored markers and the signal below keep
    // 5000 before 2000.
    EXPECT_EQ(t.blurMarkerSeconds(), (CutTimeline::SecondsPair{2.0, 5.0}));
    t._emit_blur_markers_changed();
    t.setBlurMarkers(std::nullopt, 3000);
    t._emit_blur_markers_changed();
    t.clearBlurMarkers();
    t.clearBlurMarkers();
    t.setBlurMarkers(1, 2);
    t.clearBlurMarkers(false);
    // setBlurMarkers never sends a signal itself. The first two entries come from the explicit
    // emits and the third from the first clear; the second clear has nothing left to remove, and
    // passing false silences the last one.
    EXPECT_EQ(rec.take(), (Log{"blurMarkersChanged(5000,2000)", "blurMarkersChanged(none,3000)",
                               "blurMarkersChanged(none,none)"}));

    CutTimeline none;
    none.setBlurMarkers(999999, std::nullopt);
    // With no duration there is no upper bound to clamp to.
    EXPECT_EQ(none._blur_mark_start_ms, 999999);
}

TEST(CutTimeline_Drafts, ClearingAbsentMarkersStillEndsAMaskDraftOrMarkerDrag)
{
    auto t = make_timeline(400, 82, 10000);
    // Sets up a mask draft and a marker drag at once, with no markers stored. Clearing has to end
    // both gestures even though there is nothing to report or repaint.
    t->_dragging = true;
    t->_dragging_draft_kind = CutTimeline::DraftKind::Mask;
    t->_active_handle_drag_kind = Kind::BlurSelection;
    t->_active_handle_start_ms = 1000;
    PaintSpy spy(*t);
    TimelineRecorder rec(*t);
    t->clearBlurMarkers();
    QApplication::processEvents();
    EXPECT_FALSE(t->_dragging || t->_dragging_draft_kind || t->_active_handle_drag_kind);
    EXPECT_TRUE(rec.log.empty());
    EXPECT_TRUE(spy.regions.empty());
}

TEST(CutTimeline_Drafts, DraftRangeModeTextRepaintsOnlyOnChange)
{
    auto t = make_timeline(400, 82, 10000);
    PaintSpy spy(*t);
    // Spaces and case are ignored, so this already selects "mask" and the next call changes
    // nothing. Events are processed after each call, since Qt would merge two pending repaints
    // into one.
    t->setDraftRangeMode(" MASK ");
    QApplication::processEvents();
    t->setDraftRangeMode("mask");
    QApplication::processEvents();
    EXPECT_EQ(t->draftRangeMode(), "mask");
    EXPECT_EQ(spy.regions.size(), 1u);
    // Empty and unknown texts fall back to "cut"; "blur" is not a mode name.
    t->setDraftRangeMode("");
    EXPECT_EQ(t->draftRangeMode(), "cut");
    t->setDraftRangeMode("blur");
    EXPECT_EQ(t->draftRangeMode(), "cut");
}

TEST(CutTimeline_Drafts, DisablingClearsTheDraftOnceAndEnablingDoesNotBringItBack)
{
    CutTimeline t;
    t.setDuration(10000);
    t.setSelectionAnchorMs(1000);
    t.setSelectionEndMs(2000);
    TimelineRecorder rec(t);
    t.setSelectionEnabled(false);
    t.setSelectionEnabled(true);
    // The single entry comes from disabling; enabling again sends nothing.
    EXPECT_EQ(rec.take(), Log{"selectionChanged(0,0)"});
    EXPECT_FALSE(t._sel_a_ms || t._sel_b_ms);
}

TEST(CutTimeline_Drafts, ClearNormalSelectionCanKeepThePointerState)
{
    CutTimeline t;
    t.setDuration(10000);
    t.setSelectionAnchorMs(1000);
    t.setSelectionEndMs(2000);
    t._press_pos = QPoint(5, 5);
    t._press_ms = 50;
    t._active_handle_drag_kind = Kind::Blur;
    TimelineRecorder rec(t);
    // With true, the draft goes but the press and the handle drag stay, so a gesture in progress
    // can carry on.
    t._clear_normal_selection(true);
    EXPECT_EQ(rec.take(), Log{"selectionChanged(0,0)"});
    EXPECT_EQ(t._press_ms, 50);
    EXPECT_EQ(t._active_handle_drag_kind, Kind::Blur);
    t._clear_normal_selection();
    EXPECT_FALSE(t._press_ms || t._active_handle_drag_kind);
    // The draft was already gone, so resetting the pointer state alone sends no signal.
    EXPECT_TRUE(rec.take().empty());
}

} // namespace

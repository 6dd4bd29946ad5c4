// Hit tests, cursor, badge activation, A/B marker layout, ruler labels,
// displayed ranges and hover-label placement.

#include "cut_timeline_test_support.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

using Kind = CutTimeline::DragKind;
using Side = CutTimeline::DragSide;
using Hit = CutTimeline::HandleHit;

// 1000 px for 10 s: one pixel is 10 ms; unzoomed band at y 32..50.
std::unique_ptr<CutTimeline> ten_seconds()
{
    auto t = std::make_unique<CutTimeline>();
    t->resize(1000, 82);
    t->setDuration(10000);
    return t;
}

TEST(CutTimeline_HitTest, HandleBandRunsFrom22AboveTo14BelowTheTrack)
{
    // The handle is the cut's end, 3000 ms at x 300. The band spans y 32..50, so the reach is 32 -
    // 22 = 10 to 50 + 14 = 64, both included; 9 and 65 miss.
    auto t = ten_seconds();
    t->setCuts({Range(1.0, 3.0)});
    t->setSelectedCutIndex(0);
    const struct
    {
        int y;
        std::optional<Hit> hit;
    } cases[] = {{9, std::nullopt},
                 {10, Hit{Kind::Cut, 0, Side::End}}, // on the B tag
                 {41, Hit{Kind::Cut, 0, Side::End}},
                 {64, Hit{Kind::Cut, 0, Side::End}},
                 {65, std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(t->_selected_handle_hit_test({300, c.y}), c.hit) << c.y;
}

TEST(CutTimeline_HitTest, SelectedMaskBeatsSelectedCutAndStartBeatsEnd)
{
    auto t = ten_seconds();
    t->setCuts({Range(1.0, 2.98), Range(1.0, 1.12)});
    t->setBlurRanges({Range(3.0, 5.0)});
    t->setSelectedCutIndex(0);
    t->setSelectedBlurIndex(0);
    // x 299 is one pixel from both the cut's end at 298 and the mask's start at 300, so distance
    // cannot decide and the mask wins by precedence.
    EXPECT_EQ(t->_selected_handle_hit_test({299, 41}), (Hit{Kind::Blur, 0, Side::Start}));

    // A range 12 px wide: the handle test takes the start first, the marker
    // test the nearer line.
    t->setSelectedBlurIndex(-1);
    t->setSelectedCutIndex(1);
    // The lines are at x 100 and 112. x 108 is 4 px from the end but 8 px from the start, which is
    // still in reach, so the handle test answers Start without comparing distances.
    EXPECT_EQ(t->_selected_handle_hit_test({108, 41}), (Hit{Kind::Cut, 1, Side::Start}));
    EXPECT_EQ(t->_marker_hit_test({108, 41}, 1000, 1120), Side::End);
    EXPECT_EQ(t->_marker_hit_test({106, 41}, 1000, 1120), Side::Start); // equally near
}

TEST(CutTimeline_HitTest, MarkersHaveNoVerticalLimitAndTagsPreferA)
{
    auto t = ten_seconds();
    t->setCuts({Range(5.0, 6.0)});
    t->setSelectedCutIndex(0);
    t->setSelectionAnchorMs(5000);
    // y 2 is above the handles' upper limit of 10. The draft marker at x 500 still answers there,
    // while the selected cut's handle at the same x does not.
    EXPECT_EQ(t->_selection_marker_hit_test({505, 2}), Side::Start);
    EXPECT_FALSE(t->_selected_handle_hit_test({505, 2}));

    EXPECT_FALSE(t->_marker_hit_test({500, 41}, std::nullopt, std::nullopt));
    EXPECT_EQ(t->_marker_hit_test({500, 41}, std::nullopt, 5000), Side::End);
    // Tags 492..508 and 497..513 overlap: A wins there, though B is painted on top.
    EXPECT_EQ(t->_marker_hit_test({500, 15}, 5000, 5050), Side::Start);
}

TEST(CutTimeline_HitTest, LiftedBTagAboveTheBandIsNoHandleHit)
{
    auto t = ten_seconds();
    t->setCuts({Range(5.0, 5.001)});
    t->setSelectedCutIndex(0);
    const auto specs = t->_ab_marker_specs(t->_track_metrics().rect, 32, 5000, 5001);
    ASSERT_EQ(specs.size(), 2u);
    // The bounds are 1 ms apart, so B's tag is lifted a tag height from 10 to -4 and clamped to 0.
    // It then covers y 0..14, of which the part above 10 is outside the handle band.
    EXPECT_DOUBLE_EQ(specs[1].tag_rect.top(), 0.0);
    EXPECT_FALSE(t->_selected_handle_hit_test({500, 5}));
    EXPECT_EQ(t->_selected_handle_hit_test({509, 41}), (Hit{Kind::Cut, 0, Side::Start}));
}

TEST(CutTimeline_HitTest, BodyIncludesTheBandEdgesAndBothEnds)
{
    auto t = ten_seconds();
    // The 2000..4000 ms range covers x 200..400 and the band y 32..50, with the edges counted in;
    // one pixel further on any side misses.
    const struct
    {
        QPoint pos;
        bool hit;
    } cases[] = {{{200, 32}, true},  {{400, 50}, true},  {{300, 41}, true}, {{300, 51}, false},
                 {{300, 31}, false}, {{199, 41}, false}, {{401, 41}, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(t->_range_body_hit_test_ms(c.pos, 2000, 4000), c.hit)
            << c.pos.x() << "," << c.pos.y();
        EXPECT_EQ(t->_range_body_hit_test_ms(c.pos, 4000, 2000), c.hit);
    }
    EXPECT_FALSE(t->_range_body_hit_test_ms({300, 41}, std::nullopt, 4000));
}

TEST(CutTimeline_HitTest, RangeIndexAtSecondsTakesTheFirstCoveringRange)
{
    const std::vector<Range> ranges{Range(1.0, 3.0), Range(2.0, 4.0)};
    // Both ends of a range count as covered: 1.0 and 3.0 belong to the first. 2.5 lies in both
    // ranges and the lower index wins; 4.5 lies in neither and gives -1.
    const std::pair<double, int> cases[] = {{2.5, 0}, {3.5, 1}, {3.0, 0}, {4.5, -1}, {1.0, 0}};
    for (const auto &[t_s, idx] : cases)
        EXPECT_EQ(CutTimeline::_range_index_at_seconds(ranges, t_s), idx) << t_s;
    EXPECT_EQ(CutTimeline::_range_index_at_seconds({}, 1.0), -1);
}

TEST(CutTimeline_HitTest, InteractionAreaEndsTenPixelsBelowTheBand)
{
    auto t = ten_seconds();
    EXPECT_TRUE(t->isInteractivePoint({500, 60}));
    EXPECT_FALSE(t->isInteractivePoint({500, 61}));
    EXPECT_FALSE(t->isInteractivePoint({-1, 40}));
    EXPECT_TRUE(t->isInteractivePoint({1000, 40}));
    EXPECT_TRUE(t->isInteractivePoint({0, 0}));
}

TEST(CutTimeline_HitTest, BadgeHitReachesThreePixelsAroundTheBadge)
{
    auto t = make_timeline(1000, 82, 10000);
    t->setCuts({Range(4.0, 6.0)});
    // Painting fills the badge rectangles, so a grab must come before they are read.
    t->grab();
    ASSERT_EQ(t->_compact_range_label_rects.size(), 1u);
    const QRectF r = t->_compact_range_label_rects[0].rect;
    const int cx = static_cast<int>(r.center().x());
    const int top = static_cast<int>(r.top());
    ASSERT_DOUBLE_EQ(r.top(), top);
    using Label = std::pair<Kind, int>;
    EXPECT_EQ(t->_compact_range_label_hit_test({cx, top - 3}), (Label{Kind::Cut, 0}));
    EXPECT_FALSE(t->_compact_range_label_hit_test({cx, top - 4}));
}

TEST(CutTimeline_HitTest, ActivatingAMaskBadgeSelectsZoomsAndSeeks)
{
    auto t = ten_seconds();
    t->setBlurRanges({Range(1, 2), Range(3, 4), Range(6.0, 6.5)});
    t->setSelectedCutIndex(-1);
    TimelineRecorder rec(*t);
    EXPECT_TRUE(t->_activate_compact_range_label(Kind::Blur, 2));
    // The half-second mask gets a 4000 ms view centred on 6250, which is 4250..8250 and zoom 10000
    // / 4000 = 2.5. The mask is selected and the cut deselected before the view changes, and the
    // seek to the mask's start comes last.
    EXPECT_EQ(rec.take(), (Log{"blurRangeSelected(2)", "cutRangeSelected(-1)",
                               "viewportChanged(4250,8250,true)", "seekRequested(6000)"}));
    EXPECT_EQ(t->_selected_blur_index, 2);
    EXPECT_EQ(t->position_ms, 6000);
    EXPECT_DOUBLE_EQ(t->zoomFactor(), 2.5);

    // With three masks index 3 is past the end: the call returns false and emits nothing.
    EXPECT_FALSE(t->_activate_compact_range_label(Kind::Blur, 3));
    EXPECT_TRUE(rec.take().empty());
}

TEST(CutTimeline_HitTest, MoveDragStartSortsBoundsAndSeeksToTheSnappedPressTime)
{
    CutTimeline t;
    t.resize(1000, 82);
    t.setFrameStepMs(40);
    t.setDuration(12340); // x 100 maps to 1234 ms
    TimelineRecorder rec(t);
    // The bounds arrive end first and must be stored in order. x 100 is 1234 ms, and the nearest
    // multiple of the 40 ms step is 31 * 40 = 1240, which is both the press time kept for the move
    // and the first seek.
    t._start_range_move_drag(Kind::Blur, 0, 5000, 3000, {100, 41});
    EXPECT_EQ(t._active_handle_start_ms, 3000);
    EXPECT_EQ(t._active_handle_end_ms, 5000);
    EXPECT_EQ(t._active_move_press_ms, 1240);
    EXPECT_EQ(t._active_handle_drag_side, Side::Move);
    EXPECT_FALSE(t._active_move_started);
    EXPECT_EQ(rec.take(), (Log{"seekRequested(1240)", "scrubStateChanged(true)"}));
    EXPECT_EQ(t.cursor().shape(), Qt::SizeAllCursor);
}

TEST(CutTimeline_HitTest, CursorFollowsWhatLiesUnderThePointer)
{
    auto t = ten_seconds();
    t->setCuts({Range(1.0, 3.0)});
    t->setBlurRanges({Range(5.0, 7.0)});
    t->setSelectedCutIndex(0);
    t->setSelectedBlurIndex(0);
    // An unset cursor reads as the arrow.
    auto shape = [&] { return t->cursor().shape(); };
    t->_update_handle_cursor(QPoint(200, 41)); // cut body
    EXPECT_EQ(shape(), Qt::ArrowCursor);
    t->_update_handle_cursor(QPoint(600, 41)); // mask body
    EXPECT_EQ(shape(), Qt::SizeAllCursor);
    t->_update_handle_cursor(QPoint(100, 41)); // cut handle
    EXPECT_EQ(shape(), Qt::SizeHorCursor);
    t->_update_handle_cursor();
    EXPECT_EQ(shape(), Qt::ArrowCursor);

    t->_start_range_move_drag(Kind::Blur, 0, 5000, 7000, {600, 41});
    t->_update_handle_cursor(QPoint(200, 41));
    EXPECT_EQ(shape(), Qt::SizeAllCursor);
    // The field is set directly so that the drag state stays as it is: the switch must beat both
    // the drag and the mask under the pointer.
    t->_selection_enabled = false;
    t->_update_handle_cursor(QPoint(600, 41));
    EXPECT_EQ(shape(), Qt::ArrowCursor);
}

TEST(CutTimeline_Markers, TagLayout)
{
    CutTimeline t;
    t.resize(1000, 82);
    t.setDuration(10000);
    const QRectF rect = t._track_metrics().rect;
    EXPECT_TRUE(t._ab_marker_specs(rect, 32, std::nullopt, std::nullopt).empty());

    const auto only_b = t._ab_marker_specs(rect, 32, std::nullopt, 5000);
    ASSERT_EQ(only_b.size(), 1u);
    EXPECT_EQ(only_b[0].label, "B");
    EXPECT_EQ(only_b[0].tag_rect, QRectF(492, 10, 16, 14));

    const struct
    {
        int track_y;
        int a;
        int b;
        double a_top;
        double b_top;
    } cases[] = {{50, 5000, 5000, 28, 14},
                 {50, 5000, 5001, 28, 14},
                 {32, 5000, 5001, 10, 0},
                 {32, 5000, 5002, 10, 10}};
    // Tags start 22 px above the track: 28 for a track at 50, 10 for one at 32. Markers at most 1
    // ms apart lift B by a tag height of 14, to 14 or, from -4, to the clamped 0; 2 ms apart they
    // share a row.
    for (const auto &c : cases) {
        const auto specs = t._ab_marker_specs(rect, c.track_y, c.a, c.b);
        ASSERT_EQ(specs.size(), 2u);
        EXPECT_EQ(specs[0].label, "A");
        EXPECT_DOUBLE_EQ(specs[0].tag_rect.top(), c.a_top) << c.track_y << " " << c.b;
        EXPECT_DOUBLE_EQ(specs[1].tag_rect.top(), c.b_top) << c.track_y << " " << c.b;
    }

    t.setZoomFactor(4.0, 5000); // view 3750..6250
    // In a 2500 ms view, 1000 ms maps to x -1100 and 9000 ms to x 2100. The marker's x stays
    // outside the widget, while its tag is held inside, from 0 to 1000 - 16.
    const auto outside = t._ab_marker_specs(rect, 50, 1000, 9000);
    EXPECT_LT(outside[0].x, 0);
    EXPECT_DOUBLE_EQ(outside[0].tag_rect.x(), 0);
    EXPECT_GT(outside[1].x, 1000);
    EXPECT_DOUBLE_EQ(outside[1].tag_rect.x(), 1000 - 16);

    // The right limit for a tag is 10 - 16 = -6 here; the left edge must win, or the tag would
    // start outside.
    CutTimeline narrow;
    narrow.resize(10, 82);
    narrow.setDuration(10000);
    EXPECT_DOUBLE_EQ(narrow._ab_marker_specs(QRectF(0, 0, 10, 82), 32, 9000, 1000)[0].tag_rect.x(),
                     0);
    CutTimeline none;
    EXPECT_EQ(none._ab_marker_specs(QRectF(0, 0, 1000, 82), 32, 9000, 1000)[1].x, 0);
}

TEST(CutTimeline_Markers, RulerTimeLabels)
{
    // Milliseconds are cut off, not rounded: 1999 is 0:01. Times below zero read 0:00. Hours
    // appear from 3600000 on, and then the minutes are padded: 3723000 is 1 h 2 min 3 s, 1:02:03.
    const std::pair<long long, const char *> cases[] = {
        {-500, "0:00"},          {0, "0:00"},          {999, "0:00"},
        {1999, "0:01"},          {59999, "0:59"},      {60000, "1:00"},
        {3599999, "59:59"},      {3600000, "1:00:00"}, {3723000, "1:02:03"},
        {360000000, "100:00:00"}};
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(CutTimeline::_ruler_time_label(ms), QString::fromLatin1(text)) << ms;
}

TEST(CutTimeline_Markers, DisplayedRangeUsesLiveBoundsOnlyForTheDraggedSelectedRange)
{
    auto t = ten_seconds();
    t->setBlurRanges({Range(1.0, 2.0), Range(5.0, 7.0)});
    EXPECT_FALSE(t->_display_range_ms(Kind::Blur, -1));
    EXPECT_FALSE(t->_display_range_ms(Kind::Blur, 2));
    t->setSelectedBlurIndex(1);
    t->_start_range_move_drag(Kind::Blur, 1, 5000, 7000, {600, 41});
    // Bounds as a move by 500 ms would leave them. Mask 1 is shown at these, while the mask not
    // being dragged keeps its stored range.
    t->_active_handle_start_ms = 5500;
    t->_active_handle_end_ms = 7500;
    EXPECT_EQ(t->_display_range_ms(Kind::Blur, 1), (CutTimeline::MsPair{5500, 7500}));
    EXPECT_EQ(t->_display_range_ms(Kind::Blur, 0), (CutTimeline::MsPair{1000, 2000}));
}

TEST(CutTimeline_HoverLabel, PlacementAvoidsMarkerTags)
{
    CutTimeline t;
    const QRectF widget(0, 0, 1000, 82);
    const QRectF label(100, 0, 50, 20);
    EXPECT_EQ(t._resolve_hover_label_rect(widget, label, {}), label);
    // 990 + 50 passes the right edge, so the label is moved back to 1000 - 50 = 950. In a widget
    // narrower than the label the left edge wins and x is 0.
    EXPECT_EQ(t._resolve_hover_label_rect(widget, QRectF(990, 0, 50, 20), {}),
              QRectF(950, 0, 50, 20));
    EXPECT_EQ(t._resolve_hover_label_rect(QRectF(0, 0, 40, 82), label, {}), QRectF(0, 0, 50, 20));

    // One tag under the label: the nearer clear side (130 is 30 px away, 56 is 44).
    const std::vector<QRectF> one{QRectF(110, 0, 16, 14)};
    EXPECT_EQ(t._resolve_hover_label_rect(widget, label, one).x(), 130);
    // Both sides equally far: the smaller x.
    const std::vector<QRectF> centred{QRectF(117, 0, 16, 14)};
    // The tag covers 117..133. With a 4 px gap the label may go to 117 - 54 = 63 or 133 + 4 = 137,
    // both 37 px from 100.
    EXPECT_EQ(t._resolve_hover_label_rect(widget, label, centred).x(), 63);
    EXPECT_FALSE(t._hover_label_drag_rect);
}

TEST(CutTimeline_HoverLabel, DuringADragTheLabelHoldsWhileAsGoodAsTheBest)
{
    CutTimeline t;
    const QRectF widget(0, 0, 1000, 82);
    const QRectF label(100, 0, 50, 20);
    const std::vector<QRectF> one{QRectF(110, 0, 16, 14)};
    // A set drag kind is what makes a drag active. The held place 56 clears the tag by 4 px, so it
    // is kept although 130 is nearer to the wanted 100.
    t._active_handle_drag_kind = Kind::Cut;
    t._hover_label_drag_rect = QRectF(56, 0, 50, 20);
    EXPECT_EQ(t._resolve_hover_label_rect(widget, label, one).x(), 56);
    EXPECT_EQ(t._hover_label_drag_rect, QRectF(56, 0, 50, 20));

    // The held place now overlaps the tag: it jumps to the best candidate.
    const std::vector<QRectF> moved{QRectF(60, 0, 16, 14), QRectF(110, 0, 16, 14)};
    EXPECT_EQ(t._resolve_hover_label_rect(widget, label, moved).x(), 130);

    // Ending the drag forgets the held place, so the next placement starts from the wanted
    // position and, with no drag, stores nothing.
    t._clear_active_handle_drag();
    EXPECT_EQ(t._resolve_hover_label_rect(widget, label, one).x(), 130);
    EXPECT_FALSE(t._hover_label_drag_rect);
}

} // namespace

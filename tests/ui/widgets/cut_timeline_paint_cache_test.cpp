// The timeline keeps its ranges, drafts and badges as a picture between
// paints: after any change of what they show, its next picture must be the one
// a new timeline with the same state paints.

#include "cut_timeline_test_support.h"

#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

#include <functional>

using namespace purlo;
using namespace purlo::test;

namespace {

constexpr int Y = 41; // middle of the track band while not zoomed

QImage picture(CutTimeline &t)
{
    // One fixed format for both sides, since QImage takes pictures of different formats as
    // unequal.
    return t.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Ten seconds on 1000 px: two cuts, two masks, one of each selected, both
// drafts, the playhead and a hover position; every badge in the top row.
void busy_state(CutTimeline &t)
{
    t.setCuts({Range(1.0, 2.0), Range(5.0, 6.5)});
    t.setBlurRanges({Range(3.0, 4.0), Range(7.0, 8.5)});
    t.setSelectedCutIndex(0);
    t.setSelectedBlurIndex(1);
    t.setSelectionAnchorMs(2500);
    t.setSelectionEndMs(2900);
    t.setBlurMarkers(9000, 9500);
    t.setPosition(4500);
    hover(t, {450, Y});
}

// A timeline is painted once to fill the stored picture, changed and painted again; a second one
// goes through the same calls but paints just at the end. A change that left the stored picture in
// place would show up as a difference between the two.
TEST(CutTimeline_PaintCache, EachChangeOfTheStaticLayersShowsAtTheNextPaint)
{
    // Pan, reset and scrolling need a view smaller than the media. Zoom 4 around 2000 shows
    // 750..3250, so moving the position to 8000 has to scroll.
    auto zoomed = [](CutTimeline &t) { t.setZoomFactor(4.0, 2000); };
    const struct
    {
        const char *change;
        std::function<void(CutTimeline &)> apply;
        // Runs before the first picture, so its effect is already in the stored one; cases without
        // a preparation leave it at this no-op.
        std::function<void(CutTimeline &)> before_that = [](CutTimeline &) {};
    } cases[] = {
        {"setDuration", [](CutTimeline &t) { t.setDuration(20000); }},
        {"setDuration 0", [](CutTimeline &t) { t.setDuration(0); }},
        {"setCuts",
         [](CutTimeline &t) {
             t.setCuts({Range(1.0, 2.5), Range(5.0, 6.5)});
         }},
        {"setCuts empty", [](CutTimeline &t) { t.setCuts({}); }},
        {"setBlurRanges", [](CutTimeline &t) { t.setBlurRanges({Range(3.0, 4.0)}); }},
        {"setSelectedCutIndex", [](CutTimeline &t) { t.setSelectedCutIndex(1); }},
        {"setSelectedCutIndex none", [](CutTimeline &t) { t.setSelectedCutIndex(-1); }},
        {"setSelectedBlurIndex", [](CutTimeline &t) { t.setSelectedBlurIndex(0); }},
        {"setSelectionEndMs", [](CutTimeline &t) { t.setSelectionEndMs(3600); }},
        {"setSelectionAnchorMs keeping the end",
         [](CutTimeline &t) { t.setSelectionAnchorMs(2200, true); }},
        {"clearSelection", [](CutTimeline &t) { t.clearSelection(); }},
        {"setBlurMarkers", [](CutTimeline &t) { t.setBlurMarkers(8800, 9700); }},
        {"clearBlurMarkers", [](CutTimeline &t) { t.clearBlurMarkers(false); }},
        {"zoomIn", [](CutTimeline &t) { t.zoomIn(4500); }},
        {"setZoomFactor", [](CutTimeline &t) { t.setZoomFactor(3.0, 2000); }},
        {"zoomToRangeMs", [](CutTimeline &t) { t.zoomToRangeMs(5000, 5500); }},
        {"panVisibleWindow", [](CutTimeline &t) { t.panVisibleWindow(1); }, zoomed},
        {"resetZoom", [](CutTimeline &t) { t.resetZoom(); }, zoomed},
        {"setPosition scrolling the zoomed view", [](CutTimeline &t) { t.setPosition(8000); },
         zoomed},
        {"wheel zoom",
         [](CutTimeline &t) {
             wheel(t, {450, Y}, 120, Qt::ControlModifier);
         }},
        {"resize", [](CutTimeline &t) { t.resize(800, 90); }},
        {"palette",
         [](CutTimeline &t) {
             QPalette p = t.palette();
             p.setColor(QPalette::Base, QColor(20, 30, 40));
             p.setColor(QPalette::Window, QColor(60, 70, 80));
             t.setPalette(p);
         }},
        {"font",
         [](CutTimeline &t) {
             QFont f = t.font();
             // pixelSize() is -1 for a font sized in points; 17 px is taken then.
             f.setPixelSize(f.pixelSize() > 0 ? f.pixelSize() + 4 : 17);
             t.setFont(f);
         }},
        {"handle drag of the selected cut",
         [](CutTimeline &t) {
             // The selected cut is 1.0..2.0 s, so x 200 is its end handle.
             press(t, {200, Y});
             move_to(t, {260, Y});
         }},
        {"handle drag of the selected cut going on",
         [](CutTimeline &t) {
             // Here the first picture is taken in mid-drag, so a further move of the live bounds
             // must be noticed too.
             move_to(t, {300, Y});
         },
         [](CutTimeline &t) {
             press(t, {200, Y});
             move_to(t, {260, Y});
         }},
        {"handle drag of a selected cut narrower than its badge",
         [](CutTimeline &t) {
             press(t, {112, Y});
             move_to(t, {118, Y});
         },
         [](CutTimeline &t) {
             // This cut is 10 px wide, from x 100 to 110, while a badge takes at least 24. The
             // press at 112 is 2 px past the end line.
             t.setCuts({Range(1.0, 1.1), Range(5.0, 6.5)});
         }},
        {"move drag of the selected cut",
         [](CutTimeline &t) {
             press(t, {150, Y});
             move_to(t, {190, Y});
         }},
        {"draft drawn on the empty track",
         [](CutTimeline &t) {
             press(t, {620, Y});
             move_to(t, {680, Y});
         }},
    };
    for (const auto &c : cases) {
        auto t = make_timeline(1000, 82, 10000);
        busy_state(*t);
        c.before_that(*t);
        const QImage before = picture(*t);
        c.apply(*t);
        // The one thing a paint leaves for the next: where a drag's hover label sat.
        const auto hover_label = t->_hover_label_drag_rect;
        const QImage after = picture(*t);

        auto fresh = make_timeline(1000, 82, 10000);
        busy_state(*fresh);
        c.before_that(*fresh);
        c.apply(*fresh);
        // The fresh timeline has not painted in this drag and holds no place for the label;
        // without the same starting place the two could put it on different sides of a tag.
        fresh->_hover_label_drag_rect = hover_label;
        const QImage expected = picture(*fresh);

        // Guards the comparison below: a change with no visible effect would pass it even with a
        // stale picture.
        EXPECT_NE(after, before) << c.change << ": the change does not show at all";
        EXPECT_EQ(after, expected) << c.change;
        // Painting also collects the badge rectangles used for hit tests, which the pixels do not
        // cover.
        EXPECT_EQ(t->_compact_range_label_rects.size(), fresh->_compact_range_label_rects.size())
            << c.change;
    }
}

} // namespace

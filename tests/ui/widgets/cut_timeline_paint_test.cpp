// What the timeline paints, read back from grab().

#include "cut_timeline_test_support.h"

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>

#include "model/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace purlo;
using namespace purlo::test;

namespace {

using Kind = CutTimeline::DragKind;

// Colours of the range fills before blending; the tests lay them over the base at the opacity
// expected for the range's state.
const QColor cut_color(220, 64, 64);
const QColor mask_color(255, 186, 0);

QColor blend(const QColor &under, const QColor &over, double opacity)
{
    // Source-over mixing per channel, with 0.5 added so the cast rounds: 255 under 64 at 0.35 is
    // 165.75 + 22.4 = 188.15, giving 188.
    auto mix = [&](int a, int b) {
        return static_cast<int>(a * (1.0 - opacity) + b * opacity + 0.5);
    };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()),
                  mix(under.blue(), over.blue()));
}

::testing::AssertionResult near_colour(const QImage &img, QPoint p, const QColor &want, int tol = 2)
{
    const QColor got = img.pixelColor(p);
    // The default tolerance of 2 per channel absorbs rounding in blended colours; the tests pass 0
    // for colours painted unblended.
    if (std::abs(got.red() - want.red()) <= tol && std::abs(got.green() - want.green()) <= tol &&
        std::abs(got.blue() - want.blue()) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << p.x() << "," << p.y() << ") is " << got.name().toStdString()
           << ", expected " << want.name().toStdString();
}

QImage picture(CutTimeline &t)
{
    return t.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Font height plus 2, kept within 14..18: a height of 15 gives 17, and 16 or more gives 18. The
// tests reckon badge positions from it.
int badge_height(const CutTimeline &t)
{
    return std::max(14, std::min(18, QFontMetrics(t.font()).height() + 2));
}

TEST(CutTimeline_Paint, RangeFillsAreBlendedOverTheTrackBase)
{
    auto t = make_timeline(1000, 82, 10000);
    t->setCuts({Range(1.0, 2.0), Range(3.0, 4.0)});
    t->setBlurRanges({Range(5.0, 6.0), Range(7.0, 8.0)});
    t->setSelectedCutIndex(1);
    t->setSelectedBlurIndex(1);
    const QImage img = picture(*t);
    const QColor base = t->palette().color(QPalette::Base);
    const int y = 41;
    // Sampled in the middle of the band and of a range, away from the handle lines. The second
    // range of either kind is selected and must be more opaque: 0.56 against 0.35 for cuts, 0.52
    // against 0.22 for masks.
    EXPECT_TRUE(near_colour(img, {150, y}, blend(base, cut_color, 0.35)));
    EXPECT_TRUE(near_colour(img, {350, y}, blend(base, cut_color, 0.56)));
    EXPECT_TRUE(near_colour(img, {550, y}, blend(base, mask_color, 0.22)));
    EXPECT_TRUE(near_colour(img, {750, y}, blend(base, mask_color, 0.52)));
    EXPECT_TRUE(near_colour(img, {250, y}, base, 0)); // between the ranges
}

TEST(CutTimeline_Paint, PlayheadIsAColumnInTheTextColour)
{
    auto t = make_timeline(1000, 82, 10000);
    t->setPosition(2500);
    const QImage img = picture(*t);
    const QColor text = t->palette().color(QPalette::Text);
    // A 2 px line at x 250 from 8 px above to 8 px below the band (32..50).
    for (int y : {25, 41, 57})
        EXPECT_TRUE(near_colour(img, {250, y}, text, 0)) << y;
    // y 20 is above the line's top at 24, and x 253 is past its 2 px width.
    EXPECT_TRUE(near_colour(img, {250, 20}, t->palette().color(QPalette::Window), 0));
    EXPECT_TRUE(near_colour(img, {253, 41}, t->palette().color(QPalette::Base), 0));
}

TEST(CutTimeline_Paint, WithoutDurationOnlyBackgroundAndBandArePainted)
{
    auto t = make_timeline(600, 82, 6000);
    t->setCuts({Range(1.0, 2.0)});
    t->setBlurRanges({Range(3.0, 4.0)});
    t->setSelectionAnchorMs(500);
    t->setSelectionEndMs(900);
    t->setPosition(2500);
    // This paint fills the badge list, so that the check for an empty list after the duration is
    // gone means something.
    picture(*t);
    ASSERT_EQ(t->_compact_range_label_rects.size(), 2u);

    t->setDuration(0);
    hover(*t, {300, 41}); // ignored without media
    t->_hover_x = 300;    // and a stale hover state is not painted either
    t->_hover_ms = 3000;
    const QImage img = picture(*t);
    EXPECT_TRUE(t->_compact_range_label_rects.empty());

    auto bare = make_timeline(600, 82, 0);
    // The whole picture must equal that of a timeline that was given no ranges, drafts or
    // position.
    EXPECT_EQ(img, picture(*bare));
}

TEST(CutTimeline_Paint, BadgesListCutsBeforeMasksAndStepDownWhenTheyOverlap)
{
    auto t = make_timeline(1000, 82, 10000);
    // Masks are set first, so the cuts leading the list cannot come from the order of the calls.
    t->setBlurRanges({Range(0.5, 1.0), Range(5.0, 5.1)});
    t->setCuts({Range(8.0, 9.0), Range(5.0, 5.1), Range(5.1, 5.2)});
    picture(*t);
    const auto &labels = t->_compact_range_label_rects;
    ASSERT_EQ(labels.size(), 5u);
    const std::pair<Kind, int> order[] = {
        {Kind::Cut, 0}, {Kind::Cut, 1}, {Kind::Cut, 2}, {Kind::Blur, 0}, {Kind::Blur, 1}};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i].kind, order[i].first) << i;
        EXPECT_EQ(labels[i].index, order[i].second) << i;
    }

    const int h = badge_height(*t);
    // Badges end 4 px above the band at 32: with a height of 17 the row starts at 11.
    const double top = std::max(0, 32 - h - 4);
    const QFontMetrics fm(t->font());
    EXPECT_EQ(labels[0].rect, QRectF(850 - std::max(24, fm.horizontalAdvance("C1") + 10) / 2.0, top,
                                     std::max(24, fm.horizontalAdvance("C1") + 10), h));
    EXPECT_DOUBLE_EQ(labels[1].rect.top(), top);
    // Centres 505 and 515 are 10 px apart and a badge is at least 24 wide, so C3 goes down by its
    // height plus a gap of 2.
    EXPECT_DOUBLE_EQ(labels[2].rect.top(), top + h + 2); // C2 and C3 overlap
    EXPECT_DOUBLE_EQ(labels[3].rect.top(), top);
    // M2 sits under C2 and C3: moved twice, past both.
    EXPECT_DOUBLE_EQ(labels[4].rect.top(), top + 2 * (h + 2));
}

TEST(CutTimeline_Paint, AFourthStackedBadgeIsPinnedToTheBottomEdge)
{
    auto t = make_timeline(1000, 82, 10000);
    // A font this tall gives the tallest badges, whose fourth step leaves the widget.
    QFont font = t->font();
    font.setPixelSize(20);
    t->setFont(font);
    t->setCuts({Range(5.0, 5.2), Range(5.0, 5.2), Range(5.0, 5.2), Range(5.0, 5.2)});
    picture(*t);
    const auto &labels = t->_compact_range_label_rects;
    ASSERT_EQ(labels.size(), 4u);
    // With the largest height of 18 the first row is at 10 and the steps are 20, so the tops are
    // 10, 30 and 50. The fourth would be 70, past the last place that fits, 82 - 18 = 64, and is
    // held at 64.
    const int h = badge_height(*t);
    const double top = std::max(0, 32 - h - 4);
    const double lowest = 82 - h;
    ASSERT_GT(top + 3 * (h + 2), lowest);
    EXPECT_DOUBLE_EQ(labels[0].rect.top(), top);
    EXPECT_DOUBLE_EQ(labels[1].rect.top(), top + h + 2);
    EXPECT_DOUBLE_EQ(labels[2].rect.top(), top + 2 * (h + 2));
    EXPECT_DOUBLE_EQ(labels[3].rect.top(), lowest);
    EXPECT_EQ(labels[3].rect.height(), h);
}

TEST(CutTimeline_Paint, BadgesFollowOnlyTheVisiblePartOfARange)
{
    auto t = make_timeline(1000, 82, 10000);
    t->setCuts({Range(1.0, 2.0), Range(5.0, 8.0), Range(6.01, 6.011)});
    t->setZoomFactor(4.0, 5000); // view 3750..6250, band top at 50
    picture(*t);
    const auto &labels = t->_compact_range_label_rects;
    // The first cut lies outside the view and the third is under one pixel wide.
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].index, 1);
    const double w = labels[0].rect.width();
    // The cut runs from 5.0 to 8.0 s but the view ends at 6.25, so its visible part is x 500..1000
    // and the badge is centred at 750, not at the middle of the whole cut, which is x 1100 and out
    // of sight.
    EXPECT_DOUBLE_EQ(labels[0].rect.center().x(), (500 + 1000) / 2.0);
    EXPECT_LE(labels[0].rect.right(), 1000.0);
    EXPECT_DOUBLE_EQ(labels[0].rect.top(), std::max(0, 50 - badge_height(*t) - 4));
    EXPECT_GE(w, 24);
}

TEST(CutTimeline_Paint, TheRulerShowsOnlyWhileZoomed)
{
    auto t = make_timeline(1000, 82, 10000);
    const QColor window = t->palette().color(QPalette::Window);
    const QColor base = t->palette().color(QPalette::Base);
    const QColor highlight = t->palette().color(QPalette::Highlight);
    QImage img = picture(*t);
    EXPECT_TRUE(near_colour(img, {100, 9}, window, 0));
    EXPECT_TRUE(near_colour(img, {700, 9}, window, 0));

    t->setZoomFactor(4.0, 7500); // visible 6250..8750: x 625..875 on the ruler
    img = picture(*t);
    // The ruler maps the whole media whatever the zoom, so x 700 falls in the highlighted visible
    // part and x 100 outside it.
    EXPECT_TRUE(near_colour(img, {100, 9}, base, 0));
    EXPECT_TRUE(near_colour(img, {700, 9}, blend(base, highlight, 0.3)));
    // y 3 is above the ruler strip, which does not reach the widget's top.
    EXPECT_TRUE(near_colour(img, {100, 3}, window, 0));
}

TEST(CutTimeline_Paint, ABusyTimelineIsSavedForLooking)
{
    auto t = make_timeline(1000, 100, 120000);
    t->setCuts({Range(5, 12), Range(12.5, 13), Range(40, 55), Range(90, 91)});
    t->setBlurRanges({Range(10, 20), Range(60, 75), Range(90.5, 92)});
    t->setSelectedCutIndex(2);
    t->setSelectedBlurIndex(1);
    t->setSelectionAnchorMs(25000);
    t->setSelectionEndMs(33000);
    t->setBlurMarkers(80000, 86000);
    t->setPosition(47000);
    hover(*t, {480, 60});
    const QString whole = screenshot_dir_path("cut_timeline_busy.png");
    // Checks just that the picture is written; how it looks is left to the eye.
    EXPECT_TRUE(t->grab().save(whole));

    t->zoomToRangeMs(46000, 48000);
    // Without a real zoom the second picture would repeat the first.
    ASSERT_GT(t->zoomFactor(), 1.001);
    const QString zoomed = screenshot_dir_path("cut_timeline_busy_zoomed.png");
    EXPECT_TRUE(t->grab().save(zoomed));
    EXPECT_TRUE(QFile::exists(whole) && QFile::exists(zoomed));
}

} // namespace

namespace {

TEST(CutTimeline_Paint, DraftsPaintTheSameInEitherOrder)
{
    auto t = make_timeline(1000, 82, 10000);
    const QColor base = t->palette().color(QPalette::Base);
    t->setSelectionAnchorMs(3000);
    t->setSelectionEndMs(6000);
    t->setBlurMarkers(7000, 9000);
    const QImage forward = picture(*t);
    EXPECT_TRUE(near_colour(forward, {450, 41}, blend(base, cut_color, 0.2)));
    EXPECT_TRUE(near_colour(forward, {800, 41}, blend(base, mask_color, 0.28)));

    // A and B trade places while the spans stay 3000..6000 and 7000..9000. The compared areas
    // begin 3 px inside the marker lines and cover the band's rows 32..50, which leaves out the
    // tags above.
    t->setSelectionAnchorMs(6000);
    t->setSelectionEndMs(3000);
    t->setBlurMarkers(9000, 7000);
    const QImage reverse = picture(*t);
    // The tags swap letters; the filled spans between the marker lines do not change.
    for (const QRect &span : {QRect(303, 32, 294, 19), QRect(703, 32, 194, 19)})
        EXPECT_EQ(reverse.copy(span), forward.copy(span)) << span.x();
}

TEST(CutTimeline_Paint, HoverLabelAtTheFarRightEndsAtTheWidgetEdge)
{
    auto t = make_timeline(1000, 100, 10000); // band at 41: the label clears the top
    hover(*t, {995, 60});
    const QImage img = picture(*t);
    const QFontMetrics fm(t->font());
    // Hovering x 995 means 9950 ms; the label is its text width plus 12. Centred on the pointer it
    // would pass x 1000, so it must end at the edge.
    const int label_w = fm.horizontalAdvance(ms_to_hms_ms(*t->_hover_ms)) + 12;
    const int label_h = fm.height() + 4;
    const int mid_y = std::max(0, 41 - label_h - 24) + label_h / 2;
    const QColor window = t->palette().color(QPalette::Window);
    const QColor fill = blend(window, t->palette().color(QPalette::Base), 0.95);
    // Probes 3 px inside both label edges and 3 px outside the left one pin down its width and
    // place.
    EXPECT_TRUE(near_colour(img, {1000 - 3, mid_y}, fill));
    EXPECT_TRUE(near_colour(img, {1000 - label_w + 3, mid_y}, fill));
    EXPECT_TRUE(near_colour(img, {1000 - label_w - 3, mid_y}, window, 0));
}

} // namespace

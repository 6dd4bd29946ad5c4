/*
 * Drives the blur mask drawing of VideoGraphicsView with mouse events and checks the strokes, the
 * payloads and the calls made to the mask host. A press starts a stroke, moves and the release add
 * points, and the release commits the stroke to the mask and then tells the host. Points are
 * stored as fractions of the picture rectangle, from 0 to 1, so most tests use a 1000 px square
 * view where pixel 300 is simply 0.3. The rest covers loading, normalising and clearing payloads,
 * where a geometry revision counter shows whether anything changed.
 */
#include "video_graphics_view_test_support.h"

#include "model/mask_payload.h"

#include <QVariantList>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// A payload maps strokes to a list of strokes, a stroke being a list of points and a point a list
// of x and y. Callers wrap nested lists in QVariant so that a list with one entry stays nested and
// cannot be taken for a copy of the inner list.
QVariantMap payload(const QVariantList &strokes, double thickness)
{
    return {{QStringLiteral("strokes"), strokes}, {QStringLiteral("thickness_norm"), thickness}};
}

QVariantList pt(double x, double y)
{
    return QVariantList{x, y};
}

// Goes through the normaliser, so tests compare typed points and not nested variants.
std::vector<MaskStroke> strokes_of(const QVariantMap &p)
{
    return _normalized_blur_mask_payload(p).strokes;
}

// A shown view with drawing switched on. With with_host false the fake host exists but is not
// attached, so its call list says nothing about the view.
struct DrawingView
{
    VideoGraphicsView view;
    FakeMaskHost host;
    explicit DrawingView(int w = 1000, int h = 1000, bool with_host = true)
    {
        if (with_host)
            view.setMaskEditingHost(&host);
        show_view(view, w, h);
        view.setBlurDrawEnabled(true);
    }
    QWidget *vp() { return view.viewport(); }
};

} // namespace

TEST(VideoView_Drawing, ClickOnALetterboxedPictureGivesTheCentre)
{
    DrawingView d;
    set_native_size(d.view, QSize(1920, 1080));
    // 1920x1080 fitted to a width of 1000 is 1000 * 1080 / 1920 = 562.5 high, which leaves bars of
    // (1000 - 562.5) / 2 = 218.75 above and below.
    EXPECT_EQ(d.view._video_content_rect_in_view(), QRectF(0, 218.75, 1000, 562.5));

    QTest::mouseClick(d.vp(), Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_TRUE(d.view.hasBlurMask());
    EXPECT_FALSE(d.view.hasActiveBlurStroke());
    // y is measured from the top of the picture: (500 - 218.75) / 562.5 = 0.5. Press and release
    // at the same spot leave one point, and 0.028 is the thickness when none was loaded.
    const QVariantMap expected = payload({QVariant(QVariantList{QVariant(pt(0.5, 0.5))})}, 0.028);
    EXPECT_EQ(d.view.blurMaskPayload(), expected);
    EXPECT_EQ(d.view.blurMaskPayloadNormalized(), expected);
}

TEST(VideoView_Drawing, ContentRectangleFollowsSizeAndAspectMode)
{
    struct Case
    {
        QSize native;
        Qt::AspectRatioMode mode;
        QRectF rect;
    };
    // Without a picture size the whole viewport counts. A 1000x2000 picture is halved to 500x1000
    // and centred at x = 250. Expanding must cover the view, so 2000x1000 keeps its size and hangs
    // over by 500 on both sides, which gives a negative x.
    const Case cases[] = {
        {QSize(), Qt::KeepAspectRatio, QRectF(0, 0, 1000, 1000)},
        {QSize(1920, 1080), Qt::IgnoreAspectRatio, QRectF(0, 0, 1000, 1000)},
        {QSize(1000, 2000), Qt::KeepAspectRatio, QRectF(250, 0, 500, 1000)},
        {QSize(2000, 1000), Qt::KeepAspectRatioByExpanding, QRectF(-500, 0, 2000, 1000)},
    };
    for (const Case &c : cases) {
        DrawingView d;
        if (c.native.isValid())
            set_native_size(d.view, c.native);
        d.view.video_item->setAspectRatioMode(c.mode);
        EXPECT_EQ(d.view._video_content_rect_in_view(), c.rect) << c.native.width();
    }
}

TEST(VideoView_Drawing, SpacingRuleDropsPointsCloserThanATenThousandth)
{
    // No picture size: fractions of the 1000 px viewport, 0.1 px = 0.0001.
    struct Case
    {
        double dx;
        size_t points;
    };
    // The release adds its position to the stroke if it is far enough from the last point: 0.05 px
    // is 0.00005 and is dropped, 0.2 px is 0.0002 and is kept. send_mouse is used because QTest
    // takes whole pixels.
    for (const Case c : {Case{0.05, 1}, Case{0.2, 2}}) {
        DrawingView d;
        send_mouse(d.view, QEvent::MouseButtonPress, {500, 500}, Qt::LeftButton, Qt::LeftButton);
        send_mouse(d.view, QEvent::MouseButtonRelease, {500 + c.dx, 500}, Qt::LeftButton,
                   Qt::NoButton);
        const auto strokes = strokes_of(d.view.blurMaskPayload());
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].size(), c.points) << c.dx;
    }
}

TEST(VideoView_Drawing, PositionsOffThePictureLandOnItsNearestEdge)
{
    DrawingView d;
    set_native_size(d.view, QSize(1920, 1080));
    QTest::mousePress(d.vp(), Qt::LeftButton, {}, QPoint(300, 100)); // letterbox bar
    ASSERT_TRUE(d.view.hasActiveBlurStroke());
    // y = 100 lies above the picture, which begins at 218.75, so it is clamped to 0, while x = 300
    // is inside and stays 0.3.
    EXPECT_DOUBLE_EQ(d.view._blur_active_stroke_norm[0].y(), 0.0);
    EXPECT_DOUBLE_EQ(d.view._blur_active_stroke_norm[0].x(), 0.3);
    send_mouse(d.view, QEvent::MouseMove, {1400, 500}, Qt::NoButton, Qt::LeftButton);
    QTest::mouseRelease(d.vp(), Qt::LeftButton, {}, QPoint(1400, 500));
    const auto strokes = strokes_of(d.view.blurMaskPayload());
    ASSERT_EQ(strokes.size(), 1u);
    // The move to x = 1400 is clamped to 1.0. The release at the same place adds no third point.
    ASSERT_EQ(strokes[0].size(), 2u);
    EXPECT_EQ(strokes[0][1], QPointF(1.0, 0.5));
}

TEST(VideoView_Drawing, OtherButtonsAndTheExportLockDrawNothing)
{
    DrawingView d;
    QTest::mouseClick(d.vp(), Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseClick(d.vp(), Qt::MiddleButton, {}, QPoint(100, 100));
    EXPECT_FALSE(d.view.hasBlurMask());
    EXPECT_TRUE(d.host.calls.empty());

    d.host.busy = true;
    QTest::mouseClick(d.vp(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_FALSE(d.view.hasBlurMask());
    EXPECT_FALSE(d.view.hasActiveBlurStroke());
    // While the host is busy a press does not even ask it about a pending clear.
    EXPECT_TRUE(d.host.calls.empty());

    // The lock is read at every event: drawing resumes once it is released.
    d.host.busy = false;
    QTest::mouseClick(d.vp(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(d.view.hasBlurMask());

    // Drawing off: nothing either.
    VideoGraphicsView off;
    show_view(off, 200, 200);
    QTest::mouseClick(off.viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(off.hasBlurMask());
}

TEST(VideoView_Drawing, HostIsAskedAtThePressAndNotifiedBeforeTheVisibilityUpdate)
{
    DrawingView d;
    d.view.setBlurMaskPayload(payload({QVariant(QVariantList{QVariant(pt(0.1, 0.1))})}, 0.03));
    d.host.pending_clear = true;
    QTest::mousePress(d.vp(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_FALSE(d.view.hasBlurMask()); // the pending new mask cleared the old one
    // The press asks the host whether a new mask is due; notifying waits for the release.
    EXPECT_EQ(d.host.calls, (std::vector<QString>{QStringLiteral("consume")}));
    QTest::mouseRelease(d.vp(), Qt::LeftButton, {}, QPoint(200, 200));
    // The order is part of the contract: the host hears of the new mask before it is asked to
    // update the visibility.
    EXPECT_EQ(d.host.calls,
              (std::vector<QString>{QStringLiteral("consume"), QStringLiteral("notify"),
                                    QStringLiteral("visibility")}));
    ASSERT_EQ(d.host.visibility_positions.size(), 1u);
    // The visibility update is sent without a position.
    EXPECT_FALSE(d.host.visibility_positions[0].has_value());
    const auto strokes = strokes_of(d.view.blurMaskPayload());
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0][0], QPointF(0.2, 0.2));

    // A second stroke without a pending clear adds to the mask.
    QTest::mouseClick(d.vp(), Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_EQ(strokes_of(d.view.blurMaskPayload()).size(), 2u);
}

TEST(VideoView_Drawing, AReleaseWithoutAStrokeStillNotifies)
{
    DrawingView d;
    QTest::mousePress(d.vp(), Qt::LeftButton, {}, QPoint(200, 200));
    // The stroke is dropped while the button is still down, so the release finds nothing to
    // commit.
    d.view.cancelActiveBlurStroke();
    // Forgets the call made by the press, so the list compared below comes from the release alone.
    d.host.calls.clear();
    QTest::mouseRelease(d.vp(), Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_FALSE(d.view.hasBlurMask());
    EXPECT_EQ(d.host.calls,
              (std::vector<QString>{QStringLiteral("notify"), QStringLiteral("visibility")}));
}

TEST(VideoView_Drawing, AfterACancelDuringADragAMoveStartsANewStroke)
{
    DrawingView d;
    QTest::mousePress(d.vp(), Qt::LeftButton, {}, QPoint(100, 100));
    send_mouse(d.view, QEvent::MouseMove, {150, 100}, Qt::NoButton, Qt::LeftButton);
    d.view.cancelActiveBlurStroke();
    EXPECT_FALSE(d.view.hasActiveBlurStroke());
    // The left button is still held, so a move without an active stroke begins one at 400 / 1000 =
    // 0.4. The points at 100 and 150 from before the cancel must not come back.
    send_mouse(d.view, QEvent::MouseMove, {400, 400}, Qt::NoButton, Qt::LeftButton);
    QTest::mouseRelease(d.vp(), Qt::LeftButton, {}, QPoint(500, 400));
    const auto strokes = strokes_of(d.view.blurMaskPayload());
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0], (MaskStroke{QPointF(0.4, 0.4), QPointF(0.5, 0.4)}));
}

TEST(VideoView_Drawing, WithoutAHostTheOverlayShowsExactlyWhenAMaskIsPresent)
{
    DrawingView d(400, 400, false);
    // Hidden first, so that the visible state checked below can come only from the drawn stroke.
    d.view.setBlurOverlayPreviewVisible(false);
    QTest::mouseClick(d.vp(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(d.view.hasBlurMask());
    EXPECT_TRUE(d.view._blur_overlay_preview_visible);
}

TEST(VideoView_Drawing, AFailingHostLeavesTheCommittedStroke)
{
    DrawingView d;
    // The stroke is committed before the host is notified, so an exception from the host neither
    // undoes it nor leaves a stroke active.
    d.host.throw_on_notify = true;
    QTest::mouseClick(d.vp(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(d.view.hasBlurMask());
    EXPECT_FALSE(d.view.hasActiveBlurStroke());
}

TEST(VideoView_Drawing, ThicknessOfALoadedPayloadSurvivesAClear)
{
    DrawingView d;
    d.view.setBlurMaskPayload(payload({QVariant(QVariantList{QVariant(pt(0.1, 0.1))})}, 0.05));
    // Clearing removes the strokes but keeps the thickness, so the next stroke is drawn with the
    // loaded 0.05 and not with 0.028.
    d.view.clearBlurMask();
    EXPECT_FALSE(d.view.hasBlurMask());
    EXPECT_TRUE(d.view.blurMaskPayload().isEmpty());
    QTest::mouseClick(d.vp(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(d.view.blurMaskPayload().value(QStringLiteral("thickness_norm")).toDouble(), 0.05);
}

TEST(VideoView_Drawing, LoadedPayloadsComeBackInTheCanonicalForm)
{
    DrawingView d;
    // Mixed input for the normaliser: the text "0.25" is read as a number, 1.5 is clamped to 1.0
    // and -2 to 0.0, the junk entry is skipped inside its stroke, and the empty stroke disappears.
    // One stroke of two points remains.
    const QVariantMap raw{
        {QStringLiteral("strokes"),
         QVariantList{QVariant(QVariantList{QVariant(QVariantList{QStringLiteral("0.25"), 1.5}),
                                            QVariant(QStringLiteral("junk")),
                                            QVariant(QVariantList{-2, 0.75})}),
                      QVariant(QVariantList{})}},
        {QStringLiteral("thickness_norm"), QStringLiteral("0.04")}};
    d.view.setBlurMaskPayload(raw);
    EXPECT_EQ(d.view.blurMaskPayloadNormalized(), normalized_blur_mask_payload(raw));
    EXPECT_EQ(strokes_of(d.view.blurMaskPayload()),
              (std::vector<MaskStroke>{{QPointF(0.25, 1.0), QPointF(0.0, 0.75)}}));

    // A returned payload is a copy.
    QVariantMap copy = d.view.blurMaskPayload();
    copy.insert(QStringLiteral("thickness_norm"), 0.2);
    EXPECT_EQ(d.view.blurMaskPayload(), normalized_blur_mask_payload(raw));

    // The reference mask goes through the same normalising.
    d.view.setBlurReferenceMaskPayload(raw);
    EXPECT_TRUE(d.view.hasBlurReferenceMask());
    EXPECT_EQ(d.view.blurReferenceMaskPayloadNormalized(), normalized_blur_mask_payload(raw));
}

TEST(VideoView_Drawing, PayloadsWithoutUsableStrokesLeaveNoMask)
{
    struct Case
    {
        QVariant payload;
        double thickness;
    };
    // The thickness is taken over even when no stroke is usable, as the 0.07 case shows; a payload
    // that is empty or no map falls back to 0.028.
    const Case cases[] = {
        {QVariantMap(), 0.028},
        {QVariant(QStringLiteral("not a map")), 0.028},
        {payload({QVariant(QVariantList{QVariant(QStringLiteral("x"))})}, 0.07), 0.07},
    };
    for (const Case &c : cases) {
        DrawingView d;
        // Starts from a mask of thickness 0.1 with a stroke in progress, so that a load which left
        // the mask, the stroke or the thickness alone would show.
        d.view.setBlurMaskPayload(payload({QVariant(QVariantList{QVariant(pt(0.1, 0.1))})}, 0.1));
        QTest::mousePress(d.vp(), Qt::LeftButton, {}, QPoint(10, 10));
        d.view.setBlurMaskPayload(c.payload);
        EXPECT_FALSE(d.view.hasBlurMask());
        EXPECT_FALSE(d.view.hasActiveBlurStroke()); // discarded, not committed
        EXPECT_TRUE(d.view.blurMaskPayloadNormalized().isEmpty());
        EXPECT_DOUBLE_EQ(d.view._blur_stroke_thickness_norm, c.thickness);
    }
}

TEST(VideoView_Drawing, UnlistableStrokesThrowBeforeAnythingChanges)
{
    DrawingView d;
    const QVariantMap before = payload({QVariant(QVariantList{QVariant(pt(0.1, 0.1))})}, 0.05);
    d.view.setBlurMaskPayload(before);
    const int rev = d.view._blur_overlay_geometry_rev;
    // The number 5 cannot be read as a list. That raises an error, unlike unusable points inside a
    // list, which are skipped.
    const QVariantMap bad{{QStringLiteral("strokes"), 5}};
    EXPECT_THROW(d.view.setBlurMaskPayload(bad), MaskPayloadTypeError);
    EXPECT_THROW(d.view.setBlurReferenceMaskPayload(bad), MaskPayloadTypeError);
    EXPECT_EQ(d.view.blurMaskPayload(), normalized_blur_mask_payload(before));
    // An unchanged revision shows that the failed loads touched nothing, not even for a moment.
    EXPECT_EQ(d.view._blur_overlay_geometry_rev, rev);

    // Loading the same payload again always reloads.
    d.view.setBlurMaskPayload(before);
    EXPECT_EQ(d.view._blur_overlay_geometry_rev, rev + 1);
}

TEST(VideoView_Drawing, ClearsThatWouldChangeNothingDoNothing)
{
    DrawingView d;
    const int rev = d.view._blur_overlay_geometry_rev;
    d.view.clearBlurMask();
    d.view.clearBlurReferenceMask();
    d.view.cancelActiveBlurStroke();
    // With no mask, no reference and no active stroke, the three calls must not raise the
    // revision.
    EXPECT_EQ(d.view._blur_overlay_geometry_rev, rev);

    // A reference payload without strokes but another thickness is reset.
    d.view.setBlurReferenceMaskPayload(
        payload({QVariant(QVariantList{QVariant(QStringLiteral("x"))})}, 0.1));
    EXPECT_FALSE(d.view.hasBlurReferenceMask());
    EXPECT_DOUBLE_EQ(d.view._blur_reference_stroke_thickness_norm, 0.1);
    const int before = d.view._blur_overlay_geometry_rev;
    d.view.clearBlurReferenceMask();
    // Unlike the clear of the drawn mask, this one puts the thickness back to 0.028.
    EXPECT_DOUBLE_EQ(d.view._blur_reference_stroke_thickness_norm, 0.028);
    EXPECT_EQ(d.view._blur_overlay_geometry_rev, before + 1);
}

TEST(VideoView_Drawing, SwitchingDrawingOffDuringADragDiscardsTheStrokeSilently)
{
    DrawingView d;
    EXPECT_EQ(d.vp()->cursor().shape(), Qt::CrossCursor);
    QTest::mousePress(d.vp(), Qt::LeftButton, {}, QPoint(100, 100));
    // Drops the call made by the press, so that an empty list at the end proves the release
    // silent.
    d.host.calls.clear();
    d.view.setBlurDrawEnabled(false);
    EXPECT_FALSE(d.view.hasActiveBlurStroke());
    EXPECT_EQ(d.vp()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseRelease(d.vp(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_FALSE(d.view.hasBlurMask());
    // After a plain cancel the release still notifies the host; with drawing switched off it does
    // not.
    EXPECT_TRUE(d.host.calls.empty());

    // The same value again changes nothing, not even the cursor.
    d.vp()->setCursor(Qt::WaitCursor);
    d.view.setBlurDrawEnabled(false);
    EXPECT_EQ(d.vp()->cursor().shape(), Qt::WaitCursor);
}

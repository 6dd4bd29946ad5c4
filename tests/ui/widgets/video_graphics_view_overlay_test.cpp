/*
 * Checks how a video view paints its blur mask: the blur, pixelate and black effects, the amber
 * fill shown without a frame, the edge and guide lines, and the caches behind them. Strokes reach
 * the view as a normalised payload or as mouse events on its viewport, while a frame image
 * supplies the picture that blur and pixelate work on. Tests then grab the view, which forces a
 * paint, and measure pixels, or read the view's paths and cached images directly. Pixel positions
 * mostly rest on a 640 x 360 view, where the centre square spans 160..480 by 90..270.
 */
#include "video_graphics_view_test_support.h"

#include <QPainter>

#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace purlo;
using namespace purlo::test;

namespace {

QVariantMap payload(const std::vector<std::vector<QPointF>> &strokes, double thickness = 0.028)
{
    QVariantList list;
    for (const auto &s : strokes) {
        QVariantList pts;
        for (const QPointF &p : s)
            pts.append(QVariant(QVariantList{p.x(), p.y()}));
        // The explicit QVariant keeps the stroke as one nested element; appending the bare list
        // would splice its points into the outer list and lose the stroke boundaries.
        list.append(QVariant(pts));
    }
    return {{QStringLiteral("strokes"), list}, {QStringLiteral("thickness_norm"), thickness}};
}

// The rectangle (0.25..0.75) x (0.25..0.75) as a filled polygon.
QVariantMap centre_square()
{
    return payload({{{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}}});
}

// A frame full of detail: seeded noise over a coarse colour gradient.
QImage detailed_frame(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The fixed seed makes two calls of the same size return the same picture, so a test may build
    // the frame again instead of sharing it.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(0, 255);
    // Red and blue are noise, which a blur flattens. Green is a ramp by column, from 0 up to 254
    // at x = 639 of 640, so its mean over a region hardly moves when the picture is softened.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(noise(rng), (x * 255) / w, noise(rng)));
    return img;
}

// The fixed format gives grabs the same pixel layout, so they can be compared as whole images or
// pixel by pixel.
QImage grab(VideoGraphicsView &view)
{
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Mean absolute difference of horizontal and vertical neighbours, green and red.
double mean_gradient(const QImage &img, const QRect &r)
{
    double sum = 0;
    long n = 0;
    // QRect::right() and bottom() are inclusive, so stopping before them keeps x + 1 and y + 1
    // inside the rectangle. A 280 x 140 rectangle yields 279 * 139 * 2 = 77562 differences. It
    // must be at least 2 x 2, or n stays 0 and the result is not a number.
    for (int y = r.top(); y < r.bottom(); ++y)
        for (int x = r.left(); x < r.right(); ++x) {
            const QRgb p = img.pixel(x, y), px = img.pixel(x + 1, y), py = img.pixel(x, y + 1);
            sum += std::abs(qRed(p) - qRed(px)) + std::abs(qRed(p) - qRed(py));
            n += 2;
        }
    return sum / double(n);
}

double mean_green(const QImage &img, const QRect &r)
{
    double sum = 0;
    // Both bounds are included here, which matches the division by width times height.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += qGreen(img.pixel(x, y));
    return sum / double(r.width() * r.height());
}

// Pixels outside `keep_out` equal in both images.
int differing_outside(const QImage &a, const QImage &b, const QRect &keep_out)
{
    // Counts the pixels that differ, so 0 means the images agree everywhere outside the rectangle.
    // Both images must have the same size, because b is read at the coordinates of a.
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!keep_out.contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                ++count;
    return count;
}

// Run lengths of equal pixels along row y, from x0 to x1.
std::vector<int> runs_in_row(const QImage &img, int y, int x0, int x1)
{
    // The pixel at x0 opens the first run, so the lengths add up to x1 - x0 with x1 itself
    // excluded. Pixels A A B give {2, 1}. Neighbouring blocks of the same colour would merge into
    // one run, which is why the tests feed noisy frames.
    std::vector<int> runs{1};
    for (int x = x0 + 1; x < x1; ++x) {
        if (img.pixel(x, y) == img.pixel(x - 1, y))
            ++runs.back();
        else
            runs.push_back(1);
    }
    return runs;
}

// Same counting as runs_in_row, going down column x with y1 excluded.
std::vector<int> runs_in_column(const QImage &img, int x, int y0, int y1)
{
    std::vector<int> runs{1};
    for (int y = y0 + 1; y < y1; ++y) {
        if (img.pixel(x, y) == img.pixel(x, y - 1))
            ++runs.back();
        else
            runs.push_back(1);
    }
    return runs;
}

// Shows the view as it is constructed, so the viewport has its size before a test sets strokes or
// sends mouse events.
struct OverlayView
{
    VideoGraphicsView view;
    explicit OverlayView(int w = 640, int h = 360) { show_view(view, w, h); }
};

// Counts paint events as an event filter. It has to be installed on the viewport, since that is
// the widget a graphics view paints on.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event go on to the viewport; true would swallow the paint being
        // counted.
        return false;
    }
};

} // namespace

TEST(VideoView_Overlay, BlurSoftensThePictureInsideTheMaskOnly)
{
    OverlayView o;
    const QImage frame = detailed_frame(640, 360);
    o.view.setPreviewFrameImage(frame);
    // Grabbed before a mask is set, this is the reference for everything outside the mask.
    const QImage plain = grab(o.view);
    o.view.setBlurMaskPayload(centre_square());
    const QImage masked = grab(o.view);

    // Lies 20 px inside the mask on each side (180..459 by 110..249), so neither the edge pen nor
    // the surroundings enter the averages.
    const QRect inside(180, 110, 280, 140);
    // The picture is there, softened: same mean colour, far less detail.
    EXPECT_NEAR(mean_green(masked, inside), mean_green(frame, inside), 4.0);
    EXPECT_LE(mean_gradient(masked, inside), 0.5 * mean_gradient(frame, inside));
    // The mask spans 160..480 x 90..270; its edge pen is 1 px.
    EXPECT_EQ(differing_outside(masked, plain, QRect(157, 87, 327, 187)), 0);
}

TEST(VideoView_Overlay, PixelateShowsFlatBlocksOfAbout22Pixels)
{
    OverlayView o;
    o.view.setBlurPreviewEffectMode(QStringLiteral("pixelate"));
    o.view.setPreviewFrameImage(detailed_frame(640, 360));
    o.view.setBlurMaskPayload(centre_square());
    const QImage masked = grab(o.view);
    // Row 180 runs through the middle of the mask, and 165..475 stays 5 px clear of its left and
    // right edges, so the edge line adds no runs of its own.
    std::vector<int> runs = runs_in_row(masked, 180, 165, 475);
    // Guards the erase and pop_back below and leaves at least two whole blocks to measure.
    ASSERT_GE(runs.size(), 4u);
    runs.erase(runs.begin()); // partial blocks at the mask's sides
    runs.pop_back();
    // 29 blocks across 640 px are 22.07 px wide on average, so a whole block comes out at 22 or
    // 23; 21 is tolerance.
    for (int r : runs) {
        EXPECT_GE(r, 21);
        EXPECT_LE(r, 23);
    }

    // The whole 640 x 360 effect image is made of 29 x 16 blocks.
    const std::optional<QImage> effect = o.view._effect_preview_image(640, 360);
    ASSERT_TRUE(effect);
    // A run count equals the block count only while adjacent blocks differ in colour, which the
    // noise provides.
    EXPECT_EQ(runs_in_row(*effect, 100, 0, 640).size(), 29u);
    EXPECT_EQ(runs_in_column(*effect, 100, 0, 360).size(), 16u);
}

TEST(VideoView_Overlay, BlurAtFullStrengthGoesThroughA25By14Picture)
{
    OverlayView o;
    const QImage frame = detailed_frame(640, 360);
    o.view.setPreviewFrameImage(frame);
    const std::optional<QImage> effect = o.view._effect_preview_image(640, 360);
    ASSERT_TRUE(effect);
    // Rebuilds the expected effect by hand: convert to ARGB32, the format the view keeps frames
    // in, fit to the view, shrink to w x h, then enlarge again. Format and smooth scaling both
    // matter, because the results are compared exactly.
    const auto through = [&](int w, int h) {
        return frame.convertToFormat(QImage::Format_ARGB32)
            .scaled(640, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .scaled(640, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    EXPECT_EQ(*effect, through(25, 14));
    // The neighbouring sizes must give different images. This shows that the match above really
    // pins 25 x 14, so a change in how either side is rounded would be noticed.
    EXPECT_NE(*effect, through(26, 14));
    EXPECT_NE(*effect, through(25, 15));
}

TEST(VideoView_Overlay, BlackCoversWithTheStrengthsOpacityWithOrWithoutAFrame)
{
    struct Case
    {
        int strength;
        int alpha;
        bool frame;
    };
    // The pairs fit alpha = 255 * strength / 16: strength 4 gives 63.75, rounded to 64, and 16
    // gives 255. Running both with and without a frame shows that the frame plays no part in this
    // mode.
    for (const Case c :
         {Case{4, 64, false}, Case{16, 255, false}, Case{4, 64, true}, Case{16, 255, true}}) {
        OverlayView o;
        o.view.setBlurPreviewEffectMode(QStringLiteral("black"));
        o.view.setBlurPreviewStrength(c.strength);
        if (c.frame)
            o.view.setPreviewFrameImage(detailed_frame(640, 360));
        o.view.setBlurMaskPayload(centre_square());
        // Black is painted without reading the picture, so the view asks for no frame even when
        // none was ever set.
        EXPECT_FALSE(o.view.needsPreviewFrameImage());
        const QImage masked = grab(o.view);
        // Black at alpha a over the white background.
        const int expected = int(std::lround(255.0 * (255 - c.alpha) / 255.0));
        // The centre of the square. Alpha 64 leaves 255 - 64 = 191 of the white, alpha 255 leaves
        // 0.
        const QRgb p = masked.pixel(320, 180);
        EXPECT_NEAR(qRed(p), expected, 1) << c.strength << c.frame;
        EXPECT_NEAR(qBlue(p), expected, 1) << c.strength << c.frame;
        // The edge is amber.
        const QRgb edge = masked.pixel(320, 90);
        // White, black and the greys between them have equal red and blue, so a clear surplus of
        // red can only come from the edge line, whatever the strength below it.
        EXPECT_GT(qRed(edge) - qBlue(edge), 80) << c.strength;
    }
}

TEST(VideoView_Overlay, WithoutAFrameBlurAndPixelateShowTheAmberFill)
{
    for (const char *effect : {"blur", "pixelate"}) {
        OverlayView o;
        o.view.setBlurPreviewEffectMode(QString::fromLatin1(effect));
        o.view.setBlurMaskPayload(centre_square());
        // Visible strokes with an effect that works on the picture make the view ask for a frame;
        // until one arrives it paints the fill checked below.
        EXPECT_TRUE(o.view.needsPreviewFrameImage());
        const QImage masked = grab(o.view);
        const QRgb p = masked.pixel(320, 180);
        // (255, 186, 0) at alpha 150 over white.
        EXPECT_NEAR(qRed(p), 255, 1) << effect;
        // Green is 109.4 from the fill plus 105 from the white, which rounds to 214; blue gets
        // only the 105 from the white.
        EXPECT_NEAR(qGreen(p), std::lround(186 * 150 / 255.0 + 255 * 105 / 255.0), 1);
        EXPECT_NEAR(qBlue(p), std::lround(255 * 105 / 255.0), 1);
        // The light edge, half over the fill at the mask's top row.
        const QRgb edge = masked.pixel(320, 90);
        // The edge adds 245 at alpha 110 to the fill's blue of 105: 105 + 140 * 110 / 255 is about
        // 165.4.
        EXPECT_NEAR(qBlue(edge), 105 + (245 - 105) * 110 / 255.0, 3) << effect;
    }
}

TEST(VideoView_Overlay, PenEdgeAndGuideWidthsFollowTheContentSize)
{
    struct Case
    {
        int w, h, pen, edge, guide;
    };
    // Pen and edge triple along with the content size, but the guide goes from 4 to 10 and not to
    // 12, so it can't be derived by scaling the small case.
    for (const Case c : {Case{640, 360, 10, 1, 4}, Case{1920, 1080, 30, 3, 10}}) {
        OverlayView o(c.w, c.h);
        o.view.setBlurPreviewEffectMode(QStringLiteral("black")); // opaque black inside
        o.view.setBlurDrawEnabled(true);
        // A stroke being drawn, across the middle.
        QTest::mousePress(o.view.viewport(), Qt::LeftButton, {}, QPoint(c.w / 5, c.h / 2));
        // A move carries no changed button, only the held one, hence NoButton with LeftButton
        // among the buttons.
        send_mouse(o.view, QEvent::MouseMove, QPointF(c.w * 4 / 5, c.h / 2), Qt::NoButton,
                   Qt::LeftButton);
        // One point from the press and one from the move. Two points make a line, whose height is
        // the pen width; a third would allow a filled area.
        ASSERT_EQ(o.view._blur_active_stroke_norm.size(), 2u);
        const QImage img = grab(o.view);
        const auto paths = o.view._cached_blur_overlay_paths(o.view._video_content_rect_in_view());
        EXPECT_EQ(paths.max_pen_px, c.pen);
        EXPECT_DOUBLE_EQ(paths.mask.boundingRect().height(), c.pen);

        // Down the middle column: amber shows the edge on both sides of the
        // line, white inside it shows the guide.
        const int x = c.w / 2;
        const int mid = c.h / 2;
        // Sums coverage instead of counting pixels, so partly covered antialiased rows add their
        // fraction. Black and white add nothing because their red and blue are equal. Two edges of
        // 1 px should sum to about 2, two of 3 px to about 6.
        double edge_cover = 0;
        for (int y = mid - 3 * c.pen; y <= mid + 3 * c.pen; ++y)
            edge_cover += (qRed(img.pixel(x, y)) - qBlue(img.pixel(x, y))) / 230.0;
        EXPECT_NEAR(edge_cover, 2.0 * c.edge, 0.35) << c.w;
        double guide_cover = 0;
        // Stays within the edge lines, so the white background beyond them isn't taken for the
        // guide. Pen 10 gives 5 - 1 - 1 = 3, thus 7 rows; pen 30 gives 15 - 3 - 1 = 11, thus 23
        // rows.
        const int inner = c.pen / 2 - c.edge - 1;
        for (int y = mid - inner; y <= mid + inner; ++y)
            guide_cover += qBlue(img.pixel(x, y)) / 235.0;
        EXPECT_NEAR(guide_cover, c.guide, 0.35) << c.w;
    }
}

TEST(VideoView_Overlay, HiddenOverlayShowsOnlyWhileAStrokeIsDrawn)
{
    OverlayView o;
    const QImage plain = grab(o.view);
    o.view.setBlurMaskPayload(centre_square());
    o.view.setBlurOverlayPreviewVisible(false);
    // Strokes alone are not enough to ask for a frame; they must also be visible.
    EXPECT_FALSE(o.view.needsPreviewFrameImage());
    EXPECT_EQ(grab(o.view), plain);

    o.view.setBlurDrawEnabled(true);
    // The button is not released, so the stroke is still in progress during the grab. (50, 50)
    // lies outside the square, so the two pixels checked below belong to different strokes.
    QTest::mousePress(o.view.viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(o.view.needsPreviewFrameImage());
    const QImage drawing = grab(o.view);
    EXPECT_NE(drawing.pixel(320, 180), plain.pixel(320, 180)); // committed strokes too
    EXPECT_NE(drawing.pixel(50, 50), plain.pixel(50, 50));     // the dot being drawn
}

TEST(VideoView_Overlay, NoStrokesPaintNothing)
{
    OverlayView o;
    const QImage plain = grab(o.view);
    o.view.setPreviewFrameImage(detailed_frame(640, 360));
    // A frame is only material for the masked area: with no strokes it is neither requested nor
    // shown.
    EXPECT_FALSE(o.view.needsPreviewFrameImage());
    EXPECT_EQ(grab(o.view), plain);
}

TEST(VideoView_Overlay, RepaintsReuseBothCachesAndAResizeRebuildsThem)
{
    OverlayView o;
    o.view.setPreviewFrameImage(detailed_frame(640, 360));
    o.view.setBlurMaskPayload(centre_square());
    grab(o.view);
    // Painting fills both caches, so the grab above has to come first.
    ASSERT_TRUE(o.view._blur_overlay_cache_key && o.view._preview_effect_cache_image);
    // Taken as copies, since the view may replace its own key and image on a later paint.
    const auto path_key = *o.view._blur_overlay_cache_key;
    // A QImage's cacheKey changes when its content is changed or replaced, so an equal key later
    // means the image was not built again.
    const qint64 image_key = o.view._preview_effect_cache_image->cacheKey();
    const int rev = o.view._blur_overlay_geometry_rev;

    grab(o.view);
    EXPECT_EQ(*o.view._blur_overlay_cache_key, path_key);
    EXPECT_EQ(o.view._preview_effect_cache_image->cacheKey(), image_key);
    EXPECT_EQ(o.view._blur_overlay_geometry_rev, rev);

    // The events must be processed before the grab, so that the layout has taken on the new size.
    o.view.resize(800, 450);
    QCoreApplication::processEvents();
    grab(o.view);
    ASSERT_TRUE(o.view._blur_overlay_cache_key && o.view._preview_effect_cache_image);
    EXPECT_NE(*o.view._blur_overlay_cache_key, path_key);
    // Slot 3 of the key holds the width, so a resize alone makes the old paths miss.
    EXPECT_EQ((*o.view._blur_overlay_cache_key)[3], 800);
    EXPECT_NE(o.view._preview_effect_cache_image->cacheKey(), image_key);
    EXPECT_EQ(o.view._preview_effect_cache_image->size(), QSize(800, 450));
}

TEST(VideoView_Overlay, SettersThatResolveToTheCurrentValueChangeNothing)
{
    OverlayView o;
    o.view.setPreviewFrameImage(detailed_frame(640, 360));
    o.view.setBlurMaskPayload(centre_square());
    o.view.setBlurPreviewEffectMode(QStringLiteral("black"));
    grab(o.view);
    ASSERT_TRUE(o.view._preview_effect_cache_image);
    PaintCounter counter;
    o.view.viewport()->installEventFilter(&counter);
    // Paints still pending from the setup are delivered first and then cleared from the count;
    // otherwise they would be blamed on the setters below.
    QCoreApplication::processEvents();
    counter.paints = 0;

    // Mode names are trimmed and lowercased, and 16.4 rounds to 16, the strength already set. Both
    // calls therefore resolve to the current state and must neither repaint nor drop the cached
    // image.
    o.view.setBlurPreviewEffectMode(QStringLiteral("  BLACK "));
    o.view.setBlurPreviewStrength(16.4);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_TRUE(o.view._preview_effect_cache_image);
    EXPECT_EQ(o.view._blur_preview_effect_mode, QStringLiteral("black"));
    EXPECT_EQ(o.view._blur_preview_strength, 16);

    o.view.setBlurPreviewStrength(8);
    // The image is dropped by the setter itself, before any paint event has run.
    EXPECT_FALSE(o.view._preview_effect_cache_image);
    QCoreApplication::processEvents();
    EXPECT_GE(counter.paints, 1);

    // Names outside the three fall back to blur.
    o.view.setBlurPreviewEffectMode(QStringLiteral("sparkle"));
    EXPECT_EQ(o.view._blur_preview_effect_mode, QStringLiteral("blur"));
}

TEST(VideoView_Overlay, FramesAreKeptAsArgb32AndNullFramesIgnored)
{
    OverlayView o;
    // RGB888 differs from the stored format, so the check below sees a real conversion.
    QImage rgb(64, 36, QImage::Format_RGB888);
    rgb.fill(Qt::red);
    o.view.setPreviewFrameImage(rgb);
    ASSERT_TRUE(o.view._preview_frame_image);
    EXPECT_EQ(o.view._preview_frame_image->format(), QImage::Format_ARGB32);
    // An unchanged key shows that the null frame left the stored image in place rather than
    // clearing or copying over it.
    const qint64 key = o.view._preview_frame_image->cacheKey();
    o.view.setPreviewFrameImage(QImage());
    EXPECT_EQ(o.view._preview_frame_image->cacheKey(), key);
}

TEST(VideoView_Overlay, StrokeShapes)
{
    // One point: a disc; a closed stroke of three points: a polygon without
    // thickness; an open stroke of two: a line pen_px wide.
    const QPainterPath dot =
        VideoGraphicsView::_stroke_to_mask_shape_path({{0.5, 0.5}}, 0, 0, 100, 100, 10, true);
    // 0.5 of 100 puts the centre at 50, and pen 10 gives a radius of 5, so the disc covers 45..55.
    EXPECT_EQ(dot.boundingRect(), QRectF(45, 45, 10, 10));
    const QPainterPath tri = VideoGraphicsView::_stroke_to_mask_shape_path(
        {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}, 0, 0, 100, 100, 10, true);
    EXPECT_EQ(tri.boundingRect(), QRectF(10, 10, 80, 80));
    const QPainterPath line = VideoGraphicsView::_stroke_to_mask_shape_path(
        {{0.1, 0.5}, {0.9, 0.5}}, 0, 0, 100, 100, 10, true);
    // The final argument is the same as for the triangle, yet two points still give a line,
    // because they enclose no area.
    EXPECT_DOUBLE_EQ(line.boundingRect().height(), 10);
    // Points are rounded half to even: 10.5 goes to 10.
    const QPainterPath half =
        VideoGraphicsView::_stroke_to_mask_shape_path({{0.105, 0.105}}, 0, 0, 100, 100, 2, true);
    // Rounding halves up would put the centre at 11.
    EXPECT_EQ(half.boundingRect().center(), QPointF(10, 10));
}

TEST(VideoView_Overlay, TheStrokeBeingDrawnGetsAGuideFromItsSecondPoint)
{
    OverlayView o;
    o.view.setBlurDrawEnabled(true);
    QTest::mousePress(o.view.viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    const QRectF content = o.view._video_content_rect_in_view();
    auto paths = o.view._cached_blur_overlay_paths(content);
    EXPECT_TRUE(paths.guide.isEmpty());
    EXPECT_EQ(paths.mask.boundingRect(), QRectF(95, 95, 10, 10)); // a disc, pen 10

    // The fractional x tells the two paths apart: the guide keeps 200.4, while the mask is built
    // from rounded points.
    send_mouse(o.view, QEvent::MouseMove, {200.4, 100}, Qt::NoButton, Qt::LeftButton);
    paths = o.view._cached_blur_overlay_paths(content);
    ASSERT_EQ(paths.guide.elementCount(), 2);
    EXPECT_DOUBLE_EQ(paths.guide.elementAt(1).x, 200.4); // not rounded
    EXPECT_DOUBLE_EQ(paths.mask.boundingRect().height(), 10);

    // Committed, a stroke of three points becomes a filled area without thickness.
    send_mouse(o.view, QEvent::MouseMove, {200, 200}, Qt::NoButton, Qt::LeftButton);
    // Releasing at the last move's position keeps the corners at (100, 100), (200.4, 100) and
    // (200, 200). The second is rounded to x = 200, which makes the bounds exactly 100 wide.
    QTest::mouseRelease(o.view.viewport(), Qt::LeftButton, {}, QPoint(200, 200));
    paths = o.view._cached_blur_overlay_paths(content);
    EXPECT_TRUE(paths.guide.isEmpty());
    EXPECT_EQ(paths.mask.boundingRect(), QRectF(100, 100, 100, 100));
}

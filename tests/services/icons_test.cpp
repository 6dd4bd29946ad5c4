#include "services/icons.h"

#include "model/app_constants.h"

#include "temp_dir.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::TempDir;

namespace {

// Bounding box of the pixels whose alpha reaches `threshold`.
QRect visible_box(const QPixmap &pix, int threshold = 1)
{
    const QImage image = pix.toImage().convertToFormat(QImage::Format_ARGB32);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= threshold)
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage canvas_with(const QRect &opaque, int size = 256)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(opaque, QColor(200, 40, 40));
    return image;
}

void write_ico(const QString &path, const QImage &image)
{
    QImageWriter writer(path, "ico");
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

} // namespace

TEST(Services_Icons, SquareSourceIsInsetByOneOrTwoPixels)
{
    TempDir dir;
    write_ico(dir.file(APP_ICON_ICO_FILE), canvas_with(QRect(0, 0, 256, 256)));
    const QIcon icon = app_icon(dir.path());
    EXPECT_EQ(icon.availableSizes().size(), APP_ICON_SIZES.size());
    const std::vector<std::pair<int, QRect>> cases{{24, QRect(1, 1, 22, 22)},
                                                   {25, QRect(2, 2, 21, 21)},
                                                   {48, QRect(2, 2, 44, 44)},
                                                   {256, QRect(2, 2, 252, 252)},
                                                   {16, QRect(1, 1, 14, 14)}};
    for (const auto &[size, box] : cases) {
        const QIcon built = size == 25 ? _build_inset_icon(icon, {25}) : icon;
        const QPixmap pix = built.pixmap(size, size);
        ASSERT_EQ(pix.size(), QSize(size, size));
        EXPECT_EQ(visible_box(pix, 128), box) << size;
    }
}

TEST(Services_Icons, TransparentBorderIsTrimmedBeforeScaling)
{
    const QIcon base(QPixmap::fromImage(canvas_with(QRect(64, 96, 128, 64))));
    const QPixmap pix = _build_inset_icon(base, {32}).pixmap(32, 32);
    EXPECT_EQ(visible_box(pix, 128), QRect(2, 9, 28, 14));
}

TEST(Services_Icons, TrimThresholds)
{
    QImage faint = canvas_with(QRect(10, 10, 20, 20), 64);
    faint.setPixelColor(0, 0, QColor(0, 0, 0, 10));
    const QPixmap pix = QPixmap::fromImage(faint);
    EXPECT_EQ(_trim_transparent_pixmap(pix).size(), QSize(20, 20));
    EXPECT_EQ(_trim_transparent_pixmap(pix, 10).size(), QSize(30, 30));
    EXPECT_EQ(_trim_transparent_pixmap(pix, 0).size(), QSize(64, 64));
    EXPECT_EQ(_trim_transparent_pixmap(pix, 255).size(), QSize(20, 20));
    EXPECT_EQ(_trim_transparent_pixmap(pix, 256).size(), QSize(64, 64));
    EXPECT_TRUE(_trim_transparent_pixmap(QPixmap()).isNull());

    // A source with no visible pixel is scaled whole; a negative threshold
    // counts as 0, which makes every pixel visible.
    const QIcon clear(QPixmap::fromImage(canvas_with(QRect(), 64)));
    EXPECT_EQ(visible_box(_build_inset_icon(clear, {32}).pixmap(32, 32)), QRect());
    const QIcon faint_icon(pix);
    const QImage negative = _build_inset_icon(faint_icon, {32}, 1, 2, -5).pixmap(32, 32).toImage();
    EXPECT_EQ(negative, _build_inset_icon(faint_icon, {32}, 1, 2, 0).pixmap(32, 32).toImage());
    EXPECT_NE(negative, _build_inset_icon(faint_icon, {32}).pixmap(32, 32).toImage());
}

TEST(Services_Icons, EmptySizesOrNullBaseReturnTheBase)
{
    const QIcon base(QPixmap::fromImage(canvas_with(QRect(0, 0, 10, 10), 32)));
    EXPECT_EQ(_build_inset_icon(base, {}).cacheKey(), base.cacheKey());
    EXPECT_TRUE(_build_inset_icon(QIcon(), {16}).isNull());
}

TEST(Services_Icons, MissingFilesGiveBlankIcons)
{
    TempDir dir;
    const QIcon app = app_icon(dir.path());
    EXPECT_EQ(app.availableSizes(), QList<QSize>{QSize(1, 1)});
    const QIcon tray = tray_icon(dir.path());
    EXPECT_EQ(tray.availableSizes().size(), TRAY_ICON_SIZES.size());
    for (const int size : TRAY_ICON_SIZES)
        EXPECT_EQ(visible_box(tray.pixmap(size, size)), QRect()) << size;
}

TEST(Services_Icons, SvgSourceServesBothIcons)
{
    TempDir dir;
    QFile::copy(QStringLiteral(PURLO_TEST_SOURCE_DIR "/../../src/services/icons/") +
                    APP_ICON_SVG_FILE,
                dir.file(APP_ICON_SVG_FILE));
    const QIcon app = app_icon(dir.path());
    const QIcon tray = tray_icon(dir.path());
    EXPECT_EQ(app.availableSizes().size(), APP_ICON_SIZES.size());
    EXPECT_EQ(tray.availableSizes().size(), TRAY_ICON_SIZES.size());
    EXPECT_EQ(visible_box(app.pixmap(256, 256), 128), QRect(2, 2, 252, 252));
    EXPECT_EQ(visible_box(tray.pixmap(24, 24), 128), QRect(1, 1, 22, 22));
}

TEST(Services_Icons, EachIconIsDrawnOnceUntilItsImageChanges)
{
    TempDir dir;
    const QString path = dir.file(APP_ICON_ICO_FILE);
    write_ico(path, canvas_with(QRect(0, 0, 256, 256)));
    const QIcon app = app_icon(dir.path());
    const QIcon tray = tray_icon(dir.path());
    EXPECT_EQ(app_icon(dir.path()).cacheKey(), app.cacheKey());
    EXPECT_EQ(tray_icon(dir.path()).cacheKey(), tray.cacheKey());
    EXPECT_NE(tray.cacheKey(), app.cacheKey());

    // A replaced image is drawn anew, the size of the file changed or not.
    QFile::remove(path);
    write_ico(path, canvas_with(QRect(0, 0, 128, 256)));
    EXPECT_EQ(visible_box(app_icon(dir.path()).pixmap(256, 256), 128), QRect(65, 2, 126, 252));
    EXPECT_EQ(visible_box(tray_icon(dir.path()).pixmap(48, 48), 128), QRect(13, 2, 22, 44));
    QFile::remove(path);
    EXPECT_EQ(app_icon(dir.path()).availableSizes(), QList<QSize>{QSize(1, 1)});
}

TEST(Services_Icons, PurpleInfoIconGeometry)
{
    for (const int size : {20, 56}) {
        const QImage image = _purple_info_icon_pixmap(size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(visible_box(QPixmap::fromImage(image), 128), QRect(1, 1, size - 2, size - 2))
            << size;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(3, size / 2).name(), QColor(INFO_PURPLE).name()) << size;
        bool white = false;
        for (int x = 0; x < size; ++x)
            white = white || image.pixelColor(x, size / 2) == QColor(Qt::white);
        EXPECT_TRUE(white) << size;
    }
}

TEST(Services_Icons, QuickGuidePrefersTheFirstCandidate)
{
    TempDir dir;
    const QStringList candidates{dir.file("quick-steps.png"), dir.file("quick-steps.jpg"),
                                 dir.file("quick-steps.jpeg"), dir.file("quick-steps.webp")};
    EXPECT_EQ(_quick_guide_image_path(candidates), std::nullopt);
    dir.write("quick-steps.jpg", "j");
    EXPECT_EQ(_quick_guide_image_path(candidates), candidates[1]);
    dir.write("quick-steps.png", "p");
    EXPECT_EQ(_quick_guide_image_path(candidates), candidates[0]);
}

namespace {

// Half-transparent, anti-aliased edges on a wide canvas with a clear margin:
// the rendering, the trim and the scaling all show in the pictures.
const char *const SOFT_WIDE_SVG = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="180">
  <defs><linearGradient id="g"><stop offset="0" stop-color="#204080"/>
  <stop offset="1" stop-color="#f0a030" stop-opacity="0.3"/></linearGradient></defs>
  <ellipse cx="150" cy="90" rx="117" ry="61" fill="url(#g)"/>
  <circle cx="100" cy="80" r="30.5" fill="#ffffff" fill-opacity="0.55"/>
  <path d="M60 130 C120 60 180 160 250 70" stroke="#101010" stroke-width="3.3" fill="none"/>
</svg>)svg";

QImage picture_of(const QIcon &icon, int size)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// The pictures drawn on another thread while the window is made stand in for
// the ones the window would draw itself: they must be the same, pixel for pixel.
TEST(Services_Icons, PicturesDrawnAheadAreTheOnesDrawnAtFirstUse)
{
    const QString app_svg =
        QStringLiteral(PURLO_TEST_SOURCE_DIR "/../../src/services/icons/") + APP_ICON_SVG_FILE;
    QFile source(app_svg);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray app_bytes = source.readAll();
    for (const QByteArray &svg : {app_bytes, QByteArray(SOFT_WIDE_SVG)}) {
        TempDir dir;
        const QString path = dir.file(APP_ICON_SVG_FILE);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(svg);
        file.close();

        _start_drawing_app_icon(dir.path());
        const std::optional<QIcon> app = _predrawn_icon(dir.path(), APP_ICON_SIZES);
        const std::optional<QIcon> tray = _predrawn_icon(dir.path(), TRAY_ICON_SIZES);
        ASSERT_TRUE(app && tray);
        const QIcon base(path);
        const QIcon drawn_app = _build_inset_icon(base, APP_ICON_SIZES, 1, 2, APP_ICON_TRIM_ALPHA);
        const QIcon drawn_tray = _build_inset_icon(base, TRAY_ICON_SIZES, 1, 2, APP_ICON_TRIM_ALPHA);
        EXPECT_EQ(app->availableSizes(), drawn_app.availableSizes());
        EXPECT_EQ(tray->availableSizes(), drawn_tray.availableSizes());
        for (const int size : APP_ICON_SIZES)
            EXPECT_EQ(picture_of(*app, size), picture_of(drawn_app, size)) << size;
        for (const int size : TRAY_ICON_SIZES)
            EXPECT_EQ(picture_of(*tray, size), picture_of(drawn_tray, size)) << size;
        EXPECT_EQ(app_icon(dir.path()).cacheKey(), app_icon(dir.path()).cacheKey());
        EXPECT_EQ(picture_of(app_icon(dir.path()), 48), picture_of(drawn_app, 48));

        // Pictures of an image the folder no longer holds are not taken.
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("\n<!-- changed -->\n");
        file.close();
        EXPECT_FALSE(_predrawn_icon(dir.path(), APP_ICON_SIZES));
        EXPECT_FALSE(_predrawn_icon(dir.path() + QStringLiteral("/elsewhere"), APP_ICON_SIZES));
    }
}

/*
 * Strokes with coordinates from 0 to 1 are drawn white on black into a grayscale PNG, and the
 * tests read single pixels back to check where the pen went. The other half covers the ffmpeg
 * input options that loop such a picture as a still for a given rate and time. The last test joins
 * both halves by letting ffmpeg decode a rendered mask. Pixel checks keep some distance from the
 * stroke's edge, where the gray value may lie in between.
 */
#include "model/mask_image.h"

#include "media_fixtures.h"
#include "model_test_values.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <limits>

using namespace purlo;
using purlo::test::payload;
using purlo::test::TempDir;

namespace {

// Each call writes the same file name in dir, so a second render replaces the first file. Images
// returned earlier stay valid because their pixels are already loaded.
QImage render(const TempDir &dir, int w, int h, const QVariant &mask)
{
    const QString path = dir.file(QStringLiteral("mask.png"));
    EXPECT_TRUE(render_standalone_blur_mask_png(path, w, h, mask));
    QImage image(path);
    EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
    return image;
}

int gray(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

} // namespace

TEST(Model_MaskImage, PenWidthFollowsShorterSide)
{
    // The width is the shorter side times the thickness, rounded half to even and at least 2: 1080
    // * 0.028 = 30.24 gives 30, 2.5 gives 2 and 3.5 gives 4. Sides of zero or less also end at 2.
    EXPECT_EQ(_standalone_mask_pen_width(1920, 1080, 0.028), 30);
    EXPECT_EQ(_standalone_mask_pen_width(1000, 1000, 0.0025), 2);
    EXPECT_EQ(_standalone_mask_pen_width(1000, 1000, 0.0035), 4);
    EXPECT_EQ(_standalone_mask_pen_width(500, 500, 0.002), 2);
    EXPECT_EQ(_standalone_mask_pen_width(0, -4, 0.25), 2);
}

TEST(Model_MaskImage, LineAtFullHdIsThirtyPixelsWide)
{
    TempDir dir;
    const QImage image = render(dir, 1920, 1080, payload({{{0.25, 0.5}, {0.75, 0.5}}}));
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    // y = 0.5 * 1079 = 539.5 rounds to the even 540; x spans 480..1439.
    EXPECT_EQ(gray(image, 960, 540), 255);
    // The pen is 30 wide and reaches about 15 pixels to each side, so 13 is well inside and 17
    // well outside.
    EXPECT_EQ(gray(image, 960, 540 - 13), 255);
    EXPECT_EQ(gray(image, 960, 540 + 13), 255);
    EXPECT_EQ(gray(image, 960, 540 - 17), 0);
    EXPECT_EQ(gray(image, 960, 540 + 17), 0);
    EXPECT_EQ(gray(image, 480 - 12, 540), 255); // round cap
    EXPECT_EQ(gray(image, 480 - 17, 540), 0);
    EXPECT_EQ(gray(image, 1439 + 12, 540), 255);
    EXPECT_EQ(gray(image, 0, 0), 0);
}

TEST(Model_MaskImage, ThinnestPenIsTwoPixels)
{
    TempDir dir;
    // 500 * 0.002 is 1 pixel, raised to 2. Such a thin line may cover its pixels only in part, so
    // the centre just has to be brighter than black.
    const QImage image = render(dir, 500, 500, payload({{{0.2, 0.5}, {0.8, 0.5}}}, 0.002));
    EXPECT_GT(gray(image, 250, 250), 0);
    EXPECT_EQ(gray(image, 250, 253), 0);
    EXPECT_EQ(gray(image, 250, 247), 0);
}

TEST(Model_MaskImage, PointsMapOntoFirstAndLastPixel)
{
    TempDir dir;
    // A stroke of one point draws a dot. 1.0 maps to width - 1, here 319; scaling by the full
    // width would put the centre outside the picture.
    const QImage image = render(dir, 320, 240, payload({{{1.0, 1.0}}}));
    EXPECT_EQ(gray(image, 319, 239), 255);
    EXPECT_EQ(gray(image, 0, 0), 0);
    EXPECT_EQ(gray(image, 160, 120), 0);

    const QImage corner = render(dir, 320, 240, payload({{{0.0, 0.0}}}));
    EXPECT_EQ(gray(corner, 0, 0), 255);
    EXPECT_EQ(gray(corner, 319, 239), 0);
}

TEST(Model_MaskImage, ClosedStrokeIsFilled)
{
    TempDir dir;
    // The stroke's end is not joined to its start in the data, yet the area is filled. The pen is
    // only 400 * 0.005 = 2 pixels wide, so white at (200, 150) comes from the fill and not from
    // the outline.
    const QImage image =
        render(dir, 400, 400, payload({{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}}, 0.005));
    EXPECT_EQ(gray(image, 200, 150), 255); // inside the triangle
    EXPECT_EQ(gray(image, 200, 350), 255);
    EXPECT_EQ(gray(image, 30, 370), 0); // outside
    EXPECT_EQ(gray(image, 370, 370), 0);

    // Collinear points enclose nothing: only the pen band remains.
    const QImage flat =
        render(dir, 400, 400, payload({{{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}}}, 0.005));
    EXPECT_EQ(gray(flat, 200, 200), 255);
    EXPECT_EQ(gray(flat, 200, 180), 0);
}

TEST(Model_MaskImage, MissingFolderIsCreated)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a/b/c/mask.png"));
    // Sizes below 1 are raised to 1, giving a single pixel that the dot covers.
    EXPECT_TRUE(render_standalone_blur_mask_png(path, 0, -3, payload({{{0.5, 0.5}}})));
    const QImage image(path);
    EXPECT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(gray(image, 0, 0), 255);
}

TEST(Model_MaskImage, NoStrokesOrUnwritablePathGiveFalse)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("none/mask.png"));
    EXPECT_FALSE(render_standalone_blur_mask_png(path, 100, 100, QVariantMap()));
    // The missing folder shows that a mask without strokes is turned down before anything is
    // created on disk.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("none"))));

    // A plain file stands where the folder should be, so neither the folder nor the picture can be
    // created.
    const QString file = dir.write(QStringLiteral("plain"), "x");
    EXPECT_FALSE(
        render_standalone_blur_mask_png(file + "/mask.png", 100, 100, payload({{{0.5, 0.5}}})));
}

TEST(Model_MaskImage, StillInputOptions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, negative and unreadable rates take 30, while positive ones are held to 1..240. NaN
    // ends at the upper limit and not at the default. At most six decimals are written and
    // trailing zeros are dropped.
    const std::pair<QVariant, const char *> rates[] = {
        {QVariant(), "30"}, {0, "30"},
        {-5, "30"},         {"25", "25"},
        {0.5, "1"},         {1000, "240"},
        {29.97, "29.97"},   {"abc", "30"},
        {nan, "240"},       {23.976023976, "23.976024"},
        {100, "100"},       {false, "30"},
    };
    // The value after -framerate is at index 3 and the one after -t at index 5, so both loops
    // depend on the order of the options.
    for (const auto &[fps, text] : rates)
        EXPECT_EQ(standalone_fixed_mask_input_args("/m.png", fps, 1).at(3).toStdString(), text);
    // Times always carry six decimals; negative, NaN and unreadable ones become zero.
    const std::pair<QVariant, const char *> durations[] = {
        {QVariant(), "0.000000"}, {-3, "0.000000"},  {1.0 / 3.0, "0.333333"},
        {2.5, "2.500000"},        {nan, "0.000000"}, {"x", "0.000000"},
    };
    for (const auto &[d, text] : durations)
        EXPECT_EQ(standalone_fixed_mask_input_args("/m.png", 25, d).at(5).toStdString(), text);

    // An absolute path on this platform ("/tmp/m.png" has no drive on Windows).
    const QString still = QDir::temp().absoluteFilePath("m.png");
    const QStringList args = standalone_fixed_mask_input_args(still, 25, 2);
    EXPECT_EQ(args, QStringList({"-loop", "1", "-framerate", "25", "-t", "2.000000", "-i", still}));
    // Making the path absolute also keeps a name that begins with a dash from looking like an
    // option.
    const QStringList relative = standalone_fixed_mask_input_args("-x.png", 25, 2);
    EXPECT_EQ(relative.last(), QDir::current().absoluteFilePath("-x.png"));
}

TEST(Model_MaskImage, FfmpegReadsTheMaskAsALoopingStill)
{
    TempDir dir;
    const QString png = dir.file(QStringLiteral("mask.png"));
    ASSERT_TRUE(
        render_standalone_blur_mask_png(png, 320, 240, payload({{{0.2, 0.2}, {0.8, 0.8}}})));
    QStringList args{"-nostdin", "-hide_banner", "-v", "error"};
    args += standalone_fixed_mask_input_args(png, 25, 2);
    args += QStringList{"-f", "framecrc", "-"};
    QByteArray out;
    ASSERT_EQ(purlo::test::run_program(purlo::test::ffmpeg_path(), args, &out), 0) << out.data();
    int frames = 0;
    // The framecrc output has one line per frame, besides header lines that start with #. At 25
    // frames per second for 2 seconds that makes 50.
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            ++frames;
    }
    EXPECT_EQ(frames, 50);
}

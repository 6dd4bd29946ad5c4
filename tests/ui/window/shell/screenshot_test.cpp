/*
 * Shows the themed main window at a fixed size and reads colours back from its rendered pixels.
 * One test saves the whole picture and checks the file, the other samples single tool buttons and
 * the window's font.
 */
#include "window_fixture.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

// The shown main window's picture, kept under the build tree for a look at
// its layout.
TEST(Shell_Screenshot, SavesThePictureOfTheShownWindow)
{
    ShellWindow s;
    MainWindow &w = s.w();
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(500);
    const QPixmap picture = w.grab();
    // A grab is measured in device pixels, so this holds only at a device pixel ratio of 1.
    ASSERT_EQ(picture.size(), QSize(1280, 800));

    const QString dir =
        QString::fromLocal8Bit(qgetenv("PURLO_TEST_BUILD_BIN")) + QStringLiteral("/../screenshots");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = QDir(dir).filePath(QStringLiteral("main_window.png"));
    ASSERT_TRUE(picture.save(file, "PNG"));
    // Read back from disk, so the checks below cover the written file and not just the pixmap in
    // memory.
    const QImage back(file);
    EXPECT_EQ(back.size(), QSize(1280, 800));
    // Themed: the cream window background, not the platform's grey.
    EXPECT_EQ(back.pixelColor(2, back.height() / 2).name(), QStringLiteral("#f9f5eb"));
}

TEST(Shell_Theme, ToolButtonsTakeTheirLooksByObjectName)
{
    ShellWindow s;
    MainWindow &w = s.w();
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(50);
    // Samples the middle column three pixels below the top edge, to meet the button's background
    // rather than a glyph at its centre.
    const auto colour_in = [](QWidget *widget) {
        const QImage image = widget->grab().toImage();
        return image.pixelColor(image.width() / 2, 3).name();
    };
    EXPECT_EQ(colour_in(w.ui().btn_to_start), QStringLiteral("#8b5a2b"));
    EXPECT_EQ(colour_in(w.ui().btn_step_back), QStringLiteral("#fff8f0"));
    EXPECT_EQ(colour_in(w.state().splitter_toggle_btn), QStringLiteral("#8b5a2b"));
    EXPECT_EQ(w.font().family(), QStringLiteral("Trebuchet MS"));
    EXPECT_EQ(w.font().pointSize(), 10);
}

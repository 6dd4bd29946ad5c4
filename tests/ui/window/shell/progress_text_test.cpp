/*
 * Checks from rendered pixels that the progress bar's text can be read. At each value the bar is
 * grabbed with its text hidden, then shown; pixels that differ are text, and the first grab tells
 * which part lies under them. The contrast helpers rate each text pixel against that part's
 * colour, and a part with text on it needs a best ratio of 4.5.
 */
#include "window_fixture.h"

#include <QImage>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace purlo;
using namespace purlo::test;

namespace {

double luminance(const QColor &c)
{
    // Undoes the sRGB gamma of one channel in 0..1; the weights below sum to 1, so black gives 0
    // and white 1.
    const auto lin = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    // The order of the arguments does not matter: equal colours give 1, black on white (1 + 0.05)
    // / (0 + 0.05) = 21.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// The shown window's progress bar at several values: the text's strongest
// contrast against the part it lies on, for the filled and the unfilled part.
TEST(Shell_ProgressText, LegibleOverTheFilledAndTheUnfilledPart)
{
    ShellWindow s;
    MainWindow &w = s.w();
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QProgressBar *bar = w.ui().progress_bar;
    for (const int value : {10, 55, 90}) {
        SCOPED_TRACE(value);
        bar->setValue(value);
        bar->setTextVisible(false);
        const QImage plain = bar->grab().toImage();
        bar->setTextVisible(true);
        const QImage shown = bar->grab().toImage();
        ASSERT_EQ(plain.size(), shown.size());
        // Sampled close to the two ends, which keep their colours from value 10 to 90.
        const QColor chunk = plain.pixelColor(3, plain.height() / 2);
        const QColor empty = plain.pixelColor(plain.width() - 4, plain.height() / 2);
        ASSERT_GT(contrast(chunk, empty), 3.0) << "the two parts differ";

        // The best pixel counts, not the average: smoothed glyph edges blend into the background
        // and would pull an average down.
        double best_filled = 1.0, best_unfilled = 1.0;
        int on_filled = 0, on_unfilled = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor under = plain.pixelColor(x, y);
                const QColor over = shown.pixelColor(x, y);
                if (under == over)
                    continue;
                // Text over a pixel close to neither colour is not counted.
                if (contrast(under, chunk) < 1.1) {
                    ++on_filled;
                    best_filled = std::max(best_filled, contrast(over, chunk));
                } else if (contrast(under, empty) < 1.1) {
                    ++on_unfilled;
                    best_unfilled = std::max(best_unfilled, contrast(over, empty));
                }
            }
        }
        // The text is seen; at 55 % it lies over both parts.
        EXPECT_GT(on_filled + on_unfilled, 100);
        if (value == 55) {
            EXPECT_GT(on_filled, 20);
            EXPECT_GT(on_unfilled, 20);
        }
        if (on_filled > 0) {
            EXPECT_GE(best_filled, 4.5) << "text over the filled part";
        }
        if (on_unfilled > 0) {
            EXPECT_GE(best_unfilled, 4.5) << "text over the unfilled part";
        }
    }
    EXPECT_EQ(bar->text(), "Export progress: 90%");
}

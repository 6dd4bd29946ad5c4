#include "window_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Shell_FreshWindow, ShowsReadyAndEmptyMedia)
{
    ShellWindow s;
    MainWindow &w = s.w();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Purlo"));
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Ready"));
    EXPECT_FALSE(w.ui().btn_stop->isEnabled());
    EXPECT_EQ(w.ui().progress_bar->text(), QStringLiteral("Export progress: 0%"));
    EXPECT_EQ(w.ui().lbl_video->text(), QStringLiteral("Media: (none)"));
    EXPECT_EQ(w.ui().lbl_srt->text(), QStringLiteral("Subs: (none)"));
    EXPECT_EQ(w.ui().lbl_pos->text(), QStringLiteral("00:00:00.000"));
}

#include "window_fixture.h"

#include "ui/window/options/options_feature.h"

#include <QAction>
#include <QSignalSpy>
#include <QStatusBar>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Shell_TrayStartup, SwitchingStartWithWindowsSaysEnabledThenDisabled)
{
    ShellWindow s(WindowOptions{true});
    MainWindow &w = s.w();
    QAction *entry = w.ui()._tray_action_start_with_windows;
    QSignalSpy toggles(entry, &QAction::toggled);
    w._sync_start_with_windows_action(false);
    EXPECT_EQ(toggles.count(), 0);
    entry->trigger();
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_TRUE(entry->isChecked());
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Start with Windows enabled."));
    entry->trigger();
    EXPECT_EQ(toggles.count(), 2);
    EXPECT_FALSE(entry->isChecked());
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Start with Windows disabled."));
    // The settings file is shared by the tests of this process: put the default back.
    EXPECT_TRUE(w.options()._set_launch_on_startup_enabled(true));
}

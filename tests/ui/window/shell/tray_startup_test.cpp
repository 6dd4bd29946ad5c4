#include "window_fixture.h"

#include "options/options_world.h"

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

// Unticking when the settings cannot be saved: the entry is put back, so the
// tick and the entry still agree that the program starts at sign-in.
TEST(Shell_TrayStartup, UntickThatCannotBeSavedKeepsTheEntryAndTheTick)
{
    options::OwnSettings own;
    ShellWindow s(WindowOptions{true});
    MainWindow &w = s.w();
    ASSERT_TRUE(own.autostart().exists());
    QFile::remove(CONFIG_FILE());
    ASSERT_TRUE(QDir().mkpath(CONFIG_FILE())); // a folder where the file should be
    QAction *entry = w.ui()._tray_action_start_with_windows;
    ASSERT_TRUE(entry->isChecked());
    entry->trigger();
    EXPECT_TRUE(own.autostart().exists());
    EXPECT_TRUE(entry->isChecked());
    EXPECT_EQ(
        w.statusBar()->currentMessage(),
        QStringLiteral(
            "Could not update Start with Windows. Please use a normal Windows user profile."));
}

/*
 * Follows the main window through the notification area: hiding on close or minimise, coming back
 * through the icon, and leaving for good. Most tests use a ShellWindow with the tray switched on;
 * the exit tests build a MainWindow from scripted seams themselves, so that quit_application
 * counts calls instead of ending the test process. The flags _exit_requested, _closing and
 * _shutdown_started tell a mere hide from a real close, and are read together with the window's
 * visibility.
 */
#include "window_fixture.h"

#include "options/options_world.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace purlo;
using namespace purlo::test;

namespace {

void show_window(MainWindow &w)
{
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

} // namespace

TEST(Shell_Tray, MenuHasItsEntriesAndStartsAsShow)
{
    // The braces set only the first member, tray; the other options keep their default of true.
    ShellWindow s(WindowOptions{true});
    const WindowControls &c = s.w().ui();
    ASSERT_NE(c._tray_icon, nullptr);
    EXPECT_EQ(c._tray_icon->toolTip(), QStringLiteral("Purlo"));
    QStringList texts;
    for (QAction *a : c._tray_menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Show Purlo"), QStringLiteral("Options..."),
                                  QStringLiteral("Start with Windows"), QStringLiteral("-"),
                                  QStringLiteral("Exit")}));
    // No stored setting counts as on.
    EXPECT_TRUE(c._tray_action_start_with_windows->isChecked());
}

TEST(Shell_Tray, WithoutANotificationAreaNoIconExists)
{
    ShellWindow s;
    const WindowControls &c = s.w().ui();
    EXPECT_EQ(c._tray_icon, nullptr);
    EXPECT_EQ(c._tray_menu, nullptr);
    EXPECT_EQ(c._tray_action_exit, nullptr);
    // These two calls carry no expectation: the test passes if they cope with menu entries that
    // were never created.
    s.w()._sync_start_with_windows_action(false);
    s.w()._update_tray_toggle_action_text();
}

TEST(Shell_Tray, CloseHidesToTheTrayAndTheJobsKeepRunning)
{
    ShellWindow s(WindowOptions{true});
    MainWindow &w = s.w();
    show_window(w);
    w._update_tray_toggle_action_text();
    EXPECT_EQ(w.ui()._tray_action_toggle->text(), QStringLiteral("Hide Purlo"));
    // Accepts either answer from close(), as long as a reported success comes with a hidden
    // window; the next line then requires the hiding in both cases.
    EXPECT_TRUE(w.close() == false || !w.isVisible());
    EXPECT_FALSE(w.isVisible());
    // Both flags stay clear, which shows that the close became a hide and no shutdown began.
    EXPECT_FALSE(w.state()._closing);
    EXPECT_FALSE(w.state()._shutdown_started);
    EXPECT_TRUE(w.ui()._tray_icon->isVisible());
    EXPECT_EQ(w.ui()._tray_action_toggle->text(), QStringLiteral("Show Purlo"));
}

TEST(Shell_Tray, WithoutATrayCloseShutsDown)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_window(w);
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.state()._closing);
    EXPECT_TRUE(w.state()._shutdown_started);
}

TEST(Shell_Tray, MinimiseHidesOnTheNextTurn)
{
    ShellWindow s(WindowOptions{true});
    MainWindow &w = s.w();
    show_window(w);
    w.setWindowState(w.windowState() | Qt::WindowMinimized);
    // Still visible right after the state change: the hide waits for the event loop, which first
    // runs in the qWaitFor below.
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 1000));
    EXPECT_EQ(w.ui()._tray_action_toggle->text(), QStringLiteral("Show Purlo"));
}

TEST(Shell_Tray, MinimiseDuringARealExitDoesNotHide)
{
    ShellWindow s(WindowOptions{true});
    MainWindow &w = s.w();
    show_window(w);
    // Set by hand, so that the minimise handling sees an exit under way without the exit itself
    // running.
    w.state()._exit_requested = true;
    w.setWindowState(w.windowState() | Qt::WindowMinimized);
    // Gives a deferred hide time to run; without the wait the check would pass even if one were
    // pending.
    QTest::qWait(20);
    EXPECT_TRUE(w.isVisible());
}

TEST(Shell_Tray, ShownFromTheTrayComesBackUnminimisedAndMaximised)
{
    ShellWindow s(WindowOptions{true});
    MainWindow &w = s.w();
    w.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Both bits are set together, because coming back must drop the minimised one and keep the
    // maximised one.
    w.setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 1000));
    w._on_tray_activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.windowState().testFlag(Qt::WindowMinimized));
    EXPECT_TRUE(w.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(w.ui()._tray_action_toggle->text(), QStringLiteral("Hide Purlo"));
    // A double click never hides; a single click toggles.
    w._on_tray_activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w.isVisible());
    w._on_tray_activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w.isVisible());
    // Context is the request for the icon's menu and must leave the visibility as it is.
    w._on_tray_activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(w.isVisible());
    w._on_tray_activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
}

TEST(Shell_Tray, ExitClosesForRealAndQuits)
{
    // Shared with the lambda by value, so the counter lives as long as any copy of the seams.
    auto quits = std::make_shared<int>(0);
    WindowSeams seams = WindowSeams::scripted();
    seams.tray_available = [] { return true; };
    seams.quit_application = [quits] { ++*quits; };
    MainWindow w(false, seams);
    show_window(w);
    w.ui()._tray_action_exit->trigger();
    EXPECT_TRUE(w.state()._exit_requested);
    EXPECT_TRUE(w.state()._shutdown_started);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.ui()._tray_icon->isVisible());
    // Exactly one: closing the window and leaving the application must not each ask to quit.
    EXPECT_EQ(*quits, 1);
}

// The window is already invisible when the exit starts, so the quit must not depend on a visible
// window being closed.
TEST(Shell_Tray, ExitFromTheTrayWhileHiddenStillQuits)
{
    auto quits = std::make_shared<int>(0);
    WindowSeams seams = WindowSeams::scripted();
    seams.tray_available = [] { return true; };
    seams.quit_application = [quits] { ++*quits; };
    MainWindow w(false, seams);
    show_window(w);
    w._hide_to_tray();
    w._exit_from_tray();
    EXPECT_EQ(*quits, 1);
}

TEST(Shell_Tray, ExitDuringSubtitleCreationKeepsTheWindowAndRetriesTheClose)
{
    auto quits = std::make_shared<int>(0);
    WindowSeams seams = WindowSeams::scripted();
    seams.tray_available = [] { return true; };
    seams.quit_application = [quits] { ++*quits; };
    MainWindow w(false, seams);
    show_window(w);
    std::atomic<bool> stop{false};
    // The thread reads stop by reference, so it must have ended before this test's locals go away.
    // The checks below are EXPECTs, which do not return early, so the clean-up at the end is
    // reached even when one fails.
    QThread *creation = QThread::create([&stop] {
        while (!stop)
            QThread::msleep(5);
    });
    creation->start();
    w.state()._subtitle_create_thread = creation;
    // The fast shutdown is a separate matter here: only the close waits.
    w.state()._shutdown_started = true;

    w._exit_from_tray();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.state()._closing);
    EXPECT_EQ(*quits, 0);
    EXPECT_EQ(w.statusBar()->currentMessage(),
              QStringLiteral("Waiting for subtitle creation to stop before closing..."));
    // Long enough for one retry to happen while the thread is still running.
    QTest::qWait(1150);
    EXPECT_TRUE(w.isVisible()) << "the first retry still waits";
    stop = true;
    // Joins the thread before the window is polled, so a later retry finds it finished; deleting a
    // running QThread would also abort the process.
    creation->wait();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 2500));
    // The retried close hides the window, yet in this set-up, with _shutdown_started already true,
    // the quit seam is not called.
    EXPECT_EQ(*quits, 0);
    delete creation;
}

TEST(Shell_Tray, FailedStartWithWindowsSwitchRestoresTheMarkAndSaysSo)
{
    // Declared before the window, so it is destroyed after it and its settings outlast the
    // window's use of them.
    options::OwnSettings own;
    ShellWindow s(WindowOptions{true});
    MainWindow &w = s.w();
    QAction *entry = w.ui()._tray_action_start_with_windows;
    ASSERT_TRUE(entry->isChecked());
    // Removing an absent registration succeeds, so the failure is a write: the
    // switch goes off first, then on again while the entry cannot be written.
    entry->trigger();
    ASSERT_FALSE(entry->isChecked());
    // Created after the first switch, so the count covers the failing one alone.
    QSignalSpy toggles(entry, &QAction::toggled);
    own.autostart().block();
    entry->trigger();
    // One signal, from the user's switch: putting the mark back must not emit toggled again, or it
    // would look like another request.
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_FALSE(entry->isChecked());
    EXPECT_FALSE(own.autostart().exists());
    EXPECT_EQ(
        w.statusBar()->currentMessage(),
        QStringLiteral(
            "Could not update Start with Windows. Please use a normal Windows user profile."));
}

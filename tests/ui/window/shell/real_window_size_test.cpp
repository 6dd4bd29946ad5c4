// The main window as a real X11 window: the size the user gives it is the
// size it keeps. Offscreen, a widget's minimum only clamps later resizes; on
// X11 a minimum above the window's size grows the window itself.

#include "window_fixture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

#ifndef Q_OS_WIN

namespace {

// The window's size as the X server has it.
QSize x_geometry(const QWidget &w)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"),
               {QStringLiteral("-id"), QString::number(qulonglong(w.winId()))});
    if (!info.waitForFinished(10000))
        return {};
    const QString out = QString::fromLocal8Bit(info.readAllStandardOutput());
    const auto width = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(out);
    const auto height = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(out);
    if (!width.hasMatch() || !height.hasMatch())
        return {};
    return QSize(width.captured(1).toInt(), height.captured(1).toInt());
}

void wait_for_the_panel(MainWindow &w)
{
    for (int i = 0; i < 400 && w.state()._splitter_animating; ++i)
        QTest::qWait(15);
    // Time for a resize the window asked of the X server to come back.
    QTest::qWait(400);
}

// What the user sees at `size`: the window has that size on the X server,
// its minimum is neither above it nor above the screen, and where the
// columns need more room than the frame has, the scroll bar is there and
// brings Export Batch onto the screen.
void check_window(MainWindow &w, QSize size, const char *after)
{
    SCOPED_TRACE(after);
    const QSize on_server = x_geometry(w);
    EXPECT_EQ(on_server.width(), size.width());
    EXPECT_EQ(on_server.height(), size.height());
    EXPECT_EQ(w.width(), size.width());
    EXPECT_EQ(w.height(), size.height());
    const QRect screen = w.screen()->geometry();
    EXPECT_LE(w.minimumWidth(), std::min(size.width(), screen.width()));
    EXPECT_LE(w.minimumHeight(), std::min(size.height(), screen.height()));
    auto *frame = qobject_cast<QScrollArea *>(w.centralWidget());
    ASSERT_TRUE(frame);
    QSplitter *splitter = w.state().main_splitter;
    QScrollBar *bar = frame->horizontalScrollBar();
    const int wider_by = splitter->width() - frame->viewport()->width();
    EXPECT_GE(splitter->width(), splitter->minimumSizeHint().width());
    if (wider_by > 0) {
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->maximum(), wider_by);
    } else {
        EXPECT_FALSE(bar->isVisible() && bar->maximum() > 0);
    }
    if (!w.state()._right_panel_collapsed) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        QWidget *end = w.ui().btn_export_batch;
        const QRect on_screen(end->mapToGlobal(QPoint(0, 0)), end->size());
        EXPECT_TRUE(screen.contains(on_screen))
            << "Export Batch at " << on_screen.x() << ".." << on_screen.right() << " on a "
            << screen.width() << " px screen";
        bar->setValue(0);
    }
}

} // namespace

// Run by the test below on an X server of its own.
TEST(Shell_RealWindow, DISABLED_OnTheDisplay)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    for (const int width : {1024, 1100}) {
        if (width > screen.width())
            continue;
        SCOPED_TRACE(testing::Message()
                     << width << "x700 on " << screen.width() << "x" << screen.height());
        ShellWindow s;
        s.probe->run_operations = true;
        MainWindow &w = s.w();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(200);
        // As a user's resize reaches the window: on the native window, with
        // no window manager to hold it to the window's minimum.
        const QSize size(width, 700);
        w.windowHandle()->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.size() == size; }, 5000))
            << w.width() << "x" << w.height();
        QTest::qWait(300);
        check_window(w, size, "the resize");
        QToolButton *toggle = w.state().splitter_toggle_btn;
        ASSERT_TRUE(toggle);
        QTest::mouseClick(toggle, Qt::LeftButton);
        wait_for_the_panel(w);
        ASSERT_TRUE(w.state()._right_panel_collapsed);
        check_window(w, size, ">");
        QTest::mouseClick(toggle, Qt::LeftButton);
        wait_for_the_panel(w);
        ASSERT_FALSE(w.state()._right_panel_collapsed);
        check_window(w, size, "> <");
        QTest::mouseClick(w.ui().btn_reset, Qt::LeftButton);
        wait_for_the_panel(w);
        check_window(w, size, "Reset All");
    }
}

// A 1280 x 800 screen, where the columns' minimum fits, and a 1024 x 768
// one, where it does not.
TEST(Shell_RealWindow, TogglesAndResetAllKeepTheSizeTheUserGave)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty());
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty());
    for (const char *screen : {"1280x800x24", "1024x768x24"}) {
        SCOPED_TRACE(screen);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("-s"),
                   QStringLiteral("-screen 0 ") + QLatin1String(screen),
                   QCoreApplication::applicationFilePath(),
                   QStringLiteral("--gtest_also_run_disabled_tests"),
                   QStringLiteral("--gtest_filter=Shell_RealWindow.DISABLED_OnTheDisplay")});
        ASSERT_TRUE(run.waitForFinished(150000));
        const QString out = QString::fromLocal8Bit(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    }
}

#endif

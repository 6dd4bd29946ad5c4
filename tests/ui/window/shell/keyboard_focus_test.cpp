#include "window_fixture.h"

#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/loading/media_loading.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

QString name_of(QWidget *w)
{
    if (!w)
        return QStringLiteral("(none)");
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        if (!b->text().isEmpty())
            return b->text();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
}

} // namespace

// Tab walks the header, the transport row and the panels in the order they
// are drawn, the header's "Check Updates" first.
TEST(Shell_KeyboardFocus, TabFollowsTheDrawnOrder)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w, QSize(1600, 1000));
    const WindowControls &c = w.ui();
    const QList<QWidget *> drawn{
        c.btn_update,
        c.btn_help,
        c.btn_options,
        c.btn_about,
        c.btn_contact,
        c.btn_to_start,
        c.btn_jump_back,
        c.btn_step_back,
        c.btn_play,
        c.btn_step_fwd,
        c.btn_jump_fwd,
        c.btn_to_end,
        c.btn_mark_start,
        c.btn_mark_end,
        c.btn_add_selected,
        c.btn_open_video,
        c.btn_play_selected_ranges,
        c.btn_import_ranges,
        c.btn_export_ranges,
        c.btn_clear_selection,
        c.btn_reset,
        w.state().splitter_toggle_btn,
        c.list_batches,
        c.btn_add_batch,
        c.btn_add_batch_folder,
        c.btn_load_batch,
        c.in_out_video,
        c.chk_censor,
        c.in_audio_track,
    };
    // Start just before the header: Tab from the last control of the window
    // wraps to the first.
    w.setFocus(Qt::OtherFocusReason);
    QList<QWidget *> visited;
    for (int i = 0; i < 80; ++i) {
        QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (!now || visited.contains(now))
            break;
        visited.append(now);
    }
    ASSERT_FALSE(visited.isEmpty());
    QStringList seen;
    for (QWidget *v : visited)
        if (drawn.contains(v))
            seen << name_of(v);
    QStringList expected;
    for (QWidget *d : drawn)
        if (d && d->isVisible() && d->isEnabled())
            expected << name_of(d);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(name_of(visited.front()), QStringLiteral("Check Updates"));
}

// A control focused from the keyboard shows a mark; its size stays.
TEST(Shell_KeyboardFocus, FocusedControlsShowAMark)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w, QSize(1600, 1000));
    const WindowControls &c = w.ui();
    const QList<QWidget *> controls{
        c.btn_help,   c.btn_to_start, c.btn_step_back, c.btn_mark_start,
        c.chk_censor, c.in_out_video, c.list_batches,  w.state().splitter_toggle_btn};
    for (QWidget *control : controls) {
        SCOPED_TRACE(name_of(control).toStdString());
        ASSERT_TRUE(control->isVisible());
        w.setFocus(Qt::OtherFocusReason);
        QTest::qWait(20);
        const QSize size = control->size();
        const QImage unfocused = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        QTest::qWait(20);
        ASSERT_TRUE(control->hasFocus());
        const QImage focused = control->grab().toImage();
        EXPECT_NE(focused, unfocused);
        EXPECT_EQ(control->size(), size);
    }
}

// When Stop (or the end of an export) disables the focused Stop button,
// focus goes where shortcuts work: Space then plays, and never types into
// the output field.
TEST(Shell_KeyboardFocus, AfterStopSpaceDoesNotTypeIntoTheOutputField)
{
    enum class Road { StopClicked, WorkerWindsDown, ExportEnds };
    struct Case
    {
        const char *name;
        Road road;
    };
    for (const Case &k : {Case{"Stop clicked", Road::StopClicked},
                          Case{"Stop disabled while the export winds down", Road::WorkerWindsDown},
                          Case{"export ends", Road::ExportEnds}}) {
        SCOPED_TRACE(k.name);
        ShellWindow s;
        s.probe->run_operations = true;
        MainWindow &w = s.w();
        show_and_activate(w, QSize(1600, 1000));
        const WindowControls &c = w.ui();
        const QString path = QStringLiteral("/tmp/out/clean video.mp4");
        c.in_out_video->setText(path);
        w.loading().set_export_busy(true);
        ASSERT_TRUE(c.btn_stop->isEnabled());
        c.btn_stop->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.btn_stop->hasFocus());
        switch (k.road) {
        case Road::StopClicked:
            QTest::mouseClick(c.btn_stop, Qt::LeftButton);
            break;
        case Road::WorkerWindsDown:
            // Stop disables itself at once; the rest unlocks when the worker
            // reports its end.
            c.btn_stop->setEnabled(false);
            QTest::qWait(50);
            w.loading().set_export_busy(false);
            break;
        case Road::ExportEnds:
            w.loading().set_export_busy(false);
            break;
        }
        ASSERT_FALSE(w.state()._export_busy);
        ASSERT_FALSE(c.btn_stop->isEnabled());
        QTest::qWait(50);
        QWidget *focus = QApplication::focusWidget();
        EXPECT_NE(focus, c.in_out_video) << name_of(focus).toStdString();
        EXPECT_FALSE(c.in_out_video->hasSelectedText());
        QTest::keyClick(focus ? focus : &w, Qt::Key_Space);
        EXPECT_EQ(c.in_out_video->text(), path);
    }
}

// Every control Tab stops at shows that it holds the focus, the video view
// after "Contact" included.
TEST(Shell_KeyboardFocus, EveryTabStopShowsAMark)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w, QSize(1600, 1000));
    w.setFocus(Qt::OtherFocusReason);
    QList<QWidget *> visited;
    for (int i = 0; i < 80; ++i) {
        QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (!now || visited.contains(now))
            break;
        visited.append(now);
    }
    ASSERT_GT(visited.size(), 10);
    EXPECT_TRUE(visited.contains(static_cast<QWidget *>(w.state().video_view)));
    for (QWidget *stop : visited) {
        SCOPED_TRACE(name_of(stop).toStdString());
        stop->setFocus(Qt::TabFocusReason);
        QTest::qWait(20);
        const QImage focused = stop->grab().toImage();
        w.setFocus(Qt::OtherFocusReason);
        QTest::qWait(20);
        EXPECT_NE(stop->grab().toImage(), focused);
    }
}

// When Stop or Reset All disables the control that held the focus, the focus
// goes to Export, the next thing to press (Open Media once nothing is
// loaded), never to the panel toggle beside the disabled control; an Export
// still locked gets it once it is enabled.
TEST(Shell_KeyboardFocus, AfterStopAndResetAllTheFocusIsOnExport)
{
    enum class Road { StopClicked, WorkerWindsDown, ResetAll };
    struct Case
    {
        const char *name;
        Road road;
    };
    for (const Case &k : {Case{"Stop clicked", Road::StopClicked},
                          Case{"Stop disabled while the export winds down", Road::WorkerWindsDown},
                          Case{"Reset All", Road::ResetAll}}) {
        SCOPED_TRACE(k.name);
        ShellWindow s;
        s.probe->run_operations = true;
        MainWindow &w = s.w();
        show_and_activate(w, QSize(1600, 1000));
        const WindowControls &c = w.ui();
        w.state().video_path = QStringLiteral("/tmp/in/clip.mp4");
        w.state().srt_path = QStringLiteral("/tmp/in/clip.srt");
        QWidget *expected = c.btn_export;
        switch (k.road) {
        case Road::StopClicked:
        case Road::WorkerWindsDown:
            w.loading().set_export_busy(true);
            ASSERT_TRUE(c.btn_stop->isEnabled());
            c.btn_stop->setFocus(Qt::TabFocusReason);
            if (k.road == Road::StopClicked) {
                QTest::mouseClick(c.btn_stop, Qt::LeftButton);
            } else {
                c.btn_stop->setEnabled(false);
                QTest::qWait(50);
                EXPECT_NE(QApplication::focusWidget(), w.state().splitter_toggle_btn);
            }
            w.loading().set_export_busy(false);
            break;
        case Road::ResetAll:
            w.loading()._update_export_button_state();
            ASSERT_TRUE(c.btn_reset->isEnabled());
            c.btn_reset->setFocus(Qt::TabFocusReason);
            QTest::mouseClick(c.btn_reset, Qt::LeftButton);
            // Reset All unloads the media: Export is locked, Open Media is next.
            expected = c.btn_open_video;
            break;
        }
        QTest::qWait(100);
        ASSERT_TRUE(c.btn_reset->isEnabled() || k.road != Road::ResetAll);
        QWidget *focus = QApplication::focusWidget();
        EXPECT_EQ(focus, expected) << name_of(focus).toStdString();
    }
}

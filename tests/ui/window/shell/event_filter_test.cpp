/*
 * Checks which key, mouse and window events the main window reacts to and which it leaves alone.
 * Each test builds its own window, shows and activates it and sends events through Qt; all but the
 * last then read the probe for the operations that followed. The probe keeps operation names and
 * their arguments in two lists that share an index. It is cleared after the setup steps, so that
 * calls made during those do not count.
 */
#include "window_fixture.h"

#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Focus may arrive late, so the helper polls for up to 2000 ms. ASSERT_TRUE returns only from the
// helper: after a failure the calling test still goes on.
void focus_on(QWidget *widget)
{
    widget->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }, 2000));
}

// A key event as the platform delivers it, through the application.
bool send_key(QWidget *to, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers mods = {},
              bool autorepeat = false)
{
    // The event can live on the stack because sendEvent delivers it before returning and takes no
    // ownership. Filters on the application and on the receiver both get to see it.
    QKeyEvent event(type, key, mods, QString(), autorepeat);
    QApplication::sendEvent(to, &event);
    return event.isAccepted();
}

void press_mouse(QWidget *widget, QPoint at = {})
{
    // QPoint::isNull is true for (0, 0), so the default argument means the centre, and an explicit
    // (0, 0) would land there too.
    QTest::mousePress(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

} // namespace

TEST(Shell_EventFilter, AHeldRightArrowStartsOnceAndItsReleaseStops)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w);
    focus_on(w.ui().btn_play);
    s.probe->clear();
    send_key(w.ui().btn_play, QEvent::KeyPress, Qt::Key_Right);
    EXPECT_EQ(s.probe->count(QStringLiteral("_start_arrow_hold")), 1);
    EXPECT_EQ(s.probe->values.last(), (QVariantList{int(Qt::Key_Right)}));
    // Playback records the held key when the hold starts.
    w.state()._arrow_hold_key = Qt::Key_Right;
    // The probe is not cleared in between, so a count still at 1 after three autorepeat presses
    // means none of them started a second hold.
    for (int i = 0; i < 3; ++i)
        send_key(w.ui().btn_play, QEvent::KeyPress, Qt::Key_Right, {}, true);
    EXPECT_EQ(s.probe->count(QStringLiteral("_start_arrow_hold")), 1);
    // A Left release while Right is held leaves the hold running.
    send_key(w.ui().btn_play, QEvent::KeyRelease, Qt::Key_Left);
    EXPECT_EQ(s.probe->count(QStringLiteral("_stop_arrow_hold")), 0);
    // Key repeat can deliver flagged releases while the key is still down, so an autorepeat
    // release of the held key must not stop the hold.
    send_key(w.ui().btn_play, QEvent::KeyRelease, Qt::Key_Right, {}, true);
    EXPECT_EQ(s.probe->count(QStringLiteral("_stop_arrow_hold")), 0);
    send_key(w.ui().btn_play, QEvent::KeyRelease, Qt::Key_Right);
    EXPECT_EQ(s.probe->count(QStringLiteral("_stop_arrow_hold")), 1);
}

TEST(Shell_EventFilter, ArrowsWithAModifierOrInATextOrNavigationWidgetPassOn)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w);
    struct Case
    {
        const char *name;
        QWidget *focus;
        Qt::KeyboardModifiers mods;
    };
    // The first three rows vary only the modifier on the play button, the last three only the
    // focused widget, so a failing row names the one condition that broke.
    const std::vector<Case> cases{
        {"shift", w.ui().btn_play, Qt::ShiftModifier},
        {"control", w.ui().btn_play, Qt::ControlModifier},
        {"keypad", w.ui().btn_play, Qt::KeypadModifier},
        {"line edit", w.ui().in_out_video, {}},
        {"combo box", w.ui().in_audio_track, {}},
        {"list", w.ui().list_batches, {}},
    };
    for (const Case &c : cases) {
        focus_on(c.focus);
        s.probe->clear();
        send_key(c.focus, QEvent::KeyPress, Qt::Key_Left, c.mods);
        send_key(c.focus, QEvent::KeyRelease, Qt::Key_Left, c.mods);
        EXPECT_EQ(s.probe->count(QStringLiteral("_start_arrow_hold")), 0) << c.name;
    }
}

TEST(Shell_EventFilter, WhileADialogIsActiveNoKeyIsTaken)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w);
    // Declared after the window, the dialog is destroyed first and leaves its parent's child list;
    // the other way round the parent would delete a stack object.
    QDialog dialog(&w);
    auto *button = new QPushButton(QStringLiteral("OK"), &dialog);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }, 2000))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                         : "none");
    s.probe->clear();
    send_key(button, QEvent::KeyPress, Qt::Key_Right);
    send_key(button, QEvent::KeyPress, Qt::Key_Control);
    EXPECT_EQ(s.probe->count(QStringLiteral("_start_arrow_hold")), 0);
    EXPECT_EQ(s.probe->count(QStringLiteral("_handle_ctrl_mask_key_event")), 0);
}

TEST(Shell_EventFilter, TheControlKeyGoesToMaskModeWhileTheWindowIsActive)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w);
    focus_on(w.ui().btn_play);
    s.probe->clear();
    send_key(w.ui().btn_play, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    // indexOf gives -1 for an absent name, so this has to be an ASSERT: with an EXPECT the test
    // would go on to index values with -1.
    ASSERT_GE(s.probe->count(QStringLiteral("_handle_ctrl_mask_key_event")), 1);
    const int at = int(s.probe->operations.indexOf(QStringLiteral("_handle_ctrl_mask_key_event")));
    EXPECT_EQ(s.probe->values[at], (QVariantList{int(Qt::Key_Control), true}));
}

TEST(Shell_EventFilter, DeactivationEndsMaskMode)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w);
    for (const QEvent::Type type : {QEvent::WindowDeactivate, QEvent::ApplicationDeactivate}) {
        s.probe->clear();
        QEvent event(type);
        // Application deactivation goes to the application object, window deactivation to the
        // window. The casts give both branches of the conditional one type, as the two pointers do
        // not convert to each other.
        QApplication::sendEvent(type == QEvent::ApplicationDeactivate ? static_cast<QObject *>(qApp)
                                                                      : static_cast<QObject *>(&w),
                                &event);
        ASSERT_GE(s.probe->count(QStringLiteral("_set_ctrl_mask_mode_active")), 1) << type;
        EXPECT_EQ(
            s.probe
                ->values[s.probe->operations.indexOf(QStringLiteral("_set_ctrl_mask_mode_active"))],
            (QVariantList{false}));
    }
}

TEST(Shell_EventFilter, TrackBandPressesReachTheTimelineUntouched)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w);
    CutTimeline *t = w.ui().timeline;
    const QPoint band(t->width() / 2, 4);
    // The two isInteractivePoint checks guard the test itself: if a layout change moved the band
    // away from y = 4, or stretched it to the last row, the press would test the wrong area.
    ASSERT_TRUE(t->isInteractivePoint(band));
    s.probe->clear();
    press_mouse(t, band);
    EXPECT_EQ(s.probe->count(QStringLiteral("_cancel_timeline_range_selection")), 0);
    EXPECT_EQ(s.probe->count(QStringLiteral("clearSelection")), 0);

    const QPoint below(t->width() / 2, t->height() - 1);
    ASSERT_FALSE(t->isInteractivePoint(below));
    s.probe->clear();
    press_mouse(t, below);
    // No mask is pending here, yet a press below the band counts one cancel; a press on the batch
    // list in the same state only clears the draft.
    EXPECT_EQ(s.probe->count(QStringLiteral("_cancel_timeline_range_selection")), 1);
    EXPECT_FALSE(w._clear_timeline_selection_for_outside_click(t, nullptr));
}

TEST(Shell_EventFilter, MarkerButtonPressesCancelNothing)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w);
    // A pending mask is what makes a press elsewhere cancel. Without it the zero cancel count at
    // the end would prove nothing about these buttons.
    w.state()._pending_blur_mask_context = true;
    s.probe->clear();
    for (QWidget *b : std::initializer_list<QWidget *>{w.ui().btn_mark_start, w.ui().btn_mark_end,
                                                       w.ui().btn_add_selected})
        press_mouse(b);
    // The mask buttons are never shown; their presses follow the same rule.
    for (QWidget *b : std::initializer_list<QWidget *>{
             w.ui().btn_blur_mark_start, w.ui().btn_blur_mark_end, w.ui().btn_blur_add}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        EXPECT_FALSE(w._clear_timeline_selection_for_outside_click(b, &press));
    }
    EXPECT_EQ(s.probe->count(QStringLiteral("_cancel_timeline_range_selection")), 0);
    EXPECT_EQ(s.probe->count(QStringLiteral("clearSelection")), 0);
}

TEST(Shell_EventFilter, APressOnTheVideoViewKeepsAPendingMaskAndItsMarkers)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w);
    w.state()._pending_blur_mask_context = true;
    w.state()._blur_mark_start_s = 1.0;
    w.state()._blur_mark_end_s = 2.0;
    s.probe->clear();
    // A scroll area and its viewport are separate widgets and either can receive the press, so the
    // exemption has to cover both.
    press_mouse(w.state().video_view->viewport());
    press_mouse(w.state().video_view);
    EXPECT_EQ(s.probe->count(QStringLiteral("_cancel_timeline_range_selection")), 0);
    EXPECT_EQ(s.probe->count(QStringLiteral("clearSelection")), 0);

    // The batch list is a drop target too, so its press passes the filter
    // twice (as application and as object filter); the rule is safe twice.
    s.probe->clear();
    press_mouse(w.ui().list_batches->viewport());
    EXPECT_GE(s.probe->count(QStringLiteral("_cancel_timeline_range_selection")), 1);
    EXPECT_TRUE(w.state()._blur_mark_start_s.has_value()) << "the cancel is the feature's own";
}

TEST(Shell_EventFilter, WithoutAPendingMaskAPressElsewhereOnlyClearsTheDraft)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w);
    s.probe->clear();
    press_mouse(w.ui().list_batches->viewport());
    EXPECT_GE(s.probe->count(QStringLiteral("clearSelection")), 1);
    EXPECT_EQ(s.probe->count(QStringLiteral("_cancel_timeline_range_selection")), 0);
    // Only the marker start set also counts as a pending mask.
    w.state()._blur_mark_start_s = 0.5;
    s.probe->clear();
    press_mouse(w.ui().btn_open_video);
    EXPECT_EQ(s.probe->count(QStringLiteral("_cancel_timeline_range_selection")), 1);
}

TEST(Shell_EventFilter, DialogShowsAreCentredAndSplitterMovesPlaceTheToggle)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_and_activate(w);
    QDialog dialog(&w);
    dialog.resize(160, 90);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(10);
    const QRect frame = w.frameGeometry();
    // Centred on the window's frame, unless the screen's area clamps it.
    const QPoint centre = dialog.frameGeometry().center();
    // Clamping may shift the dialog off the centre of a frame wider than the available area, so
    // that case is left out. The 2 pixel tolerance absorbs integer rounding in QRect::center.
    if (frame.width() <= dialog.screen()->availableGeometry().width()) {
        EXPECT_NEAR(centre.x(), frame.center().x(), 2);
    }
    // Resizing the window moves the handle; the toggle follows.
    w.resize(1000, 700);
    QTest::qWait(60);
    QSplitter *splitter = w.state().main_splitter;
    // handle(1) lies between the first two panes; Qt keeps handle(0) hidden. mapTo turns its
    // corner into window coordinates, the ones the button's geometry is compared in.
    const QRect handle(splitter->handle(1)->mapTo(&w, QPoint(0, 0)), splitter->handle(1)->size());
    EXPECT_NEAR(w.state().splitter_toggle_btn->geometry().center().x(), handle.center().x(), 2);
}

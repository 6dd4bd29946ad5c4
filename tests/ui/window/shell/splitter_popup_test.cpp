/*
 * Exercises the main window's two-pane splitter and the placement and minimising of its dialogs.
 * The math tests pass literal rectangles and sizes to layout functions and need no window; the
 * others build a ShellWindow, act on it and read the outcome from state() and ui(). After a click
 * on the toggle, the flags and labels are checked at once, but the pane sizes only after
 * _splitter_animating clears. The minimise tests follow _popup_hidden_on_main_minimize, which
 * remembers the dialog that must return with the window.
 */
#include "window_fixture.h"

#include "ui/window/shell/layout_math.h"
#include "ui/window/shell/panel_splitter.h"

#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// ASSERT_TRUE returns from the function it stands in, which is why this returns void. A timeout
// marks the test as failed, but the calling test still runs on.
void show_window(MainWindow &w, QSize size = {1280, 800})
{
    w.resize(size);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

QToolButton *toggle(MainWindow &w)
{
    return w.state().splitter_toggle_btn;
}

} // namespace

// The pane sizes are summed and the total is divided again, so the two targets add up to the same
// width. With 501 + 500 = 1001, the left pane gets 600 of the 600.6 that 60% would give, and the
// right pane takes the remaining 401.
TEST(Shell_SplitterMath, TargetSizes)
{
    struct Case
    {
        const char *name;
        QList<int> current;
        bool collapse;
        // Optional, so that "nothing saved" and "an empty list saved" are separate inputs; both
        // must end in the 60:40 default.
        std::optional<QList<int>> saved;
        QList<int> target;
    };
    // Saved sizes count as a ratio, not as pixels: 700:300 at 1500 gives 1050 and 450. At 1001 a
    // 1:1 ratio gives 500.5, which goes to the even 500, and the right pane gets 501. A list
    // without exactly two panes yields the fixed {1, 1}.
    const std::vector<Case> cases{
        {"default split of 1000", {1000, 0}, false, std::nullopt, {600, 400}},
        {"default split of 1001", {501, 500}, false, std::nullopt, {600, 401}},
        {"saved 700:300 at 1500", {1500, 0}, false, QList<int>{700, 300}, {1050, 450}},
        {"saved 1:1 at 1001, half to even", {1001, 0}, false, QList<int>{1, 1}, {500, 501}},
        {"collapse at 1180", {700, 480}, true, std::nullopt, {1180, 0}},
        {"empty saved sizes take the default", {1000, 0}, false, QList<int>{}, {600, 400}},
        {"not two panes", {1000}, false, std::nullopt, {1, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitter_target_sizes(c.current, c.collapse, c.saved), c.target) << c.name;
}

// Centring subtracts half the button from the handle point: 700 - 14 = 686 and 350 - 21 = 329. In
// the 30 px splitter the right bound, 100 + 30 - 28 - 6 = 96, lies left of the left bound, 100 + 6
// = 106, so the order in which the bounds are applied decides the result.
TEST(Shell_SplitterMath, ToggleStaysSixPixelsInsideTheSplitter)
{
    const QSize button(28, 42);
    // Centred on the handle.
    EXPECT_EQ(splitter_toggle_position(QRect(0, 0, 1200, 700), button, QPoint(700, 350)),
              QPoint(686, 329));
    // A 30 px splitter: the left bound wins.
    EXPECT_EQ(splitter_toggle_position(QRect(100, 0, 30, 600), button, QPoint(115, 300)).x(), 106);
    // Near the right edge.
    EXPECT_EQ(splitter_toggle_position(QRect(0, 0, 1200, 700), button, QPoint(1199, 350)).x(),
              1200 - 28 - 6);
}

// The clamped cases in numbers: a popup 1200 high in 1040 would start at y = -80 and is moved to
// 0. The 400x300 popup over the small window would start at (1650, 800), but the last point that
// fits is (1920 - 400, 1040 - 300) = (1520, 740).
TEST(Shell_PopupMath, CentredTruncatedTowardZeroAndClamped)
{
    // A negative coordinate with an odd difference tells truncation from flooring: -1000 + (801 -
    // 200) / 2 is -699.5, which becomes -699, while flooring or an early integer division would
    // give -700.
    EXPECT_EQ(popup_centre_position(QRect(-1000, 100, 801, 600), QSize(200, 100), std::nullopt),
              QPoint(-699, 350));
    // An available area left of the origin, as with a second screen on that side, already holds
    // the popup, so clamping must not change the point.
    EXPECT_EQ(popup_centre_position(QRect(-1000, 100, 801, 600), QSize(200, 100),
                                    QRect(-1920, 0, 1920, 1040)),
              QPoint(-699, 350));
    // Taller than the available area: its top edge.
    EXPECT_EQ(
        popup_centre_position(QRect(0, 0, 1920, 1040), QSize(300, 1200), QRect(0, 0, 1920, 1040))
            .y(),
        0);
    // A small window near the right edge: kept inside.
    EXPECT_EQ(
        popup_centre_position(QRect(1800, 900, 100, 100), QSize(400, 300), QRect(0, 0, 1920, 1040)),
        QPoint(1520, 740));
}

TEST(Shell_Splitter, ClickCollapsesAndShowsTheHeaderExportThenExpands)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_window(w);
    // The button may appear later than the window itself, so its visibility is polled before
    // anything is clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle(w)->isVisible(); }, 2000));
    QSplitter *splitter = w.state().main_splitter;
    EXPECT_EQ(toggle(w)->text(), QStringLiteral(">"));
    EXPECT_EQ(toggle(w)->toolTip(), QStringLiteral("Hide right panel"));
    EXPECT_EQ(toggle(w)->size(), QSize(28, 42));
    const QList<int> before = splitter->sizes();

    QTest::mouseClick(toggle(w), Qt::LeftButton);
    EXPECT_TRUE(w.state()._right_panel_collapsed);
    EXPECT_EQ(toggle(w)->text(), QStringLiteral("<"));
    EXPECT_EQ(toggle(w)->toolTip(), QStringLiteral("Show right panel"));
    EXPECT_TRUE(w.ui().btn_export_header->isVisible());
    // The sizes are saved at the click, before the animation shrinks the right pane; saved later,
    // they would describe a half-closed splitter.
    EXPECT_EQ(w.state()._splitter_saved_sizes, before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.state()._splitter_animating; }, 2000));
    EXPECT_EQ(splitter->sizes().value(1), 0);

    QTest::mouseClick(toggle(w), Qt::LeftButton);
    EXPECT_FALSE(w.state()._right_panel_collapsed);
    EXPECT_EQ(toggle(w)->text(), QStringLiteral(">"));
    EXPECT_FALSE(w.ui().btn_export_header->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.state()._splitter_animating; }, 2000));
    const QList<int> after = splitter->sizes();
    // Two pixels of slack allow for rounding when the saved sizes are applied again.
    EXPECT_NEAR(after[0], before[0], 2);
    EXPECT_NEAR(after[1], before[1], 2);
    // The button sits on the handle.
    const QRect handle(splitter->handle(1)->mapTo(&w, QPoint(0, 0)), splitter->handle(1)->size());
    EXPECT_NEAR(toggle(w)->geometry().center().x(), handle.center().x(), 2);
}

// Pins the collapse threshold from both sides: a right pane of 12 px counts as collapsed, one of
// 13 px as open.
TEST(Shell_Splitter, DragTo12PxCollapsesUnsavedAnd13PxExpandsSaved)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_window(w);
    QSplitter *splitter = w.state().main_splitter;
    // Let the right column take any width, so that a drag can leave 12 or 13 px
    // (its contents' minimum would otherwise snap it shut).
    splitter->widget(1)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const int handle_w = splitter->handleWidth();
    const int width = splitter->width();
    // The handle position is the left pane's width, so the right pane gets what is left after the
    // handle: width - (width - handle_w - 12) - handle_w = 12.
    move_splitter_handle(splitter, width - handle_w - 12, 1);
    // An assertion, because the checks below mean nothing unless the pane is exactly at the
    // threshold.
    ASSERT_EQ(splitter->sizes().value(1), 12);
    EXPECT_TRUE(w.state()._right_panel_collapsed);
    EXPECT_EQ(toggle(w)->text(), QStringLiteral("<"));
    EXPECT_TRUE(w.ui().btn_export_header->isVisible());
    // A collapsing drag must not be remembered, or a later expand would have a 12 px pane as its
    // ratio.
    EXPECT_FALSE(w.state()._splitter_saved_sizes.has_value());

    move_splitter_handle(splitter, width - handle_w - 13, 1);
    ASSERT_EQ(splitter->sizes().value(1), 13);
    EXPECT_FALSE(w.state()._right_panel_collapsed);
    EXPECT_EQ(toggle(w)->text(), QStringLiteral(">"));
    EXPECT_FALSE(w.ui().btn_export_header->isVisible());
    ASSERT_TRUE(w.state()._splitter_saved_sizes.has_value());
    EXPECT_EQ(*w.state()._splitter_saved_sizes, splitter->sizes());
}

TEST(Shell_Splitter, HiddenWindowPositionsNothing)
{
    ShellWindow s;
    MainWindow &w = s.w();
    w._position_splitter_toggle();
    EXPECT_FALSE(toggle(w)->isVisible());
    // isVisible() is false for any child of an unshown window, so it proves little alone;
    // isHidden() reads the button's own state and shows that the call did not show it.
    EXPECT_TRUE(toggle(w)->isHidden());
}

TEST(Shell_Popups, AWindowDialogOpensCentredAndOthersStayPut)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_window(w, {700, 500});
    w.move(40, 30);
    QDialog dialog(&w);
    dialog.resize(200, 120);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Lets pending events run, so that the move and the window frames have settled before geometry
    // is read.
    QTest::qWait(20);
    const QScreen *screen = dialog.screen();
    // Computed with the same function from the frame rectangles, title bars included; this checks
    // that showing a dialog applies the result, while the arithmetic has its own test above.
    const QPoint expected = popup_centre_position(
        w.frameGeometry(), dialog.frameGeometry().size(),
        screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt);
    EXPECT_EQ(dialog.frameGeometry().topLeft(), expected);

    // Without a parent this dialog does not belong to the window, so even a direct call must leave
    // it where it is.
    QDialog stranger;
    stranger.resize(200, 120);
    stranger.move(5, 7);
    const QPoint where = stranger.pos();
    w._center_popup_on_main_window(&stranger);
    EXPECT_EQ(stranger.pos(), where);
    EXPECT_FALSE(w._is_owned_popup(nullptr));
    // A plain child button counts as owned too: the check is not limited to dialogs.
    EXPECT_TRUE(w._is_owned_popup(w.ui().btn_export));
}

TEST(Shell_Popups, MinimisingASyncedDialogMinimisesTheWindowAndRestoringBringsItBack)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_window(w, {700, 500});
    auto *dialog = new QDialog(&w);
    dialog->setWindowTitle(QStringLiteral("Creating Subtitles"));
    dialog->resize(300, 150);
    w.state()._subtitle_create_dialog = dialog;
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

    dialog->setWindowState(dialog->windowState() | Qt::WindowMinimized);
    // The dialog is hidden within the state change itself, whereas the window's own minimising is
    // polled for below.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(w.state()._popup_hidden_on_main_minimize.data(), dialog);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.windowState().testFlag(Qt::WindowMinimized); }, 1000));

    // Clears only the minimised bit, so other state bits of the window survive.
    w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 1000));
    EXPECT_FALSE(dialog->windowState().testFlag(Qt::WindowMinimized));
    EXPECT_EQ(w.state()._popup_hidden_on_main_minimize.data(), nullptr);
    delete dialog;
}

TEST(Shell_Popups, MinimisingAnyOtherDialogLeavesTheWindowAlone)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_window(w, {700, 500});
    QDialog other(&w);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.setWindowState(other.windowState() | Qt::WindowMinimized);
    // A missing reaction cannot be polled for, so a delayed minimise gets 30 ms to show itself.
    QTest::qWait(30);
    EXPECT_FALSE(w.windowState().testFlag(Qt::WindowMinimized));
    EXPECT_EQ(w.state()._popup_hidden_on_main_minimize.data(), nullptr);
}

TEST(Shell_Popups, ARestoreWhileStillMinimisedKeepsTheDialogRemembered)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_window(w, {700, 500});
    auto *dialog = new QDialog(&w);
    w.state()._whisperx_install_dialog = dialog;
    // Sets the remembered dialog directly, which isolates the restore call from the minimise
    // handling that normally fills it.
    w.state()._popup_hidden_on_main_minimize = dialog;
    w.setWindowState(Qt::WindowMinimized);
    w._restore_minimize_synced_popup();
    EXPECT_EQ(w.state()._popup_hidden_on_main_minimize.data(), dialog);
    // Closed and released by its owner meanwhile: nothing comes back.
    w._clear_minimize_synced_popup(dialog);
    EXPECT_EQ(w.state()._popup_hidden_on_main_minimize.data(), nullptr);
    delete dialog;
}

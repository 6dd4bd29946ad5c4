// Mask Mode: held Ctrl with its refusals, the nested switch handlers, the
// enabled state of the mask controls, and masks drawn on the video view.

#include "ranges_world.h"

#include "model/mask_payload.h"

#include <QComboBox>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// The tests drive mask mode by held Ctrl, by the buttons and by strokes on the video view, and
// check the switches, the labels and the ranges that result. ctrl() hands a made-up key event
// straight to the handler and returns whether it was consumed, which is a separate matter from
// whether mask mode came on. Strokes first gather on the view's canvas as a pending mask; C then
// joins them with the timeline selection or the mask markers into one stored mask range.
// DrawingWorld supplies the shown window, media and video frame for those strokes.
bool ctrl(RangesWorld &world, bool press)
{
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
                    press ? Qt::ControlModifier : Qt::NoModifier);
    return world.r()._handle_ctrl_mask_key_event(&event, press);
}

} // namespace

TEST(Ranges_MaskMode, CtrlPressGrantsMaskModeAndReleaseEndsIt)
{
    RangesWorld world;
    world.load();
    // The box starts unchecked, so the press has to switch it on and its handler count can be one.
    world.ui().chk_blur_standalone->setChecked(false);
    // Setup has run handlers too; clearing here leaves only the calls that the press causes.
    world.operations.clear();
    world.w().statusBar()->clearMessage();
    EXPECT_TRUE(ctrl(world, true));
    EXPECT_TRUE(world.ui().btn_mask_draw->isChecked());
    EXPECT_TRUE(world.ui().btn_blur_draw->isChecked());
    EXPECT_TRUE(world.view().blurDrawEnabled());
    EXPECT_TRUE(world.ui().chk_blur_standalone->isChecked());
    EXPECT_EQ(world.ui().lbl_mask_mode_state->text(), "Mask Mode ON");
    EXPECT_EQ(world.timeline()._draft_range_mode, "mask");
    EXPECT_EQ(world.status(), "");
    // The switches set one another, yet each handler runs just once for one press.
    EXPECT_EQ(world.count("_on_mask_draw_toggled"), 1);
    EXPECT_EQ(world.count("_on_blur_draw_toggled"), 1);
    EXPECT_EQ(world.count("_on_blur_standalone_toggled"), 1);

    // The log is emptied again, so the counts below belong to the release alone.
    world.operations.clear();
    EXPECT_TRUE(ctrl(world, false));
    EXPECT_FALSE(world.ui().btn_mask_draw->isChecked());
    EXPECT_FALSE(world.ui().btn_blur_draw->isChecked());
    EXPECT_FALSE(world.view().blurDrawEnabled());
    EXPECT_EQ(world.ui().lbl_mask_mode_state->text(), "Mask Mode OFF");
    EXPECT_EQ(world.timeline()._draft_range_mode, "cut");
    EXPECT_EQ(world.status(), "");
    EXPECT_EQ(world.count("_on_mask_draw_toggled"), 1);
    EXPECT_EQ(world.count("_on_blur_draw_toggled"), 1);
    // Not granted and nothing pending: the release is not consumed.
    EXPECT_FALSE(ctrl(world, false));
}

TEST(Ranges_MaskMode, CtrlPressRefusalsAreConsumed)
{
    // The last two fields are the expected status text and how long it shows, in milliseconds; -1
    // goes with no message.
    struct Case
    {
        const char *name;
        bool runtime;
        bool media;
        bool reset;
        QString status;
        int timeout;
    };
    // Each case has one reason to refuse. The reset case has both runtime and media, so only the
    // reset flag can stop it, and it does so without a message.
    for (const Case &c :
         {Case{"no media", true, false, false, "Load media first to enable mask mode.", 1800},
          Case{"no runtime", false, true, false,
               "To use masking, install Additional Features from Options.", 3200},
          Case{"reset", true, true, true, "", -1}}) {
        RangesWorld world(c.runtime);
        if (c.media)
            world.load();
        world.s()._reset_in_progress = c.reset;
        world.w().statusBar()->clearMessage();
        world.operations.clear();
        // A refused press is still consumed, although no switch moves and no handler runs.
        EXPECT_TRUE(ctrl(world, true)) << c.name;
        EXPECT_FALSE(world.ui().btn_mask_draw->isChecked()) << c.name;
        EXPECT_FALSE(world.view().blurDrawEnabled()) << c.name;
        EXPECT_EQ(world.status(), c.status) << c.name;
        EXPECT_EQ(world.statusTimeout(), c.timeout) << c.name;
        EXPECT_EQ(world.count("_on_mask_draw_toggled"), 0) << c.name;
        // Held Ctrl reports a missing runtime in the status bar only; a dialog belongs to the
        // button.
        EXPECT_TRUE(world.dialogs->prompts().isEmpty()) << c.name;
    }
}

TEST(Ranges_MaskMode, CtrlDuringExportOrAutoRepeatIsNotConsumed)
{
    RangesWorld world;
    world.load();
    // The last argument marks the event as an auto-repeat, which a held key keeps sending. Only
    // the first press may count.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, QString(), true);
    EXPECT_FALSE(world.r()._handle_ctrl_mask_key_event(&repeat, true));
    // The key itself decides: A pressed with Control down is not a press of Control.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(world.r()._handle_ctrl_mask_key_event(&other, true));
    world.s()._export_busy = true;
    EXPECT_FALSE(ctrl(world, true));
    EXPECT_FALSE(world.ui().btn_mask_draw->isChecked());
}

TEST(Ranges_MaskMode, ButtonRefusalsSwitchBothOffOnce)
{
    RangesWorld world;
    // setChecked runs the toggle handler, which refuses and switches the button back before this
    // call returns.
    world.ui().btn_mask_draw->setChecked(true);
    EXPECT_FALSE(world.ui().btn_mask_draw->isChecked());
    EXPECT_FALSE(world.ui().btn_blur_draw->isChecked());
    EXPECT_EQ(world.status(), "Load media first to enable mask mode.");
    RangesWorld no_runtime(false);
    no_runtime.load();
    no_runtime.ui().btn_blur_draw->setChecked(true);
    EXPECT_FALSE(no_runtime.ui().btn_blur_draw->isChecked());
    // The nested switching of the two buttons must not ask twice, so exactly one dialog is
    // expected.
    ASSERT_EQ(no_runtime.dialogs->prompts().size(), 1);
    EXPECT_EQ(no_runtime.dialogs->prompts().at(0).title, "Additional Features required");
}

TEST(Ranges_MaskMode, EnabledStateTable)
{
    // The first four fields are the inputs. chk is the expected state of the standalone box,
    // marker that of the draw and delete buttons, and base that of the remaining mask controls.
    struct Case
    {
        bool runtime;
        bool media;
        bool busy;
        bool stage;
        bool chk;
        bool marker;
        bool base;
    };
    // The box needs the runtime and no export. The draw and delete buttons also need media, but
    // not the box: they stay enabled in the second case. The other controls need media, no export
    // and the box checked, but not the runtime, so the last case enables them while the draw
    // button is off.
    for (const Case c : {Case{true, true, false, true, true, true, true},
                         Case{true, true, false, false, true, true, false},
                         Case{true, true, true, true, false, false, false},
                         Case{true, false, false, true, true, false, false},
                         Case{false, true, false, true, false, false, true}}) {
        RangesWorld world(c.runtime);
        if (c.media)
            world.load();
        {
            // The box is set without its handler, so the states read below come from the explicit
            // update call.
            const QSignalBlocker blocker(world.ui().chk_blur_standalone);
            world.ui().chk_blur_standalone->setChecked(c.stage);
        }
        world.s()._export_busy = c.busy;
        world.r()._update_blur_ui_state();
        const auto label = testing::Message() << c.runtime << c.media << c.busy << c.stage;
        EXPECT_EQ(world.ui().chk_blur_standalone->isEnabled(), c.chk) << label;
        EXPECT_EQ(world.ui().btn_mask_draw->isEnabled(), c.marker) << label;
        EXPECT_EQ(world.ui().btn_delete_selected_range->isEnabled(), c.marker) << label;
        for (QWidget *widget : std::initializer_list<QWidget *>{
                 world.ui().btn_blur_draw, world.ui().btn_blur_mark_start,
                 world.ui().btn_blur_mark_end, world.ui().btn_blur_add, world.ui().in_blur_effect,
                 world.ui().btn_blur_remove_range, world.ui().btn_blur_clear_ranges,
                 world.ui().btn_blur_clear_mask, world.ui().list_blur_ranges})
            EXPECT_EQ(widget->isEnabled(), c.base) << label << widget->objectName().toStdString();
    }
}

TEST(Ranges_MaskMode, ExportStartEndsMaskModeWithoutHandlers)
{
    RangesWorld world;
    world.load();
    ctrl(world, true);
    // The pending flag is set by hand, as no stroke has been drawn, to show that the start of an
    // export drops it.
    world.s()._pending_blur_mask_context = true;
    world.operations.clear();
    world.s()._export_busy = true;
    // The busy flag is a plain field; this call is what makes the controls and mask mode follow
    // it.
    world.r()._update_blur_ui_state();
    EXPECT_FALSE(world.ui().btn_blur_draw->isChecked());
    EXPECT_FALSE(world.ui().btn_mask_draw->isChecked());
    EXPECT_FALSE(world.view().blurDrawEnabled());
    EXPECT_FALSE(world.s()._ctrl_mask_mode_held);
    EXPECT_FALSE(world.s()._pending_blur_mask_context);
    // The buttons went off without their handlers, unlike on a Ctrl release, where each runs once.
    EXPECT_EQ(world.count("_on_blur_draw_toggled"), 0);
}

namespace {

void stroke_on_view(RangesWorld &world, QPoint from, QPoint to)
{
    QWidget *port = world.view().viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    // Multiplying before dividing makes the eighth move land exactly on the end point. A stroke 50
    // px long advances by about 6 px a move.
    for (int i = 1; i <= 8; ++i)
        QTest::mouseMove(port, from + (to - from) * i / 8);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
    QCoreApplication::processEvents();
}

// A world ready for strokes: the window is shown, 10 s of media are loaded and a 320 by 240 frame
// has reached the view. The frame check is an EXPECT because a fatal gtest assertion cannot be
// used in a constructor.
struct DrawingWorld : RangesWorld
{
    DrawingWorld()
    {
        show();
        load(10000);
        EXPECT_TRUE(player().emitFrame(320, 240));
        QCoreApplication::processEvents();
    }
    // Read from the viewport at each call, so it follows the current size of the view.
    QPoint centre() { return view().viewport()->rect().center(); }
};

} // namespace

TEST(Ranges_DrawnMasks, TwoStrokesWithCtrlHeldBecomeOneMaskRange)
{
    DrawingWorld world;
    ASSERT_TRUE(ctrl(world, true));
    const QPoint c = world.centre();
    stroke_on_view(world, c + QPoint(-60, -40), c + QPoint(-10, -40));
    stroke_on_view(world, c + QPoint(10, 30), c + QPoint(60, 30));
    // The second stroke joins the first on the canvas and does not replace it.
    EXPECT_EQ(stroke_count(world.view().blurMaskPayload()), 2);
    EXPECT_TRUE(world.s()._pending_blur_mask_context);
    ctrl(world, false);
    EXPECT_EQ(world.ui().lbl_mask_mode_state->text(), "Mask Mode OFF");
    // The label is off, but the pending strokes keep the timeline in mask mode; without strokes a
    // release goes back to "cut". This is why the C below adds a mask range and not a cut.
    EXPECT_EQ(world.timeline()._draft_range_mode, "mask");
    world.timeline().setSelectionAnchorMs(2000);
    world.timeline().setSelectionEndMs(4000);
    QTest::keyClick(world.window.get(), Qt::Key_C);
    ASSERT_EQ(world.s().blur_ranges.size(), 1u);
    EXPECT_EQ(world.s().blur_ranges[0], Range(2.0, 4.0));
    EXPECT_EQ(stroke_count(world.s().blur_range_masks.at(0)), 2);
    EXPECT_EQ(world.status(), "Mask range added from timeline selection.");
    EXPECT_EQ(world.maskRows(), QStringList{"M1  00:00:02.000  ->  00:00:04.000"});
    EXPECT_TRUE(world.s().cut_ranges.empty());
}

TEST(Ranges_DrawnMasks, TimelineMarkersThenAStrokeThenC)
{
    DrawingWorld world;
    world.timeline().setBlurMarkers(1500, 3500);
    // The markers are set from code, so the change is announced by hand for the window to react to
    // it.
    world.timeline()._emit_blur_markers_changed();
    // Only the fixed start of the message is compared, up to the blank after A; the times follow
    // it.
    EXPECT_EQ(world.status().left(14), "Mask range  A ");
    ASSERT_TRUE(ctrl(world, true));
    const QPoint c = world.centre();
    stroke_on_view(world, c + QPoint(-50, 0), c + QPoint(50, 0));
    ctrl(world, false);
    QTest::keyClick(world.window.get(), Qt::Key_C);
    ASSERT_EQ(world.s().blur_ranges.size(), 1u);
    EXPECT_EQ(world.s().blur_ranges[0], Range(1.5, 3.5));
    EXPECT_EQ(stroke_count(world.s().blur_range_masks.at(0)), 1);
    // The last seek goes to the middle of the range: (1500 + 3500) / 2 = 2500 ms.
    EXPECT_EQ(world.player().seeks.back(), 2500);
}

TEST(Ranges_DrawnMasks, CtrlKeysOnTheWindowAndEscapeDuringAStroke)
{
    DrawingWorld world;
    // This press goes through the window's own key handling, not through ctrl().
    QTest::keyPress(world.window.get(), Qt::Key_Control);
    ASSERT_TRUE(world.ui().btn_mask_draw->isChecked());
    EXPECT_EQ(world.ui().lbl_mask_mode_state->text(), "Mask Mode ON");
    QWidget *port = world.view().viewport();
    const QPoint c = world.centre();
    // The button stays down until after Escape, so the stroke is still being drawn when it is
    // cancelled.
    QTest::mousePress(port, Qt::LeftButton, Qt::ControlModifier, c);
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(port, c + QPoint(8 * i, 4 * i));
    ASSERT_TRUE(world.view().hasActiveBlurStroke());
    QTest::keyClick(world.window.get(), Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(world.view().hasActiveBlurStroke());
    EXPECT_FALSE(world.view().hasBlurMask());
    // A cancelled stroke leaves no pending mask behind, so a later C has nothing to store.
    EXPECT_FALSE(world.s()._pending_blur_mask_context);
    EXPECT_FALSE(world.s()._blur_clear_on_next_draw);
    EXPECT_EQ(world.status(), "Timeline range selection cancelled.");
    // The late mouse release ends a drag whose stroke is already gone. Mask mode itself lasts
    // until Ctrl is let go.
    QTest::mouseRelease(port, Qt::LeftButton, Qt::ControlModifier, c + QPoint(48, 24));
    QTest::keyRelease(world.window.get(), Qt::Key_Control);
    EXPECT_FALSE(world.ui().btn_mask_draw->isChecked());
    EXPECT_EQ(world.ui().lbl_mask_mode_state->text(), "Mask Mode OFF");
}

// The Quick Guide's mask road through a shown window and the real player:
// hold Ctrl, drag a stroke on the video, release the mouse, then Ctrl; a plain
// drag on the timeline and C then make a mask range holding the stroke.

#include "ranges_world.h"

#include "event_pump.h"
#include "gui_hang_watchdog.h"
#include "media_fixtures.h"
#include "ui/window/intake/media_intake.h"

#include <QWindow>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Through the native window, as the windowing system delivers a drag: the
// window sees each press before the widget under the pointer does.
void drag(QWidget *target, QPoint from, QPoint to, Qt::KeyboardModifiers mods)
{
    QWindow *native = target->window()->windowHandle();
    const auto at = [&](QPoint p) { return target->mapTo(target->window(), p); };
    QTest::mousePress(native, Qt::LeftButton, mods, at(from));
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(native, at(from + (to - from) * i / 10));
        QCoreApplication::processEvents();
    }
    QTest::mouseRelease(native, Qt::LeftButton, mods, at(to));
    QCoreApplication::processEvents();
}

QPoint band_point(CutTimeline &t, int ms)
{
    const CutTimeline::TrackMetrics m = t._track_metrics();
    return QPoint(t._ms_to_x(ms), m.track_y + m.track_h / 2);
}

} // namespace

TEST(Ranges_QuickGuide, StrokeWithCtrlThenTimelineDragAndCMakeAMaskRange)
{
    GuiHangWatchdog watchdog(std::chrono::seconds(120), "the Quick Guide mask road");
#ifndef Q_OS_WIN // Windows has the one backend, Media Foundation
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
#endif
    const QString media = media_fixture(video_audio_recipe(6.0, 320, 240, 25, 25));
    RangesWorld world(true, true);
    world.show();
    world.ui().chk_keyframes->setChecked(false);
    world.w().intake().load_video(media, false);
    ASSERT_TRUE(
        pump_until([&] { return world.s()._media_ready && world.timeline().duration_ms > 0; }));
    world.dialogs->clear();
    QWindow *window = world.window->windowHandle();

    // Hold Ctrl, drag a stroke on the picture, release the mouse, then Ctrl.
    QTest::keyPress(window, Qt::Key_Control);
    ASSERT_EQ(world.ui().lbl_mask_mode_state->text(), "Mask Mode ON");
    QWidget *port = world.view().viewport();
    const QPoint c = port->rect().center();
    drag(port, c + QPoint(-40, -20), c + QPoint(40, 20), Qt::ControlModifier);
    ASSERT_EQ(stroke_count(world.view().blurMaskPayload()), 1);
    QTest::keyRelease(window, Qt::Key_Control);
    EXPECT_EQ(world.ui().lbl_mask_mode_state->text(), "Mask Mode OFF");
    EXPECT_TRUE(world.view().hasBlurMask()) << "the stroke is still shown";

    // A plain drag on the timeline's band from 1 s to 4 s, then C.
    CutTimeline &timeline = world.timeline();
    drag(&timeline, band_point(timeline, 1000), band_point(timeline, 4000), Qt::NoModifier);
    EXPECT_FALSE(timeline.selectionSeconds()) << "no cut is drafted";
    EXPECT_TRUE(world.s()._blur_mark_start_s && world.s()._blur_mark_end_s);
    QTest::keyClick(window, Qt::Key_C);

    EXPECT_TRUE(world.s().cut_ranges.empty());
    EXPECT_TRUE(world.cutRows().isEmpty());
    ASSERT_EQ(world.s().blur_ranges.size(), 1u);
    EXPECT_NEAR(world.s().blur_ranges[0].start_s(), 1.0, 0.1);
    EXPECT_NEAR(world.s().blur_ranges[0].end_s(), 4.0, 0.1);
    EXPECT_EQ(stroke_count(world.s().blur_range_masks.at(0)), 1);
}

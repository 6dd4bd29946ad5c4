// Many short cuts drawn one after another on a shown window with the real
// player: the badges of neighbouring cuts stack down across the track band,
// and a drag that starts on one still drafts a cut instead of zooming.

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

// A minute of a tiny picture, quick to make, load and seek.
MediaRecipe one_minute()
{
    return {{"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=5:duration=60", "-c:v", "libx264",
             "-preset", "ultrafast", "-g", "5", "-pix_fmt", "yuv420p"},
            ".mp4"};
}

} // namespace

TEST(Ranges_BadgeDrags, FortyShortDragsMakeFortyCutsAndNeverZoom)
{
    GuiHangWatchdog watchdog(std::chrono::seconds(180), "the badge drags");
#ifndef Q_OS_WIN // Windows has the one backend, Media Foundation
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
#endif
    const QString media = media_fixture(one_minute());
    RangesWorld world(true, true);
    world.show();
    world.ui().chk_keyframes->setChecked(false);
    world.w().intake().load_video(media, false);
    ASSERT_TRUE(
        pump_until([&] { return world.s()._media_ready && world.timeline().duration_ms > 0; }));
    CutTimeline &t = world.timeline();
    ASSERT_NEAR(t.duration_ms, 60000, 500);
    ASSERT_GE(t.width(), 12 + 40 * 16);

    const CutTimeline::TrackMetrics m = t._track_metrics();
    const int y = m.track_y + m.track_h / 2;
    QWindow *native = world.window->windowHandle();
    const auto in_window = [&](QPoint p) { return t.mapTo(world.window.get(), p); };
    int started_on_badge = 0;
    std::vector<std::pair<int, int>> drawn;
    for (int i = 0; i < 40; ++i) {
        // 8 px long, 8 px apart: each badge is wider than its cut, so every
        // other one is pushed down onto the band, over the next cut's start.
        const QPoint from(12 + i * 16, y);
        const QPoint to(from.x() + 8, y);
        t.repaint();
        if (t._compact_range_label_hit_test(from))
            ++started_on_badge;
        // Through the native window, as the windowing system delivers them.
        QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, in_window(from));
        for (int k = 1; k <= 2; ++k)
            QTest::mouseMove(native, in_window(from + (to - from) * k / 2));
        QTest::mouseRelease(native, Qt::LeftButton, Qt::NoModifier, in_window(to));
        QTest::keyClick(native, Qt::Key_C);
        QCoreApplication::processEvents();
        drawn.emplace_back(t._x_to_ms(from.x()), t._x_to_ms(to.x()));
    }

    EXPECT_GE(started_on_badge, 10) << "the sequence presses on badges";
    EXPECT_DOUBLE_EQ(t.zoomFactor(), 1.0);
    EXPECT_TRUE(world.s().blur_ranges.empty());
    ASSERT_EQ(world.s().cut_ranges.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_NEAR(world.s().cut_ranges[i].start_s(), drawn[i].first / 1000.0, 0.1) << i;
        EXPECT_NEAR(world.s().cut_ranges[i].end_s(), drawn[i].second / 1000.0, 0.1) << i;
    }
}

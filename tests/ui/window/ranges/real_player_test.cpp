// The whole road on a real fixture through the real player: A, B and C make a
// cut, a painted mask becomes a mask range, the ranges file is written exactly
// and read back, and a media switch keeps both models.

#include "ranges_world.h"

#include "media_fixtures.h"
#include "model/mask_payload.h"
#include "real_player_backend.h"
#include "runtime/file_writes.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/playback/playback.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// The condition is tested before the deadline, so one that already holds returns true at once
// without handling events. Waiting has to pump the loop, because the real player reports back
// through it.
bool pump_until(const std::function<bool()> &done, int timeout_ms = 20000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is queued; without this pause the loop would
        // spin at full load.
        QThread::msleep(1);
    }
    return true;
}

// The numbers are picked for the export check below: 5e-05 must be written in exponent form and
// 1.0 must keep its decimal.
QVariantMap painted_mask()
{
    const auto pt = [](double x, double y) { return QVariant(QVariantList{x, y}); };
    return {{"strokes", QVariantList{QVariant(QVariantList{pt(0.1, 0.25), pt(0.5, 1.0)}),
                                     QVariant(QVariantList{pt(5e-05, 0.5), pt(0.2, 0.3)})}},
            {"thickness_norm", 0.028}};
}

} // namespace

TEST(Ranges_RealPlayer, CutMaskRangesFileAndMediaSwitch)
{
    // The backend is chosen before the world creates its player.
    use_real_player_backend();
    const QString first = media_fixture(video_audio_recipe(5.0, 320, 240, 25, 25));
    // Wine's Media Foundation does not open H.264 without a sound track ("a
    // codec is missing"), so there the second file has one.
    const QString second =
        media_fixture(running_under_wine() ? video_audio_recipe(4.0, 320, 240, 25, 25)
                                           : video_only_recipe(4.0, 320, 240, 25));
    RangesWorld world(true, true);
    world.show();
    // Keyframes are switched off because the rows below are expected at exactly the times sought.
    world.ui().chk_keyframes->setChecked(false);
    world.w().intake().load_video(first, false);
    // Loading goes on in the event loop, and the steps below need both the ready flag and a
    // timeline length.
    ASSERT_TRUE(
        pump_until([&] { return world.s()._media_ready && world.timeline().duration_ms > 0; }));
    world.r()._update_blur_ui_state();
    world.dialogs->clear();

    // 1. A at 1 s, B at 2 s, C.
    world.w().playback()._seek_now(1000);
    // No frame is awaited after the seek, so the mark has to take the sought time, not a position
    // the player reports later.
    QTest::keyClick(world.window.get(), Qt::Key_A);
    world.w().playback()._seek_now(2000);
    QTest::keyClick(world.window.get(), Qt::Key_B);
    QTest::keyClick(world.window.get(), Qt::Key_C);
    ASSERT_EQ(world.cutRows(), QStringList{"00:00:01.000  ->  00:00:02.000"});

    // 2. A mask painted, then mask markers set on the timeline.
    world.view().setBlurMaskPayload(painted_mask());
    // The payload was put into the view by code, so the notice that a stroke is finished is given
    // by hand.
    world.r()._notify_blur_stroke_committed();
    world.timeline().setBlurMarkers(2500, 3500);
    // Passes the markers on to the range editing, which shows them as text: 2500 to 3500 ms reads
    // as a duration of one second.
    world.timeline()._emit_blur_markers_changed();
    EXPECT_EQ(world.status(), "Mask range  A 00:00:02.500  B 00:00:03.500  Duration 00:00:01.000");
    // The same key that made a cut in step 1 now makes a mask range, because mask markers are
    // pending.
    QTest::keyClick(world.window.get(), Qt::Key_C);
    ASSERT_EQ(world.maskRows(), QStringList{"M1  00:00:02.500  ->  00:00:03.500"});
    EXPECT_EQ(world.status(), "Mask range added.");

    // 3. Export.
    TempDir dir;
    const QString file = dir.file("ranges.txt");
    // The answer is queued first, since the export asks for its file name while it runs.
    world.dialogs->queue(file);
    world.r().export_ranges();
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // The file is read without text mode, so the comparison is byte for byte and the expected text
    // needs the platform's own line ends.
    EXPECT_EQ(
        QString::fromUtf8(out.readAll()),
        QString::fromUtf8(platform_line_ends(
            QString("# Purlo Ranges v3\n"
                    "# Cut: C# HH:MM:SS.mmm -> HH:MM:SS.mmm\n"
                    "# Mask: M# HH:MM:SS.mmm -> HH:MM:SS.mmm | mask={JSON}\n"
                    "# Video: " +
                    QDir::toNativeSeparators(first) +
                    "\n"
                    "C1 00:00:01.000 -> 00:00:02.000\n"
                    "M1 00:00:02.500 -> 00:00:03.500 | mask={\"strokes\":[[[0.1,0.25],[0.5,1.0]],"
                    "[[5e-05,0.5],[0.2,0.3]]],\"thickness_norm\":0.028}\n")
                .toUtf8())));

    // 4. Clear and import.
    const QVariantMap mask = world.s().blur_range_masks.at(0);
    // The mask was copied just before, so the import can be compared with it after both lists are
    // emptied.
    world.r().clear_ranges();
    world.r().clear_blur_ranges();
    ASSERT_TRUE(world.cutRows().isEmpty());
    world.dialogs->queue(file);
    world.r().import_ranges();
    EXPECT_EQ(world.s().cut_ranges, std::vector<Range>{Range(1.0, 2.0)});
    EXPECT_EQ(world.s().blur_ranges, std::vector<Range>{Range(2.5, 3.5)});
    EXPECT_EQ(world.s().blur_range_masks.at(0), mask);

    // 5. Another media and back.
    world.ui().list_ranges->setCurrentRow(0);
    world.w().intake().load_video(second, false);
    // Waiting for the ready flag alone could end too early, as it may still be set from the first
    // media; the path tells the two apart.
    ASSERT_TRUE(
        pump_until([&] { return world.s()._media_ready && world.s().video_path == second; }));
    EXPECT_TRUE(world.cutRows().isEmpty());
    EXPECT_TRUE(world.maskRows().isEmpty());
    world.w().intake().load_video(first, false);
    ASSERT_TRUE(
        pump_until([&] { return world.s()._media_ready && world.s().video_path == first; }));
    // The file is not imported again here: the ranges come back because they are kept for each
    // video.
    EXPECT_EQ(world.cutRows(), QStringList{"00:00:01.000  ->  00:00:02.000"});
    EXPECT_EQ(world.maskRows(), QStringList{"M1  00:00:02.500  ->  00:00:03.500"});
    EXPECT_EQ(world.s().blur_range_masks.at(0), mask);
    // Row 0 was current before the switch. The ranges return, but the selection does not.
    EXPECT_EQ(world.ui().list_ranges->currentRow(), -1);
    EXPECT_EQ(world.ui().list_blur_ranges->currentRow(), -1);
}

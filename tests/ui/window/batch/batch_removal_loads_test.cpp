// Removing batch rows while the preview loads, through the shown window with the real player,
// the real ffprobe and the real loads: whatever runs when Remove Selected is pressed and
// whichever row is clicked during the load the removal starts, once the loads have settled no
// load is left marked as running and the editor shows the current row's media.

#include "batch_world.h"

#include "gui_hang_watchdog.h"
#include "media_fixtures.h"
#include "real_player_backend.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace purlo;
using namespace purlo::test;

namespace {

enum class Running { Nothing, Probe, Picker, Keyframes };
enum class Click { SameRow, AnotherRow };

struct Case
{
    const char *name;
    Running running;
    Click click;
};

const Case kCases[] = {
    {"nothing_same_row", Running::Nothing, Click::SameRow},
    {"nothing_another_row", Running::Nothing, Click::AnotherRow},
    {"probe_same_row", Running::Probe, Click::SameRow},
    {"probe_another_row", Running::Probe, Click::AnotherRow},
    {"picker_same_row", Running::Picker, Click::SameRow},
    {"picker_another_row", Running::Picker, Click::AnotherRow},
    {"keyframes_same_row", Running::Keyframes, Click::SameRow},
    {"keyframes_another_row", Running::Keyframes, Click::AnotherRow},
};

class BatchRemoval_Loads : public testing::TestWithParam<Case>
{
};

// Serves events one pass at a time until `state` holds, so a state that lasts only while a
// quick job runs is caught before the job's result is handled.
bool catch_state(const std::function<bool()> &state, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!state()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

struct RemovalWorld : BatchWorld
{
    RemovalWorld() : BatchWorld(true) {}
    QString media_of(int row)
    {
        return list()->item(row)->data(Qt::UserRole).toList().value(0).toString();
    }
    QString srt_of(int row)
    {
        return list()->item(row)->data(Qt::UserRole).toList().value(1).toString();
    }
    void click_row(int row)
    {
        const QRect rect = list()->visualItemRect(list()->item(row));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    void remove() { QTest::mouseClick(c().btn_load_batch, Qt::LeftButton); }
    std::string state()
    {
        const WindowState &st = s();
        return "status \"" + status().toStdString() + "\", shown " +
               st.video_path.value_or("-").toStdString() + ", subtitle " +
               st._srt_source_path.value_or(st.srt_path.value_or("-")).toStdString() +
               ", current row " + std::to_string(list()->currentRow()) + ", media loading " +
               std::to_string(st._loading_media) + ", probe " + std::to_string(st._loading_probe) +
               ", subtitle " + std::to_string(st._loading_srt) + ", picker " +
               std::to_string(st._loading_subtitle_picker) + ", keyframes " +
               std::to_string(st._loading_keyframes) + ", switch queued " +
               std::to_string(st._pending_batch_switch.has_value());
    }
    // The loads have settled with the current row's media and subtitle in the editor, its
    // picture in the player, and the window answers again.
    ::testing::AssertionResult settled_on_current_row()
    {
        const bool ok = pump_until(
            [this] {
                const int row = list()->currentRow();
                if (row < 0 || b()._is_load_in_progress() || !s()._media_ready)
                    return false;
                const QString loaded_srt = s()._srt_source_path.value_or(s().srt_path.value_or(""));
                return s().video_path == media_of(row) && loaded_srt == srt_of(row) &&
                       s().player->source() == QUrl::fromLocalFile(media_of(row));
            },
            30000);
        // Nothing loads on afterwards: the flags stay down.
        pump_for(600);
        if (ok && !b()._is_load_in_progress() && !s()._pending_batch_switch &&
            c().lbl_video->text() == "Media: " + media_of(list()->currentRow()) &&
            !status().startsWith("Export in progress"))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << state();
    }
};

TEST_P(BatchRemoval_Loads, NoLoadIsLeftRunning)
{
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    const Case k = GetParam();
    use_real_player_backend();
    RemovalWorld t;
    t.w().resize(1280, 800);
    t.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.w()));
    const GuiHangWatchdog watchdog(std::chrono::seconds(150), "removing batch rows");
    {
        QSignalBlocker block(t.c().chk_keyframes);
        t.c().chk_keyframes->setChecked(false);
    }

    // A folder of four media, each with its own subtitle, added by Add Folder's scan.
    const QString fixture = media_fixture(video_audio_recipe(3.0, 320, 240));
    for (const char *stem : {"a", "b", "c", "d"}) {
        t.dir.write(QStringLiteral("films/%1.srt").arg(stem),
                    "1\n00:00:00,200 --> 00:00:01,500\nHello\n");
        QFile::copy(fixture, t.dir.file(QStringLiteral("films/%1.mp4").arg(stem)));
    }
    t.b()._start_batch_folder_scan(t.dir.file("films"));
    ASSERT_TRUE(pump_until([&] { return t.list()->count() == 4; }, 60000)) << t.state();
    for (const DialogPrompt &p : t.dialogs->prompts())
        ASSERT_NE(p.kind, "warning") << p.text.toStdString();

    // The first row shown and settled.
    t.click_row(0);
    ASSERT_TRUE(t.settled_on_current_row()) << t.state();

    // What runs when Remove Selected is pressed.
    switch (k.running) {
    case Running::Nothing:
        break;
    case Running::Probe:
        // The shown row clicked again: its probe runs.
        t.click_row(0);
        ASSERT_TRUE(catch_state([&] { return t.s()._probe_thread && t.s()._loading_probe; }, 5000))
            << t.state();
        break;
    case Running::Picker:
        // The picker scans the shown media, as it does once a subtitle has loaded.
        t.s()._prefetched_subtitle_picker_data.clear();
        t.w().loading()._start_subtitle_picker_scan(t.media_of(0));
        ASSERT_TRUE(t.s()._loading_subtitle_picker && t.s().srt_path) << t.state();
        break;
    case Running::Keyframes:
        // The Smart Cut keyframe scan of the shown media, as an export with Smart Cut starts it.
        t.w().loading()._start_keyframe_scan(t.media_of(0));
        ASSERT_TRUE(t.s()._loading_keyframes) << t.state();
        break;
    }
    t.remove();
    ASSERT_EQ(t.list()->count(), 3);
    // Within the load the removal started (if it started one), a row is clicked.
    const int clicked = k.click == Click::SameRow ? t.list()->currentRow() : 2;
    t.click_row(clicked);
    EXPECT_EQ(t.list()->currentRow(), clicked);
    ASSERT_TRUE(t.settled_on_current_row()) << t.state();

    // The recipe's second removal, of the row now shown: its neighbour loads.
    t.remove();
    ASSERT_EQ(t.list()->count(), 2);
    ASSERT_TRUE(t.settled_on_current_row()) << t.state();
    // Rows load again on a click, and the batch can start.
    const int other = t.list()->currentRow() == 0 ? 1 : 0;
    t.click_row(other);
    ASSERT_TRUE(t.settled_on_current_row()) << t.state();
    EXPECT_TRUE(t.c().btn_load_batch->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Table, BatchRemoval_Loads, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

// A row clicked while a load runs waits for it; removed before its turn (the clicks made during
// Add Folder's adds reach the window just so), its switch goes with it and the row that takes
// its place loads.
TEST(BatchRemoval_PendingSwitch, GoesWithTheRemovedRow)
{
    BatchRoad t;
    QStringList media;
    for (const char *stem : {"a", "b", "c"}) {
        media << t.copy_in(media_fixture(video_audio_recipe(1.0, 160, 120)),
                           QString("src/%1.mp4").arg(stem));
        t.add_job(media.last(), t.dir.write(QString("src/%1.srt").arg(stem),
                                            "1\n00:00:00,100 --> 00:00:00,500\nhi\n"));
    }
    t.list()->setCurrentRow(0);
    t.b()._load_selected_batch_item(t.list()->item(0));
    ASSERT_TRUE(pump_until(
        [&] { return t.s().video_path == media[0] && !t.b()._is_load_in_progress(); }, 30000));

    // A load runs: the click on the second row is queued.
    t.s()._loading_srt = true;
    t.list()->setCurrentRow(1);
    t.b()._load_selected_batch_item(t.list()->item(1));
    ASSERT_TRUE(t.s()._pending_batch_switch);
    QTest::mouseClick(t.c().btn_load_batch, Qt::LeftButton);
    ASSERT_EQ(t.list()->count(), 2);
    t.s()._loading_srt = false;
    t.w().loading()._maybe_process_pending_switch();
    ASSERT_TRUE(pump_until(
        [&] { return t.s().video_path == media[2] && !t.b()._is_load_in_progress(); }, 30000))
        << t.s().video_path.value_or("(none)").toStdString();
    EXPECT_EQ(t.list()->currentItem(), t.list()->item(1));
}

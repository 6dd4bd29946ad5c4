#include "playback_world.h"

#include <QCheckBox>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalBlocker>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Playback_Position, PositionsInsideACutAreNeverShown)
{
    PlaybackWorld world;
    world.load(60000);
    world.s().cut_ranges = {Range(10.0, 12.0), Range(12.0, 15.0)};
    world.play();
    world.player().scriptPosition(9900);
    EXPECT_EQ(world.pos_label(), QStringLiteral("00:00:09.900"));
    world.player().scriptPosition(10500);
    // The joined cut is left in one seek; the report of its end is shown.
    EXPECT_EQ(world.player().seeks, QList<qint64>({15000}));
    EXPECT_EQ(world.timeline().position_ms, 15000);
    EXPECT_EQ(world.pos_label(), QStringLiteral("00:00:15.000"));

    // While the skip has not landed, further reports inside the cut are not shown and issue
    // no second seek.
    PlaybackWorld slow;
    slow.load(60000);
    slow.s().cut_ranges = {Range(10.0, 12.0)};
    slow.player().report_position_on_seek = false;
    slow.play();
    slow.player().scriptPosition(9990);
    slow.player().scriptPosition(10100);
    EXPECT_EQ(slow.player().seeks, QList<qint64>({12000}));
    EXPECT_EQ(slow.timeline().position_ms, 12000);
    slow.player().scriptPosition(10200);
    slow.player().scriptPosition(10300);
    EXPECT_EQ(slow.player().seeks.size(), 1);
    EXPECT_EQ(slow.timeline().position_ms, 12000);
    EXPECT_EQ(slow.pos_label(), QStringLiteral("00:00:12.000"));
}

TEST(Playback_Position, CutBoundsAndClipping)
{
    struct Case
    {
        std::vector<Range> cuts;
        qint64 pos;
        QList<qint64> seeks;
    };
    const Case cases[] = {
        {{Range(10.0, 12.0)}, 10000, {12000}}, // at the start: skipped
        {{Range(10.0, 12.0)}, 12000, {}},      // at the end: shown
        {{Range(60.0, 70.0)}, 59999, {}},      // at or past the duration: ignored
        {{Range(50.0, 70.0)}, 55000, {60000}}, // crossing the end: cut there
        {{Range(5.0, 5.0004)}, 5000, {}},      // rounds to nothing
    };
    for (const Case &c : cases) {
        PlaybackWorld world;
        world.load(60000);
        world.s().cut_ranges = c.cuts;
        world.play();
        world.player().scriptPosition(c.pos);
        EXPECT_EQ(world.player().seeks, c.seeks) << c.pos;
    }
    // Paused, no skipping.
    PlaybackWorld world;
    world.load(60000);
    world.s().cut_ranges = {Range(10.0, 12.0)};
    world.player().scriptPosition(11000);
    EXPECT_TRUE(world.player().seeks.isEmpty());
    EXPECT_EQ(world.pos_label(), QStringLiteral("00:00:11.000"));
}

TEST(Playback_Position, LabelIsWrittenOnlyWhenItsTextChanges)
{
    PlaybackWorld world;
    world.load(60000);
    world.player().scriptPosition(1234);
    EXPECT_EQ(world.pos_label(), QStringLiteral("00:00:01.234"));
    world.ui().lbl_pos->setText(QStringLiteral("marker"));
    world.player().scriptPosition(1234);
    EXPECT_EQ(world.pos_label(), QStringLiteral("marker"));
    world.player().scriptPosition(1235);
    EXPECT_EQ(world.pos_label(), QStringLiteral("00:00:01.235"));
}

TEST(Playback_Position, EndLabelShowsTheVisibleEndWhileZoomed)
{
    PlaybackWorld world;
    world.show();
    EXPECT_EQ(world.dur_label(), QStringLiteral("00:00:00.000"));
    world.load(600000);
    EXPECT_EQ(world.dur_label(), QStringLiteral("00:10:00.000"));
    world.timeline()._max_zoom_factor = 64.0;
    world.timeline().setZoomFactor(40.0, 37500);
    EXPECT_EQ(world.dur_label(), QStringLiteral("00:00:45.000"));
    world.timeline().resetZoom();
    EXPECT_EQ(world.dur_label(), QStringLiteral("00:10:00.000"));
}

TEST(Playback_Position, ScrubPacingByReportsOnlyWithoutFramePacing)
{
    // Frame pacing off (no sink): a report 20 ms from the target with a 40 ms step drives
    // nothing, 21 ms drives the next seek.
    for (const int distance : {20, 21}) {
        PlaybackWorld world;
        world.load(60000);
        world.s()._arrow_hold_use_video_frame_pacing = false;
        world.s()._frame_step_ms = 40;
        world.pb().on_scrub_state(true);
        world.s()._scrub_seek_inflight = true;
        world.s()._pending_seek_ms = 5000;
        world.player().scriptPosition(5000 - distance);
        EXPECT_FALSE(world.s()._scrub_seek_inflight);
        pump_for(60);
        EXPECT_EQ(world.player().seeks.size(), distance == 21 ? 1 : 0) << distance;
    }
    // Frame pacing on: reports pace nothing.
    PlaybackWorld world;
    world.load(60000);
    world.pb().on_scrub_state(true);
    world.s()._scrub_seek_inflight = true;
    world.s()._pending_seek_ms = 5000;
    world.player().scriptPosition(1000);
    EXPECT_TRUE(world.s()._scrub_seek_inflight);
    world.s()._arrow_hold_key = int(Qt::Key_Right);
    world.s()._arrow_hold_seek_inflight = true;
    world.s()._arrow_hold_target_ms = 9000;
    world.player().scriptPosition(1100);
    EXPECT_TRUE(world.s()._arrow_hold_seek_inflight);
}

TEST(Playback_Position, MaskPreviewNeverTracksWithTheMaskStageOff)
{
    PlaybackWorld world;
    world.load(60000);
    QCheckBox *stage = world.ui().chk_blur_standalone;
    stage->setChecked(true);
    world.s()._pending_blur_mask_context = true;
    EXPECT_TRUE(world.pb()._blur_preview_tracks_playhead());
    world.s()._pending_blur_mask_context = false;
    world.s().blur_ranges.clear();
    EXPECT_FALSE(world.pb()._blur_preview_tracks_playhead());
    world.s().blur_ranges = {Range(1.0, 2.0)};
    EXPECT_TRUE(world.pb()._blur_preview_tracks_playhead());
    // Stage off: never, whatever is pending or present.
    const QSignalBlocker quiet(stage);
    stage->setChecked(false);
    world.s()._pending_blur_mask_context = true;
    EXPECT_FALSE(world.pb()._blur_preview_tracks_playhead());
}

TEST(Playback_Ranges, PlayInsideACutStartsAtItsEnd)
{
    PlaybackWorld world;
    world.load(60000);
    world.s().cut_ranges = {Range(10.0, 12.0)};
    world.player().scriptPosition(11000);
    world.player().seeks.clear();
    QTest::mouseClick(world.ui().btn_play, Qt::LeftButton);
    EXPECT_EQ(world.player().seeks.first(), 12000);
    EXPECT_EQ(world.player().playbackState(), QMediaPlayer::PlayingState);
    QTest::mouseClick(world.ui().btn_play, Qt::LeftButton);
    EXPECT_EQ(world.player().playbackState(), QMediaPlayer::PausedState);
}

TEST(Playback_Ranges, PlayRangesFromTheSelectedCutToTheLast)
{
    PlaybackWorld world;
    world.load(60000);
    world.s().cut_ranges = {Range(2.0, 3.0), Range(10.0, 12.0), Range(20.0, 21.0)};
    world.timeline().setCuts(world.s().cut_ranges);
    world.timeline().setSelectedCutIndex(1);
    QTest::mouseClick(world.ui().btn_play_selected_ranges, Qt::LeftButton);
    EXPECT_EQ(world.status(), QStringLiteral("Playing cut ranges from C2..."));
    EXPECT_EQ(world.player().seeks.first(), 10000);
    EXPECT_EQ(world.player().playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(world.s()._range_preview_active);

    // Inside C2 the cut is played, not skipped.
    world.player().scriptPosition(11000);
    EXPECT_EQ(world.pos_label(), QStringLiteral("00:00:11.000"));
    world.player().scriptPosition(11989);
    EXPECT_EQ(world.s()._range_preview_index, 1);
    world.player().scriptPosition(11991);
    EXPECT_EQ(world.s()._range_preview_index, 2);
    EXPECT_EQ(world.player().seeks.last(), 20000);

    // Pausing keeps it running; Play resumes inside the current range.
    world.pb().toggle_play();
    EXPECT_TRUE(world.s()._range_preview_active);
    world.player().scriptPosition(30000);
    world.player().seeks.clear();
    world.pb().toggle_play();
    EXPECT_EQ(world.player().seeks, QList<qint64>({20000}));

    // The end of the last range: one message, paused at its end.
    world.player().seeks.clear();
    world.player().scriptPosition(20995);
    EXPECT_FALSE(world.s()._range_preview_active);
    EXPECT_EQ(world.player().playbackState(), QMediaPlayer::PausedState);
    EXPECT_EQ(world.player().seeks, QList<qint64>({21000}));
    EXPECT_EQ(world.status(), QStringLiteral("Finished selected range playback."));
    EXPECT_EQ(world.timeline().position_ms, 21000);
}

TEST(Playback_Ranges, RefusalsAndTheNoRangesDialog)
{
    PlaybackWorld world;
    world.pb().play_selected_ranges();
    EXPECT_EQ(world.status(), QStringLiteral("Load media first."));
    world.load(60000);
    world.pb().play_selected_ranges();
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().first().title, QStringLiteral("No ranges"));
    EXPECT_EQ(world.dialogs->prompts().first().text,
              QStringLiteral("Add cut ranges first, then use Play Ranges."));
    EXPECT_EQ(world.player().play_calls, 0);
    world.s()._export_busy = true;
    world.s().cut_ranges = {Range(1.0, 2.0)};
    world.pb().play_selected_ranges();
    EXPECT_EQ(world.status(), QStringLiteral("Export in progress. Stop or wait."));
    EXPECT_FALSE(world.s()._range_preview_active);
    // Without a selection it starts at C1.
    world.s()._export_busy = false;
    world.pb().play_selected_ranges();
    EXPECT_EQ(world.status(), QStringLiteral("Playing cut ranges from C1..."));
}

TEST(Playback_Ranges, StopShowsItsTextOnlyWhenItWasRunning)
{
    PlaybackWorld world;
    world.load(60000);
    const QString before = world.status();
    world.pb()._stop_range_preview(true, QStringLiteral("gone"), 2000);
    EXPECT_EQ(world.status(), before);
    world.s().cut_ranges = {Range(1.0, 2.0)};
    world.pb().play_selected_ranges();
    world.pb()._stop_range_preview(true);
    EXPECT_EQ(world.status(), QStringLiteral("Playing cut ranges from C1..."));
    EXPECT_FALSE(world.s()._range_preview_active);
    EXPECT_EQ(world.player().playbackState(), QMediaPlayer::PausedState);
}

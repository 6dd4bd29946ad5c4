#include "playback_world.h"

#include "ui/window/loading/media_loading.h"

#include <QToolButton>

#include <cmath>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Playback_Overlay, TouchingCuesFollowTheCacheOrASearch)
{
    PlaybackWorld world;
    Playback &pb = world.pb();
    const std::vector<SrtCue> cues{{1.0, 2.5, QStringLiteral("A")},
                                   {2.5, 4.0, QStringLiteral("B")}};
    world.w().loading()._set_srt_cues(cues);
    EXPECT_EQ(pb._subtitle_text_for_time(1.5), QStringLiteral("A"));
    EXPECT_EQ(pb._subtitle_text_for_time(2.5), QStringLiteral("A"));
    world.w().loading()._set_srt_cues(cues);
    EXPECT_EQ(pb._subtitle_text_for_time(2.5), QStringLiteral("B"));
    EXPECT_EQ(world.s()._subtitle_cache_idx, 1);
}

TEST(Playback_Overlay, GapIsCachedWithItsEnds)
{
    PlaybackWorld world;
    Playback &pb = world.pb();
    WindowState &s = world.s();
    const std::vector<SrtCue> cues{{1.0, 2.0, QStringLiteral("one")},
                                   {3.0, 4.0, QStringLiteral("two")}};
    world.w().loading()._set_srt_cues(cues);
    EXPECT_TRUE(pb._subtitle_text_for_time(2.5).isEmpty());
    ASSERT_TRUE(s._subtitle_cache_gap.has_value());
    EXPECT_EQ(*s._subtitle_cache_gap, std::make_pair(2.0, 3.0));
    for (double t : {2.7, 2.0, 3.0})
        EXPECT_TRUE(pb._subtitle_text_for_time(t).isEmpty()) << t;
    world.w().loading()._set_srt_cues(cues);
    EXPECT_EQ(pb._subtitle_text_for_time(2.0), QStringLiteral("one"));
    // Before the first and after the last cue.
    EXPECT_TRUE(pb._subtitle_text_for_time(0.5).isEmpty());
    EXPECT_EQ(s._subtitle_cache_gap->first, -INFINITY);
    EXPECT_EQ(s._subtitle_cache_gap->second, 1.0);
    EXPECT_TRUE(pb._subtitle_text_for_time(9.0).isEmpty());
    EXPECT_EQ(s._subtitle_cache_gap->first, 4.0);
    EXPECT_EQ(s._subtitle_cache_gap->second, INFINITY);
}

TEST(Playback_Overlay, NeighbourMovesWithoutASearch)
{
    PlaybackWorld world;
    Playback &pb = world.pb();
    WindowState &s = world.s();
    world.w().loading()._set_srt_cues({{1.0, 2.0, QStringLiteral("a")},
                                       {2.2, 3.0, QStringLiteral("b")},
                                       {3.5, 4.0, QStringLiteral("c")}});
    EXPECT_EQ(pb._subtitle_text_for_time(1.5), QStringLiteral("a"));
    // Emptied start times: only a full search would need them.
    s._srt_starts = {99.0, 99.0, 99.0};
    EXPECT_EQ(pb._subtitle_text_for_time(2.5), QStringLiteral("b"));
    EXPECT_EQ(pb._subtitle_text_for_time(1.9), QStringLiteral("a"));
    EXPECT_EQ(s._subtitle_cache_idx, 0);
    // A jump further runs the search (here over the wrong starts: nothing found).
    EXPECT_TRUE(pb._subtitle_text_for_time(3.7).isEmpty());
}

TEST(Playback_Overlay, NewListResetsAndEmptyListClears)
{
    PlaybackWorld world;
    world.load(60000);
    world.w().loading()._set_srt_cues({{1.0, 2.0, QStringLiteral("old")}});
    world.pb()._set_subtitle_for_ms(1500);
    EXPECT_EQ(world.subtitle(), QStringLiteral("old"));
    world.w().loading()._set_srt_cues({{1.0, 2.0, QStringLiteral("new")}});
    EXPECT_TRUE(world.subtitle().isEmpty());
    world.pb()._set_subtitle_for_ms(1500);
    EXPECT_EQ(world.subtitle(), QStringLiteral("new"));
    world.w().loading()._set_srt_cues({});
    world.pb()._set_subtitle_for_ms(1500);
    EXPECT_TRUE(world.subtitle().isEmpty());
    EXPECT_FALSE(world.s()._subtitle_cache_idx.has_value());
    EXPECT_FALSE(world.s()._subtitle_cache_gap.has_value());
    // The position reports show it while playing.
    world.w().loading()._set_srt_cues({{3.0, 4.0, QStringLiteral("shown")}});
    world.play();
    world.player().scriptPosition(3500);
    EXPECT_EQ(world.subtitle(), QStringLiteral("shown"));
}

TEST(Playback_Jumps, TransportButtonsAndTheirEdges)
{
    struct Case
    {
        const char *name;
        QToolButton *WindowControls::*button;
        qint64 duration, position;
        int step;
        QList<qint64> seeks;
    };
    const Case cases[] = {
        {"back to 0", &WindowControls::btn_jump_back, 60000, 20000, 33, {0}},
        {"forward to the end", &WindowControls::btn_jump_fwd, 60000, 50000, 33, {60000}},
        {"forward unbounded", &WindowControls::btn_jump_fwd, 0, 5000, 33, {65000}},
        {"end without duration", &WindowControls::btn_to_end, 0, 5000, 33, {}},
        {"end", &WindowControls::btn_to_end, 60000, 5000, 33, {60000}},
        {"start", &WindowControls::btn_to_start, 60000, 5000, 33, {0}},
        {"step forward", &WindowControls::btn_step_fwd, 60000, 1000, 40, {1040}},
        {"step back to 0", &WindowControls::btn_step_back, 60000, 20, 40, {0}},
        {"step at the end", &WindowControls::btn_step_fwd, 60000, 60000, 40, {60000}},
    };
    for (const Case &c : cases) {
        PlaybackWorld world;
        world.load(60000);
        world.player().scriptDuration(c.duration);
        world.player().scriptPosition(c.position);
        world.s()._frame_step_ms = c.step;
        world.player().seeks.clear();
        QTest::mouseClick(world.ui().*c.button, Qt::LeftButton);
        EXPECT_EQ(world.player().seeks, c.seeks) << c.name;
    }
}

TEST(Playback_Jumps, JumpKeepsPlayingAndStepPausesFirst)
{
    PlaybackWorld world;
    world.load(600000);
    world.play();
    world.player().scriptPosition(100000);
    world.pb().jump_forward();
    EXPECT_EQ(world.player().seeks, QList<qint64>({160000}));
    EXPECT_EQ(world.player().playbackState(), QMediaPlayer::PlayingState);
    world.s()._frame_step_ms = 40;
    world.pb().step_forward_frame();
    EXPECT_EQ(world.player().playbackState(), QMediaPlayer::PausedState);
    EXPECT_EQ(world.player().seeks.last(), 160040);
    const qsizetype count = world.player().seeks.size();
    world.pb()._step_frames(0);
    EXPECT_EQ(world.player().seeks.size(), count);
}

/*
 * Checks how the window follows its preview player: what a media status does to the loading flags,
 * where playback rests at the end, and how player and audio output are replaced. A status arrives
 * either by a direct call to the handler or through the scripted player's signal, which also shows
 * that the player is connected. A replacement takes effect as a whole or leaves the old player in
 * use.
 */
#include "loading_world.h"

#include "media_fixtures.h"
#include "ui/widgets/video_graphics_view.h"

#include <QGraphicsVideoItem>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Loading_Player, MediaStatusKeepsTheLoadingFlags)
{
    LoadingWorld world;
    WindowState &s = world.s();
    struct Step
    {
        QMediaPlayer::MediaStatus status;
        bool loading, ready;
    };
    s.video_path = QStringLiteral("/m/a.mp4");
    s._loading_media = true;
    // The steps build on each other. LoadedMedia turns loading into ready, and the buffering and
    // stalled states keep it so. InvalidMedia clears both flags, a second LoadingMedia raises
    // loading again from false, and NoMedia clears both once more.
    const Step steps[] = {
        {QMediaPlayer::LoadingMedia, true, false},
        {QMediaPlayer::LoadedMedia, false, true},
        {QMediaPlayer::BufferingMedia, false, true},
        {QMediaPlayer::StalledMedia, false, true},
        {QMediaPlayer::BufferedMedia, false, true},
        {QMediaPlayer::InvalidMedia, false, false},
        {QMediaPlayer::LoadingMedia, true, false},
        {QMediaPlayer::NoMedia, false, false},
    };
    for (const Step &step : steps) {
        world.loading().on_media_status(step.status);
        EXPECT_EQ(s._loading_media, step.loading) << int(step.status);
        EXPECT_EQ(s._media_ready, step.ready) << int(step.status);
    }
    // Both are set by hand, because media that fails must also drop its waiting audio track change
    // and its primed decoder mark.
    s._pending_preview_audio_track_apply = true;
    s._preview_decoder_primed = true;
    world.loading().on_media_status(QMediaPlayer::InvalidMedia);
    EXPECT_FALSE(s._pending_preview_audio_track_apply);
    EXPECT_FALSE(s._preview_decoder_primed);
}

TEST(Loading_Player, EndOfMediaRestsOneMillisecondBeforeTheEnd)
{
    LoadingWorld world;
    ScriptedPreviewPlayer &player = world.player();
    player.scriptDuration(10000);
    world.s()._preview_prime_inflight = true;
    // With a duration of 10000 ms the seek goes to 10000 - 1 = 9999.
    world.loading().on_media_status(QMediaPlayer::EndOfMedia);
    EXPECT_TRUE(world.s()._media_ready);
    // The seek may wait for the decoder priming of a paused player.
    ASSERT_TRUE(pump_until([&] { return player.seeks.contains(9999); }, 3000));
    EXPECT_EQ(player.seeks.last(), 9999);

    player.seeks.clear();
    // Without a known duration, the same sum would give -1, so no seek may follow.
    player.scriptDuration(0);
    world.loading().on_media_status(QMediaPlayer::EndOfMedia);
    // The condition never holds, so this pumps for the full 300 ms and gives a delayed seek time
    // to appear. The returned false is expected and ignored.
    pump_until([] { return false; }, 300);
    EXPECT_TRUE(player.seeks.isEmpty());
}

TEST(Loading_Player, RebuiltPairIsBoundAndTheOldOneLetsGo)
{
    LoadingWorld world;
    WindowState &s = world.s();
    // A QPointer turns null when the player is deleted, so the test can watch for the deletion
    // without keeping a dangling pointer.
    QPointer<PreviewPlayer> old_player = s.player;
    // Gives the old player a source, so that finding it empty later shows it was released.
    world.player().setSource(QUrl::fromLocalFile(QStringLiteral("/m/a.mp4")));
    ASSERT_TRUE(world.loading()._recreate_media_player_backend());
    ASSERT_NE(s.player, old_player.data());
    // The old player still exists right after the call, because its deletion waits for the event
    // loop; this is what allows the reads below.
    ASSERT_TRUE(old_player);
    EXPECT_TRUE(old_player->source().isEmpty());
    EXPECT_EQ(old_player->videoOutput(), nullptr);
    auto *audio = static_cast<ScriptedPreviewAudioOutput *>(s.audio);
    EXPECT_GE(audio->default_device_calls, 1);
    EXPECT_FALSE(audio->isMuted());
    EXPECT_EQ(audio->volume(), 1.0f);
    EXPECT_EQ(s.player->audioOutput(), s.audio);
    EXPECT_EQ(s.player->videoOutput(), s.video_view->video_item.get());

    // The new player reports to the window; the old one is deleted later.
    world.player().scriptMediaStatus(QMediaPlayer::LoadedMedia);
    EXPECT_TRUE(s._media_ready);
    EXPECT_TRUE(pump_until([&] { return old_player.isNull(); }));
    // Disconnecting a player never connected raises nothing.
    ScriptedPreviewPlayer stray;
    world.loading()._disconnect_media_player_signals(&stray);
}

TEST(Loading_Player, RebuildFailureKeepsTheOldPair)
{
    WindowSeams seams = WindowSeams::scripted();
    auto dialogs = std::make_shared<RecordingWindowDialogs>();
    seams.dialogs = dialogs;
    seams.tray_available = [] { return false; };
    // Shared with the factory, so the test can change it after the window is built. It starts
    // false because the window's constructor needs a player as well.
    auto fail = std::make_shared<bool>(false);
    seams.make_player = [fail](QObject *parent) -> PreviewPlayer * {
        if (*fail)
            throw std::runtime_error("no backend");
        return new ScriptedPreviewPlayer(parent);
    };
    MainWindow w(false, seams);
    PreviewPlayer *old_player = w.state().player;
    *fail = true;
    // The exception from the factory must not leave the call; the failure shows as a false return.
    EXPECT_FALSE(w.loading()._recreate_media_player_backend());
    EXPECT_EQ(w.state().player, old_player);
    // The old player must still be connected, not just still be stored: its status has to reach
    // the window through its signal.
    static_cast<ScriptedPreviewPlayer *>(old_player)->scriptMediaStatus(QMediaPlayer::LoadedMedia);
    EXPECT_TRUE(w.state()._media_ready);
}

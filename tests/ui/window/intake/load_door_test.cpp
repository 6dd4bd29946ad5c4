// The load door: immediate and queued media and subtitle requests, the
// per-media ranges and the deferred steps.

#include "intake_world.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Ends every loading flag as if the jobs had reported.
void settle(IntakeWorld &world)
{
    // Steps deferred by the load run first; clearing the flags before them would let them run into
    // the next request.
    pump_for(30);
    WindowState &s = world.s();
    // With a flag still set, the next load_video would be queued instead of started.
    s._loading_media = s._loading_probe = s._loading_keyframes = false;
    s._loading_srt = s._loading_subtitle_picker = false;
}

} // namespace

TEST(Intake_LoadDoor, MediaRequestWhileLoadingIsQueuedAndClearsTheOldFields)
{
    IntakeWorld world;
    const QString a = world.touch("a.mp4");
    const QString b = world.touch("b.mp4");
    const QString c = world.touch("c.mp4");
    world.intake().load_video(a);
    // The player gets its source in a deferred step, so events have to run before it is checked.
    pump_for(30);
    ASSERT_EQ(world.player().source(), QUrl::fromLocalFile(a));
    // Dropping the four characters of ".mp4" and adding the suffix turns a.mp4 into a_1.mp4.
    EXPECT_EQ(world.c().in_out_video->text(),
              QDir::toNativeSeparators(a.left(a.size() - 4) + "_1.mp4"));
    world.s()._srt_source_path = world.touch("a.srt");
    world.intake()._set_subtitle_label_text("Subs:  " + *world.s()._srt_source_path);

    // Set by hand so that the window surely counts as loading and both requests below are queued.
    world.s()._loading_subtitle_picker = true;
    world.intake().load_video(b);
    // Only one media request is kept: c replaces b, together with its false for the outputs.
    world.intake().load_video(c, false);
    EXPECT_EQ(world.status(), "Load in progress. Queued video switch.");
    EXPECT_EQ(world.media_label(), "Media: " + QDir::toNativeSeparators(c));
    EXPECT_EQ(world.subs_label(), "Subs: (none)");
    EXPECT_EQ(world.c().in_out_video->text(), "");
    EXPECT_EQ(world.c().in_audio_track->currentText(), "Scanning audio tracks...");
    // The fields already show c, but the state and the player stay on a until the queued load
    // starts.
    EXPECT_EQ(world.s().video_path, a);
    EXPECT_EQ(world.player().source(), QUrl::fromLocalFile(a));
    EXPECT_EQ(world.s()._pending_load_path, c);
    EXPECT_EQ(world.s()._pending_load_apply_outputs, false);
}

TEST(Intake_LoadDoor, SubtitleRequestWhileLoadingIsQueuedWithItsLabel)
{
    IntakeWorld world;
    const QString media = world.touch("a.mp4");
    const QString srt = world.touch("a.srt");
    world.s().video_path = media;
    world.s()._loading_media = true;
    world.intake().load_srt(srt);
    EXPECT_EQ(world.subs_label(), "Subs:  " + QDir::toNativeSeparators(srt));
    EXPECT_EQ(world.status(), "Load in progress. Queued subtitle switch.");
    EXPECT_EQ(world.s()._pending_srt_path, srt);
    // A queued request writes no record for the media yet.
    EXPECT_FALSE(world.s()._explicit_srt_by_video.contains(media));
}

TEST(Intake_LoadDoor, ExplicitFlagDecidesTheRecord)
{
    IntakeWorld world;
    const QString srt = world.touch("a.srt", "1\n00:00:00,000 --> 00:00:01,000\nA\n");
    world.intake().load_srt(srt, true);
    // With no media loaded there is nothing to file the record under, even with the flag true.
    EXPECT_TRUE(world.s()._explicit_srt_by_video.isEmpty());
    ASSERT_TRUE(pump_until([&] { return !world.s()._loading_srt; }));
    const QString media = world.touch("a.mp4");
    world.s().video_path = media;
    // Now a media is set, so the false flag alone keeps the record empty.
    world.intake().load_srt(srt, false);
    EXPECT_TRUE(world.s()._explicit_srt_by_video.isEmpty());
    ASSERT_TRUE(pump_until([&] { return !world.s()._loading_srt; }));
}

TEST(Intake_LoadDoor, SwitchingBackRestoresTheRanges)
{
    IntakeWorld world;
    const QString a = world.touch("a.mp4");
    const QString b = world.touch("b.mp4");
    world.intake().load_video(a);
    settle(world);
    world.s().cut_ranges = {Range(1.0, 2.0), Range(3.0, 4.5)};
    world.intake().load_video(b);
    settle(world);
    // The ranges of a must not leak into b, which has none of its own yet.
    EXPECT_TRUE(world.s().cut_ranges.empty());
    world.s().cut_ranges = {Range(0.5, 0.75)};
    world.intake().load_video(a);
    settle(world);
    EXPECT_EQ(world.s().cut_ranges, (std::vector<Range>{Range(1.0, 2.0), Range(3.0, 4.5)}));
    // Loading the current path again is a full reload that keeps its ranges; the player is
    // given the file anew (after no source), so it reports the load again.
    world.intake().load_video(a);
    settle(world);
    EXPECT_EQ(world.s().cut_ranges.size(), 2u);
    // The sources so far are a, b, a, then an empty one and a again: five, of which the last two
    // belong to the reload.
    ASSERT_EQ(world.player().sources.size(), 5);
    EXPECT_EQ(world.player().sources.mid(3), (QList<QUrl>{QUrl(), QUrl::fromLocalFile(a)}));
}

TEST(Intake_LoadDoor, DeferredStepOfAReplacedMediaDoesNothing)
{
    IntakeWorld world;
    const QString a = world.touch("a.mp4");
    const QString b = world.touch("b.mp4");
    world.intake().load_video(a);
    // The flags are cleared without pumping, so the deferred step of a is still waiting when b is
    // requested.
    world.s()._loading_media = world.s()._loading_probe = false;
    world.intake().load_video(b, false);
    pump_for(50);
    // The player never saw a, because its late step found that the media had been replaced.
    EXPECT_EQ(world.player().sources, (QList<QUrl>{QUrl::fromLocalFile(b)}));
    EXPECT_EQ(world.s().video_path, b);
    // The false flag asks for no output paths, so a filled field would have to come from a stale
    // step.
    EXPECT_EQ(world.c().in_out_video->text(), "");
    EXPECT_EQ(world.media_label(), "Media: " + QDir::toNativeSeparators(b));
}

TEST(Intake_LoadDoor, EmptyPlaceholderShowsTheDefaultTrack)
{
    IntakeWorld world;
    // An empty placeholder gives the default track entry, where a text such as "Scanning audio
    // tracks..." would be shown itself.
    world.intake()._clear_media_dependent_fields_for_load("");
    EXPECT_EQ(world.c().in_audio_track->count(), 1);
    EXPECT_EQ(world.c().in_audio_track->currentText(), "Track 0 (default)");
    EXPECT_EQ(world.c().in_audio_track->currentData().toInt(), 0);
}

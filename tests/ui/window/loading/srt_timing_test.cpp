/*
 * Checks when loaded subtitles count as lying outside the media and how the user is told. Tests
 * write the window state directly, then ask loading() for the effective duration or the verdict. A
 * verdict needs two matches: the SRT must be the one explicitly paired with the current video, and
 * the duration must belong to that video.
 */
#include "loading_world.h"

#include "runtime/path_identity.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Fills the state so that both matches hold; a test then breaks one field to see the verdict drop.
void load_pair(WindowState &s, const QString &media, const QString &srt, double duration,
               const std::vector<SrtCue> &cues)
{
    s.video_path = media;
    s.srt_path = srt;
    s._srt_source_path = srt;
    s._explicit_srt_by_video.insert(media, srt);
    s._video_duration_s = duration;
    s._video_duration_for = media;
    s.srt_cues = cues;
}

} // namespace

TEST(Loading_Timing, RangeBoundsAreTwoSecondsEachSide)
{
    struct Case
    {
        double start, end;
        bool outside;
    };
    // With 100 s of media the limits are -2 and 102, both inclusive: 102.0 passes, 102.001 does
    // not.
    const Case cases[] = {{0.0, 102.0, false},
                          {0.0, 102.001, true},
                          {-2.0, 10.0, false},
                          {-2.001, 10.0, true}};
    for (const Case &c : cases) {
        LoadingWorld world;
        load_pair(world.s(), QStringLiteral("/m/a.mp4"), QStringLiteral("/m/a.srt"), 100.0,
                  {{c.start, 1.0, QStringLiteral("x")}, {5.0, c.end, QStringLiteral("y")}});
        EXPECT_EQ(world.loading()._srt_outside_video(), c.outside) << c.start << " " << c.end;
    }
}

TEST(Loading_Timing, OnlyTheExplicitPairIsJudged)
{
    LoadingWorld world;
    WindowState &s = world.s();
    load_pair(s, QStringLiteral("/m/a.mp4"), QStringLiteral("/m/a.srt"), 10.0,
              {{0.0, 50.0, QStringLiteral("x")}});
    EXPECT_TRUE(world.loading()._srt_outside_video());
    s._explicit_srt_by_video.clear();
    EXPECT_FALSE(world.loading()._srt_outside_video());
    // A pairing with another SRT path gives no verdict, although the cues still run to 50 s
    // against 10 s.
    s._explicit_srt_by_video.insert(QStringLiteral("/m/a.mp4"), QStringLiteral("/m/other.srt"));
    EXPECT_FALSE(world.loading()._srt_outside_video());
    // The probe duration counts only for the current media.
    s._explicit_srt_by_video.insert(QStringLiteral("/m/a.mp4"), QStringLiteral("/m/a.srt"));
    s._video_duration_for = QStringLiteral("/m/b.mp4");
    EXPECT_FALSE(world.loading()._effective_video_duration_s());
    EXPECT_FALSE(world.loading()._srt_outside_video());
}

TEST(Loading_Timing, PlayerDurationOfTheSameFileCounts)
{
    LoadingWorld world;
    TempDir dir;
    const QString media = dir.write(QStringLiteral("a.mp4"), "x");
    world.s().video_path = media;
    world.s()._video_duration_s = 100.0;
    world.s()._video_duration_for = media;
    world.player().setSource(QUrl::fromLocalFile(media));
    // The player counts in milliseconds: 100400 becomes 100.4 and wins over the probe's 100.0.
    world.player().scriptDuration(100400);
    EXPECT_EQ(world.loading()._effective_video_duration_s(), 100.4);
    world.s()._video_duration_s.reset();
    // A player duration of 0 means unknown, so with the probe value gone nothing is left.
    world.player().scriptDuration(0);
    EXPECT_FALSE(world.loading()._effective_video_duration_s());
}

TEST(Loading_Timing, WarningTextShowsOncePerPair)
{
    LoadingWorld world;
    // Times are cut to milliseconds, not rounded: 3599.9996 prints as 00:59:59.999, where rounding
    // would give 01:00:00.000.
    load_pair(world.s(), QStringLiteral("/m/a.mp4"), QStringLiteral("/m/a.srt"), 3599.9996,
              {{-3.5, 1.0, QStringLiteral("x")}, {5.0, 3700.0004, QStringLiteral("y")}});
    world.loading()._maybe_warn_srt_outside_video();
    world.loading()._maybe_warn_srt_outside_video();
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts()[0].title, QStringLiteral("Subtitle timing"));
    EXPECT_EQ(world.dialogs->prompts()[0].text,
              QStringLiteral("Some subtitle timings fall outside the media duration.\n\n"
                             "Media path:  /m/a.mp4\n"
                             "SRT path:    /m/a.srt\n"
                             "Media length: 00:59:59.999\n"
                             "SRT range:    -00:00:03.500 -> 01:01:40.000\n\n"
                             "Please confirm you selected the correct SRT for this media."));
    // The verdict stays true after the warning; only the prompt is limited to once.
    EXPECT_TRUE(world.loading()._srt_outside_video());
}

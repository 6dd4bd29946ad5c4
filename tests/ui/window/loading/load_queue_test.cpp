/*
 * Checks when queued switch requests are taken out of their pending fields in the window state.
 * Media paths wait behind a debounce timer, and _maybe_process_pending_switch serves the queue in
 * a fixed order unless a load or a reset is running. A request counts as taken once its field is
 * empty.
 */
#include "loading_world.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Loading_Queue, RequestsWithinTheDebounceLoadOnlyTheLast)
{
    LoadingWorld world;
    WindowState &s = world.s();
    world.loading()._schedule_load(QStringLiteral("/m/a.mp4"));
    // There is one pending field, so the second path replaces the first. No events run between the
    // two calls, so the timer cannot fire for a.mp4.
    world.loading()._schedule_load(QStringLiteral("/m/b.mp4"));
    EXPECT_EQ(s._pending_load_path, QStringLiteral("/m/b.mp4"));
    EXPECT_EQ(s._load_timer->interval(), 400);
    EXPECT_TRUE(s._load_timer->isActive());
    ASSERT_TRUE(pump_until([&] { return !s._load_timer->isActive(); }, 2000));
    EXPECT_FALSE(s._pending_load_path);
    EXPECT_FALSE(s._pending_load_apply_outputs);
}

TEST(Loading_Queue, NothingIsServedWhileLoadingOrResetting)
{
    LoadingWorld world;
    WindowState &s = world.s();
    s._pending_load_path = QStringLiteral("/m/a.mp4");
    // A media is set because the consistency repair treats a loading flag without one as stale and
    // clears it.
    s.video_path = QStringLiteral("/m/current.mp4");
    s._loading_media = true; // waits for the player's final status
    world.loading()._maybe_process_pending_switch();
    EXPECT_EQ(s._pending_load_path, QStringLiteral("/m/a.mp4"));
    // Cleared first, so that the reset flag alone holds the request back in the second call.
    s._loading_media = false;
    s._reset_in_progress = true;
    world.loading()._maybe_process_pending_switch();
    EXPECT_EQ(s._pending_load_path, QStringLiteral("/m/a.mp4"));
}

TEST(Loading_Queue, BatchSwitchBeforeMediaBeforeSubtitle)
{
    LoadingWorld world;
    WindowState &s = world.s();
    s._pending_batch_switch = BatchJob{QStringLiteral("/m/j.mp4"), QStringLiteral("/m/j.srt"), 0,
                                       std::nullopt, std::nullopt};
    s._pending_load_path = QStringLiteral("/m/a.mp4");
    s._pending_srt_path = QStringLiteral("/m/a.srt");
    // With all three kinds queued, one call takes the batch job and leaves the other two. The next
    // call takes the media path and leaves the subtitle.
    world.loading()._maybe_process_pending_switch();
    EXPECT_FALSE(s._pending_batch_switch);
    EXPECT_EQ(s._pending_load_path, QStringLiteral("/m/a.mp4"));
    EXPECT_EQ(s._pending_srt_path, QStringLiteral("/m/a.srt"));
    world.loading()._maybe_process_pending_switch();
    EXPECT_FALSE(s._pending_load_path);
    EXPECT_FALSE(s._pending_load_apply_outputs);
    EXPECT_EQ(s._pending_srt_path, QStringLiteral("/m/a.srt"));
}

TEST(Loading_Queue, QueuedSubtitleRecordsOnlyAnExplicitChoice)
{
    LoadingWorld world;
    WindowState &s = world.s();
    s.video_path = QStringLiteral("/m/a.mp4");
    s._pending_srt_path = QStringLiteral("/m/a.srt");
    s._pending_srt_explicit = false;
    world.loading()._maybe_process_pending_switch();
    EXPECT_FALSE(s._pending_srt_path);
    // The flag goes back to true once the request is served, so a "not explicit" mark does not
    // carry over to the next queued subtitle.
    EXPECT_TRUE(s._pending_srt_explicit);
    EXPECT_TRUE(s._explicit_srt_by_video.isEmpty());
    EXPECT_TRUE(s._loading_srt);
    // The subtitle load has really started, so its thread is stopped before the window goes away.
    world.loading()._stop_srt_thread(true);

    LoadingWorld second;
    second.s().video_path = QStringLiteral("/m/a.mp4");
    second.s()._pending_srt_path = QStringLiteral("/m/b.srt");
    // The explicit flag was left at its default here, and the choice is recorded under the path of
    // the current video.
    second.loading()._maybe_process_pending_switch();
    EXPECT_EQ(second.s()._explicit_srt_by_video.value(QStringLiteral("/m/a.mp4")),
              QStringLiteral("/m/b.srt"));
    second.loading()._stop_srt_thread(true);
}

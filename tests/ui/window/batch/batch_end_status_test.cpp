// A batch's end is what the status bar reads afterwards. The file shown before the batch comes
// back at its end and is loaded anew; what that load tells of the file (several audio tracks, no
// picture, a variable frame rate) must not replace "Batch export complete. (3/3 jobs)".

#include "batch_world.h"

#include "media_fixtures.h"
#include "ui/window/intake/media_intake.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

const QByteArray kSrt = "1\n00:00:00,100 --> 00:00:00,800\nhello there\n";

MediaRecipe two_track_recipe()
{
    return {{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
             "sine=frequency=300:sample_rate=48000:duration=2", "-f", "lavfi", "-i",
             "sine=frequency=600:sample_rate=48000:duration=2", "-map", "0:v", "-map", "1:a",
             "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
             "-c:a", "aac", "-t", "2"},
            ".mp4"};
}

struct Case
{
    const char *name;
    MediaRecipe before;
    const char *suffix;
};

TEST(BatchExport_EndStatus, TheBatchsOwnEndStaysUnderTheRestoredFilesNotices)
{
    const Case cases[] = {
        {"two audio tracks", two_track_recipe(), ".mp4"},
        {"audio only", audio_only_recipe(2.0), ".m4a"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        BatchRoad t;
        t.w().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.w()));
        const QString before = t.copy_in(media_fixture(k.before), QString("before") + k.suffix);
        const QString before_srt = t.dir.write("before.srt", kSrt);
        t.w().intake().load_video(before);
        ASSERT_TRUE(pump_until([&] { return t.s()._media_ready && !t.b()._is_load_in_progress(); },
                               30000));
        t.w().intake().load_srt(before_srt, true);
        ASSERT_TRUE(
            pump_until([&] { return t.s().srt_path && !t.b()._is_load_in_progress(); }, 30000));

        const QString clip = media_fixture(video_audio_recipe(1.0, 160, 120));
        for (const char *name : {"a", "b", "c"})
            t.add_job(t.copy_in(clip, QString("jobs/%1.mp4").arg(name)),
                      t.dir.write(QString("jobs/%1.srt").arg(name), kSrt));
        t.shown.clear();
        ASSERT_TRUE(t.run_batch()) << t.run_state();
        EXPECT_EQ(t.count_shown("Batch export complete. (3/3 jobs)"), 1);

        // The restored file's load runs to its end; the batch's end is still what shows.
        ASSERT_TRUE(pump_until(
            [&] {
                return !t.b()._is_load_in_progress() && t.s()._video_duration_s &&
                       t.s().video_path == std::optional<QString>(before);
            },
            30000))
            << t.run_state();
        pump_for(500);
        EXPECT_EQ(t.status(), "Batch export complete. (3/3 jobs)") << t.run_state();
    }
}

} // namespace

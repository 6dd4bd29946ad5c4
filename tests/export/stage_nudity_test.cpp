/*
 * Checks how nudity detection handles its mode, its frame sampling and its progress, up to the
 * point where frames would be examined. The two text helpers are tested as plain functions.
 * detect_auto_nudity_ranges runs with a fake FFmpeg that writes no frames, so the results are an
 * exception or an empty list, read together with the recorded lines and percentages.
 */
#include "env_guard.h"
#include "export/stage_nudity.h"
#include "export_test_support.h"
#include "fake_tool.h"
#include "media_fixtures.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Export_NudityDetection, FpsTextAndScanFraction)
{
    EXPECT_EQ(auto_nudity_fps_text(12.0), QStringLiteral("12"));
    EXPECT_EQ(auto_nudity_fps_text(14.0), QStringLiteral("14"));
    EXPECT_EQ(auto_nudity_fps_text(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(auto_nudity_fps_text(8.0), QStringLiteral("8"));
    struct Case
    {
        const char *message;
        std::optional<double> fraction;
    };
    // The values follow 0.35 + 0.65 * scanned / total: 5 of 10 and 2 of 4 both give 0.675. A count
    // beyond the total is capped at 1.0, and a total of zero gives the 0.35 start without
    // dividing. Matching ignores letter case, extra spaces and a missing prefix; other text gives
    // no fraction.
    const std::vector<Case> cases = {
        {"Auto nudity censor: scanned 5/10 sampled frame(s)...", 0.675},
        {"Auto nudity censor: scanned 12/10 sampled frame(s)...", 1.0},
        {"Auto nudity censor: scanned 3/0 sampled frame(s)...", 0.35},
        {"SCANNED  2/4  Sampled Frame", 0.675},
        {"Auto nudity censor: something else", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<double> f = auto_nudity_scan_fraction(QString::fromLatin1(c.message));
        ASSERT_EQ(f.has_value(), c.fraction.has_value()) << c.message;
        if (f) {
            EXPECT_DOUBLE_EQ(*f, *c.fraction) << c.message;
        }
    }
}

TEST(Export_NudityDetection, ModeOffRunsNothing)
{
    TempDir dir;
    ExportOptions o = job_options(dir.write("in.mp4", "not even media"), dir.file("out.mp4"));
    // A mode text that is not recognised counts as off.
    o.auto_nudity_mode = "Extreme-ish";
    ExportWorker w(o);
    SignalRecorder rec(w);
    // Any start of this tool would leave a file behind, so the test can prove that FFmpeg was not
    // called.
    const QString never = write_fake_tool(dir.file("tools"), "ffmpeg",
                                          FakeStep{.touch = {"{dir}/ffmpeg.ran"}, .exit_code = 1});
    EXPECT_TRUE(detect_auto_nudity_ranges(w, never, o.video_path, dir.path()).empty());
    EXPECT_TRUE(rec.lines.isEmpty());
    EXPECT_TRUE(rec.pcts.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.file("tools/ffmpeg.ran")));
}

TEST(Export_NudityDetection, SamplingFailuresAndEmptySamples)
{
    // The detector packages must be present for sampling to start.
    const QString pack = QFileInfo(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).absolutePath() +
                         "/test-pack/detect";
    ASSERT_TRUE(QFileInfo(pack).isDir()) << "the detector test pack is not built";
    EnvGuard env;
    // Must be set before detection is called, because the packages are looked up under this
    // folder.
    env.set("ProgramData", QFile::encodeName(pack));
    const QString video = media_fixture(video_only_recipe(2.0));
    struct Case
    {
        int exit_code;
        const char *error;
    };
    // A failing exit code must raise an error, while a clean exit without any frames is a valid,
    // empty result.
    for (const Case &c :
         {Case{4, "Auto nudity frame sampling failed (exit 4)."}, Case{0, nullptr}}) {
        TempDir dir;
        ExportOptions o = job_options(video, dir.file("out.mp4"));
        o.auto_nudity_mode = "normal";
        ExportWorker w(o);
        SignalRecorder rec(w);
        const QString fake =
            write_fake_tool(dir.file("tools"), "ffmpeg", FakeStep{.exit_code = c.exit_code});
        if (c.error) {
            try {
                detect_auto_nudity_ranges(w, fake, video, dir.path());
                FAIL() << "no failure";
            } catch (const std::runtime_error &e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            continue;
        }
        EXPECT_TRUE(detect_auto_nudity_ranges(w, fake, video, dir.path()).empty());
        EXPECT_TRUE(
            rec.has_line("Auto nudity censor: sampling video at 12 fps for normal detection..."));
        EXPECT_TRUE(rec.has_line("Auto nudity censor: no sample frames were generated."));
        // The window of the stage ends at 0.28 of the percent window without censoring.
        EXPECT_EQ(rec.pcts.last(), 28);
        // The frames folder is created even though sampling put nothing in it.
        EXPECT_TRUE(QFileInfo(dir.file("auto_nudity_frames")).isDir());
    }
}

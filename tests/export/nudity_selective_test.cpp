/*
 * Checks the pass that renders only the parts of a video around the censored ranges and joins them
 * with the untouched parts. One test follows a single window through its part files, log lines and
 * output frames, and another repeats the effect check on other codecs. The rest cover refusals,
 * empty input, cancelling and the frame offset at a window's start. `run_selective` is the common
 * way in, and `selective_error` wraps it for runs that must fail. Frame numbers assume 25 frames a
 * second.
 */
#include "export/nudity_selective_effect.h"

#include "effect_stage_world.h"
#include "fake_tool.h"
#include "media_fixtures.h"
#include "video_frame_metrics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace purlo;
using namespace purlo::test;

namespace {

// Sets `has_audio` from the input before the pass reads the context. On a runtime error the log
// goes to stderr and the error travels on, so refusals that a test expects print their log too.
QString run_selective(EffectStageWorld &world, const QString &input,
                      const std::vector<Range> &ranges)
{
    world.ctx.has_audio = probe_media(input).audio_streams > 0;
    try {
        return _run_auto_nudity_selective_video_effect(world.w(), world.ctx, input, ranges);
    } catch (const std::runtime_error &) {
        std::fprintf(stderr, "%s\n", qPrintable(world.joined_lines()));
        throw;
    }
}

// Returns the error's text, or an empty string when the run succeeds, so an unexpected success
// fails the comparison with the message. Exceptions of other types pass through.
QString selective_error(EffectStageWorld &world, const QString &input,
                        const std::vector<Range> &ranges)
{
    try {
        run_selective(world, input, ranges);
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Windows of 0.1 s, the first at 1 s. With 25 of them every 2 s, the last is 49.0 to 49.1 s, still
// inside a one-minute clip, so none is lost to clipping.
std::vector<Range> spaced_windows(int count, double every_s)
{
    std::vector<Range> ranges;
    for (int i = 0; i < count; ++i)
        ranges.emplace_back(1.0 + i * every_s, 1.1 + i * every_s);
    return ranges;
}

} // namespace

TEST(Export_NuditySelective, OneShortDetectionPatchesOnlyItsWindow)
{
    const QString input = effect_source("h264", 20.0);
    EffectStageWorld world("black", 16, ".mp4");
    // The range is widened by 0.1 s on both sides, which splits the video into three parts: 0 to
    // 4.9, 4.9 to 5.2 and 5.2 to 20 s.
    const QString result = run_selective(world, input, {Range(5.0, 5.1)});
    const QDir td(world.ctx.td);
    EXPECT_EQ(result, td.filePath("auto_nudity_selective.mp4"));
    for (const char *f : {"auto_nudity_selective_parts/part_0000.mkv",
                          "auto_nudity_selective_parts/effect_input_0001.mkv",
                          "auto_nudity_selective_parts/part_0002.mkv",
                          "auto_nudity_selective_part_0001.mkv", "auto_nudity_full_video.ffgraph",
                          "auto_nudity_selective_concat.txt", "auto_nudity_selective_video.mkv"})
        EXPECT_TRUE(QFileInfo::exists(td.filePath(f))) << f;
    // The window's render only feeds the join, so it stays in the parts' container.
    EXPECT_FALSE(QFileInfo::exists(td.filePath("auto_nudity_selective_part_0001.mp4")));

    EXPECT_TRUE(world.saw("Auto nudity censor: using selective patch-render for 1 censored "
                          "window(s)."));
    EXPECT_TRUE(world.saw("Auto nudity censor: rendering untouched part 1/3..."));
    EXPECT_TRUE(world.saw("Auto nudity censor: rendering censored part 2/3..."));
    EXPECT_TRUE(world.saw("Auto nudity censor: rendering untouched part 3/3..."));
    EXPECT_TRUE(world.saw("Auto nudity censor: concatenating selective video parts..."));
    EXPECT_TRUE(world.saw("Auto nudity censor: muxing selective output..."));
    // The parts meet where the 0.3 s window [4.9, 5.2] begins and ends.
    EXPECT_NEAR(probe_media(td.filePath("auto_nudity_selective_parts/part_0000.mkv")).duration_s,
                4.9, 0.05);
    EXPECT_NEAR(probe_media(td.filePath("auto_nudity_selective_part_0001.mkv")).duration_s, 0.3,
                0.05);
    const QFile list(td.filePath("auto_nudity_selective_concat.txt"));
    EXPECT_EQ(QFileInfo(list).size() > 0, true);

    EXPECT_TRUE(decodes_whole(result));
    const ProbeFacts out = probe_media(result);
    EXPECT_EQ(out.audio_streams, 1);
    EXPECT_NEAR(out.duration_s, 20.0, 0.5);
    // A window edge inside a frame may repeat that frame, so output frames
    // are matched to source frames by content, one index either way.
    const QRect all(0, 0, 320, 240);
    // Source frames are taken with a margin, since the match below looks one frame to either side.
    // Index k in the video is entry k - 110 of this list, while the output list starts at 111.
    const QList<GrayFrame> src = gray_frames(input, 110, 145);
    const QList<GrayFrame> frames = gray_frames(result, 111, 142);
    ASSERT_EQ(src.size(), 36);
    ASSERT_EQ(frames.size(), 32);
    // Returns the best likeness to the source frame of the same index or one of its two
    // neighbours.
    const auto best_match = [&](const GrayFrame &f, int src_index) {
        double best = 0.0;
        for (int k = src_index - 1; k <= src_index + 1; ++k)
            best = std::max(best, psnr(f, src[k - 110], all));
        return best;
    };
    // Counting black frames and matching all the others shows that the effect neither spills over
    // nor leaves a gap. Three are expected, for the frames at 5.00, 5.04 and 5.08 s; the rest of
    // the widened window has to keep its picture.
    int black = 0;
    for (int i = 0; i < frames.size(); ++i) {
        if (mean_luma(frames[i], all) <= 20.0)
            ++black;
        else
            EXPECT_GE(best_match(frames[i], 111 + i), 35.0) << "output frame " << 111 + i;
    }
    EXPECT_EQ(black, 3);
    // The frames shown during 5.0-5.1 s (125, 126, 127) are nowhere in the output.
    for (const int covered : {125, 126, 127})
        for (const GrayFrame &f : frames)
            EXPECT_LT(psnr(f, src[covered - 110], all), 30.0)
                << covered << " at " << (&f - &frames[0]) + 111;
    // Frames far from the window, at 2.4, 12 and 19.6 s. Those after it may come one index later
    // because of the repeated frame, so both positions are tried.
    for (const int kept : {60, 300, 490})
        EXPECT_GE(std::max(psnr(gray_frame_at(result, kept), gray_frame_at(input, kept), all),
                           psnr(gray_frame_at(result, kept + 1), gray_frame_at(input, kept), all)),
                  35.0)
            << kept;
    ASSERT_FALSE(world.percents.isEmpty());
    EXPECT_EQ(world.percents.last(), 88);
}

TEST(Export_NuditySelective, BlurWindowOnHevcAndVp9Sources)
{
    for (const QString codec : {"hevc", "vp9"}) {
        SCOPED_TRACE(codec.toStdString());
        const QString input = effect_source(codec, 8.0);
        EffectStageWorld world("blur", 16, ".mkv");
        // Frame 80, at 3.2 s, falls inside this range; the kept frames checked below, 20, 70, 90
        // and 150, lie on both sides of it.
        const QString result = run_selective(world, input, {Range(3.0, 3.4)});
        EXPECT_EQ(QFileInfo(result).fileName(), "auto_nudity_selective.mkv");
        EXPECT_TRUE(decodes_whole(result));
        const ProbeFacts out = probe_media(result);
        EXPECT_EQ(out.audio_streams, 1);
        EXPECT_NEAR(out.duration_s, 8.0, 0.5);
        const QRect all(0, 0, 320, 240);
        const GrayFrame src = gray_frame_at(input, 80);
        const GrayFrame fx = gray_frame_at(result, 80);
        EXPECT_LE(mean_abs_gradient(fx, all), 0.5 * mean_abs_gradient(src, all));
        EXPECT_GE(mean_abs_diff(fx, src, all), 10.0);
        for (const int kept : {20, 70, 90, 150})
            EXPECT_GE(psnr(gray_frame_at(result, kept), gray_frame_at(input, kept), all), 35.0)
                << kept;
    }
}

TEST(Export_NuditySelective, PlansBeyondThePlannerLimitsAreRefused)
{
    const QString minute = effect_source("h264", 60.0, 160, 120);
    const QString short_one = effect_source("h264", 5.0, 160, 120);
    struct Case
    {
        QString input;
        std::vector<Range> ranges;
        const char *reason;
    };
    // The first plan has too many windows. The second has fewer but is still too fragmented, and
    // so is a single short window when the whole clip lasts only 5 s.
    const Case cases[] = {
        {minute, spaced_windows(25, 2.0),
         "too many isolated censor windows for selective patch-render"},
        {minute, spaced_windows(11, 5.0),
         "censor windows are too fragmented for stable selective patch-render"},
        {short_one,
         {Range(2.0, 2.1)},
         "censor windows are too fragmented for stable selective patch-render"},
    };
    for (const Case &c : cases) {
        EffectStageWorld world;
        EXPECT_EQ(selective_error(world, c.input, c.ranges),
                  QString("Auto nudity selective render skipped: ") + c.reason + ".");
        // The refusal has to come before any file is written, so the folder is left empty.
        EXPECT_TRUE(QDir(world.ctx.td).isEmpty());
    }
}

TEST(Export_NuditySelective, UnsupportedCodecFailsWithoutParts)
{
    const QString input = effect_source("mpeg4", 8.0, 160, 120);
    EffectStageWorld world;
    EXPECT_EQ(selective_error(world, input, {Range(3.0, 3.1)}),
              "Auto nudity selective mode supports H.264/H.265/VP9 sources only.");
    // The codec is checked before the parts folder is made.
    EXPECT_FALSE(QFileInfo::exists(QDir(world.ctx.td).filePath("auto_nudity_selective_parts")));
}

TEST(Export_NuditySelective, NothingLeftAfterClippingReturnsTheInput)
{
    const QString input = effect_source("h264", 8.0, 160, 120);
    EffectStageWorld world;
    EXPECT_EQ(run_selective(world, input, {}), input);
    // The range starts after the 8 s clip has ended, so clipping removes it and the input's own
    // path comes back without a log line.
    EXPECT_EQ(run_selective(world, input, {Range(9.0, 10.0)}), input);
    EXPECT_TRUE(world.lines.isEmpty());
}

TEST(Export_NuditySelective, CancelDuringAPartEndsAsTheJobsCancellation)
{
    const QString input = effect_source("h264", 8.0, 160, 120);
    EffectStageWorld world;
    const QString marker = world.dir.file("rendering");
    // The first part's render waits long enough to be cancelled.
    const QStringList real = exec_real(ffmpeg_path());
    // Only a command whose last argument ends in part_0000.mkv is held up; other calls go straight
    // to the real tool. The 60 s sleep keeps the render running while the marker is noticed.
    world.ctx.ffmpeg = write_fake_tool(
        world.dir.file("bin"), "ffmpeg",
        FakeTool{.run = {.exec = real},
                 .cases = {{FakeWhen{.last_arg = "part_0000\\.mkv$"},
                            FakeStep{.touch = {marker}, .sleep_s = 60, .exec = real}}}});
    // Ends the wait below if the run is over before the marker appears; without it the join would
    // never return.
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        while (!stop && !QFileInfo::exists(marker))
            QThread::msleep(20);
        world.w().cancel();
    });
    bool cancelled = false;
    try {
        run_selective(world, input, {Range(3.0, 3.1)});
    } catch (const ExportWorker::ExportCancelled &) {
        // The cancellation must arrive as its own type, not as an ordinary render error.
        cancelled = true;
    }
    // Set before the join, because the thread may still be polling for the marker.
    stop = true;
    canceller.join();
    EXPECT_TRUE(cancelled);
    // A cancelled run must not go on to the full-length pass, and the next part must not start.
    EXPECT_FALSE(world.joined_lines().contains("rendering one continuous mask pass"));
    EXPECT_FALSE(world.saw("Auto nudity censor: rendering censored part 2/3..."));
}

TEST(Export_NuditySelective, LocalRangesStartFromTheWindowsFirstFrame)
{
    // At 25 frames a second the first frame at or after 4.9 s is number 123, at 4.92 s, so the
    // offset is 0.02. A window at 5.0 s starts right on frame 125 and has none.
    EXPECT_NEAR(window_frame_phase(4.9, 25.0), 0.02, 1e-9);
    EXPECT_NEAR(window_frame_phase(5.0, 25.0), 0.0, 1e-9);
    // With 0.08 as the third argument, a window at 0 has its first frame 0.08 s in.
    EXPECT_NEAR(window_frame_phase(0.0, 25.0, 0.08), 0.08, 1e-9);
    // A frame rate of zero gives no offset instead of a division by zero.
    EXPECT_NEAR(window_frame_phase(4.9, 0.0), 0.0, 1e-9);
}

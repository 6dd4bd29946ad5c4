/*
 * Checks the full-length mask pass at three levels: the text of its filter graph, the arguments of
 * its command, and the frames of real renders. The text tests run no tool, and most compare whole
 * strings or lists, so a change in the order of filters or options fails them. The render tests go
 * through `run_full`, which probes the input for sound before it starts the pass. They then
 * compare frames of source and result inside and outside the censored range, and read the log
 * lines, percentages and temp folder of the `EffectStageWorld`. The last test makes audio copying
 * fail to drive the retries.
 */
#include "export/nudity_full_pass.h"

#include "effect_stage_world.h"
#include "fake_tool.h"
#include "media_fixtures.h"
#include "video_frame_metrics.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>

using namespace purlo;
using namespace purlo::test;

namespace {

// All three end before the 20 s duration used with them, so none is clipped.
const std::vector<Range> kThreeRanges{Range(1, 2), Range(5, 6.5), Range(10, 11)};

// Sets `has_audio` from the input, as the command's audio arguments depend on it. When the pass
// throws, the collected log goes to stderr first, since the exception alone doesn't show which
// steps ran.
QString run_full(EffectStageWorld &world, const QString &input, const std::vector<Range> &ranges,
                 const AutoNudityFullPassOptions &options = {})
{
    world.ctx.has_audio = probe_media(input).audio_streams > 0;
    try {
        return _run_auto_nudity_full_video_effect(world.w(), world.ctx, input, ranges, options);
    } catch (...) {
        std::fprintf(stderr, "%s\n", qPrintable(world.joined_lines()));
        throw;
    }
}

// The paths need not exist, because the tests only build argument lists from the plan. "Profile 0"
// has no effect with the default target: the full lists expected in AudioRowsOfTheCommand hold no
// -profile:v.
FullPassCommandPlan plan_for(const QString &encode_target = "libx264")
{
    FullPassCommandPlan plan;
    plan.input_video = "/w/in.mp4";
    plan.graph_path = "/w/auto_nudity_full_video.ffgraph";
    plan.output = "/w/auto_nudity.mp4";
    plan.encode_target = encode_target;
    plan.source_pix_fmt = QStringLiteral("yuv420p");
    plan.source_profile = QStringLiteral("Profile 0");
    return plan;
}

} // namespace

TEST(Export_NudityFullPass, GraphsWithThreeRanges)
{
    // The terms are joined with "+", so the sum is nonzero, and the overlay on, while the time
    // lies in at least one range.
    const QString expr = _range_enable_expr(kThreeRanges, 20.0);
    EXPECT_EQ(expr, "between(t,1.000000,2.000000)+between(t,5.000000,6.500000)+between(t,10.000000,"
                    "11.000000)");
    // The source is split, one copy is covered and laid over the other only while the expression
    // holds. At strength 16 black is a plain opaque fill, so neither branch needs a pixel format.
    EXPECT_EQ(
        auto_nudity_full_pass_graph(mask_effect_params(16, "black"), QStringLiteral("yuv420p"),
                                    expr),
        "[0:v]split=2[base][fxsrc];[fxsrc]drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill[fxraw];"
        "[fxraw]setsar=1[fx];[base]setsar=1[base2];[base2][fx]overlay=enable='between(t,1."
        "000000,2.000000)+between(t,5.000000,6.500000)+between(t,10.000000,11.000000)':x=0:y="
        "0:eval=frame:format=auto,setpts=PTS-STARTPTS[vout]");
    // Blur puts the source's pixel format on both branches before the overlay, so the two copies
    // meet in the same format. Strength 4 gives a luma radius of 6 and half of that for chroma.
    EXPECT_EQ(
        auto_nudity_full_pass_graph(mask_effect_params(4, "blur"), QStringLiteral("yuv420p"), expr),
        "[0:v]split=2[base][fxsrc];[fxsrc]boxblur=luma_radius=6:luma_power=1:chroma_radius=3:"
        "chroma_power=1[fxraw];[fxraw]format=yuv420p,setsar=1[fx];[base]format=yuv420p,setsar"
        "=1[base2];[base2][fx]overlay=enable='between(t,1.000000,2.000000)+between(t,5.000000,"
        "6.500000)+between(t,10.000000,11.000000)':x=0:y=0:eval=frame:format=auto,setpts=PTS-"
        "STARTPTS[vout]");
    // Black below full opacity carries the alpha; no pixel format reaches the base.
    EXPECT_TRUE(
        auto_nudity_full_pass_graph(mask_effect_params(4, "black"), QStringLiteral("yuv420p"), "0")
            .contains("[fxraw]format=rgba,colorchannelmixer=aa=0.250000,setsar=1[fx];[base]"
                      "setsar=1[base2];"));
}

TEST(Export_NudityFullPass, PixelateDivisorAndMissingPixelFormat)
{
    struct Case
    {
        int strength;
        const char *divisor;
    };
    // Strengths 11 and 12 are neighbours with different divisors, 30 and 32, so a slip of one step
    // in the mapping is caught.
    for (const Case c : {Case{4, "iw/12)"}, Case{11, "iw/30)"}, Case{12, "iw/32)"}}) {
        const QString g = auto_nudity_full_pass_graph(mask_effect_params(c.strength, "pixelate"),
                                                      std::nullopt, "0");
        EXPECT_TRUE(g.contains(c.divisor)) << g.toStdString();
        EXPECT_TRUE(g.contains("[fxraw]setsar=1[fx];[base0]setsar=1[base2];")) << g.toStdString();
        // With no known source format, no yuv format may be forced on a branch.
        EXPECT_FALSE(g.contains("format=y"));
    }
}

TEST(Export_NudityFullPass, EnableExpressionClipsAndSkipsEmptyTerms)
{
    // No range gives the constant 0, a valid expression that never turns the overlay on; an empty
    // string would leave the filter option without a value.
    EXPECT_EQ(_range_enable_expr({}, 10.0), "0");
    // With a duration of 10 s, 9 to 12 is cut to 9 to 10, while 11 to 13 starts past the end and
    // leaves no term at all.
    EXPECT_EQ(_range_enable_expr({Range(9, 12), Range(11, 13)}, 10.0),
              "between(t,9.000000,10.000000)");
}

TEST(Export_NudityFullPass, RenderWindowRatios)
{
    // The first pair matches the 30 and 88 percent that EffectsOnRealSources sees as its first and
    // last progress values.
    EXPECT_EQ(auto_nudity_render_ratios(false, false), std::make_pair(0.3, 0.88));
    EXPECT_EQ(auto_nudity_render_ratios(false, true), std::make_pair(0.3, 0.72));
    EXPECT_EQ(auto_nudity_render_ratios(true, false), std::make_pair(0.22, 0.5));
    EXPECT_EQ(auto_nudity_render_ratios(true, true), std::make_pair(0.22, 0.42));
}

TEST(Export_NudityFullPass, AudioRowsOfTheCommand)
{
    ExportRunContext ctx;
    ctx.ffmpeg = "/usr/bin/ffmpeg";
    ctx.has_audio = true;
    ctx.a_bps = 128000;
    const QStringList video{"-c:v", "libx264", "-preset", "veryfast", "-crf", "20"};
    // The expected lists are put together from shared pieces, so the cases below differ only in
    // their audio arguments and in the timestamp option. Order counts, because whole lists are
    // compared.
    const QStringList head{"/usr/bin/ffmpeg",
                           "-y",
                           "-fflags",
                           "+genpts",
                           "-i",
                           "/w/in.mp4",
                           "-filter_complex_script",
                           "/w/auto_nudity_full_video.ffgraph",
                           "-map",
                           "[vout]"};
    const QStringList middle =
        QStringList{"-map_metadata", "-1", "-map_chapters", "-1"} + video +
        QStringList{"-bf", "0", "-fps_mode", "passthrough", "-pix_fmt", "yuv420p"};
    const QStringList end{"-avoid_negative_ts", "make_zero", "-muxpreload",       "0",
                          "-muxdelay",          "0",         "/w/auto_nudity.mp4"};
    // With sound the muxer keeps an MP4's AAC priming before 0.
    QStringList end_with_audio = end;
    // Index 1 is the value that follows -avoid_negative_ts.
    end_with_audio[1] = "auto";
    const QStringList audio_map{"-map", "0:a:0"};
    // These go with encoding only: ffmpeg can't filter a stream that it copies.
    const QStringList resample{"-af", "aresample=async=1:first_pts=0", "-shortest"};

    struct Case
    {
        const char *mode;
        const char *acodec;
        bool has_audio;
        QStringList expected;
    };
    // PCM gets no -b:a although the context holds a bitrate. The last row asks for a copy of sound
    // that isn't there: `has_audio` wins, so nothing is mapped and -an is given.
    const Case cases[] = {
        {"copy", "aac", true,
         head + audio_map + middle + QStringList{"-c:a", "copy"} + end_with_audio},
        {"encode", "aac", true,
         head + audio_map + middle + QStringList{"-c:a", "aac", "-b:a", "128000"} + resample +
             end_with_audio},
        {"encode", "pcm_s16le", true,
         head + audio_map + middle + QStringList{"-c:a", "pcm_s16le"} + resample + end_with_audio},
        {"none", "aac", true, head + middle + QStringList{"-an"} + end},
        {"copy", "aac", false, head + middle + QStringList{"-an"} + end},
    };
    for (const Case &c : cases) {
        ctx.acodec_out = c.acodec;
        ctx.has_audio = c.has_audio;
        EXPECT_EQ(_cmd_for_video_args(ctx, plan_for(), video, "libx264", c.mode), c.expected)
            << c.mode << " " << c.acodec;
    }
    // A word outside the three counts as copy; blanks and case do not matter.
    EXPECT_EQ(resolve_auto_nudity_audio_mode("mute"), "copy");
    EXPECT_EQ(resolve_auto_nudity_audio_mode(" NONE "), "none");
    EXPECT_EQ(resolve_auto_nudity_audio_mode(" Encode"), "encode");
    EXPECT_EQ(resolve_auto_nudity_audio_mode(""), "copy");
}

TEST(Export_NudityFullPass, ProfileFollowsTheEncodeTargetAndShiftReadsASecondInput)
{
    ExportRunContext ctx;
    ctx.ffmpeg = "/usr/bin/ffmpeg";
    ctx.has_audio = true;
    ctx.acodec_out = "aac";
    // The source's "Profile 0" is passed on as plain 0 for libvpx-vp9, while the target name "vp9"
    // gets no profile at all.
    EXPECT_TRUE(_cmd_for_video_args(ctx, plan_for("libvpx-vp9"), {}, "libvpx-vp9", "none")
                    .join(' ')
                    .contains("-profile:v 0"));
    EXPECT_FALSE(
        _cmd_for_video_args(ctx, plan_for("vp9"), {}, "vp9", "none").contains("-profile:v"));
    // Hardware name for the B-frame tail, the request's family for the profile.
    FullPassCommandPlan h264 = plan_for("libx264");
    h264.source_profile = QStringLiteral("Main");
    const QString hw =
        _cmd_for_video_args(ctx, h264, {"-c:v", "h264_nvenc"}, "h264_nvenc", "none").join(' ');
    EXPECT_TRUE(hw.contains("-c:v h264_nvenc -bf 0 -fps_mode passthrough -pix_fmt yuv420p "
                            "-profile:v main"))
        << hw.toStdString();

    // -itsoffset acts on the input that follows it, so the same file is opened a second time and
    // the sound is mapped from input 1. Copy mode is asked for, yet a shifted track is encoded and
    // resampled.
    FullPassCommandPlan shifted = plan_for();
    shifted.audio_shift_s = -0.08;
    const QString cmd = _cmd_for_video_args(ctx, shifted, {}, "libx264", "copy").join(' ');
    EXPECT_TRUE(cmd.contains("-i /w/in.mp4 -itsoffset -0.080000 -i /w/in.mp4 "
                             "-filter_complex_script"))
        << cmd.toStdString();
    EXPECT_TRUE(cmd.contains("-map [vout] -map 1:a:0"));
    EXPECT_TRUE(cmd.contains("-c:a aac -af aresample=async=1:first_pts=0 -shortest"));
}

TEST(Export_NudityFullPass, EffectsOnRealSources)
{
    struct Case
    {
        const char *codec;
        const char *effect;
        const char *suffix;
    };
    // Each codec is paired with a different effect, so three renders cover all six.
    for (const Case c : {Case{"h264", "blur", ".mp4"}, Case{"hevc", "black", ".mkv"},
                         Case{"vp9", "pixelate", ".mkv"}}) {
        SCOPED_TRACE(c.codec);
        const QString input = effect_source(c.codec, 3.0);
        EffectStageWorld world(c.effect, 16, c.suffix);
        const QString result = run_full(world, input, {Range(1.0, 2.0)});
        EXPECT_EQ(QFileInfo(result).fileName(), QString("auto_nudity") + c.suffix);
        EXPECT_TRUE(world.saw(
            "Auto nudity censor: rendering one continuous mask pass for stable timing..."));
        EXPECT_TRUE(decodes_whole(result));
        const ProbeFacts out = probe_media(result);
        EXPECT_EQ(out.audio_streams, 1);
        EXPECT_NEAR(out.duration_s, probe_media(input).duration_s, 0.5);
        ASSERT_FALSE(world.percents.isEmpty());
        // The progress has to span the whole share given to this pass, from 30 to 88 percent.
        EXPECT_EQ(world.percents.first(), 30);
        EXPECT_EQ(world.percents.last(), 88);

        const QRect all(0, 0, 320, 240);
        // At 25 frames a second, frame 37 is shown at 1.48 s, inside the censored second. Frames
        // 10 and 60, at 0.4 and 2.4 s, lie outside it.
        const GrayFrame src = gray_frame_at(input, 37);
        const GrayFrame fx = gray_frame_at(result, 37);
        ASSERT_TRUE(src.valid() && fx.valid());
        if (QString(c.effect) == "black") {
            // Black in limited-range video has a luma of 16, so 20 leaves a little room for
            // encoding error.
            EXPECT_LE(mean_luma(fx, all), 20.0);
        } else if (QString(c.effect) == "blur") {
            EXPECT_LE(mean_abs_gradient(fx, all), 0.5 * mean_abs_gradient(src, all));
        }
        // For pixelate this is the only check that the effect is there.
        EXPECT_GE(mean_abs_diff(fx, src, all), 10.0);
        // The whole video is encoded again, so untouched frames are compared by closeness and not
        // for equality.
        EXPECT_GE(psnr(gray_frame_at(result, 60), gray_frame_at(input, 60), QRect(), true), 35.0);
        EXPECT_GE(psnr(gray_frame_at(result, 10), gray_frame_at(input, 10), QRect(), true), 35.0);
    }
}

TEST(Export_NudityFullPass, NoRangeInsideTheInputRendersNothing)
{
    const QString input = effect_source("h264", 3.0);
    EffectStageWorld world;
    EXPECT_EQ(run_full(world, input, {}), input);
    // The first range starts exactly where the 3 s clip ends, and that already counts as outside.
    EXPECT_EQ(run_full(world, input, {Range(3.0, 4.0), Range(5, 6)}), input);
    EXPECT_TRUE(world.lines.isEmpty());
    EXPECT_TRUE(world.percents.isEmpty());
    // The pass has to return before it writes its graph or any other file.
    EXPECT_TRUE(QDir(world.ctx.td).isEmpty());
}

TEST(Export_NudityFullPass, SmallFramesRenderEveryEffectAtStrength16)
{
    struct Case
    {
        int w, h;
        const char *effect;
    };
    // boxblur refuses a radius above half the smaller side of a plane. A 128x72 frame in 4:2:0 has
    // chroma planes of 64x36, so their radius may not exceed 18, and a strong blur must be limited
    // to fit.
    for (const Case c : {Case{160, 90, "blur"}, Case{128, 72, "blur"}, Case{128, 72, "black"},
                         Case{128, 72, "pixelate"}}) {
        SCOPED_TRACE(QString("%1x%2 %3").arg(c.w).arg(c.h).arg(c.effect).toStdString());
        const QString input = effect_source("h264", 2.0, c.w, c.h);
        EffectStageWorld world(c.effect, 16);
        const QString result = run_full(world, input, {Range(0.5, 1.5)});
        EXPECT_TRUE(decodes_whole(result));
        const QRect all(0, 0, c.w, c.h);
        // Frame 25 is shown at 1.0 s, the middle of the range.
        EXPECT_GE(mean_abs_diff(gray_frame_at(result, 25), gray_frame_at(input, 25), all), 10.0);
    }
}

TEST(Export_NudityFullPass, HardwareThenSoftwareThenAudioReencode)
{
    // The tool written below hands its arguments to the real ffmpeg unless the value of -c:a is
    // exactly "copy"; then it exits with 3. Encoded audio therefore still works and the last retry
    // can succeed.
    const QString input = effect_source("h264", 2.0, 160, 120);
    EffectStageWorld world;
    // Copying the audio fails in this stand-in, whatever the encoder.
    world.ctx.ffmpeg =
        write_fake_tool(world.dir.file("bin"), "ffmpeg",
                        FakeTool{.run = {.exec = exec_real(ffmpeg_path())},
                                 .cases = {{FakeWhen{.flag = "-c:a", .flag_value = "^copy$"},
                                            FakeStep{.exit_code = 3}}}});
    const QString result = run_full(world, input, {Range(0.5, 1.0)});
    // Whether a hardware encoder is tried depends on the machine, so its retry message is expected
    // only where the log names one.
    if (world.joined_lines().contains("hardware encoder (h264_nvenc)")) {
        EXPECT_TRUE(
            world.saw("Auto nudity censor: hardware path failed; retrying software encoder..."));
    }
    EXPECT_TRUE(
        world.saw("Auto nudity censor: audio copy mux failed; retrying with audio re-encode..."));
    // A good exit isn't enough: the file from the last attempt must decode to its end and still
    // have its sound.
    EXPECT_TRUE(decodes_whole(result));
    EXPECT_EQ(probe_media(result).audio_streams, 1);
}

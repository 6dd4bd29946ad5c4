/*
 * Checks that the sound keeps its place against the picture when an effect stage rebuilds the
 * video and the source audio is joined back on. The first two tests need no media: they pin the
 * shift computed from the two stream starts and the exact FFmpeg argument lists that the run
 * context's codec and bitrate lead to. The others run FFmpeg on sources that hold one white frame
 * and one short tone burst, then find both marks again in the output. Comparing the distance
 * between the marks before and after shows a drift that stream durations alone would hide.
 */
#include "export/audio_timeline.h"
#include "export/effect_audio_mux.h"
#include "export/nudity_full_pass.h"
#include "export/nudity_selective_effect.h"
#include "export/standalone_mask_effect.h"

#include "effect_stage_world.h"
#include "media_fixtures.h"
#include "video_frame_metrics.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>

using namespace purlo;
using namespace purlo::test;

// The expected shift is the audio start minus the video start, but never above zero. A video start
// of 0.08 with audio at 0.0 gives -0.08, while audio that starts 0.1 after the video gives 0
// rather than +0.1, because that delay belongs to the source and must survive.
TEST(Export_EffectAudioSync, ShiftKeepsTheInputsOwnOffset)
{
    struct Case
    {
        // Start times in seconds of the video and the audio; empty means the start is not known,
        // and the table expects no shift then.
        std::optional<double> v, a;
        double shift;
    };
    const Case cases[] = {
        {0.0, 0.1, 0.0},    // audio after the video: copied as it is
        {0.08, 0.0, -0.08}, // video after the audio: the audio moves back
        {std::nullopt, std::nullopt, 0.0},
        {1.4, 1.4, 0.0},
        {0.0, -0.05, -0.05},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(effect_audio_shift_s(c.v, c.a), c.shift, 1e-12);
}

// Whole argument lists are compared because FFmpeg reads options by position: one that moves to
// the other side of an -i or of the output name changes its meaning.
TEST(Export_EffectAudioSync, MuxCommandsCopyOrShiftAndReencode)
{
    ExportRunContext ctx;
    ctx.ffmpeg = "/usr/bin/ffmpeg";
    ctx.acodec_out = "aac";
    ctx.a_bps = 96000;
    // With no shift and no re-encoding both streams are copied, so the list holds no -itsoffset,
    // no bitrate, no audio filter and no -shortest, although the context carries a codec and a
    // bitrate.
    EXPECT_EQ(
        effect_audio_mux_command(ctx, "/w/v.mkv", "/w/in.mp4", std::nullopt, false, "/w/o.mp4"),
        (QStringList{"/usr/bin/ffmpeg",
                     "-y",
                     "-fflags",
                     "+genpts",
                     "-i",
                     "/w/v.mkv",
                     "-i",
                     "/w/in.mp4",
                     "-map",
                     "0:v:0",
                     "-map",
                     "1:a:0",
                     "-map_metadata",
                     "-1",
                     "-map_chapters",
                     "-1",
                     "-c:v",
                     "copy",
                     "-c:a",
                     "copy",
                     "-avoid_negative_ts",
                     "auto",
                     "-muxpreload",
                     "0",
                     "-muxdelay",
                     "0",
                     "/w/o.mp4"}));
    // The offset stands between the two inputs because -itsoffset applies to the input that
    // follows it, so -0.08 moves the audio and leaves the picture alone. The aresample filter can
    // appear only in this form, since FFmpeg cannot filter a stream that it copies.
    EXPECT_EQ(effect_audio_mux_command(ctx, "/w/v.mkv", "/w/in.mp4", -0.08, true, "/w/o.mp4"),
              (QStringList{"/usr/bin/ffmpeg",
                           "-y",
                           "-fflags",
                           "+genpts",
                           "-i",
                           "/w/v.mkv",
                           "-itsoffset",
                           "-0.080000",
                           "-i",
                           "/w/in.mp4",
                           "-map",
                           "0:v:0",
                           "-map",
                           "1:a:0",
                           "-map_metadata",
                           "-1",
                           "-map_chapters",
                           "-1",
                           "-c:v",
                           "copy",
                           "-c:a",
                           "aac",
                           "-b:a",
                           "96000",
                           "-af",
                           "aresample=async=1:first_pts=0",
                           "-shortest",
                           "-avoid_negative_ts",
                           "auto",
                           "-muxpreload",
                           "0",
                           "-muxdelay",
                           "0",
                           "/w/o.mp4"}));
    // The context still holds 96000 here, so it is the PCM codec that drops the bitrate option:
    // uncompressed audio has its rate fixed by the sample format.
    ctx.acodec_out = "pcm_s24le";
    EXPECT_FALSE(effect_audio_reencode_args(ctx).contains("-b:a"));
    EXPECT_EQ(effect_video_copy_command("/f", "/in.mkv", "/out.mkv", 1.5),
              (QStringList{"/f",
                           "-y",
                           "-fflags",
                           "+genpts",
                           "-i",
                           "/in.mkv",
                           "-map",
                           "0:v:0",
                           "-map_metadata",
                           "-1",
                           "-map_chapters",
                           "-1",
                           "-c:v",
                           "copy",
                           "-an",
                           "-t",
                           "1.500000",
                           "-avoid_negative_ts",
                           "make_zero",
                           "-muxpreload",
                           "0",
                           "-muxdelay",
                           "0",
                           "/out.mkv"}));
}

// The flash and the tone burst keep the source's offset through each renderer.
class Export_EffectAudioSyncRender : public ::testing::TestWithParam<const char *>
{
};

// The flash sits near 5 s and the effects are applied between 1 s and 2.1 s, so neither mark falls
// inside a changed range. In the "delayed" source the burst comes about 0.1 s after the flash; in
// the "late" one it comes about 0.08 s before it, so the expected offset is negative.
TEST_P(Export_EffectAudioSyncRender, BurstKeepsItsOffsetToTheFlash)
{
    const QString kind = GetParam();
    const QString input = flash_and_tone_source(kind);
    // The world writes the same container as the source, since MP4 and Matroska store start times
    // differently.
    const QString suffix = QFileInfo(input).suffix().prepend('.');
    const FlashAndBurst src = find_flash_and_burst(input);
    ASSERT_TRUE(src.flash_s && src.burst_s);
    const double src_offset = *src.burst_s - *src.flash_s;

    for (const QString renderer : {"mask", "full", "selective"}) {
        SCOPED_TRACE((kind + " " + renderer).toStdString());
        // A new world for each renderer keeps the workspace files and the progress lines of one
        // run out of the checks on the next.
        EffectStageWorld world("blur", 16, suffix);
        QString result;
        try {
            if (renderer == "mask")
                result = _run_standalone_blur_segments(
                    world.w(), world.ctx, input, {MaskedRange{Range(1.0, 2.0), band_payload()}});
            else if (renderer == "full")
                result = _run_auto_nudity_full_video_effect(world.w(), world.ctx, input,
                                                            {Range(1.0, 2.0)});
            else
                result = _run_auto_nudity_selective_video_effect(world.w(), world.ctx, input,
                                                                 {Range(2.0, 2.1)});
        } catch (const std::runtime_error &e) {
            // A renderer that throws is recorded with its progress lines and the loop goes on, so
            // one failure does not hide the results of the others.
            ADD_FAILURE() << e.what() << "\n" << world.joined_lines().toStdString();
            continue;
        }
        // A renderer that handed back its input would pass the offset check below without having
        // done anything.
        ASSERT_NE(result, input);
        // The picture goes back where it started, so the copied audio
        // keeps its place whichever stream starts first.
        EXPECT_FALSE(world.joined_lines().contains("enabling audio resync."));
        EXPECT_TRUE(decodes_whole(result));
        const FlashAndBurst out = find_flash_and_burst(result);
        ASSERT_TRUE(out.flash_s && out.burst_s);
        // At 25 frames a second a frame lasts 0.04 s, so the tolerance is half a frame and a slip
        // by one whole frame fails.
        EXPECT_NEAR(*out.burst_s - *out.flash_s, src_offset, 0.02)
            << "flash " << *out.flash_s << " burst " << *out.burst_s << " source offset "
            << src_offset;
    }
}

// The parameter is the kind given to the source builder, which also decides the container:
// "delayed" makes MP4 and "late" makes MKV.
INSTANTIATE_TEST_SUITE_P(Fixtures, Export_EffectAudioSyncRender,
                         ::testing::Values("delayed", "late"));

// The retry that re-encodes the sound after a failed copy, into Matroska:
// the encoder's priming takes the place of the input's own, so the picture
// stays where the input has it and the sound keeps its offset.
TEST(Export_EffectAudioSync, ReencodedMuxIntoMatroskaKeepsTheInputsTimes)
{
    const QString input =
        media_fixture(flash_burst_recipe(h264_bframes_args(), QStringLiteral(".mkv"), 3.0));
    TempDir dir;
    const QString joined = dir.file("joined.mkv");
    // The command list begins with the program itself, which run_program takes separately, hence
    // mid(1). The copy is made with make_zero, so the joined picture no longer carries the start
    // time of the input; that start is passed to the mux below.
    ASSERT_EQ(
        run_program(ffmpeg_path(), effect_video_copy_command(ffmpeg_path(), input, joined).mid(1)),
        0);
    ExportRunContext ctx;
    ctx.ffmpeg = ffmpeg_path();
    ctx.acodec_out = QStringLiteral("aac");
    const QString out = dir.file("out.mkv");
    const QStringList cmd =
        effect_audio_mux_command(ctx, joined, input, std::nullopt, true, out,
                                 rendered_picture_start_s(input, QStringLiteral(".mkv")));
    ASSERT_EQ(run_program(ffmpeg_path(), cmd.mid(1)), 0) << cmd.join(' ').toStdString();
    const FlashAndBurst src = find_flash_and_burst(input);
    const FlashAndBurst got = find_flash_and_burst(out);
    ASSERT_TRUE(src.flash_s && src.burst_s && got.flash_s && got.burst_s);
    // Each mark is compared with its own time in the input, not just their distance: a shift that
    // moved picture and sound together would keep the offset and still be wrong here.
    EXPECT_NEAR(*got.flash_s, *src.flash_s, 0.002) << cmd.join(' ').toStdString();
    EXPECT_NEAR(*got.burst_s, *src.burst_s, 0.002) << cmd.join(' ').toStdString();
}

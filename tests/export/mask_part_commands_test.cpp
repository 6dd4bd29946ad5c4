/*
 * Pins down the decisions behind a masking render without encoding any video: effect strengths,
 * filter graphs, FFmpeg argument lists, output checks, mask images and time tolerances. Most
 * expectations are exact strings or numbers, so a changed option or its position shows up here
 * first. An EffectPartEncoding describes source and encoder, and _standalone_reencode_part_cmds
 * turns it into a primary command and, for a hardware encoder, a software fallback. The tolerance
 * tests at the end cover the arithmetic that decides where a part stops, so that neighbouring
 * parts neither repeat nor lose a frame.
 */
#include "export/effect_tolerances.h"
#include "export/export_worker.h"
#include "export/mask_part_commands.h"

#include "fake_tool.h"
#include "temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace purlo;

namespace {

// Builds a mask of one straight stroke between two points, in coordinates relative to the frame
// size. The explicit QVariant wrappers keep each point, and the stroke itself, as one nested
// element instead of letting the lists merge.
QVariantMap payload(double x0, double y0, double x1, double y1, double thickness = 0.05)
{
    QVariantList stroke{QVariant(QVariantList{x0, y0}), QVariant(QVariantList{x1, y1})};
    return {{"strokes", QVariantList{QVariant(stroke)}}, {"thickness_norm", thickness}};
}

EffectPartEncoding software_h264()
{
    EffectPartEncoding enc;
    enc.ffmpeg = "/usr/bin/ffmpeg";
    enc.input_video = "/w/in.mp4";
    enc.source_pix_fmt = QStringLiteral("yuv420p");
    enc.source_profile = QStringLiteral("High");
    enc.seg_codec = "libx264";
    // The empty second member means that there is no software alternative, so commands built from
    // this encoding carry no fallback.
    enc.encoder = {
        {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20"}, std::nullopt, "libx264"};
    enc.crf = 20;
    enc.seg_fps = 25.0;
    return enc;
}

} // namespace

TEST(Export_MaskPartCommands, EffectParametersFollowTheStrengthTable)
{
    struct Row
    {
        int strength, luma, chroma, div;
        double opacity;
    };
    // The columns hang together. Opacity is strength / 16, so 5 gives 0.3125. Chroma is half of
    // luma with halves rounded to the even number: 7 gives 4, but 13 gives 6 and 33 gives 16. The
    // pixelate divisor is luma + 6 up to a ceiling of 32, so 24 gives 30 and 28 gives 32 instead
    // of 34.
    const Row rows[] = {
        {4, 6, 3, 12, 0.25},      {5, 7, 4, 13, 0.3125},    {6, 8, 4, 14, 0.375},
        {7, 11, 6, 17, 0.4375},   {8, 13, 6, 19, 0.5},      {9, 16, 8, 22, 0.5625},
        {10, 20, 10, 26, 0.625},  {11, 24, 12, 30, 0.6875}, {12, 28, 14, 32, 0.75},
        {13, 33, 16, 32, 0.8125}, {14, 37, 18, 32, 0.875},  {15, 43, 22, 32, 0.9375},
        {16, 48, 24, 32, 1.0}};
    for (const Row &r : rows) {
        const MaskEffectParams p = mask_effect_params(r.strength, "blur");
        EXPECT_EQ(p.blur_luma_radius, r.luma) << r.strength;
        EXPECT_EQ(p.blur_chroma_radius, r.chroma) << r.strength;
        EXPECT_EQ(p.pixelate_div, r.div) << r.strength;
        EXPECT_DOUBLE_EQ(p.black_opacity, r.opacity) << r.strength;
    }
    // Mode names are trimmed and lowercased before they are compared, and an unknown name falls
    // back to blur, so a mask is still applied.
    EXPECT_EQ(mask_effect_params(16, " PIXELATE ").blur_effect_mode, "pixelate");
    EXPECT_EQ(mask_effect_params(16, "sparkle").blur_effect_mode, "blur");
    EXPECT_EQ(mask_effect_label("black"), "blacked");
    EXPECT_EQ(mask_effect_label("pixelate"), "pixelated");
    EXPECT_EQ(mask_effect_label("blur"), "blurred");
}

TEST(Export_MaskPartCommands, BlurGraphAtStrength16IsExact)
{
    // The frame is split into a base and a copy that is blurred as a whole. The mask image is
    // scaled to the frame, softened a little and merged into the copy as alpha, so the overlay
    // changes the base only where the mask is light. The final setpts makes the part start at time
    // zero, as joining the parts needs.
    EXPECT_EQ(
        standalone_mask_effect_graph(mask_effect_params(16, "blur"), QStringLiteral("yuv420p")),
        "[0:v]split=2[base][fxsrc];[fxsrc]boxblur=luma_radius=48:luma_power=1:chroma_radius="
        "24:chroma_power=1[fxraw];[base]setsar=1[base2];[1:v][base2]scale2ref=w=iw:h=ih["
        "masksrc][base3];[masksrc]format=gray,setsar=1,boxblur=luma_radius=2:luma_"
        "power=1[mask];[fxraw]format=yuv420p,setsar=1[fx];[base3]format=yuv420p,setsar=1["
        "base4];[fx][mask]alphamerge[fxa];[base4][fxa]overlay=x=0:y=0:eval=frame:format="
        "auto,setpts=PTS-STARTPTS[vout]");
}

TEST(Export_MaskPartCommands, BlackAndPixelateGraphsAreExact)
{
    // At strength 12 the alpha has to be scaled after the mask is merged: a fully masked pixel
    // with alpha 255 ends at about 191, which lets a quarter of the picture through. The colour
    // mixer needs a format with an alpha channel, hence rgba.
    EXPECT_EQ(
        standalone_mask_effect_graph(mask_effect_params(12, "black"), QStringLiteral("yuv420p")),
        "[0:v]split=2[base][fxsrc];[fxsrc]drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill[fxraw];"
        "[base]setsar=1[base2];[1:v][base2]scale2ref=w=iw:h=ih[masksrc][base3];[masksrc]"
        "format=gray,setsar=1,boxblur=luma_radius=2:luma_power=1[mask];[fxraw]format=yuv420p,"
        "setsar=1[fx];[base3]format=yuv420p,setsar=1[base4];[fx][mask]alphamerge[fxam];[fxam]"
        "format=rgba,colorchannelmixer=aa=0.750000[fxa];[base4][fxa]overlay=x=0:y=0:eval="
        "frame:format=auto,setpts=PTS-STARTPTS[vout]");
    // Full opacity takes the plain alpha merge.
    EXPECT_TRUE(standalone_mask_effect_graph(mask_effect_params(16, "black"), std::nullopt)
                    .contains("[fx][mask]alphamerge[fxa];[base4]"));
    // Strength 11 has divisor 30, so a 320 px wide frame shrinks to about 10 px and is enlarged
    // again; neighbor scaling both ways keeps the blocks hard. The max(1, ...) stops a side under
    // 30 px from shrinking to zero. Without a known pixel format the graph has no format steps for
    // base and effect.
    EXPECT_EQ(standalone_mask_effect_graph(mask_effect_params(11, "pixelate"), std::nullopt),
              "[0:v]split=2[base][fxsrc];[fxsrc]scale=w='max(1,iw/30)':h='max(1,ih/30)':flags="
              "neighbor[fxsmall];[fxsmall][base]scale2ref=w=iw:h=ih:flags=neighbor[fxraw]"
              "[base2];[1:v][base2]scale2ref=w=iw:h=ih[masksrc][base3];[masksrc]format="
              "gray,setsar=1,"
              "boxblur=luma_radius=2:luma_power=1[mask];[fxraw]setsar=1[fx];[base3]setsar=1[base4]"
              ";[fx][mask]alphamerge[fxa];[base4][fxa]overlay=x=0:y=0:eval=frame:format=auto,"
              "setpts=PTS-STARTPTS[vout]");
}

TEST(Export_MaskPartCommands, BlurRadiiFitSmallFrames)
{
    struct Case
    {
        long long w, h;
        const char *pix_fmt;
        int luma, chroma;
    };
    // A radius may be at most half of the shorter side of its plane. At 160x90 luma gets 45; the
    // 4:2:0 chroma plane is 80x45 and gets 22, while 4:2:2 has 80x90 and keeps 24. Odd sizes round
    // the chroma plane up: 127x71 gives 64x36 and so 18. With no format given, 4:2:0 is assumed.
    const Case cases[] = {
        {160, 90, "yuv420p", 45, 22},  {128, 72, "yuv420p", 36, 18}, {96, 96, "yuv420p", 48, 24},
        {320, 240, "yuv420p", 48, 24}, {160, 90, "yuv444p", 45, 24}, {160, 90, "yuv422p", 45, 24},
        {127, 71, nullptr, 35, 18},    {160, 90, "nv12", 45, 22},
    };
    for (const Case &c : cases) {
        const std::optional<QString> fmt =
            c.pix_fmt ? std::optional<QString>(c.pix_fmt) : std::nullopt;
        const MaskEffectParams p =
            fit_blur_radii_to_frame(mask_effect_params(16, "blur"), c.w, c.h, fmt);
        EXPECT_EQ(p.blur_luma_radius, c.luma) << c.w << "x" << c.h;
        EXPECT_EQ(p.blur_chroma_radius, c.chroma) << c.w << "x" << c.h;
        EXPECT_EQ(p.pixelate_div, 32);
    }
    // With one dimension unknown there is no limit to compute, so the radii stay as the strength
    // table gave them.
    const MaskEffectParams unknown =
        fit_blur_radii_to_frame(mask_effect_params(16, "blur"), std::nullopt, 90, std::nullopt);
    EXPECT_EQ(unknown.blur_luma_radius, 48);
}

TEST(Export_MaskPartCommands, ExtraTailOnlyForEncodersWithBFrameTrouble)
{
    // The name is trimmed and lowercased first. The option turns B-frames off, and an encoder that
    // is not recognised, empty or unset gets no extra arguments.
    EXPECT_EQ(_extra_tail_for_encoder(QStringLiteral(" LIBX264 ")), (QStringList{"-bf", "0"}));
    EXPECT_EQ(_extra_tail_for_encoder(QStringLiteral("h264_nvenc")), (QStringList{"-bf", "0"}));
    EXPECT_EQ(_extra_tail_for_encoder(QStringLiteral("hevc_nvenc")), (QStringList{"-bf", "0"}));
    EXPECT_EQ(_extra_tail_for_encoder(QStringLiteral("libx265")), (QStringList{"-bf", "0"}));
    EXPECT_TRUE(_extra_tail_for_encoder(QStringLiteral("hevc_qsv")).isEmpty());
    EXPECT_TRUE(_extra_tail_for_encoder(QString()).isEmpty());
    EXPECT_TRUE(_extra_tail_for_encoder(std::nullopt).isEmpty());
}

TEST(Export_MaskPartCommands, Vp9PlainPartCommand)
{
    EffectPartEncoding enc;
    enc.ffmpeg = "/usr/bin/ffmpeg";
    enc.input_video = "/w/in.mkv";
    enc.source_pix_fmt = QStringLiteral("yuv420p");
    enc.source_profile = QStringLiteral("Profile 0");
    enc.source_sig.color_range = QStringLiteral("tv");
    enc.source_sig.color_primaries = QStringLiteral("bt709");
    enc.seg_codec = "libvpx-vp9";
    enc.encoder = {
        {"-c:v", "libvpx-vp9", "-preset", "fast", "-crf", "40"}, std::nullopt, "libvpx-vp9"};
    enc.crf = 40;
    const PartCommands cmds = _standalone_reencode_part_cmds(enc, "/w/p/part_0000.mkv", 1.5, 2.25);
    // The order matters. With -ss and -t ahead of -i, FFmpeg seeks in the input and reads only
    // 2.25 s of it. The encoder's own -crf 40 is followed by -crf 42, and FFmpeg uses the last
    // value given. Only the two colour properties set above appear; unset ones add no option.
    // Sound is dropped with -an because a part carries video alone.
    EXPECT_EQ(cmds.primary, (QStringList{"/usr/bin/ffmpeg",
                                         "-y",
                                         "-ss",
                                         "1.500000",
                                         "-t",
                                         "2.250000",
                                         "-reinit_filter",
                                         "0",
                                         "-i",
                                         "/w/in.mkv",
                                         "-vf",
                                         "scale=out_range=tv,setpts=PTS-STARTPTS",
                                         "-map",
                                         "0:v:0",
                                         "-map_metadata",
                                         "-1",
                                         "-map_chapters",
                                         "-1",
                                         "-an",
                                         "-c:v",
                                         "libvpx-vp9",
                                         "-preset",
                                         "fast",
                                         "-crf",
                                         "40",
                                         "-fps_mode",
                                         "passthrough",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-profile:v",
                                         "0",
                                         "-b:v",
                                         "0",
                                         "-crf",
                                         "42",
                                         "-row-mt",
                                         "1",
                                         "-color_range",
                                         "tv",
                                         "-color_primaries",
                                         "bt709",
                                         "-fflags",
                                         "+genpts",
                                         "-avoid_negative_ts",
                                         "make_zero",
                                         "-muxpreload",
                                         "0",
                                         "-muxdelay",
                                         "0",
                                         "/w/p/part_0000.mkv"}));
    EXPECT_FALSE(cmds.fallback);

    struct Rate
    {
        int crf;
        std::optional<long long> v_bps;
        QStringList expected;
    };
    // Without a bit rate the samples fit crf + 8 held between 18 and 42: 5 gives 18, 30 gives 38,
    // and 40 gave 42 above. A known bit rate replaces the quality setting, so no second -crf may
    // stand between the rate and -row-mt.
    const Rate rates[] = {{5, std::nullopt, {"-b:v", "0", "-crf", "18", "-row-mt", "1"}},
                          {30, std::nullopt, {"-b:v", "0", "-crf", "38", "-row-mt", "1"}},
                          {30, 1500000, {"-b:v", "1500000", "-row-mt", "1"}}};
    for (const Rate &r : rates) {
        enc.crf = r.crf;
        enc.v_bps = r.v_bps;
        const QString tail = effect_part_common_tail(enc).join(' ');
        EXPECT_TRUE(tail.contains(r.expected.join(' '))) << tail.toStdString();
    }
}

TEST(Export_MaskPartCommands, EffectPartCommandAt25Fps)
{
    const EffectPartEncoding enc = software_h264();
    const PartCommands cmds = _standalone_reencode_part_cmds(
        enc, "/w/p/part_0001.mkv", 2.0, 1.0, QStringLiteral("/w/standalone_blur_part_0001.ffgraph"),
        QStringLiteral("/w/standalone_blur_mask_000.png"));
    // The mask is a single picture that -loop repeats without end, so it needs its own -t of the
    // part's length, and -shortest guards the end of the output. Its frame rate follows seg_fps.
    // The picture comes from [vout], which is why no -vf appears.
    EXPECT_EQ(cmds.primary,
              (QStringList{"/usr/bin/ffmpeg", "-y", "-ss", "2.000000", "-t", "1.000000",
                           "-reinit_filter", "0", "-i", "/w/in.mp4", "-loop", "1", "-framerate",
                           "25", "-t", "1.000000", "-i",
                           // made absolute (on Windows, on the current drive)
                           QFileInfo("/w/standalone_blur_mask_000.png").absoluteFilePath(),
                           "-filter_complex_script", "/w/standalone_blur_part_0001.ffgraph", "-map",
                           "[vout]", "-shortest", "-map_metadata", "-1", "-map_chapters", "-1",
                           "-an", "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-bf",
                           "0", "-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-profile:v",
                           "high", "-fflags", "+genpts", "-avoid_negative_ts", "make_zero",
                           "-muxpreload", "0", "-muxdelay", "0", "/w/p/part_0001.mkv"}));
    EXPECT_FALSE(cmds.fallback);
    // Without a usable rate the still input runs at 30.
    EffectPartEncoding no_rate = enc;
    no_rate.seg_fps = 0.0;
    EXPECT_TRUE(_standalone_reencode_part_cmds(no_rate, "/p.mkv", 0, 1, QStringLiteral("/g"),
                                               QStringLiteral("/m.png"))
                    .primary.join(' ')
                    .contains("-framerate 30 "));
    // Only one of the two effect inputs gives the plain form.
    EXPECT_TRUE(_standalone_reencode_part_cmds(enc, "/p.mkv", 0, 1, QStringLiteral("/g"))
                    .primary.contains("scale=out_range=tv,setpts=PTS-STARTPTS"));
}

TEST(Export_MaskPartCommands, HardwareTripleFromListingGivesSoftwareRetry)
{
    test::TempDir dir;
    const QString ffmpeg = test::write_fake_tool(
        dir.path(), "ffmpeg",
        test::FakeStep{
            .stdout_text =
                "Encoders:\n"
                " V....D libx264              libx264 H.264\n"
                " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"});
    ExportWorker w(ExportOptions{});
    EffectPartEncoding enc = software_h264();
    enc.ffmpeg = ffmpeg;
    enc.encoder = w._preferred_video_encoder_args(ffmpeg, "libx264", "veryfast", 20, std::nullopt);
    ASSERT_EQ(enc.encoder.selected, "h264_nvenc");
    const PartCommands cmds = _standalone_reencode_part_cmds(enc, "/p.mkv", 0.0, 2.0);
    const QString primary = cmds.primary.join(' ');
    // The quality of 20 requested for libx264 is carried over as the hardware encoder's -cq:v
    // value.
    EXPECT_TRUE(primary.contains("-c:v h264_nvenc -preset p4 -rc:v vbr -cq:v 20 -bf 0 -fps_mode"))
        << primary.toStdString();
    ASSERT_TRUE(cmds.fallback);
    const QString fallback = cmds.fallback->join(' ');
    EXPECT_TRUE(fallback.contains("-c:v libx264 -preset veryfast -crf 20 -bf 0 -fps_mode"))
        << fallback.toStdString();
    // Both commands write to the same path, so a software retry replaces what the hardware run
    // left there.
    EXPECT_EQ(cmds.primary.last(), "/p.mkv");
    EXPECT_EQ(cmds.fallback->last(), "/p.mkv");
}

TEST(Export_MaskPartCommands, SizeTestNeedsLongPartsAndA128MiBFloor)
{
    test::TempDir dir;
    const QString path = dir.file("part.mkv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte more than 128 MiB, the smallest size that can be rejected.
    ASSERT_TRUE(f.resize(134217729));
    f.close();
    EXPECT_FALSE(_blur_part_output_is_suspicious(path, 4.9, 8000000, "/none"));
    // Ten seconds at 8 Mbit/s are 10,000,000 bytes, and eight times that is 80,000,000, less than
    // the floor of 134,217,728. The floor therefore decides, and a file of exactly that size still
    // passes.
    EXPECT_TRUE(_blur_part_output_is_suspicious(path, 10.0, 8000000, "/none"));
    ASSERT_TRUE(QFile(path).resize(134217728));
    EXPECT_FALSE(_blur_part_output_is_suspicious(path, 10.0, 8000000, "/none"));
    // At a high rate the limit is eight times the expected size instead.
    ASSERT_TRUE(QFile(path).resize(200000000));
    // At 40 Mbit/s the expected size is 50,000,000 bytes and the limit 400,000,000, so 200,000,000
    // passes. At 8 Mbit/s the same file is over the floor.
    EXPECT_FALSE(_blur_part_output_is_suspicious(path, 10.0, 40000000, "/none"));
    EXPECT_TRUE(_blur_part_output_is_suspicious(path, 10.0, 8000000, "/none"));
    // No reference rate and no readable file: never suspicious.
    EXPECT_FALSE(
        _blur_part_output_is_suspicious(path, 10.0, std::nullopt, dir.file("missing.mp4")));
    EXPECT_FALSE(_blur_part_output_is_suspicious(dir.file("missing.mkv"), 10.0, 8000000, "/none"));
}

TEST(Export_MaskPartCommands, EmptyTestCountsSizeThenVideoLength)
{
    test::TempDir dir;
    // Up to and including 4096 bytes the size alone settles it, and no probe is needed.
    EXPECT_TRUE(_standalone_part_looks_empty(dir.write("a.mkv", QByteArray(4096, 'x'))));
    // A larger file that no probe can read is not judged empty.
    EXPECT_FALSE(_standalone_part_looks_empty(dir.write("b.mkv", QByteArray(4097, 'x'))));
    EXPECT_TRUE(_standalone_part_looks_empty(dir.file("missing.mkv")));
    // A directory is not a regular file, so it counts as empty just like a path that does not
    // exist.
    EXPECT_TRUE(_standalone_part_looks_empty(dir.path()));
}

TEST(Export_MaskPartCommands, MaskImagesAreDrawnOncePerDistinctPayload)
{
    test::TempDir dir;
    MaskImageCache cache(dir.path(), 320, 240);
    const QString first = cache._mask_png_for_payload(payload(0.1, 0.1, 0.5, 0.5));
    EXPECT_EQ(QFileInfo(first).fileName(), "standalone_blur_mask_000.png");
    EXPECT_TRUE(QFileInfo(first).isFile());
    // The same mask written differently normalises to the same image.
    QVariantMap same = payload(0.1, 0.1, 0.5, 0.5);
    // A key that has no part in the drawing must not lead to a second image.
    same.insert("extra", 1);
    EXPECT_EQ(cache._mask_png_for_payload(same), first);
    const QString second = cache._mask_png_for_payload(payload(0.6, 0.6, 0.9, 0.9));
    EXPECT_EQ(QFileInfo(second).fileName(), "standalone_blur_mask_001.png");
    EXPECT_EQ(cache.images_drawn(), 2);
    // A removed image is drawn again under the next number.
    QFile::remove(first);
    // The cache checks that the file still exists before it reuses a path. Numbers go on rising,
    // so a redrawn image does not take an earlier name.
    EXPECT_EQ(QFileInfo(cache._mask_png_for_payload(payload(0.1, 0.1, 0.5, 0.5))).fileName(),
              "standalone_blur_mask_002.png");
    try {
        cache._mask_png_for_payload(QVariantMap{});
        FAIL() << "an empty payload must fail";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Standalone blur: blur mask payload is empty.");
    }
}

TEST(Export_EffectTolerances, TableAt25FpsAndWithoutRate)
{
    EXPECT_NEAR(standalone_frame_tol(25.0), 0.1, 1e-12);
    EXPECT_NEAR(standalone_min_part_seconds(25.0), 0.045, 1e-12);
    EXPECT_NEAR(effect_part_tol(25.0), 0.24, 1e-12);
    EXPECT_NEAR(effect_hard_part_tol(25.0), 0.5, 1e-12);
    EXPECT_NEAR(standalone_concat_tol(25.0), 0.12, 1e-12);

    // A rate of 0 gives no frame length to work with, so fixed values apply.
    EXPECT_NEAR(standalone_frame_tol(0.0), 0.12, 1e-12);
    EXPECT_NEAR(standalone_min_part_seconds(0.0), 0.045, 1e-12);
    EXPECT_NEAR(effect_part_tol(0.0), 0.3, 1e-12);
    EXPECT_NEAR(effect_hard_part_tol(0.0), 0.5, 1e-12);
    EXPECT_NEAR(standalone_concat_tol(0.0), 0.25, 1e-12);

    // At 20 fps the shortest part is 1.05 frames, 0.0525 s; at 25 fps that would be 0.042 s, so
    // the floor of 0.045 s applies. In the same way 0.7 s is 3.5 frames at 5 fps, while 25 fps
    // would give 0.14 s and gets 0.5 s.
    EXPECT_NEAR(standalone_min_part_seconds(20.0), 0.0525, 1e-12);
    EXPECT_NEAR(effect_hard_part_tol(5.0), 0.7, 1e-12);
    EXPECT_NEAR(auto_nudity_output_tol(300.0), 0.5, 1e-12);
    EXPECT_NEAR(auto_nudity_output_tol(900.0), 0.6, 1e-12);
}

TEST(Export_EffectTolerances, CutsEndHalfAFrameBeforeTheNextCutsFirstFrame)
{
    struct Case
    {
        double a, b, fps, origin;
        bool last;
        double cut;
    };
    // The length counts from the first frame at or after a, not from a itself. In the first case
    // that frame is at 1.92, the next cut begins with the one at 2.20, and stopping half a frame
    // earlier at 2.18 gives 0.26 s. In the second case the frames start at 0.08, so 0.98 - 0.08
    // gives 0.90 s.
    const Case cases[] = {
        {1.9, 2.2, 25.0, 0.0, false, 0.26},  // 1.92 .. 2.16: seven frames
        {0.0, 1.0, 25.0, 0.08, false, 0.90}, // a video that starts late
        {1.0, 2.0, 25.0, 0.0, false, 0.98},
        {1.9, 2.2, 0.0, 0.0, false, 0.3}, // no usable rate: the plain length
        {4.0, 8.0, 25.0, 0.0, true, 4.0}, // the last cut runs to the end
    };
    for (const Case &c : cases)
        EXPECT_NEAR(effect_cut_seconds(c.a, c.b, c.fps, c.origin, c.last), c.cut, 1e-9)
            << c.a << ".." << c.b;
}

TEST(Export_EffectTolerances, PartsEndWhereTheNextPartsFirstFrameIsAtAnyRate)
{
    // Every third frame of 25 fps missing, as in a variable-rate file.
    const std::vector<double> frames{1.84, 1.88, 1.96, 2.0, 2.08, 2.12, 2.2, 2.24};
    struct Case
    {
        double a, b;
        bool last;
        std::optional<EffectPartSpan> span;
    };
    // The cut stops midway between the last frame wanted and the next part's first frame; the span
    // runs up to that next frame. In the first case the frames are 1.96, 2.08 and 2.12, so the cut
    // is 2.10 - 1.96 = 0.14 s and the span 0.16 s. In the second, midway between 2.0 and 2.08 is
    // 2.04, giving 0.20 s.
    const Case cases[] = {
        {1.9, 2.1, false, EffectPartSpan{0.14, 0.16}},   // 1.96 .. 2.08, up to 2.12
        {1.84, 2.04, false, EffectPartSpan{0.20, 0.24}}, // 2.08 follows an 80 ms gap
        {2.0, 2.3, true, EffectPartSpan{0.3, 0.3}},      // the last part runs to the end
        {2.0, 2.3, false, std::nullopt},                 // no frame seen at or after b
        {2.25, 2.3, true, std::nullopt},                 // none at or after a either
    };
    for (const Case &c : cases) {
        const std::optional<EffectPartSpan> span = effect_part_span(c.a, c.b, frames, c.last);
        // Has to be an ASSERT: it ends the test before an expected span that is not there could be
        // read below.
        ASSERT_EQ(span.has_value(), c.span.has_value()) << c.a << ".." << c.b;
        if (span) {
            EXPECT_NEAR(span->cut_s, c.span->cut_s, 1e-9) << c.a << ".." << c.b;
            EXPECT_NEAR(span->span_s, c.span->span_s, 1e-9) << c.a << ".." << c.b;
        }
    }
}

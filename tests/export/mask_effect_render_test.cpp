/*
 * Runs the selective masking stage on short clips and judges the pictures, log lines and files it
 * leaves. The render tests go through run_stage, or through stage_error when a failure text is
 * wanted, and share an EffectStageWorld that carries the context, the temporary directory and the
 * logged lines. Source and result are compared as gray frames of the same index, inside the masked
 * band and around it. Failures that a real FFmpeg would not give on demand come from fake_ffmpeg,
 * whose path must be in the context before the stage runs. The last test calls
 * run_mask_effect_stage and expects no rendering.
 */
#include "export/stage_mask_effect.h"
#include "export/standalone_mask_effect.h"

#include "effect_stage_world.h"
#include "fake_tool.h"
#include "media_fixtures.h"
#include "video_frame_metrics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

#include <cstdio>

using namespace purlo;
using namespace purlo::test;

namespace {

// The band of band_payload() at 320x240: well inside, and a margin around it.
const QRect kInner(100, 102, 120, 36);
// Reaches 60 px past kInner to the left and right and 52 px above and below, which keeps the soft
// edge of the mask out of the comparisons with the untouched picture.
const QRect kAround(40, 50, 240, 140);

std::vector<MaskedRange> band_ranges(double a, double b, double y = 0.5)
{
    return {MaskedRange{Range(a, b), band_payload(y)}};
}

QString run_stage(EffectStageWorld &world, const QString &input,
                  const std::vector<MaskedRange> &ranges)
{
    world.ctx.has_audio = probe_media(input).audio_streams > 0;
    try {
        return _run_standalone_blur_segments(world.w(), world.ctx, input, ranges);
    } catch (...) {
        // The stage's own lines tell what FFmpeg said.
        std::fprintf(stderr, "%s\n", qPrintable(world.joined_lines()));
        // Rethrows the same exception with its type intact, so stage_error can still catch it as
        // std::runtime_error.
        throw;
    }
}

// Returns the text of the stage's failure, or an empty string when it succeeds, so a comparison
// with an expected message also fails if no error came. Exceptions of other types pass through to
// the test.
QString stage_error(EffectStageWorld &world, const QString &input,
                    const std::vector<MaskedRange> &ranges)
{
    try {
        run_stage(world, input, ranges);
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A stand-in ffmpeg that may change or replace a run (the first of `cases`
// that applies) before handing it to the real ffmpeg.
QString fake_ffmpeg(const TempDir &dir, std::vector<std::pair<FakeWhen, FakeStep>> cases)
{
    return write_fake_tool(dir.file("bin"), "ffmpeg",
                           FakeTool{.run = {.exec = exec_real(ffmpeg_path())}, .cases = cases});
}

// The size that trips the output size check.
constexpr qint64 kInflated = 140LL * 1024 * 1024;

// Matches the masked parts, which load their filter graph from a script; plain parts use -vf and
// go to the real ffmpeg.
const FakeWhen kEffectRun{.args = {"^-filter_complex_script$"}};

// The real ffmpeg runs, then its output is made oversized.
FakeStep real_then_inflated()
{
    return FakeStep{.exec = exec_real(ffmpeg_path()), .grow_last_arg_to = kInflated};
}

void expect_common_result(EffectStageWorld &world, const QString &input, const QString &result)
{
    EXPECT_EQ(QFileInfo(result).fileName(), "standalone_blur" + world.ctx.out_suffix);
    EXPECT_TRUE(decodes_whole(result)) << result.toStdString();
    const ProbeFacts src = probe_media(input);
    const ProbeFacts out = probe_media(result);
    EXPECT_EQ(out.audio_streams, 1);
    EXPECT_EQ(out.width, src.width);
    EXPECT_NEAR(out.duration_s, src.duration_s, 0.25);
}

} // namespace

TEST(Export_MaskEffectRender, BlurAtStrength16OnEachSourceCodec)
{
    for (const QString codec : {"h264", "hevc", "vp9"}) {
        SCOPED_TRACE(codec.toStdString());
        // The masked range ends at 2.4 s, so even the 3 s VP9 clip keeps a plain part behind it: 0
        // to 1.0, 1.0 to 2.4 and 2.4 to 3.0 s. That is why the blurred one is part 2/3 below.
        const QString input = effect_source(codec, codec == "vp9" ? 3.0 : 4.0);
        EffectStageWorld world("blur", 16, codec == "h264" ? ".mp4" : ".mkv");
        const QString result = run_stage(world, input, band_ranges(1.0, 2.4));
        expect_common_result(world, input, result);
        EXPECT_TRUE(world.saw("Standalone blur: mask effect mode = blur."));
        EXPECT_TRUE(
            world.joined_lines().contains("Standalone blur: rendering blurred part 2/3..."));
        EXPECT_TRUE(world.saw("Standalone blur: muxing final blurred output..."));

        // Picture 40 has to lie inside the masked range and picture 70 behind it; a change to the
        // range or the clip's frame rate must keep that true.
        const GrayFrame src = gray_frame_at(input, 40);
        const GrayFrame out = gray_frame_at(result, 40);
        ASSERT_TRUE(src.valid() && out.valid());
        // The band must lose at least half of its detail and change by 10 gray levels on average,
        // while 35 dB around it leaves room for the loss of one more encoding.
        EXPECT_LE(mean_abs_gradient(out, kInner), 0.5 * mean_abs_gradient(src, kInner));
        EXPECT_GE(mean_abs_diff(out, src, kInner), 10.0);
        EXPECT_GE(psnr(out, src, kAround, true), 35.0);
        const GrayFrame src_after = gray_frame_at(input, 70);
        const GrayFrame out_after = gray_frame_at(result, 70);
        EXPECT_GE(psnr(out_after, src_after, QRect(), true), 35.0);
    }
}

TEST(Export_MaskEffectRender, HardwareEncoderFailsOverToSoftwarePerPart)
{
    // This FFmpeg lists NVENC without the hardware behind it.
    const QString input = effect_source("h264", 3.0);
    EffectStageWorld world("black", 16);
    // As if its one-frame test encode had opened it; the real FFmpeg's answer
    // is forgotten again, so later cases of this process probe it afresh.
    ExportWorker::_set_hardware_encoder_opens_for_tests(world.ctx.ffmpeg, "h264_nvenc", true);
    // A shared_ptr built from nullptr and a deleter still runs the deleter when it goes out of
    // scope, which a unique_ptr would not do. The cache is therefore cleared on the skip below and
    // on exceptions too.
    const std::shared_ptr<void> forget(
        nullptr, [](void *) { ExportWorker::_clear_encoder_probe_cache_for_tests(); });
    const QString result = run_stage(world, input, band_ranges(1.0, 2.0));
    if (!world.saw("Standalone blur: using hardware encoder for blur segments (h264_nvenc)."))
        GTEST_SKIP() << "no NVENC listed by this FFmpeg";
    EXPECT_TRUE(world.saw(
        "Standalone blur: unblurred part hardware path failed; retrying software encoder..."));
    EXPECT_TRUE(world.saw("Standalone blur: retrying blurred part with software encoder..."));
    EXPECT_TRUE(decodes_whole(result));
}

TEST(Export_MaskEffectRender, BlackAndPixelateCoverTheRegion)
{
    const QString input = effect_source("h264", 4.0);
    const GrayFrame src = gray_frame_at(input, 40);
    ASSERT_TRUE(src.valid());
    {
        EffectStageWorld world("black", 16);
        const QString result = run_stage(world, input, band_ranges(1.0, 2.4));
        expect_common_result(world, input, result);
        EXPECT_TRUE(world.joined_lines().contains("rendering blacked part 2/3..."));
        const GrayFrame out = gray_frame_at(result, 40);
        EXPECT_LE(mean_luma(out, kInner), 20.0);
        EXPECT_GE(psnr(out, src, kAround, true), 35.0);
    }
    {
        EffectStageWorld world("black", 12);
        const QString result = run_stage(world, input, band_ranges(1.0, 2.4));
        const GrayFrame out = gray_frame_at(result, 40);
        // Strength 12 gives an opacity of 12/16 = 0.75, and video black has luma 16. A band with
        // mean luma 120 would come out at 0.25 * 120 + 0.75 * 16 = 42.
        const double expected = 0.25 * mean_luma(src, kInner) + 0.75 * 16.0;
        EXPECT_NEAR(mean_luma(out, kInner), expected, 4.0);
    }
    {
        EffectStageWorld world("pixelate", 16);
        const QString result = run_stage(world, input, band_ranges(1.0, 2.4));
        expect_common_result(world, input, result);
        EXPECT_TRUE(world.joined_lines().contains("rendering pixelated part 2/3..."));
        const GrayFrame out = gray_frame_at(result, 40);
        // Blocks 32 px wide: flat along a row inside a block, steps between them.
        double inside_steps = 0.0, edge_steps = 0.0;
        // Columns 96 to 223 are four whole blocks, and the band has 36 rows. That gives 36 * 12 =
        // 432 edge steps and 36 * 116 = 4176 inside steps, so neither divisor below can be zero.
        int inside_n = 0, edge_n = 0;
        for (int y = kInner.top(); y <= kInner.bottom(); ++y)
            for (int x = 96; x < 224; ++x) {
                const int d = std::abs(out.at(x + 1, y) - out.at(x, y));
                // The block border lies between columns 31 and 32. The steps on both sides of it
                // count as edge as well, because encoding smears the border and would otherwise
                // spoil the flatness measured inside.
                if (x % 32 == 31 || x % 32 == 0 || x % 32 == 30) {
                    edge_steps += d;
                    ++edge_n;
                } else {
                    inside_steps += d;
                    ++inside_n;
                }
            }
        EXPECT_LE(inside_steps / inside_n, 1.5);
        // The strict comparison also fails for a band of one flat colour, where both averages are
        // 0.
        EXPECT_GT(edge_steps / edge_n, 3.0 * inside_steps / inside_n);
        EXPECT_GE(mean_abs_diff(out, src, kInner), 5.0);
        EXPECT_GE(psnr(out, src, kAround, true), 35.0);
    }
}

TEST(Export_MaskEffectRender, SmallFramesRenderEveryEffectAtStrength16)
{
    struct Case
    {
        int w, h;
        const char *effect;
    };
    // Strength 16 asks for a luma radius of 48, but boxblur accepts at most half of the shorter
    // side: 45 at 160x90 and 36 at 128x72. These sizes fail in FFmpeg unless the radii are reduced
    // first.
    for (const Case c : {Case{160, 90, "blur"}, Case{128, 72, "blur"}, Case{128, 72, "black"},
                         Case{128, 72, "pixelate"}}) {
        SCOPED_TRACE(QString("%1x%2 %3").arg(c.w).arg(c.h).arg(c.effect).toStdString());
        const QString input = effect_source("h264", 2.0, c.w, c.h);
        EffectStageWorld world(c.effect, 16);
        const QString result = run_stage(world, input, band_ranges(0.5, 1.5));
        expect_common_result(world, input, result);
        const QRect inner(c.w * 3 / 8, c.h / 2 - 4, c.w / 4, 8);
        const GrayFrame src = gray_frame_at(input, 25);
        const GrayFrame out = gray_frame_at(result, 25);
        EXPECT_GE(mean_abs_diff(out, src, inner), 10.0);
    }
}

TEST(Export_MaskEffectRender, NothingToRenderReturnsTheInput)
{
    const QString input = effect_source("h264", 3.0);
    EffectStageWorld world;
    // No range at all, and a mask only past the end.
    EXPECT_EQ(run_stage(world, input, {}), input);
    EXPECT_EQ(run_stage(world, input, band_ranges(5.0, 6.0)), input);
    // Has to be checked before the sliver run below, which uses the same world and does write log
    // lines.
    EXPECT_TRUE(world.lines.isEmpty());
    EXPECT_TRUE(QDir(world.ctx.td).isEmpty());
    // A sliver shorter than a frame is absorbed.
    EXPECT_EQ(run_stage(world, input, band_ranges(1.0, 1.02)), input);
    EXPECT_TRUE(world.saw("Standalone blur: merged tiny boundary fragments for stable rendering."));
    EXPECT_TRUE(world.saw("Standalone blur: only sub-frame effect fragments remained after "
                          "cuts; skipping blur stage."));
}

TEST(Export_MaskEffectRender, UnsupportedCodecFailsBeforeAnyPart)
{
    const QString input = effect_source("mpeg4", 2.0);
    EffectStageWorld world;
    EXPECT_EQ(stage_error(world, input, band_ranges(0.5, 1.0)),
              "Standalone blur selective mode supports H.264/H.265/VP9 sources only.");
    EXPECT_FALSE(QFileInfo::exists(QDir(world.ctx.td).filePath("standalone_blur_parts")));
}

TEST(Export_MaskEffectRender, OversizedHardwarePartIsRenderedAgainInSoftware)
{
    const QString input = effect_source("h264", 6.0, 160, 120);
    {
        EffectStageWorld world;
        // Reference rate for the size check. The masked part lasts 5.4 s, so 1 Mbit/s predicts
        // 675,000 bytes; eight times that is still far below the 128 MiB floor, which therefore
        // decides, and 140 MiB exceeds it.
        world.ctx.v_bps = 1000000;
        world.ctx.ffmpeg =
            fake_ffmpeg(world.dir, {{FakeWhen{.args = {"^-filter_complex_script$", "^h264_nvenc$"}},
                                     FakeStep{.grow_last_arg_to = kInflated}}});
        ExportWorker::_set_hardware_encoder_opens_for_tests(world.ctx.ffmpeg, "h264_nvenc", true);
        const QString result = run_stage(world, input, band_ranges(0.4, 5.8));
        // The skip leaves the whole test, so the block after this one does not run without NVENC
        // either.
        if (!world.joined_lines().contains("(h264_nvenc)"))
            GTEST_SKIP() << "no NVENC listed by this FFmpeg";
        EXPECT_TRUE(world.saw("Standalone blur: output size exceeded safety threshold; retrying "
                              "with software encoder..."));
        EXPECT_TRUE(decodes_whole(result));
    }
    {
        EffectStageWorld world;
        world.ctx.v_bps = 1000000;
        // Here the case ignores the encoder, so the software retry comes out oversized as well and
        // the stage has nothing left to try.
        world.ctx.ffmpeg = fake_ffmpeg(world.dir, {{kEffectRun, real_then_inflated()}});
        ExportWorker::_set_hardware_encoder_opens_for_tests(world.ctx.ffmpeg, "h264_nvenc", true);
        EXPECT_EQ(stage_error(world, input, band_ranges(0.4, 5.8)),
                  "Standalone blur segment produced an abnormal output size.");
    }
}

TEST(Export_MaskEffectRender, OversizedSoftwareOnlyPartFailsWithExitMinusOne)
{
    const QString input = effect_source("h264", 6.0, 160, 120);
    EffectStageWorld world;
    world.ctx.v_bps = 1000000;
    // The replaced encoder listing offers libx264 alone, so no hardware encoder is chosen and
    // there is no second command to retry with. The real FFmpeg finishes the part normally; the
    // exit code -1 stems from the size check.
    world.ctx.ffmpeg = fake_ffmpeg(
        world.dir, {{FakeWhen{.args = {"^-encoders$"}},
                     FakeStep{.stdout_text = " V....D libx264              libx264 H.264\n"}},
                    {kEffectRun, real_then_inflated()}});
    EXPECT_EQ(stage_error(world, input, band_ranges(0.4, 5.8)),
              "Standalone blur part build failed (part 2, exit -1).");
}

TEST(Export_MaskEffectRender, LongPartIsTrimmedAndShortPartFails)
{
    const QString input = effect_source("h264", 3.0, 160, 120);
    // The first part asks FFmpeg for more (or less) than planned.
    // The first part's seeking run writes `by` seconds more or less.
    const auto stretch = [](double by) {
        // Both conditions must hold: an input seek and an output named exactly part_0000.mkv,
        // after either kind of path separator. The later rewrite to part_0000_sync.mkv is thus
        // left alone and can bring the part back to its planned length.
        return std::vector<std::pair<FakeWhen, FakeStep>>{
            {FakeWhen{.args = {"^-ss$"}, .last_arg = R"((^|[/\\])part_0000\.mkv$)"},
             FakeStep{.add_to_arg_after = std::pair<QString, double>{"-t", by},
                      .exec = exec_real(ffmpeg_path())}}};
    };
    {
        EffectStageWorld world;
        world.ctx.ffmpeg = fake_ffmpeg(world.dir, stretch(0.6));
        const QString result = run_stage(world, input, band_ranges(1.0, 2.0));
        EXPECT_TRUE(world.saw("Standalone blur: normalizing part duration to keep sync..."));
        EXPECT_TRUE(QFileInfo::exists(
            QDir(world.ctx.td).filePath("standalone_blur_parts/part_0000_sync.mkv")));
        EXPECT_NEAR(probe_media(result).duration_s, 3.0, 0.25);
    }
    {
        EffectStageWorld world;
        // The first part is planned at 1.0 s and gets 0.4 s. Trimming can shorten a part but
        // cannot supply pictures that were not written, so this direction has to fail.
        world.ctx.ffmpeg = fake_ffmpeg(world.dir, stretch(-0.6));
        EXPECT_TRUE(stage_error(world, input, band_ranges(1.0, 2.0))
                        .startsWith("Standalone blur segment duration drift detected (expected "
                                    "~1.000s, got 0.4"));
    }
}

// A cut file whose first picture shows earlier than the re-timed ranges put
// it moves the mask ranges back: a piece that would then lie before the
// file's start has no picture to mask and is left out.
TEST(Export_MaskEffectStage, PiecesMovedBeforeTheStartAreLeftOut)
{
    EffectStageWorld world;
    world.ctx.dur = 6.0;
    world.ctx.has_cuts = true;
    world.ctx.removed_m = {Range(2.0, 3.0)};
    world.ctx.blur_stage_enabled = true;
    // With the offset of -0.5 s this range becomes -0.5 to -0.2 s, wholly before the start. The
    // cut at 2 to 3 s lies later and does not affect it.
    world.ctx.requested_blur_ranges = {Range(0.0, 0.3)};
    world.ctx.requested_blur_masks = {band_payload()};
    world.ctx.subtitle_offset_s = -0.5;
    world.ctx.working_video = world.dir.file("cut.mp4");
    EXPECT_NO_THROW(run_mask_effect_stage(world.w(), world.ctx));
    // An unchanged path shows that no rendered file took the place of the working video.
    EXPECT_EQ(world.ctx.working_video, world.dir.file("cut.mp4"));
    EXPECT_FALSE(world.joined_lines().contains("applying selective ROI blur"));
}

#include "export_test_support.h"

#include "export/cut_plan.h"
#include "export/stream_timeline.h"

#include <gtest/gtest.h>

#include <string>

namespace purlo {
namespace {

TEST(Export_CutPlanHelpers, BitrateText)
{
    const std::pair<std::optional<long long>, const char *> cases[] = {
        {std::nullopt, "unknown"}, {0, "unknown"},         {999999, "1000 kbps"},
        {1000000, "1.00 Mbps"},    {4520000, "4.52 Mbps"}, {192000, "192 kbps"}};
    for (const auto &[bps, text] : cases)
        EXPECT_EQ(_fmt_bps(bps), text);
}

TEST(Export_CutPlanHelpers, AacDownmixOnlyForManyChannels)
{
    ExportRunContext ctx;
    ctx.force_stereo_for_aac = true;
    EXPECT_EQ(_audio_encode_args(ctx, "aac"), (QStringList{"-c:a", "aac", "-ac", "2"}));
    EXPECT_EQ(_audio_encode_args(ctx, " AAC "), (QStringList{"-c:a", " AAC ", "-ac", "2"}));
    EXPECT_EQ(_audio_encode_args(ctx, "libopus"), (QStringList{"-c:a", "libopus"}));
    ctx.force_stereo_for_aac = false;
    EXPECT_EQ(_audio_encode_args(ctx, "aac"), (QStringList{"-c:a", "aac"}));
}

TEST(Export_CutPlanHelpers, SuffixesAndTotals)
{
    EXPECT_EQ(_path_extension("/a/b/movie.MP4"), ".MP4");
    EXPECT_EQ(_path_extension("/a/b.c/movie"), "");
    EXPECT_EQ(_path_extension("/a/.hidden"), "");
    EXPECT_EQ(_path_extension("/a/..x.mkv"), ".mkv");
    EXPECT_EQ(_audio_only_codec_for_suffix(".WAVE"), "pcm_s16le");
    EXPECT_EQ(_audio_only_codec_for_suffix(".flac"), "aac");
    EXPECT_DOUBLE_EQ(_ranges_total({Range(1, 2), Range(3, 5.5)}), 3.5);
    EXPECT_EQ(_keyframes_with_bounds({4.0, 2.0, 4.0}, 10.0), (std::vector<double>{0, 2, 4, 10}));
}

TEST(Export_CutPlan, ProgressWindowFollowsCensoringAndNudity)
{
    test::TempDir out;
    struct Case
    {
        QString source;
        bool do_censor;
        const char *nudity;
        int span;
    };
    const Case cases[] = {
        {test::h264_fixture(4.0), false, "normal", 100},
        {test::h264_fixture(4.0), true, "normal", 55},
        // Nothing before the censoring: the censor pass has the whole bar.
        {test::h264_fixture(4.0), true, "off", 0},
        {test::audio_fixture(".m4a"), true, "normal", 0},
    };
    for (const Case &c : cases) {
        ExportOptions o = test::job_options(c.source, out.file("out.mp4"));
        o.do_censor = c.do_censor;
        o.auto_nudity_mode = c.nudity;
        auto p = test::prepare_cut(o);
        EXPECT_EQ(p->worker->_progress_offset, 0);
        EXPECT_EQ(p->worker->_progress_span, c.span) << c.do_censor << " " << c.nudity;
        EXPECT_TRUE(p->rec->has_line("No cut ranges selected; skipping cutting."));
    }
}

TEST(Export_CutPlan, BlurRangesNeedStrokesAndVideo)
{
    test::TempDir out;
    const QVariantList stroke{QVariant(QVariantList{0.1, 0.1}), QVariant(QVariantList{0.4, 0.4})};
    const QVariantMap mask{{"strokes", QVariantList{QVariant(stroke)}}, {"thickness_norm", 0.05}};
    ExportOptions o = test::job_options(test::h264_fixture(4.0), out.file("out.mp4"));
    o.blur_enabled = true;
    o.blur_ranges = {Range(0.5, 1.0), Range(2.0, 9.0), Range(5.0, 6.0)};
    o.blur_range_masks = {QVariantMap(), mask, mask};
    o.blur_mask_payload = QVariantMap();
    auto p = test::prepare_cut(o);
    // The first has no strokes, the last lies beyond the 4 s source.
    EXPECT_EQ(p->ctx.requested_blur_ranges, (std::vector<Range>{Range(2.0, p->ctx.dur)}));
    EXPECT_EQ(p->ctx.requested_blur_masks.size(), 1);
    EXPECT_TRUE(p->ctx.blur_stage_enabled);

    o.video_path = test::audio_fixture(".m4a");
    auto q = test::prepare_cut(o);
    EXPECT_FALSE(q->ctx.blur_stage_enabled);
}

// A variable-rate cut takes out its own length: only the bounds between two
// kept ranges go back to the cut's, the first start and last end stay on
// their frames.
TEST(Export_CutPlanHelpers, VariableRateCutsTakeOutTheirOwnLength)
{
    const std::vector<Range> keeps{Range(0.0, 1.5), Range(2.5, 6.0)};
    const std::vector<Range> spans =
        _with_cut_lengths(keeps, {Range(0.04, 1.56), Range(2.52, 6.0)});
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_DOUBLE_EQ(spans[0].start_s(), 0.04);
    EXPECT_DOUBLE_EQ(spans[0].end_s(), 1.5);
    EXPECT_DOUBLE_EQ(spans[1].start_s(), 2.5);
    EXPECT_DOUBLE_EQ(spans[1].end_s(), 6.0);
    // Spans that no longer pair with the ranges stay as they are.
    EXPECT_EQ(_with_cut_lengths(keeps, {Range(0.04, 6.0)}).size(), 1u);
}

// Where a cut's joined streams go: Matroska's AAC priming moves them by
// itself, a picture later than that moves by its own start, an earlier one
// leaves the sound's first samples out; other containers move by the start.
TEST(Export_CutPlanHelpers, JoinedStreamsGoToTheSourcesFirstPicture)
{
    struct Case
    {
        double picture;
        const char *codec;
        int rate;
        const char *suffix;
        double offset;
        double lead;
        long long drop;
    };
    const Case cases[] = {
        {0.021, "aac", 48000, ".mkv", 0.0, 0.0, 0},
        {0.046, "aac", 22050, ".mkv", 0.0, 0.0, 0},
        {0.042, "aac", 48000, ".mkv", 0.042, 0.0, 0},
        {0.100, "aac", 48000, ".mkv", 0.100, 0.0, 0},
        {0.0, "aac", 48000, ".mkv", 0.0, 0.0, 1024},
        {0.010, "aac", 48000, ".mkv", 0.010, 0.0, 544},
        {0.021, "aac", 48000, ".mp4", 0.021, 0.0, 0},
        {0.0, "aac", 48000, ".mp4", 0.0, 0.0, 0},
        {0.007, "libopus", 48000, ".webm", 0.007, OPUS_PRE_SKIP_S, 0},
        {0.021, "", 0, ".mkv", 0.0, 0.0, 0},
        {0.021, "libmp3lame", 48000, ".mkv", 0.0, 0.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codec) + c.suffix + " " + std::to_string(c.picture));
        const JoinedStart j = joined_start(c.picture, c.codec, c.rate, c.suffix);
        EXPECT_NEAR(j.output_offset_s, c.offset, 1e-9);
        EXPECT_NEAR(j.audio_lead_s, c.lead, 1e-9);
        EXPECT_EQ(j.drop_samples, c.drop);
    }
}

} // namespace
} // namespace purlo

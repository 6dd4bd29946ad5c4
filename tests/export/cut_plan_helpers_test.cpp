#include "export_test_support.h"

#include "export/cut_plan.h"

#include <gtest/gtest.h>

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
        {test::h264_fixture(4.0), true, "off", 70},
        {test::audio_fixture(".m4a"), true, "normal", 70},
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

} // namespace
} // namespace purlo

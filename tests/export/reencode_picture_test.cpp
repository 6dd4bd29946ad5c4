// Re-encodes of dark and static sources keep their picture: the source's
// average bitrate is a few kb/s there, which the encoders turn into flat grey
// and smeared or lost flashes.

#include "e2e_world.h"
#include "video_frame_metrics.h"

#include "export/video_bitrate_floor.h"

#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>

using namespace purlo;
using namespace purlo::test;

namespace {

// 4 s, 320x240 at 25 fps, H.264 at the encoder's default quality with silent
// AAC sound: a few kb/s of video.
QString dark_fixture(const QString &video_filter)
{
    return media_fixture(
        {{"-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=4,format=yuv420p," + video_filter,
          "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "4", "-c:v", "libx264",
          "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-shortest"},
         ".mp4"});
}

// All black (luma 16).
QString black_clip()
{
    return dark_fixture("null");
}

// Dark grey (luma 24) with a small dot crossing it and one white frame, 50 (2.0 s).
QString flash_clip()
{
    return dark_fixture("geq=lum='if(eq(N,50),235,if(lt(abs(X-mod(N*2,320)),4)*lt(abs(Y-120),4),"
                        "200,24))':cb=128:cr=128");
}

std::vector<double> frame_means(const QString &path)
{
    std::vector<double> means;
    for (const GrayFrame &f : gray_frames(path, 0, 100000))
        means.push_back(mean_luma(f, QRect(0, 0, f.width, f.height)));
    return means;
}

double average(const std::vector<double> &v)
{
    double sum = 0.0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0.0 : sum / double(v.size());
}

QVariantMap corner_mask()
{
    // Away from the dot's path: the blur leaves the frame's mean as it was.
    return QVariantMap{
        {"strokes", QVariantList{QVariantList{QVariantList{0.05, 0.05}, QVariantList{0.2, 0.2}}}},
        {"thickness_norm", 0.05}};
}

struct RoadCase
{
    const char *name;
    bool flash;
    bool mask; // else a cut with Smart Cut off
};

void PrintTo(const RoadCase &c, std::ostream *os)
{
    *os << c.name;
}

class Export_ReencodePicture : public ::testing::TestWithParam<RoadCase>
{
};

} // namespace

TEST_P(Export_ReencodePicture, DarkAndStaticSourcesKeepTheirLook)
{
    const RoadCase &c = GetParam();
    const QString source = c.flash ? flash_clip() : black_clip();
    TempDir dir;
    PrivateTmp tmp(dir);
    ExportOptions o = job_options(source, dir.file("final.mp4"));
    o.srt_path = dir.write("in.srt", srt_text({{3.0, 3.5, "hello"}}).toUtf8());
    o.out_srt = dir.file("final.srt");
    // The window's default ("Balanced").
    o.preset = QStringLiteral("medium");
    std::vector<double> expected = frame_means(source);
    ASSERT_EQ(expected.size(), 100u);
    if (c.mask) {
        o.blur_enabled = true;
        o.blur_ranges = {Range(1.0, 3.0)};
        o.blur_range_masks = {corner_mask()};
    } else {
        // Frames 10 to 19 go.
        o.cut_ranges = {Range(0.4, 0.8)};
        expected.erase(expected.begin() + 10, expected.begin() + 20);
    }
    ExportWorker w(o);
    SignalRecorder rec(w);
    run_export(w, rec);
    ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
    // The floor, not the source's few kb/s, is the target, and the log says so.
    EXPECT_TRUE(rec.has_line_starting(
        QStringLiteral("Video re-encode target raised to 64 kbps for 320\u00d7240 at 25 fps")))
        << rec.lines.join('\n').toStdString();

    const std::vector<double> got = frame_means(o.out_video);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_NEAR(average(got), average(expected), 2.0);
    // The dark level is the source's most common frame; the flash the only
    // frame far above it, in its place and as bright as in the source.
    std::vector<double> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    const double dark = sorted[sorted.size() / 2];
    for (size_t i = 0; i < got.size(); ++i) {
        if (expected[i] > 128.0)
            EXPECT_NEAR(got[i], expected[i], 10.0) << "the flash at frame " << i;
        else
            EXPECT_NEAR(got[i], dark, 3.0) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, Export_ReencodePicture,
                         ::testing::Values(RoadCase{"BlackCut", false, false},
                                           RoadCase{"BlackMask", false, true},
                                           RoadCase{"FlashCut", true, false},
                                           RoadCase{"FlashMask", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Export_VideoBitrateFloor, TheSourceRateHoldsAboveTheFloor)
{
    struct Case
    {
        std::optional<long long> source_bps;
        std::optional<long long> width, height;
        std::optional<double> fps;
        std::optional<long long> target;
    };
    const Case cases[] = {
        // A source rate above the floor is the target as it is.
        {4'500'000, 1920, 1080, 30.0, 4'500'000},
        // Below it, the floor from frame size and rate: 0.02 bit per pixel.
        {300'000, 1920, 1080, 30.0, 1'244'160},
        {4'900, 320, 240, 25.0, VIDEO_BITRATE_FLOOR_MIN_BPS},
        // An odd rate counts as 30 frames a second, an absurd one as 120.
        {1'000, 1280, 720, std::nullopt, 552'960},
        {1'000, 1280, 720, 0.0, 552'960},
        {1'000, 1280, 720, 90000.0, 2'211'840},
        // Unknown frames: the least floor.
        {1'000, std::nullopt, 720, 30.0, VIDEO_BITRATE_FLOOR_MIN_BPS},
        // No rate known: the encoders' quality setting, as before.
        {std::nullopt, 1920, 1080, 30.0, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_reencode_video_bps(c.source_bps, c.width, c.height, c.fps), c.target)
            << (c.source_bps ? *c.source_bps : -1) << " bps";
}

TEST(Export_VideoBitrateFloor, ARaisedTargetIsToldWithItsReason)
{
    struct Case
    {
        std::optional<long long> source_bps, target_bps;
        std::optional<long long> width, height;
        std::optional<double> fps;
        std::optional<QString> notice;
    };
    const Case cases[] = {
        {300'000, 1'244'160, 1920, 1080, 30.0,
         QStringLiteral("Video re-encode target raised to 1.24 Mbps for 1920\u00d71080 at 30 fps "
                        "(the source's 300 kbps is too little to keep a dark or still picture).")},
        {1'000, 552'415, 1280, 720, 30000.0 / 1001.0,
         QStringLiteral("Video re-encode target raised to 552 kbps for 1280\u00d7720 at 29.97 fps "
                        "(the source's 1 kbps is too little to keep a dark or still picture).")},
        {1'000, VIDEO_BITRATE_FLOOR_MIN_BPS, std::nullopt, 720, 30.0,
         QStringLiteral("Video re-encode target raised to 64 kbps for an unknown frame size "
                        "(the source's 1 kbps is too little to keep a dark or still picture).")},
        // The source's rate is the target, or none is known: nothing to tell.
        {4'500'000, 4'500'000, 1920, 1080, 30.0, std::nullopt},
        {std::nullopt, std::nullopt, 1920, 1080, 30.0, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_video_bitrate_floor_notice(c.source_bps, c.target_bps, c.width, c.height, c.fps),
                  c.notice);
}

/*
 * Tests the checks made on a Smart Cut hybrid output: how far its duration may be off, which
 * boundary points get probed, and whether stretches of it decode. The first two tests pass plain
 * numbers to helper functions, while the rest run ffmpeg on generated media through a shared
 * fixture that holds a worker, its recorded log lines and a run context. A failed decode check
 * returns false and logs its reason, whereas validation throws a runtime_error, so the tests read
 * both the exception text and the log.
 */
#include "export_test_support.h"

#include "export/cut_operations.h"
#include "media_fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

namespace purlo {
namespace {

TEST(Export_HybridValidation, DurationTolerance)
{
    // The margin is 3 % at 50 s, but 3.5 % at 10 s and 2.5 % at 100 s, so a single fixed
    // percentage would not satisfy all three.
    EXPECT_DOUBLE_EQ(_hybrid_output_tolerance_s(10.0), 0.35);
    EXPECT_DOUBLE_EQ(_hybrid_output_tolerance_s(50.0), 1.5);
    EXPECT_DOUBLE_EQ(_hybrid_output_tolerance_s(100.0), 2.5);
    // 10.34 s against 10 s passes, 10.36 s does not.
    EXPECT_LE(std::fabs(10.34 - 10.0), _hybrid_output_tolerance_s(10.0));
    EXPECT_GT(std::fabs(10.36 - 10.0), _hybrid_output_tolerance_s(10.0));
}

TEST(Export_HybridValidation, BoundaryPointsThinned)
{
    const auto points = [](int n) {
        std::vector<double> p;
        for (int i = 1; i <= n; ++i)
            p.push_back(double(i));
        return p;
    };
    // The counts fit an even step plus the last point: every second of 24 points gives 1, 3 ...
    // 23, twelve in all, and adding 24 makes 13; every third of 36 gives 1, 4 ... 34, and adding
    // 36 makes 13 again.
    const std::pair<int, size_t> cases[] = {{21, 21}, {24, 13}, {34, 18}, {36, 13}};
    for (const auto &[count, tested] : cases) {
        const std::vector<double> kept = _hybrid_boundary_probe_points(points(count), 1000.0);
        EXPECT_EQ(kept.size(), tested) << count << " points";
        EXPECT_EQ(kept.back(), double(count));
        EXPECT_EQ(kept.front(), 1.0);
    }
    // Edges, duplicates and order.
    EXPECT_EQ(_hybrid_boundary_probe_points({0.1, 5.0, 2.0, 2.0, 9.9, 0.5}, 10.0),
              (std::vector<double>{0.5, 2.0, 5.0}));
}

class Export_DecodeCheck : public ::testing::Test
{
protected:
    test::TempDir dir;
    // Must stay declared before rec, which dereferences this pointer when the fixture is built.
    std::unique_ptr<ExportWorker> w =
        std::make_unique<ExportWorker>(test::job_options("/a.mp4", "/b.mp4"));
    test::SignalRecorder rec{*w};
    ExportRunContext ctx;
    void SetUp() override { ctx.ffmpeg = test::ffmpeg_path(); }

    // An 8 s MKV whose first 40 % of bytes are kept and the rest overwritten
    // with noise.
    QString broken_tail_copy()
    {
        QFile in(test::h264_fixture(8.0, ".mkv", false));
        if (!in.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = in.readAll();
        // The noise is computed, so each run damages the file identically; the last 64 bytes stay
        // as they were.
        for (qsizetype i = bytes.size() * 2 / 5; i < bytes.size() - 64; ++i)
            bytes[i] = char((i * 7919) & 0xff);
        return dir.write("broken.mkv", bytes);
    }
};

TEST_F(Export_DecodeCheck, CleanFilePassesBrokenOneReportsWhy)
{
    const QString good = test::h264_fixture(4.0, ".mp4", false);
    EXPECT_TRUE(_quick_decode_check(*w, ctx, good, 0.0));
    EXPECT_TRUE(_quick_decode_check(*w, ctx, good, 2.5, 0.2));
    EXPECT_TRUE(rec.lines.isEmpty());

    const QString audio_only = test::audio_fixture(".m4a");
    EXPECT_FALSE(_quick_decode_check(*w, ctx, audio_only, 0.0, 1.5, "Part"));
    ASSERT_EQ(rec.lines.size(), 1);
    EXPECT_TRUE(rec.lines[0].startsWith("Part decode check failed: "))
        << rec.lines[0].toStdString();
    // The prefix "Part decode check failed: " is 26 characters long, which leaves at most 180 for
    // the reason.
    EXPECT_LE(rec.lines[0].size(), 26 + 180);
}

TEST_F(Export_DecodeCheck, ValidationFailsOnDurationAndPassesAGoodFile)
{
    const QString good = test::h264_fixture(4.0, ".mp4", false);
    EXPECT_NO_THROW(_validate_hybrid_output(*w, ctx, good, 4.0, std::vector<double>{1.0, 2.0}));
    try {
        // The 6 s difference is far beyond the 0.35 s allowed for an expected 10 s.
        _validate_hybrid_output(*w, ctx, good, 10.0);
        FAIL() << "no failure";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(),
                     "Smart Cut hybrid output duration mismatch (expected ~10.000s, got 4.000s).");
    }
}

TEST_F(Export_DecodeCheck, CorruptTailFailsTheTailCheck)
{
    const QString broken = broken_tail_copy();
    ASSERT_FALSE(broken.isEmpty());
    EXPECT_THROW(_validate_hybrid_output(*w, ctx, broken, 8.0, std::nullopt, false),
                 std::runtime_error);
}

// The stretches are decoded beside each other, yet the failure reported is
// the first in the checks' order, with the one line that goes with it.
TEST_F(Export_DecodeCheck, FirstFailureInOrderIsTheOneReported)
{
    const QString broken = broken_tail_copy();
    ASSERT_FALSE(broken.isEmpty());
    // Boundary stretches in the broken part fail too, and sooner (they are
    // shorter to reach than the tail).
    try {
        _validate_hybrid_output(*w, ctx, broken, 8.0, std::vector<double>{4.0, 5.0, 6.0});
        FAIL() << "no failure";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Smart Cut hybrid output failed tail decode check.");
    }
    // A single line proves that the other failing stretches left nothing in the log.
    ASSERT_EQ(rec.lines.size(), 1) << rec.lines.join('\n').toStdString();
    EXPECT_TRUE(rec.lines[0].startsWith("Segment decode check failed: "))
        << rec.lines[0].toStdString();
}

} // namespace
} // namespace purlo

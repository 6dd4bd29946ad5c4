/*
 * Checks two stages of explicit-content detection: decoding a raw model output tensor into frame
 * boxes, and the full run from a BGR frame to the boxes left after suppression. The decoding tests
 * build tensors by hand and pass them through decode(), so they set up no model. The full-run
 * tests point the environment at a test pack in a temporary folder, name a model for it and call
 * the detector with a mode. Some also pass a counting cancel callback, which pins down the points
 * in a run at which the detector asks whether to stop.
 */
#include "detect/explicit_detection.h"

#include "detect/detector_thresholds.h"
#include "detect_test_world.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace purlo
{
namespace
{

using test::EnvGuard;
using test::TempDir;

// One candidate per entry: cx, cy, w, h, then the five class scores.
OnnxTensor candidates(const std::vector<std::vector<float>> &rows)
{
    // The tensor is laid out by attribute, not by candidate: value a of candidate r sits at a * n
    // + r. With two candidates, the first class score (a = 4) of the second one is at 4 * 2 + 1 =
    // 9. The first row sets the attribute count, so the other rows must be as long.
    OnnxTensor t;
    const int64_t n = int64_t(rows.size());
    const int64_t attrs = rows.empty() ? 9 : int64_t(rows.front().size());
    t.shape = {1, attrs, n};
    t.values.assign(size_t(attrs * n), 0.0f);
    for (int64_t r = 0; r < n; ++r)
        for (int64_t a = 0; a < attrs; ++a)
            t.values[size_t(a * n + r)] = rows[size_t(r)][size_t(a)];
    return t;
}

// The 640 square is fixed here, so w and h alone set the scale and borders used to map a candidate
// back to the frame.
AutoNudityCandidates decode(const OnnxTensor &t, int w, int h, const char *mode = "normal")
{
    return _auto_nudity_decode_detector_output(t, letterbox_geometry(w, h, 640), w, h,
                                               QString::fromUtf8(mode),
                                               AUTO_NUDITY_DETECTOR_CLASSES);
}

TEST(Detect_OutputDecoding, MapsBackToTheFrameAsContextBoxes)
{
    // A 1920x1080 frame is shrunk by 3 and gets a 140 pixel border on top, so the candidate's x
    // 288..352 and y 304..336 become 864..1056 and 492..588 in the frame. The expected box adds
    // 1.1 times the width and height on each side: 864 - 211.2 rounds to 653, and 588 + 105.6
    // rounds to 694.
    const AutoNudityCandidates c =
        decode(candidates({{320, 320, 64, 32, 0, 0, 0.5f, 0, 0}}), 1920, 1080);
    ASSERT_EQ(c.kept_meta.size(), 1);
    EXPECT_EQ(c.kept_meta[0], (AutoNudityBox{653, 386, 1267, 694, 0.5}));
    // Suppression gets x, y, width and height instead of two corners: 1267 - 653 = 614 and 694 -
    // 386 = 308.
    EXPECT_EQ(c.nms_boxes[0], (std::array<int, 4>{653, 386, 614, 308}));
    EXPECT_NEAR(c.min_conf, 0.15, 1e-12);
}

TEST(Detect_OutputDecoding, ThresholdAndSizeRules)
{
    const float at_threshold = float(_auto_nudity_detector_conf_threshold("normal", "nipple"));
    // float(0.15) lies slightly above 0.15, so the next float towards zero is the first one below
    // the threshold.
    const float below = std::nextafter(float(0.15), 0.0f);
    const struct {
        const char *name;
        std::vector<float> row;
        // The frame size selects the rule under test. At 6400x6400 one model pixel is 10 frame
        // pixels, so the row of width 1 fails on its model width although its frame box is large
        // enough. At 640x640 the scale is 1 and the context box decides: width 7 gives 95..106,
        // width 8 gives 94..106.
        int w, h;
        bool kept;
    } cases[] = {
        {"score at its threshold", {320, 320, 64, 32, 0, 0, at_threshold, 0, 0}, 1920, 1080, true},
        {"score just below", {320, 320, 64, 32, 0, 0, below, 0, 0}, 1920, 1080, false},
        {"model width exactly 1", {320, 320, 1.0f, 4, 0, 0, 0.5f, 0, 0}, 6400, 6400, false},
        {"model width above 1", {320, 320, 1.5f, 4, 0, 0, 0.5f, 0, 0}, 6400, 6400, true},
        {"context box 11 wide", {100.5f, 100, 7, 20, 0, 0.5f, 0, 0, 0}, 640, 640, false},
        {"context box 12 wide", {100, 100, 8, 20, 0, 0.5f, 0, 0, 0}, 640, 640, true},
        {"outside the picture, in the border",
         {320, 60, 64, 32, 0, 0, 0.5f, 0, 0},
         1920,
         1080,
         false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decode(candidates({c.row}), c.w, c.h).kept_meta.size(), c.kept ? 1 : 0) << c.name;
}

TEST(Detect_OutputDecoding, ClassIsTheFirstHighestScore)
{
    // "anus" (0.155) and "nipple" tie: the lower index wins, so the anus threshold applies.
    const AutoNudityCandidates tie =
        decode(candidates({{320, 320, 64, 32, 0.16f, 0, 0.16f, 0, 0}}), 640, 640);
    ASSERT_EQ(tie.kept_meta.size(), 1);
    // At 0.16 either class would keep the row, so the threshold is what reveals the choice: 0.155
    // for index 0, 0.15 for index 2.
    EXPECT_NEAR(tie.min_conf, 0.155, 1e-12);
    // A failed row still lowers the lowest threshold met.
    const AutoNudityCandidates low = decode(
        candidates({{320, 320, 64, 32, 0, 0.01f, 0, 0, 0}, {320, 320, 64, 32, 0.9f, 0, 0, 0, 0}}),
        640, 640, "cut");
    EXPECT_EQ(low.kept_meta.size(), 1);
    EXPECT_NEAR(low.min_conf, 0.11, 1e-12);
    // A class beyond the labels is skipped.
    const AutoNudityCandidates extra =
        decode(candidates({{320, 320, 64, 32, 0, 0, 0, 0, 0, 0.9f}}), 640, 640);
    EXPECT_TRUE(extra.kept_meta.isEmpty());
}

TEST(Detect_OutputDecoding, OtherShapesGiveNothing)
{
    // The values are those of a good candidate and only the shape changes, so the empty result
    // comes from the number of dimensions.
    OnnxTensor two_dims = candidates({{320, 320, 64, 32, 0, 0, 0.5f, 0, 0}});
    two_dims.shape = {9, 1};
    EXPECT_TRUE(decode(two_dims, 640, 640).kept_meta.isEmpty());
    // Four attributes describe a box but leave no class score to pick from.
    OnnxTensor four = candidates({{320, 320, 64, 32}});
    EXPECT_TRUE(decode(four, 640, 640).kept_meta.isEmpty());
    OnnxTensor none;
    none.shape = {1, 9, 0};
    EXPECT_TRUE(decode(none, 640, 640).kept_meta.isEmpty());
}

BgrImage grey_frame(int w, int h, int channels = 3)
{
    BgrImage img;
    img.cols = w;
    img.rows = h;
    img.channels = channels;
    // Widening before multiplying keeps the byte count clear of int overflow. A zero width or
    // height gives an empty buffer.
    img.pixels.assign(size_t(w) * size_t(h) * size_t(channels), 90);
    return img;
}

// The model string also becomes the test instance's name, so it must keep to letters, digits and
// underscores.
struct DetectCase {
    const char *model;
    AutoNudityBoxes expected;
};

class Detect_ExplicitBoxes : public ::testing::TestWithParam<DetectCase>
{
};

TEST_P(Detect_ExplicitBoxes, RunsTheModel)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QString::fromUtf8(GetParam().model));
    const BgrImage frame = grey_frame(1920, 1080);
    EXPECT_EQ(_auto_nudity_detect_explicit_boxes(&frame, QStringLiteral("normal")),
              GetParam().expected);
}

// Boxes are compared exactly, so the expected score must be the float's value widened to double:
// 0.6f differs from 0.6, while 0.5 is the same in both types.
INSTANTIATE_TEST_SUITE_P(
    Models, Detect_ExplicitBoxes,
    ::testing::Values(DetectCase{"constant_640", {{653, 386, 1267, 694, 0.5}}},
                      // Suppression ignores the class: the better box alone is left.
                      DetectCase{"two_labels", {{653, 386, 1267, 694, double(0.6f)}}},
                      DetectCase{"two_dims", {}}, DetectCase{"four_attrs", {}},
                      DetectCase{"no_hits", {}}),
    [](const auto &info) { return std::string(info.param.model); });

TEST(Detect_ExplicitBoxesFlow, ModeOffNeverLoadsTheModel)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("constant_640"));
    const BgrImage frame = grey_frame(320, 240);
    // This model yields a box in normal mode, so an empty result here is due to the mode.
    EXPECT_TRUE(_auto_nudity_detect_explicit_boxes(&frame, QStringLiteral("off")).isEmpty());
    EXPECT_TRUE(_auto_nudity_detect_explicit_boxes(&frame, QStringLiteral("nonsense")).isEmpty());
    EXPECT_FALSE(_auto_nudity_detector_runtime_cached());
}

TEST(Detect_ExplicitBoxesFlow, NoFrameOrEmptyFrameBeforeTheMode)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    // A model that is missing: reaching the loader would raise.
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("missing"));
    EXPECT_TRUE(_auto_nudity_detect_explicit_boxes(nullptr, QStringLiteral("cut")).isEmpty());
    const BgrImage empty = grey_frame(0, 120);
    EXPECT_TRUE(_auto_nudity_detect_explicit_boxes(&empty, QStringLiteral("cut")).isEmpty());
    const BgrImage frame = grey_frame(160, 120);
    // The same pack and mode throw once the frame has pixels, which shows that the two calls above
    // returned before the loader.
    EXPECT_THROW(_auto_nudity_detect_explicit_boxes(&frame, QStringLiteral("cut")),
                 std::runtime_error);
}

TEST(Detect_ExplicitBoxesFlow, CancelOnEntryBeforeAnyLibrary)
{
    TempDir dir;
    EnvGuard env;
    // No pack at all: loading anything would fail with an import error.
    QDir().mkpath(dir.file("empty"));
    env.set("ProgramData", dir.file("empty").toUtf8());
    const BgrImage frame = grey_frame(160, 120);
    int asked = 0;
    // An import error from a load is not caught here, so it would escape and fail the test.
    try {
        _auto_nudity_detect_explicit_boxes(&frame, QStringLiteral("normal"), [&] {
            ++asked;
            return true;
        });
        ADD_FAILURE() << "no cancellation";
    } catch (const AutoNudityCancelled &e) {
        EXPECT_STREQ(e.what(), "Auto nudity censor cancelled.");
    }
    EXPECT_EQ(asked, 1);
}

TEST(Detect_ExplicitBoxesFlow, CancelAfterTheRunRaises)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("constant_640"));
    const BgrImage frame = grey_frame(640, 360);
    int asked = 0;
    // The third test comes after inference.
    EXPECT_THROW(_auto_nudity_detect_explicit_boxes(&frame, QStringLiteral("normal"),
                                                    [&] { return ++asked == 3; }),
                 AutoNudityCancelled);
    EXPECT_EQ(asked, 3);
    asked = 0;
    EXPECT_EQ(_auto_nudity_detect_explicit_boxes(&frame, QStringLiteral("normal"),
                                                 [&] { return ++asked > 3; })
                  .size(),
              1);
    // An uncancelled run asks three times as well. The frame scoring tests count on this number to
    // place a cancellation inside the detector.
    EXPECT_EQ(asked, 3);
}

TEST(Detect_ExplicitBoxesFlow, FrameTheImageLibraryRefusesFails)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("constant_640"));
    // Colour conversion takes three or four channels (OpenCV reads one as grey).
    const BgrImage two = grey_frame(320, 240, 2);
    // The buffer has the full size for two channels, so the failure is about the channel count and
    // not about missing bytes.
    EXPECT_THROW(_auto_nudity_detect_explicit_boxes(&two, QStringLiteral("normal")),
                 std::runtime_error);
}

} // namespace
} // namespace purlo

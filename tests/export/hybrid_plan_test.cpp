#include "export/cut_operations.h"
#include "media/hevc_packets.h"
#include "media/video_packets.h"

#include <gtest/gtest.h>

namespace purlo {
namespace {

struct PlanCase
{
    const char *name;
    std::vector<Range> keeps;
    std::vector<HybridPiece> pieces; // empty: "no keep segments" failure
};

void PrintTo(const PlanCase &c, std::ostream *os)
{
    *os << c.name;
}

HybridPiece copy(double a, double b)
{
    return {QStringLiteral("copy"), a, b};
}

HybridPiece reencode(double a, double b)
{
    return {QStringLiteral("reencode"), a, b};
}

class Export_HybridPlan : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P(Export_HybridPlan, SplitsKeepsOnKeyframes)
{
    const std::vector<double> keyframes{0, 2, 4, 6, 8, 10};
    const PlanCase &c = GetParam();
    if (c.pieces.empty()) {
        try {
            _plan_hybrid_pieces(c.keeps, keyframes);
            FAIL() << "no failure";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "Smart Cut hybrid mode: no keep segments were produced.");
        }
        return;
    }
    EXPECT_EQ(_plan_hybrid_pieces(c.keeps, keyframes), c.pieces);
}

const PlanCase kPlanCases[] = {
    {"lead_copy_trail", {Range(1.0, 9.0)}, {reencode(1, 2), copy(2, 8), reencode(8, 9)}},
    {"on_keyframes", {Range(2.0, 8.0)}, {copy(2, 8)}},
    {"no_keyframe_inside", {Range(2.5, 3.5)}, {reencode(2.5, 3.5)}},
    {"one_keyframe_inside", {Range(3.0, 5.0)}, {reencode(3, 5)}},
    {"gap_within_tolerance",
     {Range(0.0, 5.0), Range(5.0005, 10.0)},
     {copy(0, 4), reencode(4, 6), copy(6, 10)}},
    {"whole_timeline", {Range(0.0, 10.0)}, {copy(0, 10)}},
    {"tiny_range", {Range(3.0, 3.001)}, {}},
};

INSTANTIATE_TEST_SUITE_P(KeyframesEveryTwoSeconds, Export_HybridPlan,
                         ::testing::ValuesIn(kPlanCases),
                         [](const auto &info) { return std::string(info.param.name); });

// What the window tells of a hybrid that gave up: one plain sentence, never
// the failed command or a library's words, which the log keeps.
TEST(Export_HybridPlanTolerances, FallbackReasonIsOnePlainSentence)
{
    const struct
    {
        const char *error;
        const char *line;
    } cases[] = {
        {"Command '['/usr/bin/ffprobe', '-v', 'error', '-show_entries', 'format=duration', "
         "'/tmp/part_0002.mkv']' returned non-zero exit status 1.",
         "Smart Cut re-encoded the whole file because copying part of it failed."},
        {"Smart Cut hybrid part build failed (part 2): Could not write a copied packet: "
         "Invalid argument",
         "Smart Cut re-encoded the whole file because copying part of it failed."},
        {"Smart Cut hybrid mode: frames after a join would show out of order.",
         "Smart Cut re-encoded the whole file because its copied pictures would show out of "
         "order after a join."},
        {"Smart Cut hybrid mode: no keyframe-aligned copy segments available.",
         "Smart Cut re-encoded the whole file because no whole group of pictures lies between "
         "the cuts."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_hybrid_fallback_line(QString::fromUtf8(c.error)), QString::fromUtf8(c.line))
            << c.error;
}

// Bounds read from one scan, key frames from another: a rounding apart is on
// the key frame, so nothing is re-encoded for it.
TEST(Export_HybridPlanTolerances, BoundsARoundingFromAKeyFrameAreOnIt)
{
    const double a = 4.023 + 4e-9;
    EXPECT_EQ(_plan_hybrid_pieces({Range(0.023, 2.023 - 4e-9), Range(a, 8.0)},
                                  {0.023, 2.023, 4.023, 6.023, 8.0}),
              (std::vector<HybridPiece>{copy(0.023, 2.023 - 4e-9), copy(a, 8.0)}));
}

TEST(Export_HybridPlanTolerances, PieceDrift)
{
    EXPECT_DOUBLE_EQ(_hybrid_piece_tolerance_s(0.5), 0.2);
    EXPECT_DOUBLE_EQ(_hybrid_piece_tolerance_s(3.0), 0.6000000000000001);
    EXPECT_DOUBLE_EQ(_hybrid_piece_tolerance_s(12.0), 1.0);
}

TEST(Export_HybridPlanTolerances, ReencodedPieceEndsBeforeTheNextFrame)
{
    const double T = 0.04;
    // Starts between frames (first frame 5.607), ends on the keyframe 6.007: ten frames.
    EXPECT_NEAR(_reencode_piece_length_s(5.6, 6.007, 0.007, T), 9.5 * T, 1e-12);
    // Starts on a frame: 3.007 .. 3.367 are inside, 3.407 is not.
    EXPECT_NEAR(_reencode_piece_length_s(3.007, 3.4, 0.007, T), 9.5 * T, 1e-12);
    EXPECT_NEAR(_reencode_piece_length_s(2.0, 2.5, 0.0, T), 12.5 * T, 1e-12);
    // No grid, or no frame inside: the planned length.
    EXPECT_DOUBLE_EQ(_reencode_piece_length_s(5.6, 6.007, 0.007, std::nullopt), 6.007 - 5.6);
    EXPECT_DOUBLE_EQ(_reencode_piece_length_s(5.601, 5.605, 0.007, T), 5.605 - 5.601);
}

// Packets in decoding order: (time shown, key).
std::vector<VideoPacket> packets_of(std::initializer_list<std::pair<double, bool>> list)
{
    std::vector<VideoPacket> packets;
    for (const auto &[t, key] : list)
        packets.push_back({t, key, 100});
    return packets;
}

TEST(Export_HybridCleanStarts, KeyPacketsWithoutLeadingPictures)
{
    struct Case
    {
        const char *name;
        std::vector<VideoPacket> packets;
        std::vector<double> starts;
    };
    const Case cases[] = {
        // No reordering (VP9): every key frame.
        {"in order",
         packets_of({{0.0, true}, {0.1, false}, {0.2, true}, {0.3, false}}),
         {0.0, 0.2}},
        // Closed groups with B-frames: the frames shown before each IDR are
        // decoded before it.
        {"closed groups",
         packets_of({{0.0, true},
                     {0.3, false},
                     {0.1, false},
                     {0.2, false},
                     {0.4, true},
                     {0.7, false},
                     {0.5, false},
                     {0.6, false}}),
         {0.0, 0.4}},
        // An open group's CRA at 0.4: 0.3 and 0.2 are shown before it but
        // decoded after it (leading pictures), so no copy starts there.
        {"open group",
         packets_of({{0.0, true},
                     {0.1, false},
                     {0.4, true},
                     {0.3, false},
                     {0.2, false},
                     {0.7, false},
                     {0.5, false},
                     {0.6, false},
                     {0.8, true},
                     {0.9, false}}),
         {0.0, 0.8}},
        // A key packet shown before a frame decoded earlier is no start either.
        {"shown early", packets_of({{0.0, true}, {0.3, false}, {0.2, true}, {0.4, false}}), {0.0}},
        {"no key", packets_of({{0.0, false}, {0.1, false}}), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clean_copy_start_times(c.packets), c.starts) << c.name;
    // A packet without a time: nothing can be told.
    std::vector<VideoPacket> untimed = packets_of({{0.0, true}, {0.1, false}});
    untimed[1].pts_s.reset();
    EXPECT_TRUE(clean_copy_start_times(untimed).empty());
}

// HEVC packets: time, picture unit type (19 IDR, 21 CRA, 8 RASL, 6 RADL,
// 1 trailing); key packets are the IRAP ones.
std::vector<HevcPacket> hevc_of(std::initializer_list<std::pair<double, int>> list)
{
    std::vector<HevcPacket> packets;
    for (const auto &[t, type] : list)
        packets.push_back({{t, type >= 16 && type <= 23, 100}, type, true});
    return packets;
}

TEST(Export_HybridCopyPoints, OpenGroupsStartAsBrokenLinksAndEndBeforeTheirLeadingPictures)
{
    struct Point
    {
        std::size_t packet;
        std::optional<double> start_s;
        std::size_t trailing_from;
        bool broken_link;
        std::optional<double> end_s;
    };
    struct Case
    {
        const char *name;
        std::vector<HevcPacket> packets;
        std::vector<Point> points;
    };
    const Case cases[] = {
        // x265's default: an IDR, then a CRA at 0.4 whose leading pictures
        // 0.3 and 0.2 are RASL ones. A copy starts at the CRA without them
        // (the CRA a broken link) and a copy that ends before the CRA shows
        // up to 0.2, where its first leading picture comes.
        {"open group",
         hevc_of({{0.0, 19},
                  {0.1, 1},
                  {0.4, 21},
                  {0.3, 8},
                  {0.2, 8},
                  {0.7, 1},
                  {0.5, 1},
                  {0.6, 1},
                  {0.8, 19},
                  {0.9, 1}}),
         {{0, 0.0, 1, false, 0.0}, {2, 0.4, 5, true, 0.2}, {8, 0.8, 9, false, 0.8}}},
        // A CRA without leading pictures: a start and an end at its time,
        // marked all the same, since its picture count must start anew.
        {"clean CRA",
         hevc_of({{0.0, 19}, {0.1, 1}, {0.2, 21}, {0.3, 1}}),
         {{0, 0.0, 1, false, 0.0}, {2, 0.2, 3, true, 0.2}}},
        // Leading pictures that decode without the group before (RADL) are
        // not left out of a copy, so such a CRA starts none; it still ends one.
        {"decodable leading pictures",
         hevc_of({{0.0, 19}, {0.1, 1}, {0.4, 21}, {0.3, 6}, {0.2, 6}, {0.5, 1}}),
         {{0, 0.0, 1, false, 0.0}, {2, std::nullopt, 0, false, 0.2}}},
    };
    for (const Case &c : cases) {
        const std::vector<HevcCopyPoint> got = hevc_copy_points(c.packets);
        ASSERT_EQ(got.size(), c.points.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].packet, c.points[i].packet) << c.name << " " << i;
            EXPECT_EQ(got[i].start_s, c.points[i].start_s) << c.name << " " << i;
            if (c.points[i].start_s) {
                EXPECT_EQ(got[i].trailing_from, c.points[i].trailing_from) << c.name << " " << i;
                EXPECT_EQ(got[i].marks_broken_link, c.points[i].broken_link) << c.name << " " << i;
            }
            EXPECT_EQ(got[i].end_s, c.points[i].end_s) << c.name << " " << i;
        }
    }
    // The plan on those points: the CRA's leading pictures go to the piece
    // before its copy, the next CRA's to the piece after.
    EXPECT_EQ(_plan_hybrid_pieces({Range(0.05, 1.0)}, {0.0, 0.4, 0.8, 1.0}, {0.0, 0.2, 0.8, 1.0}),
              (std::vector<HybridPiece>{{"reencode", 0.05, 0.4}, {"copy", 0.4, 1.0}}));
    EXPECT_EQ(_plan_hybrid_pieces({Range(0.0, 0.35), Range(0.45, 1.0)}, {0.0, 0.4, 0.8, 1.0},
                                  {0.0, 0.2, 0.8, 1.0}),
              (std::vector<HybridPiece>{{"copy", 0.0, 0.2},
                                        {"reencode", 0.2, 0.35},
                                        {"reencode", 0.45, 0.8},
                                        {"copy", 0.8, 1.0}}));
}

TEST(Export_HybridParameterSets, OnlyWhatChangesTheDecodingCounts)
{
    // trace_headers' log of a decoder configuration, cut short.
    const auto trace = [](const QString &amp, const QString &chroma_loc) {
        return QStringLiteral(
                   "[hevc @ 0x1] Stream #0:0: Video: hevc\n"
                   "[trace_headers @ 0x55] Extradata\n"
                   "[trace_headers @ 0x55] nal_unit_type: 33(SPS), nuh_layer_id: 0\n"
                   "[trace_headers @ 0x55] Sequence Parameter Set\n"
                   "[trace_headers @ 0x55] 112         general_level_idc      00111100 = 60\n"
                   "[trace_headers @ 0x55] 124         pic_width_in_luma_samples   "
                   "00000000101000001 = 320\n"
                   "[trace_headers @ 0x55] 193         amp_enabled_flag     %1 = %1\n"
                   "[trace_headers @ 0x55] 200         vui_parameters_present_flag 1 = 1\n"
                   "[trace_headers @ 0x55] 217         chroma_loc_info_present_flag %2 = %2\n"
                   "[trace_headers @ 0x55] 290         sps_extension_present_flag 0 = 0\n"
                   "[trace_headers @ 0x55] 291         rbsp_stop_one_bit  1 = 1\n"
                   "[trace_headers @ 0x55] Picture Parameter Set\n"
                   "[trace_headers @ 0x55] 16          init_qp_minus26     0000101 = -2\n"
                   "[trace_headers @ 0x55] Prefix Supplemental Enhancement Information\n"
                   "[trace_headers @ 0x55] 0           last_payload_type_byte 00000101 = 5\n")
            .arg(amp, chroma_loc);
    };
    const QStringList sets = hevc_decoding_parameters_of(trace("0", "0"));
    const QStringList expected{
        QStringLiteral("Picture Parameter Set\ninit_qp_minus26 = -2\n"),
        QStringLiteral("Sequence Parameter Set\npic_width_in_luma_samples = 320\n"
                       "amp_enabled_flag = 0\nsps_extension_present_flag = 0\n")};
    EXPECT_EQ(sets, expected);
    // Where the chroma samples sit is shown, not decoded.
    EXPECT_EQ(hevc_decoding_parameters_of(trace("0", "1")), sets);
    EXPECT_NE(hevc_decoding_parameters_of(trace("1", "0")), sets);
    EXPECT_TRUE(hevc_decoding_parameters_of(QStringLiteral("[libvpx] vp9\n")).isEmpty());
}

} // namespace
} // namespace purlo

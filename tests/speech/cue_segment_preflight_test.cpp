/*
 * Checks the cost model that decides whether stitching cue windows is cheaper than recognising the
 * whole audio. The cue cost adds the stitched span, a scan cost that depends on the mode and the
 * media duration, costs per window, transition and cluster, and a fixed part; the full cost is the
 * duration. The same 64 windows are refused in fast mode and chosen in precise mode, so the two
 * worked examples isolate the scan factor. The metrics are filled in whichever way the decision
 * goes.
 */
#include "speech/cue_segment_preflight.h"

#include <gtest/gtest.h>

using namespace purlo;

namespace {

// 64 windows of 3.0 s every 4.0 s from 10.0 s on a 300 s source.
SpanList worked_windows()
{
    SpanList w;
    for (int i = 0; i < 64; ++i)
        w.emplace_back(10.0 + 4.0 * i, 13.0 + 4.0 * i);
    return w;
}

// Order matters: metrics is a sequence of pairs, and the tests compare its keys in this order.
const QStringList kKeys{"cue_segments_count",
                        "cue_segments_span_s",
                        "cue_segments_coverage_pct",
                        "cue_segments_avg_window_s",
                        "cue_segments_windows_per_stitched_min",
                        "cue_segments_windows_per_hour",
                        "cue_segments_cluster_count",
                        "cue_segments_clusters_per_hour",
                        "cue_segments_transition_count",
                        "cue_segments_estimated_gap_s",
                        "cue_segments_estimated_stitched_span_s",
                        "cue_segments_estimated_stitch_scan_cost",
                        "cue_segments_estimated_window_cost",
                        "cue_segments_estimated_transition_cost",
                        "cue_segments_estimated_cluster_cost",
                        "cue_segments_estimated_fixed_cost",
                        "cue_segments_estimated_cue_cost",
                        "cue_segments_estimated_full_cost",
                        "cue_segments_estimated_savings"};

QStringList keys_of(const CueSegmentPreflight &p)
{
    QStringList keys;
    for (const auto &[k, v] : p.metrics)
        keys << k;
    return keys;
}

} // namespace

TEST(Speech_Preflight, WorkedExampleFastIsRefused)
{
    const auto p = _subtitle_cue_segment_preflight(worked_windows(), 300.0, 0.35, "fast");
    EXPECT_FALSE(p.use_cue_windows);
    // The scan costs 0.22 x 300 = 66.0 in this mode, which tips the sum over 300. The parts named
    // in the text add up to 305.8, as the fixed cost of 8.0 is counted but not printed.
    EXPECT_EQ(p.reason, "subtitle-guided ASR cost model chose full-audio ASR (cue_cost=313.8, "
                        "full_cost=300.0, stitched_span=201.3s, scan_cost=66.0, window_cost=25.6, "
                        "transition_cost=11.3, cluster_cost=1.6)");
    EXPECT_NEAR(p.metric("cue_segments_estimated_cue_cost"), 313.8325, 1e-9);
    // Savings are full cost minus cue cost and go negative on a refusal; they are not clamped to
    // zero.
    EXPECT_NEAR(p.metric("cue_segments_estimated_savings"), -13.8325, 1e-9);
    EXPECT_EQ(keys_of(p), kKeys);
}

TEST(Speech_Preflight, WorkedExampleAccurateIsChosen)
{
    // The leading space and the capital letter are deliberate: the mode is trimmed and compared
    // without regard to case.
    const auto p = _subtitle_cue_segment_preflight(worked_windows(), 300.0, 0.35, " Precise");
    EXPECT_TRUE(p.use_cue_windows);
    EXPECT_EQ(p.reason, "");
    EXPECT_EQ(keys_of(p), kKeys);
    // The windows lie 1.0 s apart, so 63 gaps of 0.1475 s give 9.2925 and 192 s grows to 201.2925.
    // With 0.12 x 300 = 36.0 for the scan, 64 x 0.4 = 25.6, 63 x 0.18 = 11.34, one cluster at 1.6
    // and 8.0 fixed, the total is 283.8325. Windows per stitched minute use the 192 s without
    // gaps.
    const std::vector<std::pair<const char *, double>> expected{
        {"cue_segments_count", 64},
        {"cue_segments_span_s", 192.0},
        {"cue_segments_coverage_pct", 64.0},
        {"cue_segments_avg_window_s", 3.0},
        {"cue_segments_windows_per_stitched_min", 20.0},
        {"cue_segments_windows_per_hour", 768.0},
        {"cue_segments_cluster_count", 1},
        {"cue_segments_clusters_per_hour", 12.0},
        {"cue_segments_transition_count", 63},
        {"cue_segments_estimated_gap_s", 9.2925},
        {"cue_segments_estimated_stitched_span_s", 201.2925},
        {"cue_segments_estimated_stitch_scan_cost", 36.0},
        {"cue_segments_estimated_window_cost", 25.6},
        {"cue_segments_estimated_transition_cost", 11.34},
        {"cue_segments_estimated_cluster_cost", 1.6},
        {"cue_segments_estimated_fixed_cost", 8.0},
        {"cue_segments_estimated_cue_cost", 283.8325},
        {"cue_segments_estimated_full_cost", 300.0},
        {"cue_segments_estimated_savings", 16.1675},
    };
    for (const auto &[key, value] : expected)
        EXPECT_NEAR(p.metric(key), value, 1e-9) << key;
}

TEST(Speech_Preflight, EdgeCases)
{
    // No duration: the cue route is never cheaper.
    const auto none = _subtitle_cue_segment_preflight({{1, 2}}, 0.0, 0.35);
    EXPECT_FALSE(none.use_cue_windows);
    EXPECT_EQ(none.metrics.size(), 19u);

    // A tie goes to full-audio recognition: one 1 s window on D where
    // 1 + 0.12 D + 8 + 0.4 + 1.6 = D.
    const double d = 11.0 / 0.88;
    const auto tie = _subtitle_cue_segment_preflight({{0, 1}}, d, 0.35, "accurate");
    EXPECT_NEAR(tie.metric("cue_segments_estimated_cue_cost"), d, 1e-9);
    // The summed cost may round to a hair beside d, so the expected decision is derived from the
    // computed cost. On exact equality it must be false, because the comparison is strict.
    EXPECT_EQ(tie.use_cue_windows, tie.metric("cue_segments_estimated_cue_cost") < d);

    // Cluster boundary: exactly 45.0 s stays, a hair more opens a new one.
    EXPECT_EQ(_subtitle_cue_segment_preflight({{0, 1}, {46, 47}}, 100, 0.35)
                  .metric("cue_segments_cluster_count"),
              1.0);
    EXPECT_EQ(_subtitle_cue_segment_preflight({{0, 1}, {46.000001, 47}}, 100, 0.35)
                  .metric("cue_segments_cluster_count"),
              2.0);

    // A window that is no range counts as a window and transition only.
    const auto odd = _subtitle_cue_segment_preflight({{0, 1}, {5, 5}}, 100, 0.35);
    EXPECT_EQ(odd.metric("cue_segments_count"), 2.0);
    EXPECT_EQ(odd.metric("cue_segments_transition_count"), 1.0);
    EXPECT_EQ(odd.metric("cue_segments_cluster_count"), 1.0);

    // Mode factors.
    for (const char *mode : {"fast", "", "other"})
        EXPECT_NEAR(_subtitle_cue_segment_preflight({}, 100, 0.35, mode)
                        .metric("cue_segments_estimated_stitch_scan_cost"),
                    22.0, 1e-9)
            << mode;
    for (const char *mode : {"accurate", "WHISPERX ", " precise"})
        EXPECT_NEAR(_subtitle_cue_segment_preflight({}, 100, 0.35, mode)
                        .metric("cue_segments_estimated_stitch_scan_cost"),
                    12.0, 1e-9)
            << mode;
}

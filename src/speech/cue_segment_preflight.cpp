/*
 * Prices recognition of the stitched cue windows against recognition of the whole file and picks
 * the cheaper one. The windows are first measured for count, span, clusters and stitch gaps, then
 * each measure is turned into a cost and the sum is compared with the duration. Windows should
 * come in ascending order, because clusters and gaps are judged between neighbours. The metrics
 * are filled before the choice is made, so both outcomes carry them.
 */
#include "speech/cue_segment_preflight.h"

#include "censor/range_metrics.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"

#include <algorithm>

namespace purlo {

namespace {

constexpr double kEps = 1e-06;

// Span of the windows that are ranges; unreadable ones add nothing.
double window_span(const SpanList &windows)
{
    std::vector<Range> ranges;
    for (const SpanItem &w : windows) {
        const auto span = read_span(w);
        // Asks for a positive length without the tolerance that usable_window applies, so a span
        // below that tolerance still passes here.
        if (span && span->second > span->first)
            ranges.emplace_back(span->first, span->second);
    }
    return _range_total_span_s(ranges);
}

} // namespace

double CueSegmentPreflight::metric(const QString &key) const
{
    for (const auto &[name, value] : metrics) {
        if (name == key)
            return value;
    }
    return 0.0;
}

CueSegmentPreflight _subtitle_cue_segment_preflight(const SpanList &windows, double duration_s,
                                                    double timing_margin_s, const QString &mode)
{
    const double d = std::max(0.0, duration_s);
    // Counts the entries as handed in, including those that window_span leaves out.
    const double n = double(windows.size());
    const double span = window_span(windows);

    // The lower bounds on the divisors here and below keep an empty window list or a zero duration
    // from dividing by zero. For 30 windows spanning 90 s in a 3600 s file, coverage is 2.5
    // percent, the average window 3 s, and there are 20 windows per stitched minute and 30 per
    // hour.
    const double coverage = span / std::max(d, kEps) * 100.0;
    const double avg_window = span / std::max(n, 1.0);
    const double per_stitched_min = n / std::max(span / 60.0, kEps);
    const double per_hour = n / std::max(d / 3600.0, kEps);

    int clusters = 0;
    double last_end = 0.0;
    for (const SpanItem &w : windows) {
        const auto s = usable_window(w);
        if (!s)
            continue;
        if (clusters == 0 || s->first > last_end + CUE_SEGMENT_PREFLIGHT_CLUSTER_GAP_S)
            ++clusters;
        // Keeps the furthest end seen so far, so a short window inside a longer one cannot pull
        // the end back and open a false cluster.
        last_end = std::max(last_end, s->second);
    }
    const double c = clusters;
    const double clusters_per_hour = c / std::max(d / 3600.0, kEps);
    // Joins between windows: one fewer than the windows, and 0 rather than -1 for an empty list.
    const double t = std::max(0.0, n - 1.0);

    double gap_sum = 0.0;
    for (double gap : _adaptive_cue_segment_stitch_gaps(windows, timing_margin_s))
        gap_sum += std::max(0.0, gap);
    const double stitched = span + gap_sum;

    // Case and surrounding blanks do not matter, so " WhisperX " is priced as accurate. A name
    // outside the three below gets the fast factor.
    const QString mode_key = py::lower(py::strip(mode));
    const bool accurate =
        mode_key == u"accurate" || mode_key == u"precise" || mode_key == u"whisperx";
    const double scan_factor = accurate ? CUE_SEGMENT_PREFLIGHT_STITCH_SCAN_COST_ACCURATE
                                        : CUE_SEGMENT_PREFLIGHT_STITCH_SCAN_COST_FAST;

    const double full_cost = d;
    // Grows with the whole duration and not with the cue span, so a long file with few cues still
    // carries this cost.
    const double scan_cost = d * scan_factor;
    const double window_cost = n * CUE_SEGMENT_PREFLIGHT_PER_WINDOW_COST;
    const double transition_cost = t * CUE_SEGMENT_PREFLIGHT_PER_TRANSITION_COST;
    const double cluster_cost = c * CUE_SEGMENT_PREFLIGHT_PER_CLUSTER_COST;
    const double fixed_cost = CUE_SEGMENT_PREFLIGHT_FIXED_COST;
    // Stitched audio is priced one to one, like the full file, gaps included; the other terms are
    // overhead on top.
    const double cue_cost =
        stitched + scan_cost + fixed_cost + window_cost + transition_cost + cluster_cost;
    // Negative when the cue route is the dearer one.
    const double savings = full_cost - cue_cost;

    CueSegmentPreflight result;
    result.metrics = {
        {QStringLiteral("cue_segments_count"), n},
        {QStringLiteral("cue_segments_span_s"), span},
        {QStringLiteral("cue_segments_coverage_pct"), coverage},
        {QStringLiteral("cue_segments_avg_window_s"), avg_window},
        {QStringLiteral("cue_segments_windows_per_stitched_min"), per_stitched_min},
        {QStringLiteral("cue_segments_windows_per_hour"), per_hour},
        {QStringLiteral("cue_segments_cluster_count"), c},
        {QStringLiteral("cue_segments_clusters_per_hour"), clusters_per_hour},
        {QStringLiteral("cue_segments_transition_count"), t},
        {QStringLiteral("cue_segments_estimated_gap_s"), gap_sum},
        {QStringLiteral("cue_segments_estimated_stitched_span_s"), stitched},
        {QStringLiteral("cue_segments_estimated_stitch_scan_cost"), scan_cost},
        {QStringLiteral("cue_segments_estimated_window_cost"), window_cost},
        {QStringLiteral("cue_segments_estimated_transition_cost"), transition_cost},
        {QStringLiteral("cue_segments_estimated_cluster_cost"), cluster_cost},
        {QStringLiteral("cue_segments_estimated_fixed_cost"), fixed_cost},
        {QStringLiteral("cue_segments_estimated_cue_cost"), cue_cost},
        {QStringLiteral("cue_segments_estimated_full_cost"), full_cost},
        {QStringLiteral("cue_segments_estimated_savings"), savings},
    };

    // A tie goes to full-audio recognition.
    if (cue_cost >= full_cost) {
        const auto f = [](double v) { return py::fixed(v, 1); };
        result.use_cue_windows = false;
        // The fixed cost is not listed in this text, so the parts shown need not add up to
        // cue_cost; the metrics hold it.
        result.reason =
            QStringLiteral("subtitle-guided ASR cost model chose full-audio ASR (cue_cost=") +
            f(cue_cost) + QStringLiteral(", full_cost=") + f(full_cost) +
            QStringLiteral(", stitched_span=") + f(stitched) + QStringLiteral("s, scan_cost=") +
            f(scan_cost) + QStringLiteral(", window_cost=") + f(window_cost) +
            QStringLiteral(", transition_cost=") + f(transition_cost) +
            QStringLiteral(", cluster_cost=") + f(cluster_cost) + QStringLiteral(")");
    } else {
        result.use_cue_windows = true;
    }
    return result;
}

} // namespace purlo

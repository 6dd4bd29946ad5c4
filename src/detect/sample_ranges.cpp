/*
 * Turns per-sample hits into padded time ranges in three passes over one flag array. Hits are
 * first widened, then short holes between them are filled, then each remaining run becomes a range
 * in seconds. The order matters: holes are measured after widening, and the padding works on
 * finished runs, so merge_ranges must join what the pads made overlap.
 */
#include "detect/sample_ranges.h"

#include "model/python_semantics.h"

#include <algorithm>
#include <vector>

namespace purlo
{

std::vector<Range> build_auto_nudity_ranges_from_sample_flags(const QList<bool> &flags,
                                                              double sample_fps, double duration_s,
                                                              double pad_s, double min_span_s)
{
    const double fps = std::max(0.001, sample_fps);
    const double dur = std::max(0.0, duration_s);
    if (dur <= 0.0 || flags.isEmpty())
        return {};
    const double interval = 1.0 / fps;
    // The longest hole closed, in samples: two intervals or 0.3 s, whichever is longer. At 2
    // samples per second that is 1.0 s or 2 samples, at 10 it is 0.3 s or 3 samples.
    const long long bridge_gap_frames = py::round_to_int(std::max(interval * 2.0, 0.3) * fps);
    const double lead_pad = std::max(pad_s, interval * 0.4);
    const double tail_pad = std::max(pad_s * 1.5, interval * 0.9);

    const long long n = flags.size();
    const std::vector<bool> raw(flags.begin(), flags.end());
    // Widening reads the raw flags only, so it never spreads from a widened sample.
    std::vector<bool> hits = raw;
    const long long d = AUTO_NUDITY_SAMPLE_POSITIVE_DILATE_FRAMES;
    for (long long idx = 0; idx < n; ++idx) {
        if (!raw[size_t(idx)])
            continue;
        for (long long j = std::max(0LL, idx - d); j < std::min(n, idx + d + 1); ++j)
            hits[size_t(j)] = true;
    }

    long long i = 0;
    while (i < n) {
        if (hits[size_t(i)]) {
            ++i;
            continue;
        }
        const long long gap_start = i;
        while (i < n && !hits[size_t(i)])
            ++i;
        const long long gap_end = i;
        // A hole needs a hit on both sides, so misses before the first hit or after the last one
        // stay misses.
        if (gap_start - 1 >= 0 && gap_end < n && gap_end - gap_start <= bridge_gap_frames)
            std::fill(hits.begin() + gap_start, hits.begin() + gap_end, true);
    }

    std::vector<Range> ranges;
    const double min_len = std::max(1e-06, min_span_s);
    i = 0;
    while (i < n) {
        if (!hits[size_t(i)]) {
            ++i;
            continue;
        }
        const long long run_start = i;
        while (i + 1 < n && hits[size_t(i + 1)])
            ++i;
        const long long run_end = i;
        ++i;
        const double t0 = std::max(0.0, double(run_start) * interval - lead_pad);
        // The last sample stands for the time up to the next one, hence run_end + 1.
        const double t1 = std::min(dur, double(run_end + 1) * interval + tail_pad);
        if (t1 - t0 >= min_len)
            ranges.emplace_back(t0, t1);
    }
    return merge_ranges(ranges);
}

} // namespace purlo

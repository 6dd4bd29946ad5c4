/*
 * Turns loose cue spans into padded, merged source windows, lays windows end to end on a stitched
 * time line with short silences between them, and carries ranges found on that line back to source
 * time. Control runs in that order: windows first, then the gaps between them, then the segment
 * map built from both, which the two mapping functions at the end read. Spans that cannot be read
 * or are not longer than the tolerance are skipped instead of failing the run. Nothing is shared
 * between calls except through these arguments and results.
 */
#include "speech/cue_segment_geometry.h"

#include "censor/range_metrics.h"
#include "model/loose_number.h"
#include "model/processing_defaults.h"

#include <algorithm>
#include <stdexcept>

namespace purlo {

namespace {

constexpr double kEps = 1e-06;

std::optional<double> read_bound(const QVariant &value)
{
    if (!value.isValid())
        return 0.0;
    return variant_number_or_text_to_double(value);
}

// Range refuses some bounds by throwing; turning that into an empty result lets one bad pair drop
// out alone while the loops below carry on.
std::optional<Range> try_range(double start, double end)
{
    try {
        return Range(start, end);
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
}

} // namespace

SpanList span_items(const std::vector<Range> &ranges)
{
    return SpanList(ranges.begin(), ranges.end());
}

std::optional<std::pair<double, double>> read_span(const SpanItem &item)
{
    const auto a = read_bound(item.start_s);
    const auto b = read_bound(item.end_s);
    if (!a || !b)
        return std::nullopt;
    return std::make_pair(*a, *b);
}

std::optional<std::pair<double, double>> usable_window(const SpanItem &item)
{
    const auto span = read_span(item);
    if (!span || span->second <= span->first + kEps)
        return std::nullopt;
    return span;
}

QVariantMap StitchedSegment::to_variant_map() const
{
    return {{QStringLiteral("orig_start"), orig_start},
            {QStringLiteral("orig_end"), orig_end},
            {QStringLiteral("stitched_start"), stitched_start},
            {QStringLiteral("stitched_end"), stitched_end}};
}

std::vector<Range> _subtitle_cue_windows_for_segment_asr(const SpanList &cue_ranges,
                                                         double duration_s, double pad_s)
{
    const double dur = std::max(0.0, duration_s);
    const double pad = std::max(0.0, pad_s);
    std::vector<Range> windows;
    for (const SpanItem &cue : cue_ranges) {
        const auto span = usable_window(cue);
        if (!span)
            continue;
        const double start = std::max(0.0, span->first - pad);
        // An unknown duration arrives as zero or less and leaves the end unclamped, since clamping
        // to 0 would discard the windows. With a 60 s file and a pad of 0.25, a cue at 59.0 to
        // 59.9 becomes 58.75 to 60.0.
        const double end = dur <= 0.0 ? span->second + pad : std::min(dur, span->second + pad);
        // A cue lying beyond the end of the file has its end clamped to a point before its start,
        // and is dropped here.
        if (!(end > start + kEps))
            continue;
        if (const auto window = try_range(start, end))
            windows.push_back(*window);
    }
    // Padding can make neighbouring cues overlap, and overlapping windows would put the same audio
    // into the stitched file twice.
    return merge_ranges(windows);
}

std::vector<double> _adaptive_cue_segment_stitch_gaps(const SpanList &windows,
                                                      double timing_margin_s)
{
    std::vector<double> gaps;
    if (windows.size() < 2)
        return gaps;
    const double margin = std::max(0.0, timing_margin_s);
    for (std::size_t i = 0; i + 1 < windows.size(); ++i) {
        const auto left = read_span(windows[i]);
        const auto right = read_span(windows[i + 1]);
        if (!left || !right) {
            // An entry is still needed for an unreadable pair, because the index in this list is
            // the position of the earlier window.
            gaps.push_back(0.0);
            continue;
        }
        const double sep = std::max(0.0, right->first - left->second);
        const double left_len = std::max(0.0, left->second - left->first);
        const double right_len = std::max(0.0, right->second - right->first);
        // Runs from 1 for touching windows down to 0 at a separation of 0.25 s; shortness does the
        // same for the shorter window up to 0.8 s.
        const double tightness = std::max(0.0, std::min(1.0, (0.25 - sep) / 0.25));
        const double shortness =
            std::max(0.0, std::min(1.0, (0.8 - std::min(left_len, right_len)) / 0.8));
        // With a margin of 0.2, a separation of 0.05 and a shorter window of 0.4, tightness is 0.8
        // and shortness 0.5, so the gap is 0.06 + 0.05 + 0.064 + 0.03 = 0.204 before the clamp.
        double gap = 0.06 + 0.25 * margin + 0.08 * tightness + 0.06 * shortness;
        gap =
            std::max(CUE_SEGMENT_ADAPTIVE_GAP_MIN_S, std::min(CUE_SEGMENT_ADAPTIVE_GAP_MAX_S, gap));
        gaps.push_back(gap);
    }
    return gaps;
}

// Walks a cursor along the stitched line. Windows 10 to 12 and 20 to 21 with a gap of 0.1 come to
// lie at 0 to 2 and 2.1 to 3.1. A skipped window moves the cursor by neither its length nor its
// gap.
StitchedSegmentMap _build_stitched_segment_map(const SpanList &windows,
                                               const std::vector<double> &gap_after)
{
    StitchedSegmentMap map;
    double cur = 0.0;
    for (std::size_t idx = 0; idx < windows.size(); ++idx) {
        const auto span = usable_window(windows[idx]);
        if (!span)
            continue;
        const double span_s = span->second - span->first;
        map.push_back({span->first, span->second, cur, cur + span_s});
        cur += span_s;
        if (idx + 1 < windows.size()) {
            const double gap = idx < gap_after.size() ? gap_after[idx] : 0.0;
            if (gap > 0.0)
                cur += gap;
        }
    }
    return map;
}

std::vector<Range> _map_stitched_ranges_back_to_source(const std::vector<Range> &stitched_ranges,
                                                       const StitchedSegmentMap &segment_map)
{
    if (stitched_ranges.empty() || segment_map.empty())
        return {};
    // The segment index below moves forward and does not go back, so the ranges have to come in
    // ascending order.
    const std::vector<Range> stitched = merge_ranges(stitched_ranges);
    std::vector<Range> mapped;
    std::size_t seg_i = 0;
    for (const Range &r : stitched) {
        const double rs = r.start_s();
        const double re = r.end_s();
        if (re <= rs + kEps)
            continue;
        while (seg_i < segment_map.size() && segment_map[seg_i].stitched_end <= rs + kEps)
            ++seg_i;
        // Starts at seg_i without advancing it, as the next range may begin in the same segment.
        // With the segments 0 to 2 and 2.1 to 3.1 from sources 10 and 20, a range 1.5 to 2.5 gives
        // 11.5 to 12 and 20 to 20.4; the part over the silence vanishes.
        for (std::size_t j = seg_i; j < segment_map.size(); ++j) {
            const StitchedSegment &seg = segment_map[j];
            const double ss = seg.stitched_start;
            if (ss >= re - kEps)
                break;
            const double lo = std::max(rs, ss);
            const double hi = std::min(re, seg.stitched_end);
            if (!(hi > lo + kEps))
                continue;
            const double src_start = seg.orig_start + (lo - ss);
            const double src_end = seg.orig_start + (hi - ss);
            if (src_end > src_start + kEps) {
                if (const auto range = try_range(src_start, src_end))
                    mapped.push_back(*range);
            }
        }
    }
    return merge_ranges(mapped);
}

double _stitched_ranges_mappable_span_s(const std::vector<Range> &stitched_ranges,
                                        const StitchedSegmentMap &segment_map)
{
    if (stitched_ranges.empty() || segment_map.empty())
        return 0.0;
    std::vector<Range> window_audio;
    for (const StitchedSegment &seg : segment_map) {
        if (seg.stitched_end <= seg.stitched_start + kEps)
            continue;
        if (const auto range = try_range(seg.stitched_start, seg.stitched_end))
            window_audio.push_back(*range);
    }
    // Measured in stitched time: the share of a range that falls into inserted silence does not
    // count.
    return _range_intersection_span_s(stitched_ranges, window_audio);
}

} // namespace purlo

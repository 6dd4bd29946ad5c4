#pragma once

// Where the cue windows lie, the silence placed after each one when they are
// stitched into one file, and the mapping of stitched time back to source time.

#include "model/range.h"

#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

namespace purlo {

// A window or range as callers hand it: normally a Range, but any pair of
// loose values is read leniently (an absent field reads 0.0, a number text
// converts), so unusable items can be skipped instead of failing.
struct SpanItem
{
    QVariant start_s;
    QVariant end_s;

    SpanItem(const Range &r) : start_s(r.start_s()), end_s(r.end_s()) {}
    SpanItem(double start, double end) : start_s(start), end_s(end) {}
    SpanItem(QVariant start, QVariant end) : start_s(std::move(start)), end_s(std::move(end)) {}
};
using SpanList = std::vector<SpanItem>;

SpanList span_items(const std::vector<Range> &ranges);

// Both bounds as numbers, or none when one cannot be converted.
std::optional<std::pair<double, double>> read_span(const SpanItem &item);

// A usable window: readable, and longer than the shared tolerance. The
// segment map and the stitched audio must agree on this test.
std::optional<std::pair<double, double>> usable_window(const SpanItem &item);

// One window laid on the stitched time line.
struct StitchedSegment
{
    double orig_start = 0.0;
    double orig_end = 0.0;
    double stitched_start = 0.0;
    double stitched_end = 0.0;

    QVariantMap to_variant_map() const;
    friend bool operator==(const StitchedSegment &, const StitchedSegment &) = default;
};
using StitchedSegmentMap = std::vector<StitchedSegment>;

std::vector<Range> _subtitle_cue_windows_for_segment_asr(const SpanList &cue_ranges,
                                                         double duration_s, double pad_s = 0.25);

// One entry per adjacent pair of windows: the silence after the earlier one.
std::vector<double> _adaptive_cue_segment_stitch_gaps(const SpanList &windows,
                                                      double timing_margin_s);

// `gap_after` is indexed by input position (skipped windows count).
StitchedSegmentMap _build_stitched_segment_map(const SpanList &windows,
                                               const std::vector<double> &gap_after = {});

std::vector<Range> _map_stitched_ranges_back_to_source(const std::vector<Range> &stitched_ranges,
                                                       const StitchedSegmentMap &segment_map);

double _stitched_ranges_mappable_span_s(const std::vector<Range> &stitched_ranges,
                                        const StitchedSegmentMap &segment_map);

} // namespace purlo

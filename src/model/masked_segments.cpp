/*
 * Plans a masked render in two stages that share one time tolerance, kEps. The split clamps the
 * mask ranges to the duration, cuts the timeline at their bounds and merges the payloads covering
 * each piece. The compaction takes such a plan, or a looser one from a caller, sorts it, trims
 * overlaps, fills gaps with copy pieces, absorbs pieces that are too short and joins equal
 * neighbours. The overload for typed segments converts to the loose form, so both inputs follow
 * one path.
 */
#include "model/masked_segments.h"

#include "model/mask_payload.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace purlo {

namespace {

// One microsecond, in seconds. Bounds closer than this count as the same point, and pieces no
// longer than this are dropped.
constexpr double kEps = 1e-6;

// max(0, d) in Python's order, so NaN gives 0.
double non_negative(double d)
{
    return d > 0.0 ? d : 0.0;
}

double clamp_to(double x, double dur)
{
    // A NaN x fails this comparison, passes through as m, then fails the next one and comes out as
    // 0. With dur 10, 12 gives 10 and -3 gives 0.
    const double m = dur < x ? dur : x;
    return m > 0.0 ? m : 0.0;
}

QVariantMap payload_norm(const QVariant &payload)
{
    // The empty map returned here makes the compaction treat the segment as a copy.
    if (!payload.isValid() || payload.isNull())
        return {};
    return normalized_blur_mask_payload(payload);
}

struct Work {
    SegmentKind kind;
    double start;
    double end;
    QVariantMap payload;
};

// Pieces with equal keys may be joined. An effect without strokes shares the key of a copy, since
// it draws nothing.
QString item_key(const Work &w)
{
    if (w.kind != SegmentKind::Effect || !blur_mask_payload_has_strokes(w.payload))
        return QStringLiteral("copy");
    return QStringLiteral("effect:") + blur_mask_payload_text(w.payload);
}

} // namespace

std::vector<MaskedSegment> split_masked_ranges_into_copy_and_effect_segments(
    const std::vector<MaskedRange> &masked_effect_ranges, double duration_s)
{
    const double dur = non_negative(duration_s);
    // A zero, negative or NaN duration gives an empty plan, not one copy piece.
    if (dur <= 0.0)
        return {};
    struct Retained {
        Range range;
        QVariantMap payload;
    };
    std::vector<Retained> retained;
    for (const MaskedRange &m : masked_effect_ranges) {
        const double a = clamp_to(m.range.start_s(), dur);
        const double b = clamp_to(m.range.end_s(), dur);
        if (b <= a + kEps)
            continue;
        QVariantMap payload = normalized_blur_mask_payload(m.payload);
        // Dropped before the cut points are gathered, so a range with no usable mask doesn't split
        // the timeline.
        if (payload.isEmpty())
            continue;
        retained.push_back({Range(a, b), std::move(payload)});
    }
    const MaskedSegment whole{SegmentKind::Copy, Range(0.0, dur), std::nullopt};
    if (retained.empty())
        return {whole};

    std::set<double> point_set{0.0, dur};
    for (const Retained &r : retained) {
        point_set.insert(r.range.start_s());
        point_set.insert(r.range.end_s());
    }
    const std::vector<double> points(point_set.begin(), point_set.end());

    std::vector<MaskedSegment> out;
    // With a duration of 10 and masks on 2-5 and 4-8, the points are 0, 2, 4, 5, 8, 10. That gives
    // copy 0-2, effects 2-4, 4-5 (both masks) and 5-8, then copy 8-10.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const double a = points[i];
        const double b = points[i + 1];
        if (b <= a + kEps)
            continue;
        QVariantMap merged;
        for (const Retained &r : retained) {
            if (r.range.end_s() <= a + kEps || r.range.start_s() >= b - kEps)
                continue;
            merged = merge_blur_mask_payloads(merged, r.payload);
        }
        const bool effect = !merged.isEmpty();
        const SegmentKind kind = effect ? SegmentKind::Effect : SegmentKind::Copy;
        std::optional<QVariantMap> payload =
            effect ? std::optional<QVariantMap>(merged) : std::nullopt;
        if (!out.empty()) {
            MaskedSegment &last = out.back();
            // A skipped sliver leaves the last piece ending slightly before a, so touching is
            // tested with the tolerance.
            if (last.kind == kind && std::fabs(last.range.end_s() - a) <= kEps &&
                last.payload.value_or(QVariantMap()) == payload.value_or(QVariantMap())) {
                last = MaskedSegment{last.kind, Range(last.range.start_s(), b), last.payload};
                continue;
            }
        }
        out.push_back(MaskedSegment{kind, Range(a, b), std::move(payload)});
    }
    if (out.empty())
        return {whole};
    return out;
}

std::pair<std::vector<MaskedSegment>, int>
compact_masked_segments_for_encode(const std::vector<LooseMaskedSegment> &segments,
                                   double duration_s, double min_segment_s)
{
    const double dur = non_negative(duration_s);
    if (dur <= 0.0)
        return {{}, 0};
    // The floor of 8 microseconds holds for a zero, negative or NaN minimum too, as std::max keeps
    // its first argument when the comparison fails.
    const double min_seg = std::max(8 * kEps, min_segment_s);

    std::vector<Work> prepared;
    for (const LooseMaskedSegment &s : segments) {
        const double a = clamp_to(s.range.start_s(), dur);
        const double b = clamp_to(s.range.end_s(), dur);
        if (b <= a + kEps)
            continue;
        Work w{segment_kind_from_text(s.kind), a, b, {}};
        if (w.kind == SegmentKind::Effect) {
            w.payload = payload_norm(s.payload);
            // The segment stays as a copy, because its time must still be covered.
            if (w.payload.isEmpty())
                w.kind = SegmentKind::Copy;
        }
        prepared.push_back(std::move(w));
    }
    if (prepared.empty())
        return {{MaskedSegment{SegmentKind::Copy, Range(0.0, dur), std::nullopt}}, 0};
    // The sweep below needs ascending starts. Stability lets the segment given first win when two
    // have the same bounds.
    std::stable_sort(prepared.begin(), prepared.end(), [](const Work &x, const Work &y) {
        if (x.start != y.start)
            return x.start < y.start;
        return x.end < y.end;
    });

    std::vector<Work> contiguous;
    double cur = 0.0;
    for (const Work &w : prepared) {
        double a = w.start;
        const double b = w.end;
        // Overlaps and tiny gaps both snap to the end of the time already covered. After 0-5, a
        // segment 3-8 becomes 5-8, and one lying within 0-5 is dropped.
        if (a < cur + kEps)
            a = cur;
        if (b <= a + kEps)
            continue;
        if (a > cur + kEps)
            contiguous.push_back(Work{SegmentKind::Copy, cur, a, {}});
        contiguous.push_back(Work{w.kind, a, b, w.payload});
        cur = b;
    }
    if (cur < dur - kEps)
        contiguous.push_back(Work{SegmentKind::Copy, cur, dur, {}});

    int absorbed = 0;
    size_t i = 0;
    // The last remaining piece is kept even when it is shorter than the minimum. Otherwise each
    // pass moves on or removes an entry, so the loop ends.
    while (i < contiguous.size() && contiguous.size() > 1) {
        const Work &rec = contiguous[i];
        if (rec.end - rec.start >= min_seg) {
            ++i;
            continue;
        }
        const bool has_prev = i > 0;
        const bool has_next = i + 1 < contiguous.size();
        // A short piece between two equal ones vanishes into them: effect 0-2, copy 2-2.02 and the
        // same effect 2.02-4 become one effect 0-4.
        if (has_prev && has_next && item_key(contiguous[i - 1]) == item_key(contiguous[i + 1])) {
            contiguous[i - 1].end = contiguous[i + 1].end;
            contiguous.erase(contiguous.begin() + static_cast<std::ptrdiff_t>(i),
                             contiguous.begin() + static_cast<std::ptrdiff_t>(i + 2));
            ++absorbed;
            i = i >= 2 ? i - 2 : 0;
        } else if (has_prev) {
            // rec refers to the element about to be erased, so its end must be read first.
            contiguous[i - 1].end = rec.end;
            contiguous.erase(contiguous.begin() + static_cast<std::ptrdiff_t>(i));
            ++absorbed;
            i = i >= 2 ? i - 2 : 0;
        } else {
            // The first piece has no predecessor. Moving the next start back keeps the plan
            // beginning at 0.
            contiguous[i + 1].start = rec.start;
            contiguous.erase(contiguous.begin() + static_cast<std::ptrdiff_t>(i));
            ++absorbed;
            i = 0;
        }
    }

    std::vector<Work> merged;
    QString last_key;
    for (const Work &w : contiguous) {
        const QString key = item_key(w);
        if (!merged.empty() && key == last_key) {
            merged.back().end = w.end;
            continue;
        }
        merged.push_back(w);
        last_key = key;
    }

    std::vector<MaskedSegment> out;
    out.reserve(merged.size());
    for (const Work &w : merged) {
        if (w.kind == SegmentKind::Effect)
            out.push_back({SegmentKind::Effect, Range(w.start, w.end), payload_norm(w.payload)});
        else
            out.push_back({SegmentKind::Copy, Range(w.start, w.end), std::nullopt});
    }
    return {out, absorbed};
}

std::pair<std::vector<MaskedSegment>, int>
compact_masked_segments_for_encode(const std::vector<MaskedSegment> &segments, double duration_s,
                                   double min_segment_s)
{
    std::vector<LooseMaskedSegment> loose;
    loose.reserve(segments.size());
    // A missing payload turns into an invalid QVariant, which payload_norm maps to an empty map.
    for (const MaskedSegment &s : segments)
        loose.push_back(
            {segment_kind_text(s.kind), s.range, s.payload ? QVariant(*s.payload) : QVariant()});
    return compact_masked_segments_for_encode(loose, duration_s, min_segment_s);
}

} // namespace purlo

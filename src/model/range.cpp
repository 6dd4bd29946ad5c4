/*
 * Builds, orders and combines time intervals whose end is strictly after their start, a rule the
 * constructor enforces by throwing. Loose values enter through _coerce_range_like, which turns bad
 * input into no result, and normalize_cut_ranges_list merges what survives. merge_ranges gives the
 * sorted, joined form that the other list operations work on: subtract_ranges merges its own
 * inputs, while invert_ranges expects its caller to have done so.
 */
#include "model/range.h"

#include "model/loose_number.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace purlo {

namespace {

// A strict ordering is guaranteed because the constructor lets no NaN bound into a Range.
bool by_start_then_end(const Range &a, const Range &b)
{
    if (a.start_s() != b.start_s())
        return a.start_s() < b.start_s();
    return a.end_s() < b.end_s();
}

std::size_t hash_double(double v)
{
    // 0.0 and -0.0 are equal, so they must hash alike.
    return std::hash<double>{}(v == 0.0 ? 0.0 : v);
}

} // namespace

Range::Range(double start_s, double end_s) : start_s_(start_s), end_s_(end_s)
{
    // Written as a negation so that a NaN bound is rejected too; end_s <= start_s would be false
    // for NaN and let it through.
    if (!(end_s > start_s))
        throw std::invalid_argument("Range end must be > start.");
}

std::size_t Range::hash() const
{
    const std::size_t h = hash_double(start_s_);
    return h ^ (hash_double(end_s_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

size_t qHash(const Range &r, size_t seed)
{
    return r.hash() ^ seed;
}

// Works on a sorted copy, so each range need only be compared with the last one written. (0, 1)
// and (1.0000005, 2) become (0, 2), since the gap is below RANGE_EPS_S.
std::vector<Range> merge_ranges(const std::vector<Range> &ranges)
{
    std::vector<Range> sorted = ranges;
    std::stable_sort(sorted.begin(), sorted.end(), by_start_then_end);
    std::vector<Range> out;
    out.reserve(sorted.size());
    for (const Range &r : sorted) {
        if (!out.empty() && r.start_s() <= out.back().end_s() + RANGE_EPS_S) {
            const Range &last = out.back();
            // The larger end is kept because a later range may lie inside the running one: (0, 10)
            // followed by (2, 3) stays (0, 10).
            out.back() = Range(last.start_s(), std::max(last.end_s(), r.end_s()));
        } else {
            out.push_back(r);
        }
    }
    return out;
}

std::optional<Range> _coerce_range_like(const QVariant &value, double min_span_s)
{
    QVariant raw_start;
    QVariant raw_end;
    const int id = value.metaType().id();
    if (value.metaType() == QMetaType::fromType<Range>()) {
        const Range &r = *static_cast<const Range *>(value.constData());
        raw_start = r.start_s();
        raw_end = r.end_s();
    } else if (id == QMetaType::QVariantMap) {
        const QVariantMap m = value.toMap();
        const auto s = m.constFind(QStringLiteral("start_s"));
        const auto e = m.constFind(QStringLiteral("end_s"));
        if (s == m.constEnd() || e == m.constEnd())
            return std::nullopt;
        raw_start = *s;
        raw_end = *e;
    } else if (id == QMetaType::QVariantList) {
        const QVariantList l = value.toList();
        // Elements after the first two are ignored.
        if (l.size() < 2)
            return std::nullopt;
        raw_start = l.at(0);
        raw_end = l.at(1);
    } else {
        return std::nullopt;
    }
    const std::optional<double> a = variant_number_or_text_to_double(raw_start);
    const std::optional<double> b = variant_number_or_text_to_double(raw_end);
    if (!a || !b)
        return std::nullopt;
    double start = *a;
    double end = *b;
    // Reversed bounds are accepted: 5 and 2 give (2, 5).
    if (end < start)
        std::swap(start, end);
    // The floor keeps empty spans out even when the caller passes zero or a negative minimum.
    const double threshold = std::max(1e-09, min_span_s);
    if (end - start <= threshold)
        return std::nullopt;
    // A NaN bound makes both comparisons above false, so it is the constructor's check that turns
    // it away here.
    try {
        return Range(start, end);
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
}

// Items that are not range-like are dropped without notice. A bare pair such as [1.0, 2.0] gives
// an empty list, because its items are numbers and not ranges.
std::vector<Range> normalize_cut_ranges_list(const QVariant &ranges, double min_span_s)
{
    if (ranges.metaType().id() != QMetaType::QVariantList)
        return {};
    std::vector<Range> kept;
    for (const QVariant &item : ranges.toList()) {
        if (auto r = _coerce_range_like(item, min_span_s))
            kept.push_back(*r);
    }
    if (kept.empty())
        return {};
    return merge_ranges(kept);
}

// Walks both merged lists together. (0, 10) less (2, 4) and (6, 12) gives (0, 2) and (4, 6); the
// second cut passes the end, so no tail is left.
std::vector<Range> subtract_ranges(const std::vector<Range> &ranges,
                                   const std::vector<Range> &removed)
{
    const std::vector<Range> base = merge_ranges(ranges);
    const std::vector<Range> sub = merge_ranges(removed);
    if (base.empty())
        return {};
    if (sub.empty())
        return base;
    const double eps = RANGE_EPS_S;
    std::vector<Range> pieces;
    std::size_t sub_i = 0;
    for (const Range &b : base) {
        double cur = b.start_s();
        const double end = b.end_s();
        // Cuts that end before this range cannot touch later ones either, so sub_i never moves
        // back. The scan below uses its own index because one cut may span several ranges.
        while (sub_i < sub.size() && sub[sub_i].end_s() <= cur + eps)
            ++sub_i;
        for (std::size_t j = sub_i; j < sub.size() && sub[j].start_s() < end - eps; ++j) {
            const Range &cut = sub[j];
            if (cut.start_s() > cur + eps)
                pieces.emplace_back(cur, cut.start_s());
            cur = std::max(cur, cut.end_s());
            if (cur >= end - eps)
                break;
        }
        if (cur < end - eps)
            pieces.emplace_back(cur, end);
    }
    // A cut narrower than RANGE_EPS_S inside a range has no effect, as the pieces on its two sides
    // are joined again here.
    return merge_ranges(pieces);
}

// Each gap between removed ranges becomes a kept one: removing (2, 4) and (6, 8) from 10 seconds
// keeps (0, 2), (4, 6) and (8, 10).
std::vector<Range> invert_ranges(const std::vector<Range> &removed, double duration_s)
{
    std::vector<Range> keep;
    double cur = 0.0;
    for (const Range &r : removed) {
        if (r.start_s() > cur)
            keep.emplace_back(cur, std::min(r.start_s(), duration_s));
        cur = std::max(cur, r.end_s());
        if (cur >= duration_s)
            break;
    }
    if (cur < duration_s)
        keep.emplace_back(cur, duration_s);
    std::vector<Range> out;
    for (const Range &r : keep) {
        // Slivers between cuts that nearly touch are dropped.
        if (r.end_s() - r.start_s() > 1e-06)
            out.push_back(r);
    }
    return out;
}

// The elements keep their Range type, so normalize_cut_ranges_list can read the list back.
QVariantList ranges_to_variant_list(const std::vector<Range> &ranges)
{
    QVariantList out;
    out.reserve(static_cast<qsizetype>(ranges.size()));
    for (const Range &r : ranges)
        out.append(QVariant::fromValue(r));
    return out;
}

} // namespace purlo

#pragma once

// Time intervals on the source media's timeline and the list algebra that
// every producer of cut, mask and mute ranges finishes with.

#include <QMetaType>
#include <QVariant>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace purlo {

// Bounds closer than this are treated as touching.
inline constexpr double RANGE_EPS_S = 1e-06;

class Range
{
public:
    // Throws std::invalid_argument("Range end must be > start.") unless end_s > start_s.
    Range(double start_s, double end_s);

    double start_s() const { return start_s_; }
    double end_s() const { return end_s_; }

    friend bool operator==(const Range &a, const Range &b)
    {
        return a.start_s_ == b.start_s_ && a.end_s_ == b.end_s_;
    }
    friend bool operator!=(const Range &a, const Range &b) { return !(a == b); }

    std::size_t hash() const;

private:
    double start_s_;
    double end_s_;
};

size_t qHash(const Range &r, size_t seed = 0);

// Sorted by (start, end), joined where a range starts within RANGE_EPS_S of the running end.
std::vector<Range> merge_ranges(const std::vector<Range> &ranges);

// A Range, a map with "start_s"/"end_s", or a list of at least two bounds; none otherwise.
std::optional<Range> _coerce_range_like(const QVariant &value, double min_span_s = 1e-06);

// A loose list of range-like values as a canonical range list; anything else is empty.
std::vector<Range> normalize_cut_ranges_list(const QVariant &ranges, double min_span_s = 1e-06);

std::vector<Range> subtract_ranges(const std::vector<Range> &ranges,
                                   const std::vector<Range> &removed);

// Kept parts of [0, duration_s]; `removed` must already be sorted and merged.
std::vector<Range> invert_ranges(const std::vector<Range> &removed, double duration_s);

// A list of Range as loose values (each a QVariant holding a Range).
QVariantList ranges_to_variant_list(const std::vector<Range> &ranges);

} // namespace purlo

Q_DECLARE_METATYPE(purlo::Range)

template <> struct std::hash<purlo::Range> {
    std::size_t operator()(const purlo::Range &r) const noexcept { return r.hash(); }
};

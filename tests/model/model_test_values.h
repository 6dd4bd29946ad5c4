/*
 * Builds ranges, point lists and mask payloads in the loose QVariant form that the tested
 * functions read, so that test tables stay short. Strokes are nested lists: payload() makes each
 * point with pt(), which uses vlist().
 */
#pragma once

// Small builders of loose values for the model tests.

#include "model/range.h"

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

namespace purlo {

// GoogleTest finds this through the namespace of its argument, so it has to stay in purlo beside
// Range and not in purlo::test.
inline void PrintTo(const Range &r, std::ostream *os)
{
    *os << "[" << r.start_s() << ", " << r.end_s() << "]";
}

} // namespace purlo

namespace purlo::test {

inline QVariant vlist(std::initializer_list<QVariant> items)
{
    return QVariant(QVariantList(items));
}

inline QVariant pt(double x, double y)
{
    return vlist({x, y});
}

inline QVariantMap payload(std::initializer_list<std::vector<std::pair<double, double>>> strokes,
                           double thickness = 0.028)
{
    QVariantList list;
    for (const auto &stroke : strokes) {
        QVariantList points;
        for (const auto &p : stroke)
            points.append(pt(p.first, p.second));
        // The explicit QVariant keeps the stroke as one element. Appending the bare list would add
        // its points one by one and run all strokes together.
        list.append(QVariant(points));
    }
    return {{"strokes", list}, {"thickness_norm", thickness}};
}

inline std::vector<Range> ranges(std::initializer_list<std::pair<double, double>> items)
{
    // Order and overlaps are kept as written, so tables can hold unsorted input.
    std::vector<Range> out;
    for (const auto &p : items)
        out.emplace_back(p.first, p.second);
    return out;
}

} // namespace purlo::test

/*
 * Compares two strings after widening to UCS-4, so U+FF01 sorts before U+1F600, whose UTF-16 form
 * starts with D83D.
 */
#include "subtitles/codepoint_order.h"

#include <QList>

#include <algorithm>

namespace purlo {

bool codepoint_less(const QString &a, const QString &b)
{
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace purlo

#pragma once

#include "model/processing_defaults.h"

#include <QString>

#include <array>

namespace purlo
{

// x1, y1, x2, y2 in frame pixels; x2 and y2 are one past the last column/row.
using PlainBox = std::array<long long, 4>;

// Share of a detection's own size added on every side, by label.
double _auto_nudity_context_pad_ratio(const QString &label, const QString &mode);

// Widens `box` by `pad_ratio` of its size on each side (at least 2 pixels) and
// cuts it at the frame's edges.
PlainBox _auto_nudity_expand_box(const PlainBox &box, long long width, long long height,
                                 double pad_ratio = AUTO_NUDITY_TRACK_EXPAND_RATIO);

// The region a detection stands for: widened by its label's ratio; a large
// "make_love" region becomes the whole frame.
PlainBox _auto_nudity_context_box(const PlainBox &box, long long width, long long height,
                                  const QString &label, const QString &mode);

} // namespace purlo

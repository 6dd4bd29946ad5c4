/*
 * Enlarges a detected box to the region it stands for: the label picks the padding ratio, the
 * expansion applies it on every side and clips to the frame, and one label can then be promoted to
 * the full frame.
 */
#include "detect/context_boxes.h"

#include "model/python_semantics.h"

#include <algorithm>

namespace purlo
{

namespace
{

QString label_key(const QString &label)
{
    return py::lower(py::strip(label));
}

} // namespace

double _auto_nudity_context_pad_ratio(const QString &label, const QString &mode)
{
    Q_UNUSED(mode);
    const QString key = label_key(label);
    double ratio = 0.65;
    if (key == QLatin1String("make_love"))
        ratio = 0.1;
    else if (key == QLatin1String("nipple"))
        ratio = 1.1;
    else if (key == QLatin1String("penis"))
        ratio = 1.2;
    else if (key == QLatin1String("vagina"))
        ratio = 1.25;
    else if (key == QLatin1String("anus"))
        ratio = 1.05;
    return std::max(0.02, std::min(1.6, ratio));
}

PlainBox _auto_nudity_expand_box(const PlainBox &box, long long width, long long height,
                                 double pad_ratio)
{
    const auto [x1, y1, x2, y2] = box;
    const long long bw = std::max(1LL, x2 - x1);
    const long long bh = std::max(1LL, y2 - y1);
    // Padding follows each dimension separately: a box of 100 by 40 at ratio 0.65 gains 65 pixels
    // left and right and 26 above and below, before clipping.
    const long long pad_x = std::max(2LL, py::round_to_int(double(bw) * pad_ratio));
    const long long pad_y = std::max(2LL, py::round_to_int(double(bh) * pad_ratio));
    return {std::max(0LL, x1 - pad_x), std::max(0LL, y1 - pad_y),
            std::min(std::max(1LL, width), x2 + pad_x),
            std::min(std::max(1LL, height), y2 + pad_y)};
}

PlainBox _auto_nudity_context_box(const PlainBox &box, long long width, long long height,
                                  const QString &label, const QString &mode)
{
    const PlainBox grown =
        _auto_nudity_expand_box(box, width, height, _auto_nudity_context_pad_ratio(label, mode));
    const long long bw = std::max(1LL, grown[2] - grown[0]);
    const long long bh = std::max(1LL, grown[3] - grown[1]);
    const double frame_area =
        std::max(1.0, double(std::max(1LL, width)) * double(std::max(1LL, height)));
    // The share is taken after padding and clipping. In a 1000 by 1000 frame, a 600 by 700 box at
    // 100,100 grows to 720 by 840, about 0.60 of the frame, so the whole frame is returned.
    if (label_key(label) == QLatin1String("make_love") &&
        double(bw) * double(bh) / frame_area >= 0.45)
        return {0, 0, std::max(1LL, width), std::max(1LL, height)};
    return grown;
}

} // namespace purlo

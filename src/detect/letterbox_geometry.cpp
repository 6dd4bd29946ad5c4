/*
 * Fits a frame into a square input at one scale for both axes and splits the leftover pixels into
 * margins, so results can be mapped back.
 */
#include "detect/letterbox_geometry.h"

#include "model/python_semantics.h"

#include <algorithm>

namespace purlo
{

LetterboxGeometry letterbox_geometry(int width, int height, int input_size)
{
    LetterboxGeometry g;
    const int S = input_size;
    g.input_size = S;
    g.scale =
        std::min(double(S) / double(std::max(1, width)), double(S) / double(std::max(1, height)));
    g.new_w = int(std::max(1LL, py::round_to_int(double(width) * g.scale)));
    g.new_h = int(std::max(1LL, py::round_to_int(double(height) * g.scale)));
    const double pad_x = double(S - g.new_w) / 2.0;
    const double pad_y = double(S - g.new_h) / 2.0;
    // An odd margin of 281 gives 140.5 - 0.1 = 140.4, so 140 goes here and the remainder, 141,
    // opposite.
    g.left = int(std::max(0LL, py::round_to_int(pad_x - 0.1)));
    g.top = int(std::max(0LL, py::round_to_int(pad_y - 0.1)));
    g.right = std::max(0, S - g.new_w - g.left);
    g.bottom = std::max(0, S - g.new_h - g.top);
    g.inv_scale = 1.0 / std::max(g.scale, 0.000001);
    return g;
}

} // namespace purlo

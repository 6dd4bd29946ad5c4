#pragma once

namespace purlo
{

// How a w x h frame is scaled and padded into the detector's S x S input.
// Left and top take the smaller half of an odd margin.
struct LetterboxGeometry {
    int input_size = 0;
    double scale = 1.0;
    int new_w = 0;
    int new_h = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // Factor from input-tensor pixels back to frame pixels.
    double inv_scale = 1.0;
};

LetterboxGeometry letterbox_geometry(int width, int height, int input_size);

} // namespace purlo

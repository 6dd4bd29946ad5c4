#pragma once

#include <vector>

namespace purlo
{

// A decoded picture as the image reader gives it: 8-bit samples, rows of
// `cols` pixels with `channels` samples each (blue, green, red), tightly packed.
struct BgrImage {
    int rows = 0;
    int cols = 0;
    int channels = 3;
    std::vector<unsigned char> pixels;
};

} // namespace purlo

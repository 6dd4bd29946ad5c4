#include "export/video_bitrate_floor.h"

#include <algorithm>
#include <cmath>

namespace purlo {

long long _video_bitrate_floor(std::optional<long long> width, std::optional<long long> height,
                               std::optional<double> fps)
{
    if (!width || !height || *width <= 0 || *height <= 0)
        return VIDEO_BITRATE_FLOOR_MIN_BPS;
    const double rate =
        fps && std::isfinite(*fps) && *fps > 0.0 ? std::clamp(*fps, 1.0, 120.0) : 30.0;
    // Sizes beyond any real frame are held too, so the product stays finite.
    const double pixels = double(std::min(*width, 16384LL)) * double(std::min(*height, 16384LL));
    const double bps = std::ceil(pixels * rate * VIDEO_BITRATE_FLOOR_BITS_PER_PIXEL);
    return std::max(VIDEO_BITRATE_FLOOR_MIN_BPS, static_cast<long long>(bps));
}

std::optional<long long> _reencode_video_bps(std::optional<long long> source_bps,
                                             std::optional<long long> width,
                                             std::optional<long long> height,
                                             std::optional<double> fps)
{
    if (!source_bps || *source_bps <= 0)
        return source_bps;
    return std::max(*source_bps, _video_bitrate_floor(width, height, fps));
}

} // namespace purlo

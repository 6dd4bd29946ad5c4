/*
 * Turns frame size and rate into a least bitrate, lifts a known source rate to it, and words the
 * message about the lift. The floor and the message both take their frame rate from floor_fps, so
 * the message shows the rate that was counted with, not the raw one. Nothing is stored between
 * calls.
 */
#include "export/video_bitrate_floor.h"

#include "export/cut_plan.h"
#include "model/python_semantics.h"

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

// The rate the floor counts with.
double floor_fps(std::optional<double> fps)
{
    // A 240 fps source counts as 120, and 0, NaN or infinity as 30.
    return fps && std::isfinite(*fps) && *fps > 0.0 ? std::clamp(*fps, 1.0, 120.0) : 30.0;
}

} // namespace

long long _video_bitrate_floor(std::optional<long long> width, std::optional<long long> height,
                               std::optional<double> fps)
{
    if (!width || !height || *width <= 0 || *height <= 0)
        return VIDEO_BITRATE_FLOOR_MIN_BPS;
    const double rate = floor_fps(fps);
    // Sizes beyond any real frame are held too, so the product stays finite.
    const double pixels = double(std::min(*width, 16384LL)) * double(std::min(*height, 16384LL));
    // 1920 x 1080 at 30 gives about 1.24 Mb/s; 320 x 240 at 30 gives about 46 kb/s, so the 64000
    // minimum wins below.
    const double bps = std::ceil(pixels * rate * VIDEO_BITRATE_FLOOR_BITS_PER_PIXEL);
    return std::max(VIDEO_BITRATE_FLOOR_MIN_BPS, static_cast<long long>(bps));
}

std::optional<long long> _reencode_video_bps(std::optional<long long> source_bps,
                                             std::optional<long long> width,
                                             std::optional<long long> height,
                                             std::optional<double> fps)
{
    // A zero or negative rate passes through unchanged, like none, and is not lifted to the floor.
    if (!source_bps || *source_bps <= 0)
        return source_bps;
    return std::max(*source_bps, _video_bitrate_floor(width, height, fps));
}

std::optional<QString> _video_bitrate_floor_notice(std::optional<long long> source_bps,
                                                   std::optional<long long> target_bps,
                                                   std::optional<long long> width,
                                                   std::optional<long long> height,
                                                   std::optional<double> fps)
{
    // Equal rates give no message, since nothing was raised.
    if (!source_bps || !target_bps || *target_bps <= *source_bps)
        return std::nullopt;
    QString rate = py::fixed(floor_fps(fps), 3);
    // Three decimals guarantee a point that stops this loop, so "30.000" ends as "30." and keeps
    // its own zero; "29.970" becomes "29.97".
    while (rate.endsWith(u'0'))
        rate.chop(1);
    if (rate.endsWith(u'.'))
        rate.chop(1);
    const QString frames = width && height && *width > 0 && *height > 0
                               ? QString::number(*width) + QChar(0x00D7) +
                                     QString::number(*height) + QStringLiteral(" at ") + rate +
                                     QStringLiteral(" fps")
                               : QStringLiteral("an unknown frame size");
    return QStringLiteral("Video re-encode target raised to ") + _fmt_bps(target_bps) +
           QStringLiteral(" for ") + frames + QStringLiteral(" (the source's ") +
           _fmt_bps(source_bps) +
           QStringLiteral(" is too little to keep a dark or still picture).");
}

} // namespace purlo

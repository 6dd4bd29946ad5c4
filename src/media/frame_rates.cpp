/*
 * Reads the first video stream's rates through the probe cache and judges from their difference
 * whether the frame rate varies.
 */
#include "media/frame_rates.h"

#include "media/ffprobe_cache.h"
#include "media/media_duration.h"
#include "media/probe_values.h"
#include "model/python_semantics.h"

#include <cmath>

namespace purlo
{

namespace
{

std::optional<double> first_video_rate(const QString &video, const char *member)
{
    const auto stream = _ffprobe_first_stream_cached(video, QStringLiteral("v:0"));
    if (!stream || stream->isEmpty())
        return std::nullopt;
    return _parse_ratio(py::strip(_json_text_or_empty(stream->value(QLatin1String(member)))));
}

} // namespace

std::optional<double> ffprobe_frame_rate(const QString &video)
{
    return first_video_rate(video, "r_frame_rate");
}

std::optional<double> ffprobe_avg_frame_rate(const QString &video)
{
    return first_video_rate(video, "avg_frame_rate");
}

bool is_vfr_source(std::optional<double> r_fps, std::optional<double> avg_fps)
{
    // A missing or zero rate proves nothing, so the answer is false; this also keeps zero out of
    // the division.
    if (!r_fps || !avg_fps || *r_fps == 0.0 || *avg_fps == 0.0 || *r_fps < 0 || *avg_fps < 0)
        return false;
    // 30 against 29.97 gives 0.001, not variable; 30 against 24 gives 0.2, variable.
    return std::fabs(*r_fps - *avg_fps) / *r_fps > 0.01;
}

} // namespace purlo

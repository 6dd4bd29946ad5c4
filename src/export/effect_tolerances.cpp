/*
 * Turns a source's frame rate, stream starts and frame times into the cut lengths and tolerances,
 * in seconds, that effect renderers plan and check parts with. The rate comes from
 * effect_frame_rate, where 0.0 means no usable rate, and the functions taking a rate then fall
 * back to a fixed or plain length. Cuts are measured to frame positions rather than to the
 * requested times, so neighbouring parts neither share nor lose a frame. A finished part is then
 * compared with its reference stream by signature.
 */
#include "export/effect_tolerances.h"

#include "detect/nudity_settings.h"
#include "export/stream_timeline.h"
#include "media/ffprobe_cache.h"
#include "media/frame_rates.h"
#include "media/media_duration.h"
#include "model/processing_defaults.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace purlo {

double effect_frame_rate(const QString &video)
{
    double fps = 0.0;
    try {
        std::optional<double> rate = ffprobe_avg_frame_rate(video);
        if (!rate || *rate <= 0.0)
            rate = ffprobe_frame_rate(video);
        fps = rate.value_or(0.0);
    } catch (const std::exception &) {
        fps = 0.0;
    }
    if (!std::isfinite(fps) || fps < 1.0 || fps > 240.0)
        return 0.0;
    return fps;
}

std::pair<long long, long long> effect_display_size(const VideoStreamInfo &info)
{
    const long long w = info.display_width.value_or(info.width.value_or(0));
    const long long h = info.display_height.value_or(info.height.value_or(0));
    return {w, h};
}

VideoStreamInfo effect_sig_with_size(VideoStreamInfo info, long long width, long long height)
{
    info.width = width > 0 ? std::optional<long long>(width) : std::nullopt;
    info.height = height > 0 ? std::optional<long long>(height) : std::nullopt;
    return info;
}

VideoStreamInfo effect_sig_as_matroska_part(VideoStreamInfo info)
{
    // Only an explicit 0 is cleared; a source that is already length-prefixed keeps its NAL length
    // size for the comparison.
    if (info.is_avc && *info.is_avc == 0) {
        info.is_avc.reset();
        info.nal_length_size.reset();
    }
    return info;
}

double effect_video_origin_s(const QString &video)
{
    const StreamStarts s = stream_starts(video);
    const double v = s.video_s.value_or(0.0);
    // With video at 0.5 and audio at 0.2 this gives 0.3; a missing or later audio start gives 0.
    return v - std::min(v, s.audio_s.value_or(v));
}

namespace {

double first_frame_at_or_after(double t, double fps, double origin)
{
    // The small slack keeps a time that sits on a frame, but is rounded slightly up, from moving
    // to the next one. At 25 fps from origin 0, 1.01 s is 25.25 frames, so frame 26 at 1.04 s.
    const double frames = std::ceil((t - origin) * fps - 1e-6);
    return origin + std::max(0.0, frames) / fps;
}

} // namespace

double effect_cut_seconds(double a, double b, double fps, double video_origin_s, bool last)
{
    if (fps <= 0.0 || last)
        return b - a;
    const double cut = first_frame_at_or_after(b, fps, video_origin_s) -
                       first_frame_at_or_after(a, fps, video_origin_s) - 0.5 / fps;
    // Both ends can fall on the same frame, which makes the cut negative; the plain length is used
    // then.
    return cut > 0.0 ? cut : b - a;
}

std::optional<EffectPartSpan> effect_part_span(double a, double b,
                                               const std::vector<double> &frame_times, bool last)
{
    const auto at_or_after = [&frame_times](double t) {
        return std::lower_bound(frame_times.begin(), frame_times.end(), t - 1e-6);
    };
    const auto fa = at_or_after(a);
    if (fa == frame_times.end() || *fa >= b)
        return std::nullopt;
    if (last)
        return EffectPartSpan{b - a, b - *fa};
    const auto fb = at_or_after(b);
    if (fb == frame_times.end() || fb == frame_times.begin())
        return std::nullopt;
    // The half step uses the gap just before the end frame, so uneven frame times work. Frames at
    // 0, 0.04, 0.08 and 0.12 with a = 0.04 and b = 0.12 give a cut of 0.06 and a span of 0.08.
    return EffectPartSpan{*fb - *fa - 0.5 * (*fb - *(fb - 1)), *fb - *fa};
}

double standalone_frame_tol(double seg_fps)
{
    const double tol = seg_fps > 0.0 ? 2.5 / seg_fps : 0.12;
    return std::clamp(tol, 0.05, 0.35);
}

double standalone_min_part_seconds(double seg_fps)
{
    double min_part = STANDALONE_BLUR_MIN_SEGMENT_S;
    if (seg_fps > 0.0)
        min_part = std::max(min_part, 1.05 / seg_fps);
    return min_part;
}

double effect_part_tol(double seg_fps)
{
    if (seg_fps <= 0.0)
        return 0.3;
    return std::clamp(6.0 / seg_fps, 0.2, 0.7);
}

double effect_hard_part_tol(double seg_fps)
{
    // Below 12 fps the trim tolerance exceeds 0.5, and the maximum keeps the failing limit from
    // dropping under it.
    return std::max(0.5, effect_part_tol(seg_fps));
}

double standalone_concat_tol(double seg_fps)
{
    if (seg_fps <= 0.0)
        return 0.25;
    return std::clamp(3.0 / seg_fps, 0.1, 0.5);
}

double auto_nudity_output_tol(double input_dur_s)
{
    const double fps = _auto_nudity_analysis_fps(input_dur_s);
    // The inner maximum prevents a division by zero; 10 fps gives 0.6 s, 30 fps gives 0.2 s.
    return std::max(0.2, std::min(0.6, 6.0 / std::max(1.0, fps)));
}

} // namespace purlo

namespace purlo {

std::optional<QString> effect_part_signature_mismatch(const QString &part,
                                                      const VideoStreamInfo &reference)
{
    VideoStreamInfo part_sig = ffprobe_video_stream_info(part);
    auto [w, h] = effect_display_size(part_sig);
    if (w <= 0 || h <= 0) {
        try {
            _ffprobe_media_json(part, true);
            const VideoStreamInfo fresh = ffprobe_video_stream_info(part);
            const auto [fw, fh] = effect_display_size(fresh);
            part_sig = fresh;
            w = fw;
            h = fh;
        } catch (const std::exception &) {
            // The first reading stands.
        }
    }
    return ffprobe_video_signature_mismatch_reason(reference, effect_sig_with_size(part_sig, w, h));
}

} // namespace purlo

#pragma once

// Source facts and length tolerances that the effect renderers share: the
// usable frame rate, the display size, and how far a rendered part or a
// joined video may stray from its planned length.

#include "media/video_stream_info.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace purlo {

// Average rate, else the base rate; 0.0 when neither is read or the rate
// lies outside 1..240 (no usable rate).
double effect_frame_rate(const QString &video);

// The display size, falling back to the coded size; 0 when unknown.
std::pair<long long, long long> effect_display_size(const VideoStreamInfo &info);

// A copy whose width and height are the given size, none where it is 0 or less.
VideoStreamInfo effect_sig_with_size(VideoStreamInfo info, long long width, long long height);

// What a part written into Matroska must match of a source stream: H.264 is
// stored there length-prefixed whatever the source held, so the Annex B
// framing of an MPEG-TS or raw stream is nothing a part can match (the
// output's writer converts again where its container wants Annex B).
VideoStreamInfo effect_sig_as_matroska_part(VideoStreamInfo info);

// Where the first video frame sits on the input's own time line (FFmpeg
// counts an input from its earliest stream).
double effect_video_origin_s(const QString &video);

// The "-t" of a cut from a to b before "-i". FFmpeg counts that length from
// the first frame at or after a, so a plain b - a repeats or drops frames at
// the next cut whenever the two ends sit differently between frames; this
// length ends half a frame before the first frame at or after b. The plain
// length without a rate and for the last cut.
double effect_cut_seconds(double a, double b, double fps, double video_origin_s, bool last);

// The same on the input's frame times (FFmpeg's time line), for any frame
// rate: the "-t" of the part from a to b, and the time from its first frame
// to the next part's first, where the join must put that one. None when the
// frames do not reach past a (or b, unless it is the last part).
struct EffectPartSpan
{
    double cut_s;
    double span_s;
};
std::optional<EffectPartSpan> effect_part_span(double a, double b,
                                               const std::vector<double> &frame_times, bool last);

// Below this much shorter than the container, the video stream's length wins.
double standalone_frame_tol(double seg_fps);
// Shortest segment that the mask plan keeps on its own.
double standalone_min_part_seconds(double seg_fps);
// A part running longer than planned by more than this is trimmed.
double effect_part_tol(double seg_fps);
// A part off by more than this fails.
double effect_hard_part_tol(double seg_fps);
// Allowed drift of the joined mask video.
double standalone_concat_tol(double seg_fps);
// Allowed drift of a nudity render against its input.
double auto_nudity_output_tol(double input_dur_s);

} // namespace purlo

namespace purlo {

// The part's stream against the reference: its size read again past the
// probe cache when the first read has none, and left out of the comparison
// when still unknown. The reason of the first hard difference, or none.
std::optional<QString> effect_part_signature_mismatch(const QString &part,
                                                      const VideoStreamInfo &reference);

} // namespace purlo

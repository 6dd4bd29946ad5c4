#pragma once

// The per-part machinery of the mask effect renders: effect parameters and
// the effect graph, mask images drawn once per distinct payload, the FFmpeg
// command of one re-encoded part (first attempt and software retry), the
// extra encoder arguments, and the two file tests on a rendered part.

#include "export/export_worker.h"
#include "media/video_stream_info.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <optional>
#include <utility>

namespace purlo {

struct MaskEffectParams
{
    int blur_luma_radius = 48;
    int blur_chroma_radius = 24;
    double black_opacity = 1.0;
    QString blur_effect_mode = QStringLiteral("blur");
    int pixelate_div = 32;
};

// From the job's loose strength and effect name.
MaskEffectParams mask_effect_params(const QVariant &blur_strength, const QVariant &blur_effect);

// "blurred", "blacked" or "pixelated" for the status lines.
QString mask_effect_label(const QString &mode);

// Horizontal and vertical chroma shifts of a pixel format (4:2:0 when unknown).
std::pair<int, int> chroma_subsampling_shifts(const std::optional<QString> &pix_fmt);

// FFmpeg's boxblur refuses a radius above half the shorter side of a plane:
// the two radii held to what a frame of this coded size and format allows.
// Unknown sizes leave the radii as they are.
MaskEffectParams fit_blur_radii_to_frame(MaskEffectParams params, std::optional<long long> width,
                                         std::optional<long long> height,
                                         const std::optional<QString> &pix_fmt);

// scale2ref to the reference's size. FFmpeg 5.1 has no rw/rh and evaluates
// iw/ih against the reference there (main_w/main_h are the scaled input's).
inline constexpr const char *SCALE2REF_TO_REFERENCE = "scale2ref=w=iw:h=ih";

// The two-input graph of an effect part (video, looped mask image) ending in [vout].
QString standalone_mask_effect_graph(const MaskEffectParams &params,
                                     const std::optional<QString> &source_pix_fmt);

// "-bf 0" for libx264, libx265, h264_nvenc and hevc_nvenc; nothing otherwise.
QStringList _extra_tail_for_encoder(const std::optional<QString> &enc_name);

// Mask images of one stage call, keyed by the payload's canonical text.
class MaskImageCache
{
public:
    MaskImageCache(QString folder, int width, int height);

    // Throws std::runtime_error for a payload without strokes or a mask
    // that cannot be drawn.
    QString _mask_png_for_payload(const QVariant &mask_payload);

    int images_drawn() const { return drawn_; }

private:
    QString folder_;
    int width_;
    int height_;
    int drawn_ = 0;
    std::map<QString, QString> paths_;
};

// What every re-encoded part of one stage call shares, so that all of them
// join by stream copy into the source's stream signature.
struct EffectPartEncoding
{
    QString ffmpeg;
    QString input_video;
    VideoStreamInfo source_sig;
    std::optional<QString> source_pix_fmt;
    std::optional<QString> source_profile;
    QString seg_codec;
    VideoEncoderChoice encoder;
    std::optional<long long> v_bps;
    int crf = 0;
    double seg_fps = 0.0;
};

// Trimmed text, none when empty.
std::optional<QString> _trimmed_or_none(const std::optional<QString> &value);

// Pixel format, profile, VP9 rate control, colour tags and muxing flags.
QStringList effect_part_common_tail(const EffectPartEncoding &enc);

struct PartCommands
{
    QStringList primary;
    std::optional<QStringList> fallback;
};

// head + encoder arguments + extra tail + common tail + the part's path.
PartCommands effect_part_commands(const EffectPartEncoding &enc, const QStringList &head,
                                  const QString &part_path);

// Plain form without script and mask; the effect form needs both.
PartCommands _standalone_reencode_part_cmds(const EffectPartEncoding &enc, const QString &part_path,
                                            double seg_start, double seg_seconds,
                                            const std::optional<QString> &blur_script_path = {},
                                            const std::optional<QString> &mask_png_path = {});

// A part of 5 s or more above max(128 MiB, 8x its expected size). The
// reference rate is v_bps, else the input's video stream bitrate.
bool _blur_part_output_is_suspicious(const QString &path, double seg_seconds,
                                     std::optional<long long> v_bps, const QString &input_video);

// 4096 bytes or fewer (or unreadable), or a video stream of at most 0.0001 s.
bool _standalone_part_looks_empty(const QString &path);

} // namespace purlo

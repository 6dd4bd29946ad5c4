/*
 * Turns mask effect settings into FFmpeg filter text and argument lists that re-encode one stretch
 * of a video, then offers checks on the file that comes out. Blur strength and effect become
 * MaskEffectParams, whose radii are fitted to the frame and then written into a filter graph. The
 * re-encode builder takes that graph as a script path along with a mask PNG, such as
 * MaskImageCache draws, and with either one absent it builds a plain re-encode. It assembles the
 * input side and hands over to effect_part_commands for the encoder and output side. Apart from
 * the cache, the functions keep no state between calls.
 */
#include "export/mask_part_commands.h"

#include "export/encoder_choice.h"
#include "media/bitrates.h"
#include "media/filter_graphs.h"
#include "media/media_duration.h"
#include "model/mask_effect_params.h"
#include "model/mask_image.h"
#include "model/mask_payload.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace purlo {

MaskEffectParams mask_effect_params(const QVariant &blur_strength, const QVariant &blur_effect)
{
    MaskEffectParams p;
    p.blur_luma_radius = standalone_mask_blur_radius(blur_strength);
    // Half the luma radius, with ties going to the even number and a floor of 1: luma 5 gives 2.5
    // and so 2, luma 7 gives 3.5 and so 4.
    p.blur_chroma_radius =
        std::max(1, static_cast<int>(py::round_half_even(p.blur_luma_radius * 0.5)));
    p.black_opacity = standalone_mask_black_opacity(blur_strength);
    p.blur_effect_mode = parse_standalone_mask_effect(blur_effect, STANDALONE_MASK_EFFECT_DEFAULT);
    // Stronger blur also means coarser blocks, held between 8 and 32: radius 10 divides the frame
    // by 16, while radius 30 would give 36 and is cut to 32.
    p.pixelate_div = std::clamp(6 + p.blur_luma_radius, 8, 32);
    return p;
}

// An unknown mode reads as blurred, in step with standalone_mask_effect_graph, whose last branch
// also blurs for anything but black and pixelate.
QString mask_effect_label(const QString &mode)
{
    if (mode == u"black")
        return QStringLiteral("blacked");
    if (mode == u"pixelate")
        return QStringLiteral("pixelated");
    return QStringLiteral("blurred");
}

// Returns the horizontal and vertical right shifts from luma size to chroma size, so {1, 0} means
// half width and full height. Digits inside the name are tried along with prefixes for names that
// carry no such digits, like nv12. A missing, blank or unrecognised format counts as 4:2:0.
std::pair<int, int> chroma_subsampling_shifts(const std::optional<QString> &pix_fmt)
{
    const QString f = pix_fmt ? py::lower(py::strip(*pix_fmt)) : QString();
    if (f.isEmpty())
        return {1, 1};
    const auto starts = [&f](std::initializer_list<const char *> prefixes) {
        for (const char *p : prefixes)
            if (f.startsWith(QLatin1String(p)))
                return true;
        return false;
    };
    if (f.contains(u"420") || starts({"nv12", "nv21", "p010", "p012", "p016"}))
        return {1, 1};
    if (f.contains(u"422") ||
        starts({"nv16", "nv20", "yuyv", "uyvy", "yvyu", "p210", "p216", "y210"}))
        return {1, 0};
    if (f.contains(u"411"))
        return {2, 0};
    if (f.contains(u"410"))
        return {2, 2};
    if (f.contains(u"440"))
        return {0, 1};
    if (f.contains(u"444") || starts({"nv24", "nv42", "gbr", "rgb", "bgr", "argb", "abgr", "gray",
                                      "ya", "x2", "vuy", "xyz", "0rgb", "0bgr"}))
        return {0, 0};
    return {1, 1};
}

// FFmpeg's boxblur refuses a radius above half the shorter side of a plane, so a strong blur on a
// small frame would fail the whole command. With 64x20 yuv420p the chroma planes are 32x10, so
// radii 24 and 12 come down to 10 and 5. Radii already within the limit stay as they are. Call
// this before building the graph, which writes the radii unchecked.
MaskEffectParams fit_blur_radii_to_frame(MaskEffectParams params, std::optional<long long> width,
                                         std::optional<long long> height,
                                         const std::optional<QString> &pix_fmt)
{
    // With an unknown or non-positive size there is no limit to work out, so the radii pass
    // through untouched.
    if (!width || !height || *width <= 0 || *height <= 0)
        return params;
    const auto [hs, vs] = chroma_subsampling_shifts(pix_fmt);
    // Chroma planes round up, as FFmpeg sizes them.
    const long long cw = (*width + (1LL << hs) - 1) >> hs;
    const long long ch = (*height + (1LL << vs) - 1) >> vs;
    const long long luma_max = std::min(*width, *height) / 2;
    const long long chroma_max = std::min(cw, ch) / 2;
    params.blur_luma_radius =
        static_cast<int>(std::min<long long>(params.blur_luma_radius, luma_max));
    params.blur_chroma_radius =
        static_cast<int>(std::min<long long>(params.blur_chroma_radius, chroma_max));
    return params;
}

// Splits the picture into an untouched base and a copy that gets the effect over the whole frame,
// uses the mask as that copy's alpha, and overlays it on the base. Input 0 must be the video and
// input 1 the mask image. The result leaves under the label vout, which the command maps by name.
// Each label is consumed once, so a change to one branch must still deliver both fxraw and base2.
QString standalone_mask_effect_graph(const MaskEffectParams &p,
                                     const std::optional<QString> &source_pix_fmt)
{
    const QString mode = p.blur_effect_mode;
    QString g = QStringLiteral("[0:v]split=2[base][fxsrc];");
    if (mode == u"black") {
        g += QStringLiteral("[fxsrc]drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill[fxraw];");
    } else if (mode == u"pixelate") {
        // Pixelation shrinks the copy and enlarges it again with nearest-neighbour scaling. The
        // max(1, ...) keeps a side shorter than the divisor from reaching zero.
        const QString d = QString::number(p.pixelate_div);
        g += QStringLiteral("[fxsrc]scale=w='max(1,iw/") + d + QStringLiteral(")':h='max(1,ih/") +
             d + QStringLiteral(")':flags=neighbor[fxsmall];[fxsmall][base]") +
             QLatin1String(SCALE2REF_TO_REFERENCE) +
             QStringLiteral(":flags=neighbor[fxraw][base2];");
    } else {
        g += QStringLiteral("[fxsrc]boxblur=luma_radius=") + QString::number(p.blur_luma_radius) +
             QStringLiteral(":luma_power=1:chroma_radius=") +
             QString::number(p.blur_chroma_radius) + QStringLiteral(":chroma_power=1[fxraw];");
    }
    // The pixelate branch already emits base2 as the second output of its scaling step; the other
    // modes have to produce it here.
    if (mode != u"pixelate")
        g += QStringLiteral("[base]setsar=1[base2];");
    // The mask is brought to the size of the base frame, because alphamerge needs both inputs
    // equal in size. The small blur afterwards softens the mask's edge.
    g += QStringLiteral("[1:v][base2]") + QLatin1String(SCALE2REF_TO_REFERENCE) +
         QStringLiteral("[masksrc][base3];[masksrc]format=gray,setsar=1,boxblur=luma_radius=2:"
                        "luma_power=1[mask];");
    // Effect and base are both put into the source's pixel format before they are combined.
    if (source_pix_fmt) {
        g += QStringLiteral("[fxraw]format=") + *source_pix_fmt + QStringLiteral(",setsar=1[fx];");
        g += QStringLiteral("[base3]format=") + *source_pix_fmt +
             QStringLiteral(",setsar=1[base4];");
    } else {
        g += QStringLiteral("[fxraw]setsar=1[fx];[base3]setsar=1[base4];");
    }
    // Partial opacity applies to black alone and scales the alpha taken from the mask, which needs
    // a format with an alpha channel, hence rgba. At 0.5 a fully masked pixel lets half the
    // picture through. From 0.999 up the extra step is skipped.
    if (mode == u"black" && p.black_opacity < 0.999)
        g += QStringLiteral("[fx][mask]alphamerge[fxam];[fxam]format=rgba,colorchannelmixer=aa=") +
             py::fixed(p.black_opacity, 6) + QStringLiteral("[fxa];");
    else
        g += QStringLiteral("[fx][mask]alphamerge[fxa];");
    g += QStringLiteral(
        "[base4][fxa]overlay=x=0:y=0:eval=frame:format=auto,setpts=PTS-STARTPTS[vout]");
    return g;
}

QStringList _extra_tail_for_encoder(const std::optional<QString> &enc_name)
{
    const QString e = enc_name ? py::lower(py::strip(*enc_name)) : QString();
    // Without B-frames a part's first packet is decoded where it shows, so
    // the parts join without a gap; x265 makes them by default too.
    if (e == u"libx264" || e == u"libx265" || e == u"h264_nvenc" || e == u"hevc_nvenc")
        return {QStringLiteral("-bf"), QStringLiteral("0")};
    return {};
}

MaskImageCache::MaskImageCache(QString folder, int width, int height)
    : folder_(std::move(folder)), width_(width), height_(height)
{
}

// Returns the PNG for a payload, drawing it on first use. Throws std::runtime_error when the
// payload has no strokes or rendering fails.
QString MaskImageCache::_mask_png_for_payload(const QVariant &mask_payload)
{
    const QVariantMap payload_norm = normalized_blur_mask_payload(mask_payload);
    if (!blur_mask_payload_has_strokes(payload_norm))
        throw std::runtime_error("Standalone blur: blur mask payload is empty.");
    // The key is the text of the normalised payload, so inputs that normalise alike share one
    // image. Size is left out of the key because it is fixed for the whole cache.
    const QString cache_key = blur_mask_payload_text(payload_norm);
    const auto it = paths_.find(cache_key);
    // A remembered path counts only while its file exists; a deleted image is drawn again under
    // the next number.
    if (it != paths_.end() && QFileInfo::exists(it->second))
        return it->second;
    const QString png_path = QDir(folder_).filePath(
        QStringLiteral("standalone_blur_mask_%1.png").arg(drawn_, 3, 10, QLatin1Char('0')));
    if (!render_standalone_blur_mask_png(png_path, width_, height_, payload_norm))
        throw std::runtime_error("Standalone blur: failed to render blur mask.");
    // The counter and map change only after a successful render, so a failed attempt leaves no
    // entry and its file name is used again. Number 7 gives standalone_blur_mask_007.png.
    ++drawn_;
    paths_[cache_key] = png_path;
    return png_path;
}

std::optional<QString> _trimmed_or_none(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString t = py::strip(*value);
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Output options shared by the primary and fallback commands, so both attempts yield parts with
// the same format, colour tags and timing options.
QStringList effect_part_common_tail(const EffectPartEncoding &enc)
{
    // Passthrough keeps each frame's own timestamp instead of duplicating or dropping frames to
    // reach a constant rate.
    QStringList t{QStringLiteral("-fps_mode"), QStringLiteral("passthrough")};
    if (enc.source_pix_fmt)
        t << QStringLiteral("-pix_fmt") << *enc.source_pix_fmt;
    const QString family = ExportWorker::_video_codec_family(enc.seg_codec);
    std::optional<QString> prof;
    if (family == u"h264")
        prof = _h264_profile_from_source(enc.source_profile);
    else if (family == u"hevc")
        prof = _x265_profile_from_source(enc.source_profile);
    else if (family == u"vp9")
        prof = _vp9_profile_from_source(enc.source_profile);
    if (prof && !prof->isEmpty())
        t << QStringLiteral("-profile:v") << *prof;
    // VP9 takes the known bit rate if it is positive. Otherwise it runs at constant quality, where
    // libvpx needs a bit rate of 0 for crf to stand alone. The crf is raised by 8 and clamped: 23
    // becomes 31, and 36 becomes 42.
    if (family == u"vp9") {
        if (enc.v_bps && *enc.v_bps > 0)
            t << QStringLiteral("-b:v") << QString::number(*enc.v_bps);
        else
            t << QStringLiteral("-b:v") << QStringLiteral("0") << QStringLiteral("-crf")
              << QString::number(std::clamp(enc.crf + 8, 18, 42));
        t << QStringLiteral("-row-mt") << QStringLiteral("1");
    }
    const std::pair<const std::optional<QString> *, const char *> colours[] = {
        {&enc.source_sig.color_range, "-color_range"},
        {&enc.source_sig.color_space, "-colorspace"},
        {&enc.source_sig.color_transfer, "-color_trc"},
        {&enc.source_sig.color_primaries, "-color_primaries"},
    };
    for (const auto &[value, option] : colours)
        if (*value && !(*value)->isEmpty())
            t << QLatin1String(option) << **value;
    t << QStringLiteral("-fflags") << QStringLiteral("+genpts")
      << QStringLiteral("-avoid_negative_ts") << QStringLiteral("make_zero")
      << QStringLiteral("-muxpreload") << QStringLiteral("0") << QStringLiteral("-muxdelay")
      << QStringLiteral("0");
    return t;
}

// Argument order matters: FFmpeg applies options to the output named after them, so the path comes
// last. The fallback stays empty when the encoder choice offers none.
PartCommands effect_part_commands(const EffectPartEncoding &enc, const QStringList &head,
                                  const QString &part_path)
{
    const QStringList tail = effect_part_common_tail(enc);
    PartCommands cmds;
    cmds.primary = head + enc.encoder.primary + _extra_tail_for_encoder(enc.encoder.selected) +
                   tail + QStringList{part_path};
    if (enc.encoder.fallback && !enc.encoder.fallback->isEmpty())
        cmds.fallback = head + *enc.encoder.fallback + _extra_tail_for_encoder(enc.seg_codec) +
                        tail + QStringList{part_path};
    return cmds;
}

PartCommands _standalone_reencode_part_cmds(const EffectPartEncoding &enc, const QString &part_path,
                                            double seg_start, double seg_seconds,
                                            const std::optional<QString> &blur_script_path,
                                            const std::optional<QString> &mask_png_path)
{
    // Placed before -i, -ss and -t act on the input: FFmpeg seeks to the start and reads just this
    // many seconds.
    QStringList head{enc.ffmpeg,
                     QStringLiteral("-y"),
                     QStringLiteral("-ss"),
                     py::fixed(seg_start, 6),
                     QStringLiteral("-t"),
                     py::fixed(seg_seconds, 6)};
    head << steady_picture_input_args() << QStringLiteral("-i") << enc.input_video;
    // The masked route needs both the script and the image. The mask's input arguments follow the
    // video's, making it input 1 as the graph expects. A frame rate that is not positive is
    // replaced by 30.
    if (blur_script_path && mask_png_path) {
        const double fps = enc.seg_fps > 0.0 ? enc.seg_fps : 30.0;
        head << standalone_fixed_mask_input_args(*mask_png_path, fps, seg_seconds);
        head << QStringLiteral("-filter_complex_script") << *blur_script_path
             << QStringLiteral("-map") << QStringLiteral("[vout]") << QStringLiteral("-shortest");
    } else {
        head << QStringLiteral("-vf")
             << steady_picture_filters(QStringLiteral("setpts=PTS-STARTPTS"),
                                       enc.source_sig.pix_fmt.value_or(QString()),
                                       enc.source_sig.color_range.value_or(QString()))
             << QStringLiteral("-map") << QStringLiteral("0:v:0");
    }
    head << QStringLiteral("-map_metadata") << QStringLiteral("-1")
         << QStringLiteral("-map_chapters") << QStringLiteral("-1") << QStringLiteral("-an");
    return effect_part_commands(enc, head, part_path);
}

// Flags a part far larger than its bit rate explains. Short parts, missing or empty files and an
// unknown bit rate all return false, so false does not prove the part is good.
bool _blur_part_output_is_suspicious(const QString &path, double seg_seconds,
                                     std::optional<long long> v_bps, const QString &input_video)
{
    if (seg_seconds < 5.0)
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    const qint64 out_bytes = info.size();
    if (out_bytes <= 0)
        return false;
    double ref_bps = 0.0;
    if (v_bps && *v_bps > 0) {
        ref_bps = static_cast<double>(*v_bps);
    } else {
        // Without a given bit rate the input video is probed; a failed probe counts as unknown.
        try {
            ref_bps = static_cast<double>(
                ffprobe_stream_bitrate(input_video, QStringLiteral("v:0")).value_or(0));
        } catch (const std::exception &) {
            ref_bps = 0.0;
        }
    }
    if (ref_bps <= 0.0)
        return false;
    const double expected_bytes = std::max(1.0, ref_bps * seg_seconds / 8.0);
    // The limit is eight times the expected size, but at least 128 MiB. At 8 Mbit/s, 10 seconds
    // should take 10 MB, so the floor applies; 60 seconds should take 60 MB, so the limit is 480
    // MB.
    const double limit = std::max(134217728.0, expected_bytes * 8.0);
    return static_cast<double>(out_bytes) > limit;
}

// A missing file or one of at most 4096 bytes counts as empty without probing. Larger files are
// judged by their video duration, and if that can't be read the part is taken as not empty.
bool _standalone_part_looks_empty(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return true;
    if (info.size() <= 4096)
        return true;
    std::optional<double> part_video_dur;
    try {
        part_video_dur = ffprobe_stream_duration(path, QStringLiteral("v:0"));
    } catch (const std::exception &) {
        return false;
    }
    return part_video_dur && *part_video_dur <= 0.0001;
}

} // namespace purlo

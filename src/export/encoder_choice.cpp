// Video encoder choice: hardware first for the two x26x requests when the
// FFmpeg build lists one, always with a software list for one retry.

#include "export/encoder_choice.h"

#include "export/export_worker.h"
#include "model/python_semantics.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace purlo {

namespace {

// Encoder and codec names are compared with lowercase literals throughout, so " H264 " has to
// become "h264" first.
QString norm(const QString &name)
{
    return py::lower(py::strip(name));
}

// An absent name becomes an empty string, which matches none of the known names and so ends in the
// "none" result of the callers.
QString norm(const std::optional<QString> &name)
{
    return name ? norm(*name) : QString();
}

// The process-wide listing cache, one entry per FFmpeg path.
std::mutex &cache_mutex()
{
    // One mutex guards both the listing cache and the test-encode cache. The cache accessors
    // return bare references, so a caller must hold this lock for as long as it uses them. It is
    // not recursive: a function holding it must not call another one that takes it.
    static std::mutex m;
    return m;
}

bool is_interlaced(const QString &field_order)
{
    // These are the field orders ffprobe reports for interlaced video; "progressive", "unknown"
    // and an empty value count as not interlaced.
    static const QStringList orders{"tt", "bb", "tb", "bt"};
    return orders.contains(field_order);
}

// Software encoders that code interlaced frames as fields when asked.
bool codes_fields(const QString &encoder)
{
    return encoder == u"libx264" || encoder == u"mpeg2video";
}

QHash<QString, QSet<QString>> &encoder_probe_cache()
{
    static QHash<QString, QSet<QString>> cache;
    return cache;
}

const QStringList &hardware_encoders()
{
    static const QStringList names{"h264_nvenc", "hevc_nvenc", "h264_qsv",
                                   "hevc_qsv",   "h264_amf",   "hevc_amf"};
    return names;
}

// Hardware encoders that opened (true) or not (false) in a one-frame test
// encode, per FFmpeg path: a build can list one that has no device, and
// every run would then pay for a full failed attempt first.
QHash<QString, bool> &hardware_open_cache()
{
    static QHash<QString, bool> cache;
    return cache;
}

// The lock is released while the test encode runs, so a slow driver does not block other lookups.
// Two threads may therefore test the same encoder at once; both store under the same key and the
// later result stays.
bool hardware_encoder_opens(const QString &ffmpeg, const QString &encoder)
{
    // The line feed separates path and encoder, so two different pairs do not run together into
    // one key.
    const QString key = ffmpeg + QChar(u'\n') + encoder;
    {
        std::lock_guard lock(cache_mutex());
        const auto it = hardware_open_cache().constFind(key);
        if (it != hardware_open_cache().constEnd())
            return *it;
    }
    bool opens = false;
    try {
        StartOptions options;
        // A driver that hangs is given up after 15 seconds; the exception then counts as "does not
        // open", and that answer is kept for the process.
        options.timeout = Timeout::whole(15);
        options.stdout_ = Redirect::DevNull;
        options.stderr_ = Redirect::DevNull;
        options.stdin_ = Redirect::DevNull;
        // The source is 0.04 s at 25 fps, which is exactly one frame, and the null muxer discards
        // the result. Only the exit code matters, so all three standard streams go to the null
        // device.
        opens = _run({ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                      QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=black:s=256x256:r=25:d=0.04"),
                      QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-c:v"),
                      encoder, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
                     options)
                    .returncode == 0;
    } catch (const std::exception &) {
        opens = false;
    }
    std::lock_guard lock(cache_mutex());
    hardware_open_cache().insert(key, opens);
    return opens;
}

QStringList hardware_candidates(const QString &req)
{
    // Names of concrete hardware encoders such as "h264_nvenc" are not listed, so asking for one
    // gives no candidates. The order of the returned names is the order of preference.
    static const QStringList h264{"libx264", "h264_auto", "h264", "avc1", "avc"};
    static const QStringList hevc{"libx265", "hevc_auto", "hevc", "h265"};
    if (h264.contains(req))
        return {"h264_nvenc", "h264_qsv", "h264_amf"};
    if (hevc.contains(req))
        return {"hevc_nvenc", "hevc_qsv", "hevc_amf"};
    return {};
}

} // namespace

// Returns a copy of the set, so the caller can search it after the lock is gone. As with the test
// encode, the process runs unlocked and parallel first calls may each start one.
QSet<QString> ExportWorker::_available_video_encoders(const QString &ffmpeg)
{
    {
        std::lock_guard lock(cache_mutex());
        const auto it = encoder_probe_cache().constFind(ffmpeg);
        if (it != encoder_probe_cache().constEnd())
            return *it;
    }
    QSet<QString> found;
    try {
        StartOptions options;
        options.text = true;
        options.timeout = Timeout::whole(8);
        options.stderr_ = Redirect::DevNull;
        const CapturedOutput out = _check_output(
            {ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, options);
        for (const QString &raw : out.as_text().split(u'\n')) {
            const QString line = py::strip(raw);
            if (line.isEmpty())
                continue;
            // A listing row starts with a flag column and then the encoder name, as in "V....D
            // libx264 ...". Rows whose flags do not start with V are audio or subtitle encoders or
            // headings.
            const QStringList fields =
                line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (fields.size() < 2)
                continue;
            if (!py::strip(fields[0]).startsWith(u'V'))
                continue;
            const QString name = py::lower(py::strip(fields[1]));
            if (!name.isEmpty())
                found.insert(name);
        }
    } catch (const std::exception &) {
        // A failed probe is remembered as "nothing listed".
        found.clear();
    }
    // An empty result is stored like any other, so a listing that timed out after 8 seconds is not
    // tried again until the cache is cleared.
    std::lock_guard lock(cache_mutex());
    encoder_probe_cache().insert(ffmpeg, found);
    return found;
}

void ExportWorker::_clear_encoder_probe_cache_for_tests()
{
    std::lock_guard lock(cache_mutex());
    encoder_probe_cache().clear();
    hardware_open_cache().clear();
}

// The key must be built just as in hardware_encoder_opens, or the preset answer is not found and a
// real test encode runs.
void ExportWorker::_set_hardware_encoder_opens_for_tests(const QString &ffmpeg,
                                                         const QString &encoder, bool opens)
{
    std::lock_guard lock(cache_mutex());
    hardware_open_cache().insert(ffmpeg + QChar(u'\n') + encoder, opens);
}

QString ExportWorker::_video_codec_family(const QString &requested_codec)
{
    static const QStringList h264{"libx264", "h264_auto",  "h264",     "avc1",
                                  "avc",     "h264_nvenc", "h264_qsv", "h264_amf"};
    static const QStringList hevc{"libx265",    "hevc_auto", "hevc",    "h265",
                                  "hevc_nvenc", "hevc_qsv",  "hevc_amf"};
    static const QStringList vp9{"vp9_auto", "vp9", "libvpx-vp9"};
    const QString c = norm(requested_codec);
    if (h264.contains(c))
        return QStringLiteral("h264");
    if (hevc.contains(c))
        return QStringLiteral("hevc");
    if (vp9.contains(c))
        return QStringLiteral("vp9");
    // An unknown codec is its own family in normalized form, so "AV1" gives "av1" rather than an
    // empty string.
    return c;
}

bool ExportWorker::_is_hardware_video_encoder(const QString &codec)
{
    return hardware_encoders().contains(norm(codec));
}

bool ExportWorker::_is_safe_software_video_encoder(const QString &codec)
{
    static const QStringList safe{"libx264", "libx265", "libvpx-vp9"};
    return safe.contains(norm(codec));
}

std::optional<QString> ExportWorker::_hw_video_encoder_for(const QString &ffmpeg,
                                                           const QString &requested_codec) const
{
    const QStringList candidates = hardware_candidates(norm(requested_codec));
    if (candidates.isEmpty())
        return std::nullopt;
    const QSet<QString> available = _available_video_encoders(ffmpeg);
    // The listing is checked first because it is a cheap set lookup, while the first test of an
    // encoder starts a process. The search stops at the first one that opens, so later candidates
    // are not tested.
    for (const QString &c : candidates)
        if (available.contains(c) && hardware_encoder_opens(ffmpeg, c))
            return c;
    return std::nullopt;
}

std::optional<QString> ExportWorker::_software_video_encoder_for(const QString &ffmpeg,
                                                                 const QString &requested_codec)
{
    const QSet<QString> available = _available_video_encoders(ffmpeg);
    const QString req = norm(requested_codec);
    // A software encoder asked for by name wins if the build has it. Otherwise the family decides:
    // "h264_nvenc" belongs to h264 and leads to libx264, which again must be listed.
    if (_is_safe_software_video_encoder(req) && available.contains(req))
        return req;
    const QString family = _video_codec_family(req);
    const QString software = family == u"h264"   ? QStringLiteral("libx264")
                             : family == u"hevc" ? QStringLiteral("libx265")
                             : family == u"vp9"  ? QStringLiteral("libvpx-vp9")
                                                 : QString();
    if (!software.isEmpty() && available.contains(software))
        return software;
    return std::nullopt;
}

QStringList ExportWorker::_software_video_args(const QString &codec, const QString &preset, int crf,
                                               std::optional<long long> v_bps)
{
    QStringList args{QStringLiteral("-c:v"), codec, QStringLiteral("-preset"), preset};
    // A bitrate of 0 means the same as none. Bitrate and CRF exclude each other here, so exactly
    // one of them is written.
    if (v_bps && *v_bps != 0)
        args << QStringLiteral("-b:v") << QString::number(*v_bps);
    else
        args << QStringLiteral("-crf") << QString::number(crf);
    return args;
}

std::optional<QStringList> ExportWorker::_hardware_video_args(const QString &codec, int crf,
                                                              std::optional<long long> v_bps)
{
    const QString c = norm(codec);
    // The quality value is held to 16..40, so a CRF of 10 becomes 16 and 51 becomes 40. It is used
    // only when there is no bitrate.
    const QString q = QString::number(std::clamp(crf, 16, 40));
    const bool has_rate = v_bps && *v_bps != 0;
    const QString rate = has_rate ? QString::number(*v_bps) : QString();
    if (c == u"h264_nvenc" || c == u"hevc_nvenc") {
        if (has_rate)
            return QStringList{"-c:v", c, "-preset", "p4", "-b:v", rate};
        return QStringList{"-c:v", c, "-preset", "p4", "-rc:v", "vbr", "-cq:v", q};
    }
    if (c == u"h264_qsv" || c == u"hevc_qsv") {
        if (has_rate)
            return QStringList{"-c:v", c, "-b:v", rate};
        return QStringList{"-c:v", c, "-global_quality", q};
    }
    if (c == u"h264_amf" || c == u"hevc_amf") {
        // AMF is only used with a target bitrate.
        if (has_rate)
            return QStringList{"-c:v", c, "-b:v", rate};
        // Having no arguments is not an error: _preferred_video_encoder_args then goes on with the
        // software list.
        return std::nullopt;
    }
    return std::nullopt;
}

// The result holds the arguments to try first, the software arguments for a retry, and the name of
// the first encoder. The retry list is set only when the first choice is hardware, since a failed
// software run has nothing else to fall back on.
VideoEncoderChoice ExportWorker::_preferred_video_encoder_args(const QString &ffmpeg,
                                                               const QString &requested_codec,
                                                               const QString &preset, int crf,
                                                               std::optional<long long> v_bps) const
{
    const QString req = norm(requested_codec);
    // When the build lists no matching software encoder, the request itself is passed on, so the
    // arguments still name an encoder.
    const QString software = _software_video_encoder_for(ffmpeg, req).value_or(req);
    // Every picture keeps its own time: on a time base of whole frames a
    // picture after a hole in the source would take the next frame's slot.
    QStringList picture_times;
    // The same timing options go on both lists, so a retry in software keeps the picture times of
    // the hardware attempt. Without a known source time base they are left out.
    if (!_source_time_base.isEmpty())
        picture_times << QStringLiteral("-fps_mode") << QStringLiteral("vfr")
                      << QStringLiteral("-enc_time_base:v") << _source_time_base;
    const QStringList software_args =
        _software_video_args(software, preset, crf, v_bps) + picture_times;
    // An interlaced source's pieces are coded as fields too, each frame's
    // own field order kept; the hardware roads would make them progressive.
    if (is_interlaced(_source_field_order) && codes_fields(software))
        return {software_args + QStringList{"-flags", "+ildct+ilme"}, std::nullopt, software};
    // Only the two literal software names are upgraded to hardware; aliases such as "h264_auto"
    // take the software list here, although _hw_video_encoder_for knows them.
    if (req == u"libx264" || req == u"libx265") {
        if (const std::optional<QString> hw = _hw_video_encoder_for(ffmpeg, req)) {
            // Even an encoder that opens can lack arguments: h264_amf without a bitrate falls
            // through to software.
            if (const std::optional<QStringList> hw_args = _hardware_video_args(*hw, crf, v_bps))
                return {*hw_args + picture_times, software_args, *hw};
        }
    }
    return {software_args, std::nullopt, software};
}

void ExportWorker::_emit_encoder_choice_notice(const QString &context,
                                               const QString &requested_codec,
                                               const QString &selected_encoder)
{
    const QString req = norm(requested_codec);
    const QString sel = norm(selected_encoder);
    // No message when the request was met as it stands. A request for libx264 that ends in
    // h264_nvenc is reported as hardware.
    if (sel.isEmpty() || sel == req)
        return;
    const QString middle = _is_hardware_video_encoder(sel)
                               ? QStringLiteral(": using available hardware encoder (")
                           : _is_safe_software_video_encoder(sel)
                               ? QStringLiteral(": using available software encoder (")
                               : QStringLiteral(": using available encoder (");
    emit progress(context + middle + sel + QStringLiteral(")."));
}

std::optional<QString> _source_encoder_for_codec(const std::optional<QString> &codec_name)
{
    const QString c = norm(codec_name);
    if (c == u"h264" || c == u"avc" || c == u"avc1")
        return QStringLiteral("libx264");
    if (c == u"hevc" || c == u"h265")
        return QStringLiteral("libx265");
    if (c == u"vp9")
        return QStringLiteral("libvpx-vp9");
    return std::nullopt;
}

std::optional<QString> _hybrid_source_encoder_for(const std::optional<QString> &source_vcodec)
{
    // H.264 gives none here, unlike in _source_encoder_for_codec, so a caller must handle that
    // case itself.
    const QString c = source_vcodec ? py::lower(*source_vcodec) : QString();
    if (c == u"hevc" || c == u"h265")
        return QStringLiteral("libx265");
    if (c == u"vp9")
        return QStringLiteral("libvpx-vp9");
    return std::nullopt;
}

std::optional<QString> _hybrid_source_encoder(const ExportRunContext &ctx)
{
    return _hybrid_source_encoder_for(ctx.source_vcodec);
}

std::optional<QString> _h264_profile_from_source(const std::optional<QString> &profile)
{
    const QString p = norm(profile);
    // Constrained baseline maps to baseline. Other profiles, such as "High 10", give none rather
    // than a near match that would differ from the source.
    if (p == u"baseline" || p == u"constrained baseline")
        return QStringLiteral("baseline");
    if (p == u"main")
        return QStringLiteral("main");
    if (p == u"high")
        return QStringLiteral("high");
    return std::nullopt;
}

std::optional<QString> _x265_profile_from_source(const std::optional<QString> &profile)
{
    const QString p = norm(profile);
    if (p == u"main")
        return QStringLiteral("main");
    // Both the spaced spelling of a probe and the encoder's own spelling are accepted, so an
    // already converted value passes through unchanged.
    if (p == u"main 10" || p == u"main10")
        return QStringLiteral("main10");
    if (p == u"main still picture" || p == u"mainstillpicture")
        return QStringLiteral("mainstillpicture");
    return std::nullopt;
}

std::optional<QString> _vp9_profile_from_source(const std::optional<QString> &profile)
{
    const QString p = norm(profile);
    // The word is required, so a bare "2" gives none while "Profile 2" gives "2".
    if (p.isEmpty() || !p.startsWith(QStringLiteral("profile")))
        return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QRegularExpressionMatch m = digits.match(p);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const long long n = m.captured(0).toLongLong(&ok);
    // VP9 defines profiles 0 to 3; a number too large to convert clears ok and is refused as well.
    if (!ok || n < 0 || n > 3)
        return std::nullopt;
    return QString::number(n);
}

} // namespace purlo

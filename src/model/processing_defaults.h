/*
 * Gathers shared limits, defaults and lookup tables in one header, as inline variables that have a
 * single instance across the program. The numeric values are compile-time constants, while the
 * strings, lists, sets and the hash are built during static initialisation, so initialisers of
 * static objects elsewhere must not count on them being ready. Two names can be overridden through
 * the environment and are therefore read through functions. Suffixes give the unit: _S for
 * seconds, _MS for milliseconds.
 */
#pragma once

// Program-wide constants of media processing: time limits, stream-copy
// safety values, speech cost model, model names, mask-effect and nudity
// defaults, accepted file types and mute-expression limits.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace purlo {

// Encoding, probing and clean-up timing.
inline constexpr int DEFAULT_CRF = 20;
inline constexpr int FFPROBE_TIMEOUT_S = 20;
// Two minutes, six times the ordinary probe limit above.
inline constexpr int FFPROBE_LONG_TIMEOUT_S = 120;
inline constexpr int BITRATE_PACKET_SCAN_TIMEOUT_S = 300;
// Equal to the packet scan limit but a separate constant, so that one can change without the
// other.
inline constexpr int KEYFRAME_RETRY_TIMEOUT_S = 300;
// In milliseconds, unlike the limits above: 0.35 s.
inline constexpr int RECYCLE_MEDIA_RELEASE_DELAY_MS = 350;

// Stream copy (smart cut).
inline constexpr double SMART_CUT_MISSING_KEEP_MAX_S = 0.1;
inline constexpr double SMART_CUT_THRESHOLD_MIN_S = 0.05;
// Upper end of the pair that starts at 0.05. The minimum must stay below it for the pair to work
// as a clamping range.
inline constexpr double SMART_CUT_THRESHOLD_MAX_S = 1.0;

// Cue-guided speech recognition.
inline constexpr double CUE_SEGMENT_ADAPTIVE_GAP_MIN_S = 0.05;
// Again a pair of bounds, so it must stay above the 0.05 minimum.
inline constexpr double CUE_SEGMENT_ADAPTIVE_GAP_MAX_S = 0.3;
inline constexpr double CUE_SEGMENT_PREFLIGHT_STITCH_SCAN_COST_FAST = 0.22;
// The accurate mode has the lower scan cost of the two, 0.12 against 0.22.
inline constexpr double CUE_SEGMENT_PREFLIGHT_STITCH_SCAN_COST_ACCURATE = 0.12;
inline constexpr double CUE_SEGMENT_PREFLIGHT_FIXED_COST = 8.0;
// The costs carry no unit and have meaning only relative to each other: 20 windows weigh as much
// as the fixed cost of 8.0, and one cluster as much as four windows.
inline constexpr double CUE_SEGMENT_PREFLIGHT_PER_WINDOW_COST = 0.4;
inline constexpr double CUE_SEGMENT_PREFLIGHT_PER_TRANSITION_COST = 0.18;
inline constexpr double CUE_SEGMENT_PREFLIGHT_PER_CLUSTER_COST = 1.6;
inline constexpr double CUE_SEGMENT_PREFLIGHT_CLUSTER_GAP_S = 45.0;

// Speech-recognition model names.
inline const QString WHISPER_MODEL_NAME = QStringLiteral("large-v3");
// Copies the name above, so changing that one changes both. Its definition must stay below
// WHISPER_MODEL_NAME, which has to be initialised first.
inline const QString FASTER_WHISPER_MODEL_NAME = WHISPER_MODEL_NAME;
// PURLO_WHISPERX_TRANSCRIBE_MODEL (trimmed) when it holds text, else WHISPER_MODEL_NAME.
const QString &WHISPERX_TRANSCRIBE_MODEL();

// Mask effects.
inline constexpr double STANDALONE_BLUR_MASK_THICKNESS_NORM = 0.028;
// Slightly longer than one frame at 25 frames per second, which lasts 0.04 s.
inline constexpr double STANDALONE_BLUR_MIN_SEGMENT_S = 0.045;
inline constexpr int STANDALONE_BLUR_STRENGTH_MIN = 4;
inline constexpr int STANDALONE_BLUR_STRENGTH_MAX = 16;
// Tied to the maximum, so raising the upper limit raises the default strength with it.
inline constexpr int STANDALONE_BLUR_STRENGTH_DEFAULT = STANDALONE_BLUR_STRENGTH_MAX;
// Must remain one of the choices listed below.
inline const QString STANDALONE_MASK_EFFECT_DEFAULT = QStringLiteral("blur");
inline const QStringList STANDALONE_MASK_EFFECT_CHOICES = {
    QStringLiteral("blur"), QStringLiteral("black"), QStringLiteral("pixelate")};

// Nudity detection.
inline const QString AUTO_NUDITY_MODE_DEFAULT = QStringLiteral("off");
// Has to contain the default above. The texts are plain lower-case strings, and QString comparison
// is case-sensitive by default.
inline const QStringList AUTO_NUDITY_MODE_CHOICES = {
    QStringLiteral("off"), QStringLiteral("normal"), QStringLiteral("cut")};
inline constexpr double AUTO_NUDITY_CUT_PAD_BEFORE_S = 1.0;
inline constexpr double AUTO_NUDITY_CUT_PAD_AFTER_S = 1.0;
inline constexpr double AUTO_NUDITY_RANGE_PAD_S = 0.18;
inline constexpr double AUTO_NUDITY_MIN_SPAN_S = 0.1;
inline constexpr double AUTO_NUDITY_SELECTIVE_MERGE_GAP_S = 0.2;
inline constexpr double AUTO_NUDITY_SELECTIVE_MIN_EFFECT_S = 0.3;
inline constexpr int AUTO_NUDITY_SELECTIVE_MAX_EFFECT_SEGMENTS = 24;
inline constexpr double AUTO_NUDITY_SELECTIVE_MAX_SEGMENTS_PER_MIN = 10.0;
// Only the fallback. Code that needs the name in effect must call
// AUTO_NUDITY_DETECTOR_ONNX_FILENAME(), or an override is ignored.
inline const QString AUTO_NUDITY_DETECTOR_ONNX_FILENAME_DEFAULT =
    QStringLiteral("erax_anti_nsfw_yolo11m_v1_1.onnx");
// PURLO_AUTO_NUDITY_DETECTOR_FILE (trimmed) when it holds text, else the default file name.
const QString &AUTO_NUDITY_DETECTOR_ONNX_FILENAME();
inline constexpr int AUTO_NUDITY_DETECTOR_INPUT_SIZE = 640;
// A list keeps its order, so reordering the entries changes what an index into it yields.
inline const QStringList AUTO_NUDITY_DETECTOR_CLASSES = {
    QStringLiteral("anus"), QStringLiteral("make_love"), QStringLiteral("nipple"),
    QStringLiteral("penis"), QStringLiteral("vagina")};
inline constexpr double AUTO_NUDITY_DETECTOR_CONF_NORMAL = 0.17;
inline constexpr double AUTO_NUDITY_DETECTOR_NMS_IOU = 0.45;
inline constexpr double AUTO_NUDITY_SAMPLE_FPS_SHORT = 12.0;
inline constexpr double AUTO_NUDITY_SAMPLE_FPS_MEDIUM = 10.0;
// The rates fall from 12 to 8 samples per second, which widens the sample spacing from about 83 ms
// to 125 ms.
inline constexpr double AUTO_NUDITY_SAMPLE_FPS_LONG = 8.0;
// Counted in frames, so the time it spans depends on the rate: 0.25 s at 12 frames per second,
// 0.375 s at 8.
inline constexpr int AUTO_NUDITY_SAMPLE_POSITIVE_DILATE_FRAMES = 3;
inline constexpr int AUTO_NUDITY_TRACK_MAX_BOXES = 4;
inline constexpr double AUTO_NUDITY_TRACK_EXPAND_RATIO = 0.28;

// The override rule of the environment-derived names: unset, empty or blank
// gives the default, anything else is used trimmed.
QString _env_override_or_default(const std::optional<QString> &env_value,
                                 const QString &default_value);

// Accepted file types (lower-case extensions with the point).
inline const QSet<QString> SUPPORTED_MEDIA_EXTS = {
    QStringLiteral(".3g2"),  QStringLiteral(".3gp"),  QStringLiteral(".aac"),
    QStringLiteral(".ac3"),  QStringLiteral(".aif"),  QStringLiteral(".aiff"),
    QStringLiteral(".alac"), QStringLiteral(".amr"),  QStringLiteral(".avi"),
    QStringLiteral(".caf"),  QStringLiteral(".dts"),  QStringLiteral(".eac3"),
    QStringLiteral(".flac"), QStringLiteral(".flv"),  QStringLiteral(".m2ts"),
    QStringLiteral(".m4a"),  QStringLiteral(".m4v"),  QStringLiteral(".mka"),
    QStringLiteral(".mkv"),  QStringLiteral(".mov"),  QStringLiteral(".mp2"),
    QStringLiteral(".mp3"),  QStringLiteral(".mp4"),  QStringLiteral(".mpeg"),
    QStringLiteral(".mpg"),  QStringLiteral(".mts"),  QStringLiteral(".mxf"),
    QStringLiteral(".ogg"),  QStringLiteral(".opus"), QStringLiteral(".ts"),
    QStringLiteral(".vob"),  QStringLiteral(".wav"),  QStringLiteral(".weba"),
    QStringLiteral(".webm"), QStringLiteral(".wma"),  QStringLiteral(".wmv")};
// Lookups are exact, as in the media set: ".srt" is found, "srt" and ".SRT" are not. No extension
// stands in both sets. Iteration order of a QSet is unspecified, so sort the entries before
// showing them.
inline const QSet<QString> SUPPORTED_SUB_EXTS = {
    QStringLiteral(".ass"), QStringLiteral(".dfxp"), QStringLiteral(".srt"), QStringLiteral(".ssa"),
    QStringLiteral(".sub"), QStringLiteral(".ttml"), QStringLiteral(".vtt")};

// Embedded subtitle codecs as ffprobe names them.
inline const QSet<QString> EMBEDDED_TEXT_SUBTITLE_CODECS = {
    QStringLiteral("ass"),   QStringLiteral("mov_text"), QStringLiteral("srt"),
    QStringLiteral("ssa"),   QStringLiteral("subrip"),   QStringLiteral("text"),
    QStringLiteral("webvtt")};
// Shares no entry with the text codecs above. A codec name may be in neither set, so failing one
// test doesn't prove the other.
inline const QSet<QString> EMBEDDED_IMAGE_SUBTITLE_CODECS = {QStringLiteral("dvb_subtitle"),
                                                             QStringLiteral("dvd_subtitle"),
                                                             QStringLiteral("hdmv_pgs_subtitle"),
                                                             QStringLiteral("pgssub"),
                                                             QStringLiteral("vobsub"),
                                                             QStringLiteral("xsub")};

// Stream selector to the codec type ffprobe reports.
inline const QHash<QString, QString> _FFPROBE_SELECTOR_CODEC_TYPE = {
    {QStringLiteral("v"), QStringLiteral("video")},
    {QStringLiteral("video"), QStringLiteral("video")},
    {QStringLiteral("a"), QStringLiteral("audio")},
    {QStringLiteral("audio"), QStringLiteral("audio")},
    {QStringLiteral("s"), QStringLiteral("subtitle")},
    {QStringLiteral("subtitle"), QStringLiteral("subtitle")},
    {QStringLiteral("d"), QStringLiteral("data")},
    {QStringLiteral("data"), QStringLiteral("data")},
    {QStringLiteral("t"), QStringLiteral("attachment")},
    {QStringLiteral("attachment"), QStringLiteral("attachment")}};

// Most time-range terms in one FFmpeg enable expression.
inline constexpr int _FFMPEG_MUTE_ENABLE_TERM_LIMIT = 80;

// Limits of the bounded process-wide caches.
inline constexpr int _FFPROBE_MEDIA_CACHE_MAX = 256;
inline constexpr int _FFPROBE_PACKET_STATS_CACHE_MAX = 256;
inline constexpr int _PROFANITY_MATCHER_CACHE_MAX = 32;

} // namespace purlo

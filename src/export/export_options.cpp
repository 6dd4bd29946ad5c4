/*
 * Brings a set of export options into one consistent form before a run. Paths become absolute,
 * text choices are lowercased and mostly limited to known values, and negative numbers are raised
 * to 0. Mask payloads are normalized before the blur switch is decided, because that decision
 * looks at their strokes. The options are taken by value, so the caller's own copy stays as it
 * was.
 */
#include "export/export_options.h"

#include "detect/nudity_settings.h"
#include "model/mask_effect_params.h"
#include "model/mask_payload.h"
#include "model/python_semantics.h"
#include "model/smart_cut_notice.h"
#include "subtitles/language_codes.h"

#include <QFileInfo>
#include <QVariantList>

namespace purlo {

namespace {

// The fallback replaces only an empty value; text made of blanks passes that test and comes out
// empty after stripping.
QString lowered_or(const QString &value, const QString &fallback)
{
    const QString text = value.isEmpty() ? fallback : value;
    return py::lower(py::strip(text));
}

QVariantList payloads_as_variants(const QList<QVariantMap> &payloads)
{
    QVariantList out;
    out.reserve(payloads.size());
    for (const QVariantMap &p : payloads)
        out.append(p);
    return out;
}

// Relative paths would be resolved against the workspace by the concat
// lists, so every path is made absolute here, from the current folder.
QString absolute_or_empty(const QString &path)
{
    // An empty path means "not set" and has to stay empty instead of being resolved against the
    // current folder.
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

} // namespace

ExportOptions normalize_export_options(ExportOptions o)
{
    for (QString *path : {&o.video_path, &o.srt_path, &o.out_video, &o.out_srt, &o.words})
        *path = absolute_or_empty(*path);

    // keyframes_s: an empty list stands for "not scanned" already.
    o.smart_review_enabled = o.smart_review_enabled && o.do_censor;

    o.word_timing_engine = lowered_or(o.word_timing_engine, QStringLiteral("fast"));
    if (o.word_timing_engine != u"fast" && o.word_timing_engine != u"accurate")
        o.word_timing_engine = QStringLiteral("fast");
    o.word_language_mode = lowered_or(o.word_language_mode, QStringLiteral("mixed"));
    o.word_language_code = _normalize_language_code(
        o.word_language_code.isEmpty() ? QStringLiteral("mixed") : o.word_language_code);

    if (o.audio_track_index < 0)
        o.audio_track_index = 0;
    o.word_level_mode = lowered_or(o.word_level_mode, QStringLiteral("mute"));
    if (o.word_level_mode != u"beep")
        o.word_level_mode = QStringLiteral("mute");
    if (o.word_timing_margin_s < 0.0)
        o.word_timing_margin_s = 0.0;
    if (o.word_timing_min_span_s < 0.0)
        o.word_timing_min_span_s = 0.0;

    // The list is rebuilt in its old order without empty codes and the "mixed" marker, which names
    // no single language.
    QStringList languages;
    for (const QString &code : o.cached_detected_languages) {
        const QString norm = _normalize_language_code(code);
        if (!norm.isEmpty() && norm != MIXED_LANGUAGE_CODE)
            languages.append(norm);
    }
    o.cached_detected_languages = languages;

    // This payload must be normalized first, since the next call receives it together with the
    // number of ranges.
    o.blur_mask_payload = normalized_blur_mask_payload(o.blur_mask_payload);
    o.blur_range_masks = normalize_blur_mask_payload_list(
        payloads_as_variants(o.blur_range_masks), int(o.blur_ranges.size()), o.blur_mask_payload);
    bool any_strokes = false;
    for (const QVariantMap &p : o.blur_range_masks)
        any_strokes = any_strokes || blur_mask_payload_has_strokes(p);
    // Blur stays on only if it was requested, has at least one range, and at least one range mask
    // has strokes; one drawn mask among several is enough.
    o.blur_enabled = o.blur_enabled && !o.blur_ranges.empty() && any_strokes;

    o.blur_strength =
        parse_standalone_blur_strength(o.blur_strength, STANDALONE_BLUR_STRENGTH_DEFAULT);
    o.blur_effect = parse_standalone_mask_effect(o.blur_effect, STANDALONE_MASK_EFFECT_DEFAULT);
    o.auto_nudity_mode = parse_auto_nudity_mode(o.auto_nudity_mode, AUTO_NUDITY_MODE_DEFAULT);
    o.smart_cut_threshold_s =
        parse_smart_cut_threshold(o.smart_cut_threshold_s, SMART_CUT_MISSING_KEEP_MAX_S);
    return o;
}

} // namespace purlo

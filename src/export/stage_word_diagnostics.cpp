/*
 * Formats the word-level outcome as one log line of name=value fields. Ranges, targets and the
 * reason come from the findings, settings from the export options, and recognition figures from
 * the loosely typed asr_meta map, where a missing key is normal. The helpers turn those variants
 * into numbers or text. The line reads the final censor ranges and reason, so it must be built
 * after both are settled, and it changes neither.
 */
#include "export/stage_word_diagnostics.h"

#include "censor/loose_value.h"
#include "censor/range_metrics.h"
#include "model/python_semantics.h"

#include <QMetaType>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace purlo {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Bool is accepted as a number, so a figure stored as true is reported as 1.
bool is_number_type(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Works by exclusion from is_number_type, so Bool passes as an integer here too.
bool is_integer_type(const QVariant &v)
{
    return is_number_type(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

// The figure under `key`: 0 for a missing or false value, else the value as a
// number; anything else cannot be shown and fails the export.
double meta_figure(const QVariantMap &meta, const QString &key)
{
    const QVariant v = meta.value(key);
    if (!_loose_truthy(v))
        return 0.0;
    if (is_number_type(v))
        return v.toDouble();
    // Text that holds a number is accepted, so "2.5" counts as 2.5, while text such as "abc" falls
    // through to the exception.
    if (v.typeId() == QMetaType::QString) {
        if (const auto parsed = py::parse_float(v.toString()))
            return *parsed;
    }
    throw std::runtime_error(QStringLiteral("could not convert %1 to a number: %2")
                                 .arg(key, _loose_text(v))
                                 .toStdString());
}

QString cutoff_text(const QVariantMap &meta)
{
    const QString key = QStringLiteral("word_confidence_cutoff");
    // Three cases stay distinct in the log: no key at all gives off, a key with an invalid or null
    // value gives None, and a real value is printed.
    if (!meta.contains(key))
        return QStringLiteral("off");
    const QVariant v = meta.value(key);
    if (!v.isValid() || v.isNull())
        return QStringLiteral("None");
    // Tested before the integers, because is_integer_type accepts Bool as well and toLongLong
    // would print true as 1.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Integers are printed directly, without a decimal point; only floating-point values reach
    // repr_float below.
    if (is_integer_type(v))
        return QString::number(v.toLongLong());
    if (is_number_type(v))
        return py::repr_float(v.toDouble());
    return v.toString();
}

QString source_text(const QVariantMap &meta)
{
    const QString key = QStringLiteral("word_confidence_cutoff_source");
    // Lower-case none means the key is missing, while None below means it is there without a
    // value.
    if (!meta.contains(key))
        return QStringLiteral("none");
    const QVariant v = meta.value(key);
    if (!v.isValid() || v.isNull())
        return QStringLiteral("None");
    return v.toString();
}

} // namespace

QString word_level_diagnostics_line(const ExportOptions &options, const ProfanityFindings &f)
{
    const QVariantMap &meta = f.asr_meta;
    const double compare_score = _word_level_compare_score(f.cue_ranges, f.word_ranges,
                                                           f.censor_ranges, f.word_level_reason);
    const WordAlignmentMetrics alignment = _word_alignment_metrics(f.cue_ranges, f.word_ranges);

    // Only accurate is renamed for the log; other engine names are shown as they are set.
    const QString mode_label = options.word_timing_engine == u"accurate"
                                   ? QStringLiteral("precise")
                                   : options.word_timing_engine;
    QString device = _loose_text(meta.value(QStringLiteral("device")));
    if (device.isEmpty())
        device = QStringLiteral("unknown");
    device = py::lower(py::strip(device));
    // Trimmed before the test for emptiness, so a value of nothing but spaces is also shown as
    // n/a.
    QString compute = py::strip(_loose_text(meta.value(QStringLiteral("compute_type"))));
    if (compute.isEmpty())
        compute = QStringLiteral("n/a");
    // An unset mode is logged as mute. Other values are trimmed and put in lower case, so " Mute "
    // is shown as mute.
    QString audio_mode =
        options.word_level_mode.isEmpty() ? QStringLiteral("mute") : options.word_level_mode;
    audio_mode = py::lower(py::strip(audio_mode));

    // Counts cues, not spans, so it can exceed cue_ranges: three matched cues that overlap each
    // other count as 3 matches but 1 range. A matched cue without length also counts here and adds
    // no range.
    int matched_cues = 0;
    for (bool m : f.cue_matches)
        matched_cues += m ? 1 : 0;

    // A key that is absent gives zero with the requested decimals, such as 0.000 for three. The
    // cue segment fields therefore appear even when recognition did not run.
    const auto figure = [&meta](const char *key, int decimals) {
        return py::fixed(meta_figure(meta, QString::fromLatin1(key)), decimals);
    };
    // Without a recorded average, the stitch gap is shown in its place; the field keeps the name
    // cue_segments_gap_avg_s either way.
    const QString gap_avg_key = meta.contains(QStringLiteral("cue_segments_gap_avg_s"))
                                    ? QStringLiteral("cue_segments_gap_avg_s")
                                    : QStringLiteral("cue_segments_stitch_gap_s");
    // Read as a floating-point figure and cut towards zero when printed, so 12.9 would be shown as
    // 12.
    const double count_figure = meta_figure(meta, QStringLiteral("cue_segments_count"));

    // The order here is the order in the log line; a map sorted by key would change it. The values
    // are worked out while this list is built, so a figure that cannot be converted throws before
    // any text is joined or returned.
    const std::vector<std::pair<const char *, QString>> fields = {
        {"mode", mode_label},
        {"backend_device", device},
        {"backend_compute", compute},
        {"enabled", flag(options.word_level_enabled)},
        {"audio_mode", audio_mode},
        {"single_targets", QString::number(f.single_word_targets.size())},
        {"phrase_targets", QString::number(f.phrase_targets.size())},
        {"cue_matches", QString::number(matched_cues)},
        {"cue_ranges", QString::number(f.cue_ranges.size())},
        {"word_ranges", QString::number(f.word_ranges.size())},
        {"final_ranges", QString::number(f.censor_ranges.size())},
        {"reason", f.word_level_reason},
        {"cue_span_s", py::fixed(alignment.cue_span_s, 3)},
        {"word_span_s", py::fixed(alignment.word_span_s, 3)},
        {"alignment_overlap_pct", py::fixed(alignment.overlap_percent, 1)},
        {"alignment_tighten_pct", py::fixed(alignment.tighten_percent, 1)},
        {"alignment_score", py::fixed(alignment.alignment_score, 1)},
        {"timing_margin_s", py::fixed(options.word_timing_margin_s, 3)},
        {"timing_min_span_s", py::fixed(options.word_timing_min_span_s, 3)},
        {"timing_margin_adaptive", flag(options.word_timing_margin_adaptive)},
        {"timing_min_span_adaptive", flag(options.word_timing_min_span_adaptive)},
        {"confidence_cutoff", cutoff_text(meta)},
        {"confidence_source", source_text(meta)},
        {"compare_score", py::fixed(compare_score, 1)},
        {"cue_segments_enabled", flag(options.subtitle_cue_segments_enabled)},
        {"cue_segments_count", QString::number(static_cast<long long>(std::trunc(count_figure)))},
        {"cue_segments_span_s", figure("cue_segments_span_s", 3)},
        {"cue_segments_coverage_pct", figure("cue_segments_coverage_pct", 1)},
        {"cue_segments_avg_window_s", figure("cue_segments_avg_window_s", 2)},
        {"cue_segments_windows_per_stitched_min",
         figure("cue_segments_windows_per_stitched_min", 2)},
        {"cue_segments_clusters_per_hour", figure("cue_segments_clusters_per_hour", 2)},
        {"cue_segments_estimated_cue_cost", figure("cue_segments_estimated_cue_cost", 2)},
        {"cue_segments_estimated_full_cost", figure("cue_segments_estimated_full_cost", 2)},
        {"cue_segments_estimated_savings", figure("cue_segments_estimated_savings", 2)},
        {"cue_segments_gap_min_s", figure("cue_segments_gap_min_s", 2)},
        {"cue_segments_gap_avg_s", py::fixed(meta_figure(meta, gap_avg_key), 2)},
        {"cue_segments_gap_max_s", figure("cue_segments_gap_max_s", 2)},
        {"cue_segments_stitched_span_s", figure("cue_segments_stitched_span_s", 3)},
        {"cue_segments_mappable_span_s", figure("cue_segments_mappable_span_s", 3)},
        {"cue_segments_mapping_loss_s", figure("cue_segments_mapping_loss_s", 3)},
        {"cue_segments_mapped_span_s", figure("cue_segments_mapped_span_s", 3)},
    };
    QStringList parts;
    parts.reserve(qsizetype(fields.size()));
    // The names are plain ASCII literals, so fromLatin1 converts them without loss.
    for (const auto &[name, value] : fields)
        parts.append(QString::fromLatin1(name) + QLatin1Char('=') + value);
    return QStringLiteral("Word-level diagnostics: ") + parts.join(QStringLiteral(", "));
}

} // namespace purlo

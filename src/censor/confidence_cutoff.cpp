/*
 * Picks one confidence cut-off for a run by walking a fixed chain of sources and returning at the
 * first that yields a usable number, together with a text naming that source. A value the
 * normaliser turns down does not end the walk; the next source is tried. The custom percentage
 * mode is the exception, since it answers whatever its setting holds. Calibration data can carry
 * an explicit cut-off or labelled samples, from which one is worked out by pass recall. When no
 * source has a number the cut-off has no value and the source is "none".
 */
#include "censor/confidence_cutoff.h"

#include "censor/loose_value.h"
#include "censor/token_occurrences.h"
#include "model/loose_number.h"
#include "model/python_semantics.h"
#include "services/json_values.h"
#include "services/settings.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace purlo
{

namespace
{

// The share of pass samples that must stay at or above a derived cut-off when the calibration data
// gives no usable target of its own.
constexpr double kDefaultTargetRecall = 0.98;
constexpr double kDefaultCustomPercent = 20.0;

bool is_list(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}

// Folds the spellings of an engine name into one of two labels. The label becomes part of the
// environment variable name, the settings keys and the calibration section name, so changing its
// text cuts off values stored under the old one. An unknown engine gives an empty label, which
// skips the per-engine sources and leaves only the "default" calibration section.
QString engine_label(const QVariantMap *run_meta)
{
    if (!run_meta)
        return {};
    const QString engine = py::lower(py::strip(_loose_text(run_meta->value("engine"))));
    if (engine == u"accurate" || engine == u"precise" || engine == u"whisperx")
        return QStringLiteral("precise");
    if (engine == u"fast" || engine == u"faster-whisper" || engine == u"faster_whisper")
        return QStringLiteral("fast");
    return {};
}

std::optional<double> env_cutoff(const QString &name)
{
    return _normalize_model_confidence(qEnvironmentVariable(name.toLatin1().constData()));
}

// Sample label: true for pass, false for fail, no value to skip the sample.
std::optional<bool> sample_label(const QVariantMap &sample)
{
    // The first of these keys that is present decides: a "pass" entry with an unreadable value
    // hides a good "label" entry, and the sample is skipped.
    const auto value = first_present(sample, {"pass", "ok", "label"});
    if (!value)
        return std::nullopt;
    if (value->metaType().id() == QMetaType::Bool)
        return value->toBool();
    const QString text = py::lower(py::strip(_loose_text(*value)));
    for (const char *word : {"pass", "true", "ok", "1", "yes"}) {
        if (text == QLatin1String(word))
            return true;
    }
    for (const char *word : {"fail", "false", "0", "no"}) {
        if (text == QLatin1String(word))
            return false;
    }
    return std::nullopt;
}

// The calibration file: an object replaces the payload, another JSON value
// leaves it, a read or parse error clears it.
QVariant read_calibration_file(const QString &path, const QVariant &payload)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QVariant::fromValue(nullptr);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QVariant::fromValue(nullptr);
    const std::string text = decode_utf8_dropping_invalid(bytes).toStdString();
    try {
        // An empty file is a parse error too and clears the payload. The conversion is inside the
        // same try, so a throw there has the same effect.
        const nlohmann::ordered_json j = nlohmann::ordered_json::parse(text);
        if (j.is_object())
            return variant_from_json(j);
        return payload;
    } catch (const std::exception &) {
        return QVariant::fromValue(nullptr);
    }
}

std::optional<WordConfidenceCutoff> from_calibration(const QVariant &payload, const QString &label)
{
    if (!is_map(payload))
        return std::nullopt;
    const QVariantMap map = payload.toMap();
    // The source text names the engine that was asked for, not the section that answered: a "fast"
    // run served by the "default" samples still reports "calibration:fast".
    const QString shown = label.isEmpty() ? QStringLiteral("default") : label;
    QList<QVariant> sections;
    // The engine's own section goes first, and "default" is still tried when that one yields
    // nothing.
    if (!label.isEmpty() && map.contains(label))
        sections.append(map.value(label));
    if (map.contains(QStringLiteral("default")))
        sections.append(map.value(QStringLiteral("default")));

    for (const QVariant &section : sections) {
        if (variant_is_none(section))
            continue;
        if (is_list(section)) {
            if (const auto c =
                    _confidence_cutoff_from_labeled_samples(section.toList(), kDefaultTargetRecall))
                return WordConfidenceCutoff{c, QStringLiteral("calibration:") + shown};
            continue;
        }
        if (!is_map(section))
            continue;
        const QVariantMap sec = section.toMap();
        // An explicit value wins over samples in the same section. If it is unusable, control
        // falls through to the samples; an unusable "cutoff" also hides a "threshold" beside it.
        if (const auto explicit_value = first_present(sec, {"cutoff", "threshold"})) {
            if (const auto c = _normalize_model_confidence(*explicit_value))
                return WordConfidenceCutoff{c, QStringLiteral("calibration:") + shown +
                                                   QStringLiteral(":explicit")};
        }
        const QVariant samples = sec.value(QStringLiteral("samples"));
        if (!is_list(samples))
            continue;
        const double target =
            _normalize_model_confidence(sec.value(QStringLiteral("target_recall")))
                .value_or(kDefaultTargetRecall);
        if (const auto c = _confidence_cutoff_from_labeled_samples(samples.toList(), target))
            return WordConfidenceCutoff{c, QStringLiteral("calibration:") + shown};
    }
    return std::nullopt;
}

} // namespace

// Tries the distinct confidences as thresholds and counts how many pass samples each would keep.
// With passes at 0.5, 0.7 and 0.9 and a target of 0.6, the threshold 0.7 keeps 2 of 3 (0.667) and
// is chosen, while 0.9 keeps 1 of 3 and falls short. With the default 0.98 the answer is 0.5,
// which keeps all three.
std::optional<double> _confidence_cutoff_from_labeled_samples(const QVariantList &samples,
                                                              double target_recall)
{
    const double target = py::clamp(target_recall, 0.0, 1.0);
    std::vector<double> pass;
    std::set<double> candidates;
    for (const QVariant &item : samples) {
        if (!is_map(item))
            continue;
        const QVariantMap sample = item.toMap();
        const auto raw = first_present(sample, {"confidence", "score", "probability"});
        if (!raw)
            continue;
        const auto confidence = _normalize_model_confidence(*raw);
        if (!confidence)
            continue;
        const auto label = sample_label(sample);
        if (!label)
            continue;
        if (*label)
            pass.push_back(*confidence);
        // Fail samples are candidates but never count towards recall. They can change the result
        // only at a target of practically zero, where the highest confidence of either kind wins.
        candidates.insert(*confidence);
    }
    // Without a pass sample there is no recall to measure, so the caller goes on to its next
    // section or source.
    if (pass.empty())
        return std::nullopt;
    const double denominator = double(std::max<size_t>(1, pass.size()));
    std::optional<double> best;
    // The set runs in ascending order, so the last threshold that reaches the target is the
    // largest. The 1e-9 keeps a rounding error in the division from rejecting an exact hit.
    for (const double t : candidates) {
        const auto kept = std::count_if(pass.begin(), pass.end(), [t](double c) { return c >= t; });
        if (double(kept) / denominator + 1e-9 >= target)
            best = t;
    }
    if (!best)
        return std::nullopt;
    return py::clamp(*best, 0.0, 1.0);
}

WordConfidenceCutoff _resolve_word_confidence_cutoff(const QVariantMap &matched_token_ranges,
                                                     const QVariantMap *run_meta)
{
    const QString label = engine_label(run_meta);
    const QVariantMap settings = _load_config();

    QString mode = py::lower(py::strip(
        _loose_text(settings.value(QStringLiteral("word_level_confidence_cutoff_mode")))));
    // This mode returns before the environment is looked at. An absent, unreadable or non-finite
    // percentage becomes 20, and others are held to 0..100, so 35 gives 0.35 and 140 gives 1.0. A
    // setting of 0 gives a cut-off of 0.0, which the per-word fallback treats as no gate.
    if (mode == u"custom") {
        double percent = kDefaultCustomPercent;
        const QVariant raw = settings.value(QStringLiteral("word_level_confidence_cutoff_percent"));
        if (settings.contains(QStringLiteral("word_level_confidence_cutoff_percent"))) {
            const auto v = variant_number_or_text_to_double(raw);
            percent = (v && std::isfinite(*v)) ? *v : kDefaultCustomPercent;
        }
        percent = py::clamp(percent, 0.0, 100.0);
        return {percent / 100.0, QStringLiteral("config:custom_percent")};
    }

    if (const auto c = env_cutoff(QStringLiteral("PURLO_WORD_CONFIDENCE_CUTOFF")))
        return {c, QStringLiteral("env:any")};

    if (!label.isEmpty()) {
        if (const auto c =
                env_cutoff(QStringLiteral("PURLO_WORD_CONFIDENCE_CUTOFF_") + label.toUpper()))
            return {c, QStringLiteral("env:") + label};
        const QString level_key = QStringLiteral("word_level_confidence_cutoff_") + label;
        const QString plain_key = QStringLiteral("word_confidence_cutoff_") + label;
        std::optional<QVariant> value;
        // Presence picks the key: when the "word_level_" key exists, the plain one is not read,
        // even if the first holds nothing usable. The walk then goes on to calibration.
        if (settings.contains(level_key))
            value = settings.value(level_key);
        else if (settings.contains(plain_key))
            value = settings.value(plain_key);
        if (value) {
            if (const auto c = _normalize_model_confidence(*value))
                return {c, QStringLiteral("config:") + label};
        }
    }

    QVariant payload = settings.value(QStringLiteral("word_level_confidence_calibration"));
    // The file is a stand-by for an empty setting; a filled calibration setting keeps it from
    // being read, even when that setting later yields no cut-off.
    if (!_loose_truthy(payload)) {
        const QString path =
            py::strip(qEnvironmentVariable("PURLO_WORD_CONFIDENCE_CALIBRATION_JSON"));
        if (!path.isEmpty() && QFileInfo::exists(path))
            payload = read_calibration_file(path, payload);
    }
    if (const auto calibrated = from_calibration(payload, label))
        return *calibrated;

    if (run_meta) {
        if (const auto c = _normalize_model_confidence(
                run_meta->value(QStringLiteral("word_confidence_runtime_cutoff"))))
            return {c, QStringLiteral("runtime_all_words_q20")};
    }

    // Last resort: the confidences of all matched tokens are pooled and sorted, and the one at 20
    // % of the way up is taken. Five values give 0.2 * 4 = 0.8, rounded to index 1, the second
    // lowest; eleven give index 2. The value is one that occurred, not an interpolation. The clamp
    // keeps the index inside the list.
    std::vector<double> values;
    for (auto it = matched_token_ranges.constBegin(); it != matched_token_ranges.constEnd(); ++it) {
        for (const QVariant &rec : _sorted_token_occurrences(it.value())) {
            if (const auto c = _normalize_model_confidence(rec.toMap().value("confidence")))
                values.push_back(*c);
        }
    }
    if (values.empty())
        return {std::nullopt, QStringLiteral("none")};
    std::sort(values.begin(), values.end());
    const long long n = static_cast<long long>(values.size());
    const long long index = std::clamp(py::round_to_int(0.2 * double(n - 1)), 0LL, n - 1);
    return {values[size_t(index)], QStringLiteral("runtime_q20")};
}

} // namespace purlo

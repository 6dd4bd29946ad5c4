/*
 * Settles the detector's settings: the mode, the model file and the sampling rate. Mode values of
 * any type are reduced to trimmed lower-case text and matched against the known choices. The model
 * path is the first existing file in an ordered list of candidates, built from an environment
 * variable, the packaged folder and the cache folder. Asking for that path also asks for the cache
 * folder, which may create it on disk.
 */
#include "detect/nudity_settings.h"

#include "model/app_constants.h"
#include "model/python_semantics.h"
#include "runtime/program_data.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace purlo
{

namespace
{

QString mode_text(const QVariant &value)
{
    // A missing, empty or zero value reads as empty text.
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    // True becomes text so that it is matched like any other word, while false reads as empty and
    // leads to the fallback.
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        if (value.toDouble() == 0.0)
            return {};
        break;
    default:
        break;
    }
    return value.toString();
}

QString packaged_model_dir()
{
    return _additional_features_models_root() + QStringLiteral("/auto_nudity_detector");
}

QStringList model_file_names()
{
    // The order is the preference: within one folder, the first name that exists wins.
    return {AUTO_NUDITY_DETECTOR_ONNX_FILENAME(),
            QStringLiteral("erax-anti-nsfw-yolo11m-v1.1.onnx"),
            QStringLiteral("erax-anti-nsfw-yolo11s-v1.1.onnx"),
            QStringLiteral("erax-anti-nsfw-yolo11n-v1.1.onnx")};
}

} // namespace

QString parse_auto_nudity_mode(const QVariant &value, const QString &default_mode)
{
    QString fallback = py::lower(py::strip(default_mode));
    if (!AUTO_NUDITY_MODE_CHOICES.contains(fallback))
        fallback = AUTO_NUDITY_MODE_DEFAULT;
    QString mode = py::lower(py::strip(mode_text(value)));
    if (mode == QLatin1String("extreme"))
        mode = QStringLiteral("normal");
    return AUTO_NUDITY_MODE_CHOICES.contains(mode) ? mode : fallback;
}

QString _auto_nudity_detector_cache_dir()
{
    const QString packaged = packaged_model_dir();
    if (QFileInfo::exists(packaged))
        return packaged;
    const QString local = BASE_DIR() + QStringLiteral("/tools/models/auto_nudity_detector");
    // A read-only install cannot hold it; the folder is only a fallback place.
    QDir().mkpath(local);
    return local;
}

QString _auto_nudity_detector_model_path()
{
    // Equals the packaged folder when that exists, so the second round of names below adds new
    // places only when the pack is absent.
    const QString model_dir = _auto_nudity_detector_cache_dir();
    const QString packaged = packaged_model_dir();
    const QString env_path = py::strip(qEnvironmentVariable("PURLO_AUTO_NUDITY_DETECTOR_PATH"));
    QStringList candidates;
    if (!env_path.isEmpty())
        candidates << env_path;
    const QStringList names = model_file_names();
    for (const QString &name : names)
        candidates << packaged + QLatin1Char('/') + name;
    for (const QString &name : names)
        candidates << model_dir + QLatin1Char('/') + name;
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (!info.exists())
            continue;
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty())
            return resolved;
    }
    // Nothing was found, so this names the preferred place: the environment path if set, else the
    // first packaged name. The list is never empty because the names are always added.
    return candidates.first();
}

double _auto_nudity_analysis_fps(std::optional<double> duration_s)
{
    // An unknown or negative duration counts as 0 and gets the short-source rate. The limits are
    // inclusive: exactly 600 s already takes the medium rate.
    const double dur = std::max(0.0, duration_s.value_or(0.0));
    if (dur >= 1800.0)
        return AUTO_NUDITY_SAMPLE_FPS_LONG;
    if (dur >= 600.0)
        return AUTO_NUDITY_SAMPLE_FPS_MEDIUM;
    return AUTO_NUDITY_SAMPLE_FPS_SHORT;
}

} // namespace purlo

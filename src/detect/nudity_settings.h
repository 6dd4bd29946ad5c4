#pragma once

#include "model/processing_defaults.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace purlo
{

// Reads any mode value leniently: "extreme" means "normal"; anything that is
// no mode gives the fallback (`default_mode` when it is a mode, else "off").
QString parse_auto_nudity_mode(const QVariant &value,
                               const QString &default_mode = AUTO_NUDITY_MODE_DEFAULT);

// The folder the detector model is looked for in: the pack's when it exists,
// else the one beside the program (created when possible).
QString _auto_nudity_detector_cache_dir();

// The model file to load, whether or not it exists.
QString _auto_nudity_detector_model_path();

// Samples per second for a source of `duration_s` seconds.
double _auto_nudity_analysis_fps(std::optional<double> duration_s);

} // namespace purlo

#pragma once

#include <QString>

namespace purlo
{

// Score a candidate of `label` must reach; mode "cut" lowers it. The mode is
// compared as given (only "cut" counts), not through the mode parser.
double _auto_nudity_detector_conf_threshold(const QString &mode, const QString &label);

} // namespace purlo

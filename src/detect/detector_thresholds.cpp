/*
 * Derives the score cut-off for a label by lowering one base value by a label discount and further
 * discounts in cut mode, then holds it within 0.05 to 0.95.
 */
#include "detect/detector_thresholds.h"

#include "model/processing_defaults.h"
#include "model/python_semantics.h"

namespace purlo
{

double _auto_nudity_detector_conf_threshold(const QString &mode, const QString &label)
{
    double conf = AUTO_NUDITY_DETECTOR_CONF_NORMAL;
    const QString m = py::lower(py::strip(mode));
    const QString l = py::lower(py::strip(label));
    const bool small_part = l == QLatin1String("nipple") || l == QLatin1String("penis") ||
                            l == QLatin1String("vagina") || l == QLatin1String("anus");
    // The nipple case must come before small_part, which includes it and would apply 0.015
    // instead.
    if (l == QLatin1String("make_love"))
        conf -= 0.03;
    else if (l == QLatin1String("nipple"))
        conf -= 0.02;
    else if (small_part)
        conf -= 0.015;
    // Discounts add up: in cut mode penis loses 0.015 + 0.02 + 0.02 = 0.055 in total.
    if (m == QLatin1String("cut")) {
        conf -= 0.02;
        if (small_part)
            conf -= 0.02;
        else if (l == QLatin1String("make_love"))
            conf -= 0.01;
    }
    return std::max(0.05, std::min(0.95, conf));
}

} // namespace purlo

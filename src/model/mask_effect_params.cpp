/*
 * Turns loose settings into a mask effect kind and a strength, and derives opacity, blur radius
 * and preview divisor from that strength. The derived values read the strength through the same
 * parser, so they agree on rounding, bounds and default.
 */
#include "model/mask_effect_params.h"

#include "model/loose_number.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"

#include <algorithm>
#include <cmath>

namespace purlo {

int parse_standalone_blur_strength(const QVariant &value, std::optional<int> default_value)
{
    const long long fallback = default_value.value_or(STANDALONE_BLUR_STRENGTH_DEFAULT);
    long long n = fallback;
    const std::optional<double> v = variant_number_or_text_to_double(value);
    if (v && std::isfinite(*v)) {
        // In the default rounding mode 4.5 becomes 4 and 5.5 becomes 6.
        const double r = std::nearbyint(*v);
        // Beyond the range of an integer the clamp below decides anyway.
        if (r >= 9.0e18)
            n = STANDALONE_BLUR_STRENGTH_MAX;
        else if (r <= -9.0e18)
            n = STANDALONE_BLUR_STRENGTH_MIN;
        else
            n = static_cast<long long>(r);
    }
    const long long upper = STANDALONE_BLUR_STRENGTH_MAX;
    const long long lower = STANDALONE_BLUR_STRENGTH_MIN;
    return static_cast<int>(std::max(lower, std::min(upper, n)));
}

double standalone_mask_black_opacity(const QVariant &strength)
{
    const int s = parse_standalone_blur_strength(strength, STANDALONE_BLUR_STRENGTH_DEFAULT);
    // Strength 4 of 16 gives an opacity of 0.25, and 16 gives full black.
    const double denominator = std::max(1.0, static_cast<double>(STANDALONE_BLUR_STRENGTH_MAX));
    return py::clamp(s / denominator, 0.0, 1.0);
}

int standalone_mask_blur_radius(const QVariant &strength)
{
    const int s = parse_standalone_blur_strength(strength, STANDALONE_BLUR_STRENGTH_DEFAULT);
    const double span = std::max(
        1.0, static_cast<double>(STANDALONE_BLUR_STRENGTH_MAX - STANDALONE_BLUR_STRENGTH_MIN));
    const double t = py::clamp((s - STANDALONE_BLUR_STRENGTH_MIN) / span, 0.0, 1.0);
    // The exponent makes the radius grow slowly at first: strength 10 gives t = 0.5 and a raw
    // value of about 19.86, so 20, while the ends give 6 and 48.
    const double raw = 6.0 + std::pow(t, 1.6) * 42.0;
    return static_cast<int>(std::max<long long>(6, py::round_to_int(raw)));
}

int standalone_mask_preview_downsample_divisor(const QVariant &strength)
{
    const int r = standalone_mask_blur_radius(strength);
    // A radius of 20 gives a divisor of 12.
    const double raw = 2.0 + r * 0.5;
    return static_cast<int>(std::max<long long>(4, std::min<long long>(30, py::round_to_int(raw))));
}

QString parse_standalone_mask_effect(const QVariant &value,
                                     const std::optional<QString> &default_value)
{
    // The default is checked as well, so an unknown one cannot reach the caller.
    QString d = py::lower(py::strip(default_value.value_or(STANDALONE_MASK_EFFECT_DEFAULT)));
    if (!STANDALONE_MASK_EFFECT_CHOICES.contains(d))
        d = STANDALONE_MASK_EFFECT_DEFAULT;
    if (variant_is_text(value)) {
        const QString s = py::lower(py::strip(value.toString()));
        if (STANDALONE_MASK_EFFECT_CHOICES.contains(s))
            return s;
    }
    return d;
}

} // namespace purlo

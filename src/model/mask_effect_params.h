#pragma once

// Mask effect strength and kind from loose setting values, and the numbers
// the preview and the renderers derive from the strength.

#include <QString>
#include <QVariant>

#include <optional>

namespace purlo {

// Rounded ties-to-even and held to 4..16; unreadable values give the default
// (16 when none), which is held to the same bounds.
int parse_standalone_blur_strength(const QVariant &value,
                                   std::optional<int> default_value = std::nullopt);
double standalone_mask_black_opacity(const QVariant &strength);
int standalone_mask_blur_radius(const QVariant &strength);
int standalone_mask_preview_downsample_divisor(const QVariant &strength);
// One of "blur", "black", "pixelate"; anything else gives the resolved default.
QString parse_standalone_mask_effect(const QVariant &value,
                                     const std::optional<QString> &default_value = std::nullopt);

} // namespace purlo

#pragma once

#include "model/processing_defaults.h"

namespace purlo
{

// Default share of a box's size by which a plain expansion widens it.
inline constexpr double AUTO_NUDITY_TRACK_EXPAND_RATIO = 0.28;

} // namespace purlo

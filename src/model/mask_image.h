#pragma once

// Drawing a mask payload into an 8-bit grayscale PNG (white where the effect
// applies) and the FFmpeg options that loop it as a still-image input.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace purlo {

// False without touching the disk when the payload has no stroke; false when
// saving fails. Creates the folder of `out_path` when missing.
bool render_standalone_blur_mask_png(const QString &out_path, int width, int height,
                                     const QVariant &mask_payload);

// Pen width in pixels for a picture size and normalised thickness.
int _standalone_mask_pen_width(int width, int height, double thickness_norm);

// "-loop 1 -framerate R -t D -i <absolute image path>".
QStringList standalone_fixed_mask_input_args(const QString &mask_png_path, const QVariant &fps,
                                             const QVariant &segment_seconds);

} // namespace purlo

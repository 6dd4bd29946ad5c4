/*
 * Draws the strokes of a mask payload as white shapes on black and saves them as a PNG, and builds
 * the FFmpeg input options that repeat such a picture for a given time. Stroke points are
 * normalised to 0..1 and scaled to the picture here, so one payload fits any picture size.
 */
#include "model/mask_image.h"

#include "model/loose_number.h"
#include "model/mask_payload.h"
#include "model/python_semantics.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPoint>
#include <QPointF>

#include <algorithm>

namespace purlo {

namespace {

// Empty values read as 0.0, unreadable ones as `unreadable`.
double loose_double(const QVariant &value, double unreadable)
{
    if (_is_empty_loose_value(value))
        return 0.0;
    return variant_number_or_text_to_double(value).value_or(unreadable);
}

// The decimal point stops the loop, so "240.000000" becomes "240" and not "24"; "29.970000"
// becomes "29.97".
QString trimmed_rate_text(double r)
{
    QString text = py::fixed(r, 6);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

// The shorter side sets the scale: 1920 by 1080 with a thickness of 0.05 gives 54 pixels. Sizes
// below 1 count as 1.
int _standalone_mask_pen_width(int width, int height, double thickness_norm)
{
    const int w = std::max(1, width);
    const int h = std::max(1, height);
    return static_cast<int>(
        std::max<long long>(2, py::round_to_int(std::min(w, h) * thickness_norm)));
}

bool render_standalone_blur_mask_png(const QString &out_path, int width, int height,
                                     const QVariant &mask_payload)
{
    const int w = std::max(1, width);
    const int h = std::max(1, height);
    const NormalizedMaskParts parts = _normalized_blur_mask_payload(mask_payload);
    if (parts.strokes.empty())
        return false;
    const int pen_width = _standalone_mask_pen_width(w, h, parts.thickness_norm);

    QImage image(w, h, QImage::Format_Grayscale8);
    // A new QImage has uninitialised pixels, so the black background must be painted.
    image.fill(0);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QColor white(255, 255, 255);
        painter.setPen(QPen(white, pen_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const QBrush fill(white, Qt::SolidPattern);
        // Scaling by the size less one keeps a coordinate of 1.0 inside the picture: at width 1920
        // it lands on column 1919.
        auto to_pixel = [w, h](const QPointF &p) {
            return QPoint(static_cast<int>(py::round_to_int(p.x() * (w - 1))),
                          static_cast<int>(py::round_to_int(p.y() * (h - 1))));
        };
        for (const MaskStroke &stroke : parts.strokes) {
            // A single click leaves one point, which has no line to draw, so it becomes a filled
            // dot. The brush is reset afterwards.
            if (stroke.size() == 1) {
                const double radius = std::max(1.0, pen_width * 0.5);
                painter.setBrush(fill);
                painter.drawEllipse(QPointF(to_pixel(stroke[0])), radius, radius);
                painter.setBrush(Qt::NoBrush);
            } else if (stroke.size() == 2) {
                painter.drawLine(to_pixel(stroke[0]), to_pixel(stroke[1]));
            } else {
                // Three or more points count as the outline of an area: the path is closed, filled
                // and then traced with the pen, which widens it by half a pen width.
                QPainterPath path(QPointF(to_pixel(stroke[0])));
                path.setFillRule(Qt::WindingFill);
                for (size_t i = 1; i < stroke.size(); ++i)
                    path.lineTo(QPointF(to_pixel(stroke[i])));
                path.closeSubpath();
                painter.fillPath(path, fill);
                painter.drawPath(path);
            }
        }
    }
    const QFileInfo target(out_path);
    QDir().mkpath(target.absolutePath());
    return image.save(out_path, "PNG");
}

QStringList standalone_fixed_mask_input_args(const QString &mask_png_path, const QVariant &fps,
                                             const QVariant &segment_seconds)
{
    // An empty rate reads as 0 and then becomes 30, the same as an unreadable one.
    double r = loose_double(fps, 30.0);
    if (r <= 0.0)
        r = 30.0;
    r = py::clamp(r, 1.0, 240.0);
    double d = loose_double(segment_seconds, 0.0);
    d = d > 0.0 ? d : 0.0;
    // Absolute, so a name such as "-x.png" can never read as an option.
    const QString image = QFileInfo(mask_png_path).absoluteFilePath();
    return {QStringLiteral("-loop"),      QStringLiteral("1"),
            QStringLiteral("-framerate"), trimmed_rate_text(r),
            QStringLiteral("-t"),         py::fixed(d, 6),
            QStringLiteral("-i"),         image};
}

} // namespace purlo

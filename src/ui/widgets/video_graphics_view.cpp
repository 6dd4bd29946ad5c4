#include "ui/widgets/video_graphics_view.h"

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsVideoItem>

namespace purlo {

VideoGraphicsView::VideoGraphicsView(QWidget *parent) : QGraphicsView(parent)
{
    scene_ = new QGraphicsScene(this);
    setScene(scene_);
    video_item = new QGraphicsVideoItem();
    scene_->addItem(video_item);
    text_item = new QGraphicsTextItem();
    scene_->addItem(text_item);
}

VideoGraphicsView::~VideoGraphicsView() = default;

QSize VideoGraphicsView::sizeHint() const
{
    return {640, 360};
}
QSize VideoGraphicsView::minimumSizeHint() const
{
    return {160, 90};
}
void VideoGraphicsView::setBlurDrawEnabled(bool enabled)
{
    _blur_draw_enabled = enabled;
}
bool VideoGraphicsView::blurDrawEnabled() const
{
    return _blur_draw_enabled;
}
void VideoGraphicsView::setBlurOverlayPreviewVisible(bool visible)
{
    _blur_overlay_preview_visible = visible;
}
void VideoGraphicsView::clearBlurReferenceMask() {}
bool VideoGraphicsView::hasBlurReferenceMask() const
{
    return false;
}
QVariantMap VideoGraphicsView::blurReferenceMaskPayloadNormalized() const
{
    return {};
}
void VideoGraphicsView::setBlurReferenceMaskPayload(const QVariant &) {}
void VideoGraphicsView::clearBlurMask() {}
void VideoGraphicsView::cancelActiveBlurStroke() {}
bool VideoGraphicsView::hasActiveBlurStroke() const
{
    return false;
}
bool VideoGraphicsView::hasBlurMask() const
{
    return false;
}
QVariantMap VideoGraphicsView::blurMaskPayload() const
{
    return {};
}
QVariantMap VideoGraphicsView::blurMaskPayloadNormalized() const
{
    return {};
}
void VideoGraphicsView::setBlurMaskPayload(const QVariant &) {}
void VideoGraphicsView::setBlurPreviewEffectMode(const QVariant &) {}
void VideoGraphicsView::setBlurPreviewStrength(const QVariant &) {}
void VideoGraphicsView::setPreviewFrameImage(const QImage &) {}
bool VideoGraphicsView::needsPreviewFrameImage() const
{
    return false;
}
void VideoGraphicsView::setSubtitleText(const QString &) {}
bool VideoGraphicsView::_blur_editing_locked() const
{
    return false;
}
std::optional<QImage> VideoGraphicsView::_effect_preview_image(int, int)
{
    return std::nullopt;
}
QRectF VideoGraphicsView::_video_content_rect_in_view() const
{
    return {};
}
QPointF VideoGraphicsView::_view_pos_to_norm(const QPointF &) const
{
    return {};
}
void VideoGraphicsView::_append_active_blur_point(const QPointF &) {}
QVariantMap
VideoGraphicsView::_normalized_blur_mask_payload_from_parts(const std::vector<MaskStroke> &, double)
{
    return {};
}
QVariantMap VideoGraphicsView::_clone_blur_mask_payload_norm(const QVariant &)
{
    return {};
}
void VideoGraphicsView::_invalidate_blur_overlay_cache() {}
VideoGraphicsView::OverlayPaths VideoGraphicsView::_cached_blur_overlay_paths(const QRectF &)
{
    return {};
}
QPainterPath VideoGraphicsView::_stroke_to_mask_shape_path(const MaskStroke &, double, double,
                                                           double, double, int, bool)
{
    return {};
}
void VideoGraphicsView::_layout_items() {}
void VideoGraphicsView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
}
void VideoGraphicsView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QGraphicsView::drawForeground(painter, rect);
}
void VideoGraphicsView::mousePressEvent(QMouseEvent *event)
{
    QGraphicsView::mousePressEvent(event);
}
void VideoGraphicsView::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView::mouseMoveEvent(event);
}
void VideoGraphicsView::mouseReleaseEvent(QMouseEvent *event)
{
    QGraphicsView::mouseReleaseEvent(event);
}
void VideoGraphicsView::dragEnterEvent(QDragEnterEvent *) {}
void VideoGraphicsView::dragMoveEvent(QDragMoveEvent *) {}
void VideoGraphicsView::dropEvent(QDropEvent *) {}
bool VideoGraphicsView::is_drawing_event(const QMouseEvent *, bool) const
{
    return false;
}

} // namespace purlo

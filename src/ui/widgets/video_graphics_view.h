#pragma once

// The preview area: the player's picture, the current subtitle in a dark
// box, mask strokes painted by the user and the live preview of the mask
// effect inside them. Scene coordinates equal viewport pixels.

#include "model/mask_payload.h"
#include "ui/widgets/deferred_video_item.h"

#include <QGraphicsView>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <optional>
#include <vector>

class QGraphicsScene;
class QGraphicsTextItem;
class QGraphicsVideoItem;

namespace purlo {

class FileDropHost;
class MaskEditingHost;

class VideoGraphicsView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit VideoGraphicsView(QWidget *parent = nullptr);
    ~VideoGraphicsView() override;

    // The window's player output and frame source; owned by the scene once
    // made (see `videoItemMade`).
    DeferredVideoItem video_item{[this] { return _make_video_item(); },
                                 [this](QGraphicsVideoItem *item) { emit videoItemMade(item); }};
    // The subtitle box; owned by the scene.
    QGraphicsTextItem *text_item = nullptr;

    // Hosts are not owned; none set means "not offered".
    void setMaskEditingHost(MaskEditingHost *host) { mask_host_ = host; }
    void setFileDropHost(FileDropHost *host) { drop_host_ = host; }
    MaskEditingHost *maskEditingHost() const { return mask_host_; }
    FileDropHost *fileDropHost() const { return drop_host_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setBlurDrawEnabled(bool enabled);
    bool blurDrawEnabled() const;
    void setBlurOverlayPreviewVisible(bool visible);
    void clearBlurReferenceMask();
    bool hasBlurReferenceMask() const;
    QVariantMap blurReferenceMaskPayloadNormalized() const;
    // Throws MaskPayloadTypeError, before changing anything, for a `strokes`
    // entry that cannot be listed.
    void setBlurReferenceMaskPayload(const QVariant &payload);
    void clearBlurMask();
    void cancelActiveBlurStroke();
    bool hasActiveBlurStroke() const;
    bool hasBlurMask() const;
    QVariantMap blurMaskPayload() const;
    QVariantMap blurMaskPayloadNormalized() const;
    // Always reloads; throws like setBlurReferenceMaskPayload.
    void setBlurMaskPayload(const QVariant &payload);
    void setBlurPreviewEffectMode(const QVariant &mode);
    void setBlurPreviewStrength(const QVariant &strength);
    void setPreviewFrameImage(const QImage &image);
    bool needsPreviewFrameImage() const;
    void setSubtitleText(const QString &text);

signals:
    // The picture item was made and placed in the scene.
    void videoItemMade(QGraphicsVideoItem *item);

public:
    // Internal operations, public for the tests.
    struct OverlayPaths
    {
        QPainterPath mask;
        QPainterPath guide;
        int max_pen_px = 2;
    };
    struct EffectCacheKey
    {
        int w = 0;
        int h = 0;
        QString effect;
        int strength = 0;
        qint64 frame_key = 0;
        friend bool operator==(const EffectCacheKey &, const EffectCacheKey &) = default;
    };

    bool _blur_editing_locked() const;
    std::optional<QImage> _effect_preview_image(int w, int h);
    QRectF _video_content_rect_in_view() const;
    QPointF _view_pos_to_norm(const QPointF &pos) const;
    void _append_active_blur_point(const QPointF &pos);
    static QVariantMap
    _normalized_blur_mask_payload_from_parts(const std::vector<MaskStroke> &strokes,
                                             double thickness_norm);
    static QVariantMap _clone_blur_mask_payload_norm(const QVariant &payload);
    void _invalidate_blur_overlay_cache();
    OverlayPaths _cached_blur_overlay_paths(const QRectF &content);
    static QPainterPath _stroke_to_mask_shape_path(const MaskStroke &stroke, double cx, double cy,
                                                   double cw, double ch, int pen_px,
                                                   bool close_shape);
    void _layout_items();

    // Subtitle box.
    QString _subtitle_html_template;
    QString _last_subtitle_text;

    // Mask drawing state.
    bool _blur_draw_enabled = false;
    bool _blur_overlay_preview_visible = true;
    std::vector<MaskStroke> _blur_reference_strokes_norm;
    double _blur_reference_stroke_thickness_norm = 0.028;
    std::vector<MaskStroke> _blur_strokes_norm;
    MaskStroke _blur_active_stroke_norm;
    double _blur_stroke_thickness_norm = 0.028;
    QVariantMap _blur_reference_mask_payload_norm;
    QVariantMap _blur_mask_payload_norm;

    // Overlay caches and effect preview state.
    QString _blur_preview_effect_mode;
    int _blur_preview_strength = 16;
    std::optional<QImage> _preview_frame_image;
    std::optional<EffectCacheKey> _preview_effect_cache_key;
    std::optional<QImage> _preview_effect_cache_image;
    int _blur_overlay_geometry_rev = 0;
    std::optional<std::array<long long, 5>> _blur_overlay_cache_key;
    std::optional<QPainterPath> _blur_overlay_cache_mask_path;
    std::optional<QPainterPath> _blur_overlay_cache_guide_path;
    int _blur_overlay_cache_max_pen_px = 2;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QGraphicsVideoItem *_make_video_item();
    bool is_drawing_event(const QMouseEvent *event, bool is_move) const;

    QGraphicsScene *scene_ = nullptr;
    MaskEditingHost *mask_host_ = nullptr;
    FileDropHost *drop_host_ = nullptr;
};

} // namespace purlo

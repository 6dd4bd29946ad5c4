/*
 * Shows a video with a subtitle box over it and lets the user paint mask strokes on the picture.
 * Mouse positions become 0 to 1 coordinates of the picture, gather in an active stroke and join
 * the committed strokes on release, where the payload map is rebuilt to match. Painting turns
 * reference, committed and active strokes into one cached path and fills it with a preview of the
 * chosen effect, made from the last frame image handed in. Code that changes strokes or thickness
 * must invalidate the overlay cache, because its key holds a revision number and not the points.
 */
#include "ui/widgets/video_graphics_view.h"

#include "model/app_constants.h"
#include "model/loose_number.h"
#include "model/mask_effect_params.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "subtitles/srt_parser.h"
#include "ui/widgets/file_drop_host.h"
#include "ui/widgets/mask_editing_host.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsVideoItem>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace purlo {

namespace {

// Ties go to the even neighbour, so 22.5 becomes 22 and 127.5 becomes 128; std::lround would give
// 23 for the first.
long long nearest(double value)
{
    return static_cast<long long>(py::round_half_even(value));
}

// Rebuilds each point as a fresh list of two doubles, so numeric text in a payload comes out as
// numbers. A point that is no list, has another length than two or holds a non-number throws
// std::invalid_argument, which the payload getters pass on through the clone.
QVariantList points_as_pairs(const QVariantList &points)
{
    QVariantList out;
    out.reserve(points.size());
    for (const QVariant &point : points) {
        const int id = point.metaType().id();
        if (id != QMetaType::QVariantList && id != QMetaType::QStringList)
            throw std::invalid_argument("mask point is not a pair");
        const QVariantList pair = point.toList();
        if (pair.size() != 2)
            throw std::invalid_argument("mask point is not a pair");
        const std::optional<double> x = variant_number_or_text_to_double(pair.at(0));
        const std::optional<double> y = variant_number_or_text_to_double(pair.at(1));
        if (!x || !y)
            throw std::invalid_argument("mask point is not a pair of numbers");
        out.append(QVariant(QVariantList{*x, *y}));
    }
    return out;
}

QString resolved_effect(const QString &mode)
{
    return parse_standalone_mask_effect(mode, STANDALONE_MASK_EFFECT_DEFAULT);
}

int resolved_strength(int strength)
{
    return parse_standalone_blur_strength(strength, STANDALONE_BLUR_STRENGTH_DEFAULT);
}

// Turns an opacity fraction into an alpha value; an opacity of 0.5 gives 127.5 and so 128.
int black_alpha(int strength)
{
    return static_cast<int>(nearest(255.0 * standalone_mask_black_opacity(strength)));
}

} // namespace

// The scene is a child of the view, and the text item belongs to the scene once added, so neither
// needs deleting by hand.
VideoGraphicsView::VideoGraphicsView(QWidget *parent) : QGraphicsView(parent)
{
    setAcceptDrops(true);
    setMinimumSize(0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    scene_ = new QGraphicsScene(this);
    // Items are looked up by a plain walk instead of a search tree, which suits a scene with a few
    // items that keep changing.
    scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(scene_);

    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    // With this flag the view does not protect the painter's state around the foreground, so
    // drawForeground has to save and restore it itself.
    setOptimizationFlag(QGraphicsView::DontSavePainterState, true);
    setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, true);

    text_item = new QGraphicsTextItem();
    text_item->setDefaultTextColor(QColor(255, 255, 255, 255));
    // The rendered text is kept as a pixmap, so video frames passing beneath it do not lay out and
    // draw the glyphs again.
    text_item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    QFont font(QGuiApplication::font().family());
    font.setPointSize(14);
    font.setBold(true);
    text_item->setFont(font);
    // _make_video_item leaves its item at the default height of 0, so the text stays on top
    // whichever of the two is added first.
    text_item->setZValue(10.0);
    scene_->addItem(text_item);

    setFrameShape(QFrame::NoFrame);
    // Scrolling would shift the scene against the viewport, while the mask code uses viewport
    // pixels as scene coordinates.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);

    _subtitle_html_template = QStringLiteral(
        "<div style=\"background: rgba(0,0,0,0.62); padding: 8px 12px; border-radius: 10px; "
        "text-align: center;\">{}</div>");
    _last_subtitle_text = QString();

    _blur_preview_effect_mode = STANDALONE_MASK_EFFECT_DEFAULT;
    _blur_preview_strength = STANDALONE_BLUR_STRENGTH_DEFAULT;
}

VideoGraphicsView::~VideoGraphicsView() = default;

// A fixed 16:9 size. The base class derives its hint from the scene rectangle, which here follows
// the viewport, so the hint would chase the widget's own size.
QSize VideoGraphicsView::sizeHint() const
{
    return {640, 360};
}

QSize VideoGraphicsView::minimumSizeHint() const
{
    return {160, 90};
}

// ---- Subtitle box and layout ----

void VideoGraphicsView::setSubtitleText(const QString &text)
{
    const QString display_text = subtitle_display_text(text);
    // The comparison uses the converted display text, so two inputs that display alike cause no
    // new HTML and no new layout.
    if (display_text == _last_subtitle_text)
        return;
    _last_subtitle_text = display_text;
    if (display_text.isEmpty()) {
        text_item->setHtml(QString());
        return;
    }
    QString safe = display_text;
    // The ampersand must be replaced first. Otherwise "a<b" would become "a&lt;b" and then
    // "a&amp;lt;b", and the entity would show up as text.
    safe.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    safe.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    safe.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    safe.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    QString html = _subtitle_html_template;
    // The inserted text is not searched again, so a subtitle that itself contains a pair of braces
    // is kept as written.
    html.replace(QStringLiteral("{}"), safe);
    text_item->setHtml(html);
    _layout_items();
}

// Hands back an item the scene already owns. The size is at least 1 by 1, since the viewport may
// still be empty when the item is made.
QGraphicsVideoItem *VideoGraphicsView::_make_video_item()
{
    auto *item = new QGraphicsVideoItem();
    scene_->addItem(item);
    item->setSize(QSizeF(std::max(1, viewport()->width()), std::max(1, viewport()->height())));
    return item;
}

// Makes the scene rectangle equal to the viewport, so that scene units are pixels counted from the
// top left corner; the mask overlay is drawn on that assumption. Runs on each resize and after
// each new non-empty subtitle, since both move the text box.
void VideoGraphicsView::_layout_items()
{
    const int w = std::max(1, viewport()->width());
    const int h = std::max(1, viewport()->height());
    scene_->setSceneRect(0, 0, w, h);
    // The item may not exist yet; it is then simply skipped.
    if (QGraphicsVideoItem *item = video_item.made())
        item->setSize(QSizeF(w, h));
    if (text_item->document()->toPlainText().trimmed().isEmpty())
        return;
    const QRectF bounds = text_item->boundingRect();
    const double margin_x = 24.0;
    const double margin_bottom = 22.0;
    double x = (w - bounds.width()) / 2.0;
    // In a view 640 wide a box of 200 is centred at 220. A box of 620 would start at 10, is pulled
    // to -4 by the right margin and then put at 24, so the left margin wins when both cannot hold.
    x = std::max(margin_x, std::min(x, w - bounds.width() - margin_x));
    // A box 50 high in a view of 360 sits at 288; a box too tall for the view starts at 0.
    const double y = std::max(0.0, h - bounds.height() - margin_bottom);
    text_item->setPos(x, y);
}

void VideoGraphicsView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    _layout_items();
}

// ---- Drops ----

void VideoGraphicsView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Moves need accepting as well as the entry: the base class would pass them to the scene, where no
// item made here takes drops, and the drop would be refused.
void VideoGraphicsView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void VideoGraphicsView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    if (drop_host_) {
        const QStringList paths = drop_host_->paths_from_urls(urls);
        drop_host_->handle_dropped_files(paths, QStringLiteral("single"));
    }
    event->acceptProposedAction();
}

// ---- Mask state ----

void VideoGraphicsView::setBlurDrawEnabled(bool enabled)
{
    if (enabled == _blur_draw_enabled)
        return;
    _blur_draw_enabled = enabled;
    viewport()->setCursor(enabled ? Qt::CrossCursor : Qt::ArrowCursor);
    // Leaving draw mode in mid-stroke discards the unfinished stroke. The coming release is no
    // longer a drawing event, so nothing else would commit or clear it. Committed strokes stay.
    if (!enabled && !_blur_active_stroke_norm.empty()) {
        _invalidate_blur_overlay_cache();
        _blur_active_stroke_norm.clear();
    }
    viewport()->update();
}

bool VideoGraphicsView::blurDrawEnabled() const
{
    return _blur_draw_enabled;
}

// Governs the overlay between strokes; while a stroke is being drawn, drawForeground shows it
// whatever this flag says.
void VideoGraphicsView::setBlurOverlayPreviewVisible(bool visible)
{
    if (visible == _blur_overlay_preview_visible)
        return;
    _blur_overlay_preview_visible = visible;
    viewport()->update();
}

void VideoGraphicsView::clearBlurReferenceMask()
{
    // A custom thickness alone still counts as something to clear, because it would otherwise
    // outlive its strokes.
    if (_blur_reference_strokes_norm.empty() &&
        _blur_reference_stroke_thickness_norm == STANDALONE_BLUR_MASK_THICKNESS_NORM)
        return;
    _blur_reference_strokes_norm.clear();
    _blur_reference_stroke_thickness_norm = STANDALONE_BLUR_MASK_THICKNESS_NORM;
    _blur_reference_mask_payload_norm = QVariantMap();
    _invalidate_blur_overlay_cache();
    viewport()->update();
}

bool VideoGraphicsView::hasBlurReferenceMask() const
{
    return !_blur_reference_strokes_norm.empty();
}

QVariantMap VideoGraphicsView::blurReferenceMaskPayloadNormalized() const
{
    return _clone_blur_mask_payload_norm(_blur_reference_mask_payload_norm);
}

// Reference strokes are drawn together with the user's own but keep their own thickness and
// payload, so they do not turn up in blurMaskPayload. The stored payload is built from the
// normalised parts and not from the argument, which keeps the two in step.
void VideoGraphicsView::setBlurReferenceMaskPayload(const QVariant &payload)
{
    NormalizedMaskParts parts = _normalized_blur_mask_payload(payload);
    _blur_reference_strokes_norm = std::move(parts.strokes);
    _blur_reference_stroke_thickness_norm = parts.thickness_norm;
    _blur_reference_mask_payload_norm = _normalized_blur_mask_payload_from_parts(
        _blur_reference_strokes_norm, _blur_reference_stroke_thickness_norm);
    _invalidate_blur_overlay_cache();
    viewport()->update();
}

// The stroke thickness is kept, unlike in clearBlurReferenceMask, so the next stroke is drawn as
// wide as before.
void VideoGraphicsView::clearBlurMask()
{
    if (_blur_strokes_norm.empty() && _blur_active_stroke_norm.empty())
        return;
    _blur_strokes_norm.clear();
    _blur_active_stroke_norm.clear();
    _blur_mask_payload_norm = QVariantMap();
    _invalidate_blur_overlay_cache();
    viewport()->update();
}

void VideoGraphicsView::cancelActiveBlurStroke()
{
    if (_blur_active_stroke_norm.empty())
        return;
    _blur_active_stroke_norm.clear();
    _invalidate_blur_overlay_cache();
    viewport()->update();
}

bool VideoGraphicsView::hasActiveBlurStroke() const
{
    return !_blur_active_stroke_norm.empty();
}

// Counts committed strokes; one still being drawn is reported by hasActiveBlurStroke.
bool VideoGraphicsView::hasBlurMask() const
{
    return !_blur_strokes_norm.empty();
}

QVariantMap VideoGraphicsView::blurMaskPayload() const
{
    return blurMaskPayloadNormalized();
}

QVariantMap VideoGraphicsView::blurMaskPayloadNormalized() const
{
    return _clone_blur_mask_payload_norm(_blur_mask_payload_norm);
}

void VideoGraphicsView::setBlurMaskPayload(const QVariant &payload)
{
    // The normaliser throws before anything here has changed.
    NormalizedMaskParts parts = _normalized_blur_mask_payload(payload);
    _blur_strokes_norm = std::move(parts.strokes);
    _blur_stroke_thickness_norm = parts.thickness_norm;
    // A stroke in progress is dropped, as it belongs to the mask being replaced.
    _blur_active_stroke_norm.clear();
    _blur_mask_payload_norm =
        _normalized_blur_mask_payload_from_parts(_blur_strokes_norm, _blur_stroke_thickness_norm);
    _invalidate_blur_overlay_cache();
    viewport()->update();
}

// Builds the map form of a mask: "strokes" holds a list per stroke, each a list of [x, y] pairs,
// and "thickness_norm" a double. A stroke of two points gives [[[0.25, 0.5], [0.3, 0.5]]]. No
// strokes at all give an empty map, not a map with an empty list.
QVariantMap
VideoGraphicsView::_normalized_blur_mask_payload_from_parts(const std::vector<MaskStroke> &strokes,
                                                            double thickness_norm)
{
    if (strokes.empty())
        return {};
    QVariantList list;
    list.reserve(static_cast<qsizetype>(strokes.size()));
    for (const MaskStroke &stroke : strokes) {
        if (stroke.empty())
            continue;
        QVariantList points;
        points.reserve(static_cast<qsizetype>(stroke.size()));
        for (const QPointF &p : stroke)
            points.append(QVariant(QVariantList{double(p.x()), double(p.y())}));
        list.append(QVariant(points));
    }
    QVariantMap out;
    out.insert(QStringLiteral("strokes"), list);
    out.insert(QStringLiteral("thickness_norm"), double(thickness_norm));
    return out;
}

// Copies a payload into new lists of plain doubles. A value that is no map, or whose strokes are
// missing, of another type or empty, gives an empty map. Damage further inside, such as a stroke
// that is no list, throws instead, so callers must be ready for both outcomes.
QVariantMap VideoGraphicsView::_clone_blur_mask_payload_norm(const QVariant &payload)
{
    if (payload.metaType().id() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = payload.toMap();
    const QVariant strokes = map.value(QStringLiteral("strokes"));
    const int id = strokes.metaType().id();
    if (id != QMetaType::QVariantList && id != QMetaType::QStringList)
        return {};
    const QVariantList source = strokes.toList();
    if (source.isEmpty())
        return {};
    QVariantList list;
    for (const QVariant &stroke : source) {
        const int sid = stroke.metaType().id();
        if (sid != QMetaType::QVariantList && sid != QMetaType::QStringList)
            throw std::invalid_argument("mask stroke is not a list of points");
        const QVariantList points = stroke.toList();
        if (points.isEmpty())
            continue;
        list.append(QVariant(points_as_pairs(points)));
    }
    double thickness = STANDALONE_BLUR_MASK_THICKNESS_NORM;
    const QVariant t = map.value(QStringLiteral("thickness_norm"));
    // An absent or empty thickness falls back to the default; one that is present but unreadable
    // is an error.
    if (!_is_empty_loose_value(t)) {
        if (const std::optional<double> v = variant_number_or_text_to_double(t))
            thickness = *v;
        else
            throw std::invalid_argument("mask thickness is not a number");
    }
    QVariantMap out;
    out.insert(QStringLiteral("strokes"), list);
    out.insert(QStringLiteral("thickness_norm"), thickness);
    return out;
}

// Raising the revision changes the key of the next lookup, and the reset drops the old paths at
// once. Nothing is repainted here, so callers ask for an update themselves. The pen size of 2 is
// the value an empty mask reports.
void VideoGraphicsView::_invalidate_blur_overlay_cache()
{
    ++_blur_overlay_geometry_rev;
    _blur_overlay_cache_key.reset();
    _blur_overlay_cache_mask_path.reset();
    _blur_overlay_cache_guide_path.reset();
    _blur_overlay_cache_max_pen_px = 2;
}

// Without a host, or when the host throws, editing counts as unlocked.
bool VideoGraphicsView::_blur_editing_locked() const
{
    if (!mask_host_)
        return false;
    try {
        return mask_host_->_export_busy();
    } catch (...) {
        return false;
    }
}

// ---- Picture geometry and drawing ----

QRectF VideoGraphicsView::_video_content_rect_in_view() const
{
    const double w = std::max(1.0, double(viewport()->width()));
    const double h = std::max(1.0, double(viewport()->height()));
    const QGraphicsVideoItem *item = video_item.made();
    const QSizeF native = item ? item->nativeSize() : QSizeF();
    const double nw = native.width();
    const double nh = native.height();
    // A missing item yields an invalid size and ends up here too, so the item is known to exist
    // below this point. It also keeps the scale from dividing by zero before the video's size is
    // known.
    if (nw <= 1e-06 || nh <= 1e-06)
        return {0, 0, w, h};
    const Qt::AspectRatioMode mode = item->aspectRatioMode();
    if (mode == Qt::IgnoreAspectRatio)
        return {0, 0, w, h};
    // For a 1920 by 1080 video in a 640 by 480 view the factors are 1/3 and 4/9. Fitting takes 1/3
    // and gives 640 by 360 at (0, 60), with bars above and below. Expanding takes 4/9 and gives
    // about 853 by 480 starting near x = -107, cut off at both sides.
    const double scale = mode == Qt::KeepAspectRatioByExpanding ? std::max(w / nw, h / nh)
                                                                : std::min(w / nw, h / nh);
    if (scale <= 0)
        return {0, 0, w, h};
    const double cw = nw * scale;
    const double ch = nh * scale;
    return {(w - cw) * 0.5, (h - ch) * 0.5, cw, ch};
}

// Maps a viewport position into the picture rectangle. With the picture at (0, 60) and 640 by 360
// in size, (320, 150) becomes (0.5, 0.25). A point on the bar above, such as (320, 20), is clamped
// to y = 0, so strokes cannot leave the picture. Normalised points stay on the same picture detail
// when the view is resized.
QPointF VideoGraphicsView::_view_pos_to_norm(const QPointF &pos) const
{
    const double x = pos.x();
    const double y = pos.y();
    // NaN would slip through the min and max clamping below.
    if (!std::isfinite(x) || !std::isfinite(y))
        return {0.0, 0.0};
    const QRectF c = _video_content_rect_in_view();
    const double cw = std::max(1.0, c.width());
    const double ch = std::max(1.0, c.height());
    const double xn = (x - c.x()) / cw;
    const double yn = (y - c.y()) / ch;
    return {std::max(0.0, std::min(1.0, xn)), std::max(0.0, std::min(1.0, yn))};
}

void VideoGraphicsView::_append_active_blur_point(const QPointF &pos)
{
    const QPointF p = _view_pos_to_norm(pos);
    if (!_blur_active_stroke_norm.empty()) {
        const QPointF &last = _blur_active_stroke_norm.back();
        // Skips a point that has hardly moved in both directions; on a picture 1000 pixels wide
        // the limit is a tenth of a pixel. The cached path then stays valid.
        if (std::abs(last.x() - p.x()) < 0.0001 && std::abs(last.y() - p.y()) < 0.0001)
            return;
    }
    _blur_active_stroke_norm.push_back(p);
    _invalidate_blur_overlay_cache();
}

// Decides whether the view or the base class handles a mouse event. A move event names no button
// of its own, so the held buttons are tested. On a release the held buttons no longer include the
// released one, so there the event's own button counts.
bool VideoGraphicsView::is_drawing_event(const QMouseEvent *event, bool is_move) const
{
    if (_blur_editing_locked())
        return false;
    if (!_blur_draw_enabled)
        return false;
    if (is_move)
        return event->buttons().testFlag(Qt::LeftButton);
    return event->button() == Qt::LeftButton;
}

void VideoGraphicsView::mousePressEvent(QMouseEvent *event)
{
    if (!is_drawing_event(event, false)) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    // The host may ask for the old mask to go before a new one starts. This has to happen before
    // the first point is added, because clearBlurMask empties the active stroke as well.
    try {
        if (mask_host_ && mask_host_->_consume_pending_new_blur_mask_clear())
            clearBlurMask();
    } catch (...) {
        // The window's answer is optional; the stroke still starts.
    }
    // A stroke left over from a press without a matching release must not be joined to the new
    // one.
    if (!_blur_active_stroke_norm.empty()) {
        _invalidate_blur_overlay_cache();
        _blur_active_stroke_norm.clear();
    }
    _append_active_blur_point(event->position());
    event->accept();
    viewport()->update();
}

void VideoGraphicsView::mouseMoveEvent(QMouseEvent *event)
{
    if (!is_drawing_event(event, true)) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    _append_active_blur_point(event->position());
    event->accept();
    viewport()->update();
}

void VideoGraphicsView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!is_drawing_event(event, false)) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    if (!_blur_active_stroke_norm.empty()) {
        _append_active_blur_point(event->position());
        // A click without movement adds no second point, so it is committed as a stroke of one
        // point, drawn later as a dot. The payload is rebuilt before the host is told, so that a
        // host reading it back finds the new stroke.
        _blur_strokes_norm.push_back(_blur_active_stroke_norm);
        _blur_mask_payload_norm = _normalized_blur_mask_payload_from_parts(
            _blur_strokes_norm, _blur_stroke_thickness_norm);
    }
    _blur_active_stroke_norm.clear();
    // Needed even if the release added no point: the stroke now counts as committed, and with
    // three or more points its shape changes from a line to a filled area.
    _invalidate_blur_overlay_cache();
    try {
        if (mask_host_) {
            mask_host_->_notify_blur_stroke_committed();
            // The host decides whether the overlay stays visible; without a host it is shown as
            // long as there is a committed stroke.
            mask_host_->_update_blur_preview_visibility_for_ms(std::nullopt);
        } else {
            setBlurOverlayPreviewVisible(hasBlurMask());
        }
    } catch (...) {
        // The stroke is committed; a failing host changes nothing here.
    }
    event->accept();
    viewport()->update();
}

// ---- Overlay and effect preview ----

void VideoGraphicsView::setBlurPreviewEffectMode(const QVariant &mode)
{
    const QString effect = parse_standalone_mask_effect(mode, STANDALONE_MASK_EFFECT_DEFAULT);
    if (effect == _blur_preview_effect_mode)
        return;
    _blur_preview_effect_mode = effect;
    // Only the effect image depends on the mode. The overlay path stays cached, since the strokes
    // have not changed.
    _preview_effect_cache_key.reset();
    _preview_effect_cache_image.reset();
    viewport()->update();
}

void VideoGraphicsView::setBlurPreviewStrength(const QVariant &strength)
{
    const int value = parse_standalone_blur_strength(strength, STANDALONE_BLUR_STRENGTH_DEFAULT);
    if (value == _blur_preview_strength)
        return;
    _blur_preview_strength = value;
    _preview_effect_cache_key.reset();
    _preview_effect_cache_image.reset();
    viewport()->update();
}

// A null image is ignored and the former frame kept. No repaint is requested here, so the new
// frame appears in the overlay at the next paint.
void VideoGraphicsView::setPreviewFrameImage(const QImage &image)
{
    if (image.isNull())
        return;
    _preview_frame_image = image.format() == QImage::Format_ARGB32
                               ? image
                               : image.convertToFormat(QImage::Format_ARGB32);
    _preview_effect_cache_key.reset();
    _preview_effect_cache_image.reset();
}

// Tells whether a frame is worth supplying, using the same visibility conditions as
// drawForeground. The black effect needs none, because it can be filled as a plain colour.
bool VideoGraphicsView::needsPreviewFrameImage() const
{
    const bool any_strokes = !_blur_reference_strokes_norm.empty() || !_blur_strokes_norm.empty() ||
                             !_blur_active_stroke_norm.empty();
    if (!any_strokes)
        return false;
    if (!_blur_overlay_preview_visible && _blur_active_stroke_norm.empty())
        return false;
    return resolved_effect(_blur_preview_effect_mode) != QStringLiteral("black");
}

// Turns one normalised stroke into an area in view pixels. One point gives a dot as wide as the
// pen. Three or more points with close_shape set give the region they enclose, so circling an
// object masks all of it. Other strokes give the band a round pen would cover.
QPainterPath VideoGraphicsView::_stroke_to_mask_shape_path(const MaskStroke &stroke, double cx,
                                                           double cy, double cw, double ch,
                                                           int pen_px, bool close_shape)
{
    std::vector<QPointF> pts;
    pts.reserve(stroke.size());
    for (const QPointF &p : stroke)
        pts.emplace_back(double(nearest(cx + p.x() * cw)), double(nearest(cy + p.y() * ch)));
    QPainterPath path;
    if (pts.empty())
        return path;
    if (pts.size() == 1) {
        const double r = std::max(1.0, 0.5 * pen_px);
        path.addEllipse(pts.front(), r, r);
        return path;
    }
    if (close_shape && pts.size() >= 3) {
        path.moveTo(pts.front());
        for (size_t i = 1; i < pts.size(); ++i)
            path.lineTo(pts[i]);
        path.closeSubpath();
        // With the odd-even rule a stroke that loops over itself would leave holes where it
        // encloses an area twice.
        path.setFillRule(Qt::WindingFill);
        return path;
    }
    QPainterPath line;
    line.moveTo(pts.front());
    for (size_t i = 1; i < pts.size(); ++i)
        line.lineTo(pts[i]);
    QPainterPathStroker stroker;
    stroker.setWidth(pen_px);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

// Joins all strokes into one mask path, plus a centre line for the stroke in progress. The result
// is reused while the revision and the rounded picture rectangle stay the same, so ordinary video
// repaints skip the costly union.
VideoGraphicsView::OverlayPaths VideoGraphicsView::_cached_blur_overlay_paths(const QRectF &content)
{
    const double cx = content.x();
    const double cy = content.y();
    const double cw = std::max(1.0, content.width());
    const double ch = std::max(1.0, content.height());
    const std::array<long long, 5> key{_blur_overlay_geometry_rev, nearest(cx), nearest(cy),
                                       nearest(cw), nearest(ch)};
    if (_blur_overlay_cache_key && *_blur_overlay_cache_key == key &&
        _blur_overlay_cache_mask_path && _blur_overlay_cache_guide_path)
        return {*_blur_overlay_cache_mask_path, *_blur_overlay_cache_guide_path,
                _blur_overlay_cache_max_pen_px};

    // Points into the stroke members instead of copying them, which holds because no stroke
    // changes during this call.
    struct Item
    {
        const MaskStroke *points;
        bool active;
        double thickness;
    };
    std::vector<Item> items;
    for (const MaskStroke &s : _blur_reference_strokes_norm)
        items.push_back({&s, false, _blur_reference_stroke_thickness_norm});
    for (const MaskStroke &s : _blur_strokes_norm)
        items.push_back({&s, false, _blur_stroke_thickness_norm});
    if (!_blur_active_stroke_norm.empty())
        items.push_back({&_blur_active_stroke_norm, true, _blur_stroke_thickness_norm});

    if (items.empty()) {
        _blur_overlay_cache_key = key;
        _blur_overlay_cache_mask_path = QPainterPath();
        _blur_overlay_cache_guide_path = QPainterPath();
        _blur_overlay_cache_max_pen_px = 2;
        return {QPainterPath(), QPainterPath(), 2};
    }

    QPainterPath mask;
    mask.setFillRule(Qt::WindingFill);
    int max_pen = 2;
    std::vector<int> pens;
    pens.reserve(items.size());
    for (const Item &item : items) {
        const double t =
            item.thickness == 0.0 ? STANDALONE_BLUR_MASK_THICKNESS_NORM : item.thickness;
        // Thickness is a share of the picture's shorter side: 0.05 on 640 by 360 gives 18 pixels.
        // At least 2 are used so that a stroke stays visible in a tiny view.
        const int pen_px = static_cast<int>(std::max(2LL, nearest(std::min(cw, ch) * t)));
        pens.push_back(pen_px);
        max_pen = std::max(max_pen, pen_px);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        // The active stroke is passed as open, so it looks like a line under the cursor and
        // becomes a filled area once committed.
        const QPainterPath shape =
            _stroke_to_mask_shape_path(*items[i].points, cx, cy, cw, ch, pens[i], !items[i].active);
        if (shape.isEmpty())
            continue;
        // Uniting the shapes keeps overlaps from showing inner edges when the outline is drawn.
        mask = mask.united(shape);
    }

    QPainterPath guide;
    if (_blur_active_stroke_norm.size() >= 2) {
        const MaskStroke &a = _blur_active_stroke_norm;
        guide.moveTo(cx + a.front().x() * cw, cy + a.front().y() * ch);
        for (size_t i = 1; i < a.size(); ++i)
            guide.lineTo(cx + a[i].x() * cw, cy + a[i].y() * ch);
    }

    _blur_overlay_cache_key = key;
    _blur_overlay_cache_mask_path = mask;
    _blur_overlay_cache_guide_path = guide;
    _blur_overlay_cache_max_pen_px = max_pen;
    return {mask, guide, max_pen};
}

// Builds the picture that shows through the mask, in the size of the video area. No frame or an
// empty size gives nullopt, and the caller then paints a plain colour.
std::optional<QImage> VideoGraphicsView::_effect_preview_image(int w, int h)
{
    if (!_preview_frame_image || _preview_frame_image->isNull() || w <= 0 || h <= 0)
        return std::nullopt;
    const QString effect = resolved_effect(_blur_preview_effect_mode);
    const int strength = resolved_strength(_blur_preview_strength);
    // The frame's cacheKey changes with its image data, so a new frame misses the cache even
    // without the explicit resets in the setters.
    const EffectCacheKey key{w, h, effect, strength, _preview_frame_image->cacheKey()};
    if (_preview_effect_cache_key && *_preview_effect_cache_key == key &&
        _preview_effect_cache_image)
        return *_preview_effect_cache_image;

    QImage out;
    if (effect == QStringLiteral("black")) {
        out = QImage(w, h, QImage::Format_ARGB32);
        out.fill(QColor(0, 0, 0, black_alpha(strength)));
    } else {
        const QImage base =
            _preview_frame_image->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (base.isNull())
            return std::nullopt;
        if (effect == QStringLiteral("pixelate")) {
            // Strength 10 gives blocks of 16 pixels, strength 1 is raised to 8 and strength 40
            // held at 32. At 640 by 360 a block of 16 shrinks the picture to 40 by 22; enlarging
            // it without smoothing leaves hard-edged squares.
            const int block = std::max(8, std::min(32, 6 + strength));
            const int sw = static_cast<int>(std::max(1LL, nearest(double(w) / block)));
            const int sh = static_cast<int>(std::max(1LL, nearest(double(h) / block)));
            out = base.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                      .scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        } else {
            const int divisor = standalone_mask_preview_downsample_divisor(strength);
            const int sw = static_cast<int>(std::max(1LL, nearest(double(w) / divisor)));
            const int sh = static_cast<int>(std::max(1LL, nearest(double(h) / divisor)));
            // Shrinking and enlarging with smoothing loses fine detail and so gives a cheap blur;
            // a larger divisor makes it stronger.
            out = base.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    _preview_effect_cache_key = key;
    _preview_effect_cache_image = out;
    return out;
}

// The focus ring is part of the foreground and no scene item changes with focus, so the repaint
// must be requested here and on focus loss.
void VideoGraphicsView::focusInEvent(QFocusEvent *event)
{
    QGraphicsView::focusInEvent(event);
    viewport()->update();
}

void VideoGraphicsView::focusOutEvent(QFocusEvent *event)
{
    QGraphicsView::focusOutEvent(event);
    viewport()->update();
}

void VideoGraphicsView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QGraphicsView::drawForeground(painter, rect);
    // The focus mark of the window's other controls: a purple ring, here
    // along the picture's edge.
    if (hasFocus()) {
        painter->save();
        // The ring is meant in viewport pixels, free of any scene transform. Moving the rectangle
        // in by 1 keeps the 2-pixel pen, which is centred on the line, inside the viewport.
        painter->resetTransform();
        painter->setPen(QPen(QColor(INFO_PURPLE), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
        painter->restore();
    }
    const bool drawing = !_blur_active_stroke_norm.empty();
    if (!_blur_overlay_preview_visible && !drawing)
        return;
    if (_blur_reference_strokes_norm.empty() && _blur_strokes_norm.empty() && !drawing)
        return;
    const QRectF content = _video_content_rect_in_view();
    const double cx = content.x();
    const double cy = content.y();
    const double cw = std::max(1.0, content.width());
    const double ch = std::max(1.0, content.height());
    const OverlayPaths paths = _cached_blur_overlay_paths(content);
    if (paths.mask.isEmpty())
        return;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QString effect = resolved_effect(_blur_preview_effect_mode);
    const std::optional<QImage> image =
        _effect_preview_image(static_cast<int>(nearest(cw)), static_cast<int>(nearest(ch)));
    if (image) {
        // The image covers the whole video area; the clip lets it appear just inside the strokes.
        painter->setClipPath(paths.mask);
        painter->drawImage(QPointF(cx, cy), *image);
    } else if (effect == QStringLiteral("black")) {
        painter->fillPath(paths.mask,
                          QColor(0, 0, 0, black_alpha(resolved_strength(_blur_preview_strength))));
    } else {
        // Without a frame the other effects cannot be previewed, so a translucent amber marks the
        // masked area instead.
        painter->fillPath(paths.mask, QColor(255, 186, 0, 150));
    }

    const QColor edge_colour =
        effect == QStringLiteral("black") ? QColor(255, 186, 0, 230) : QColor(245, 245, 245, 220);
    // Edge and guide widths follow the widest pen: 18 pixels give an edge of 2 and a guide of 6.
    const int edge_width = static_cast<int>(std::max(1LL, nearest(paths.max_pen_px * 0.1)));
    // With the clip still on, the outer half of the edge line would be cut away.
    painter->setClipping(false);
    painter->setPen(QPen(QBrush(edge_colour), edge_width));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(paths.mask);

    if (!paths.guide.isEmpty()) {
        const int guide_width = static_cast<int>(std::max(2LL, nearest(paths.max_pen_px * 0.35)));
        painter->setPen(QPen(QBrush(QColor(255, 255, 255, 235)), guide_width, Qt::SolidLine,
                             Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(paths.guide);
    }
    painter->restore();
}

} // namespace purlo

/*
 * Turns the one base image of an icons folder into icons of many sizes and keeps each result until
 * the file changes. The pictures come either from a worker thread, which renders the svg into
 * QImages ahead of time, or from the icon engine on the GUI thread when no such drawing fits. Both
 * ways trim the borders with opaque_bounds and lay out the rest with inset_canvases, so they must
 * use the same threshold and insets. The GUI thread starts the worker, collects its result through
 * _finish_drawing_app_icon and alone touches the shared future and result.
 */
#include "services/icons.h"

#include "model/app_constants.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <future>
#include <type_traits>

namespace purlo {

namespace {

std::optional<QString> base_icon_path(const QString &icons_dir)
{
    const QDir dir(icons_dir);
    // The order is the preference: the .ico wins when both files exist, and then the worker draws
    // nothing, since it takes only an svg.
    for (const QString &name : {APP_ICON_ICO_FILE, APP_ICON_SVG_FILE}) {
        const QString path = dir.filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<QIcon> load_base_icon(const QString &icons_dir)
{
    if (const auto path = base_icon_path(icons_dir))
        return QIcon(*path);
    return std::nullopt;
}

// The base image as a file: a drawing of it stands while this stays the same.
struct BaseFile
{
    QString path;
    QDateTime modified;
    // A default record has an empty path and size -1, so it never equals the record of a file that
    // was found.
    qint64 size = -1;
    bool operator==(const BaseFile &) const = default;
};

std::optional<BaseFile> base_file(const QString &icons_dir)
{
    const std::optional<QString> path = base_icon_path(icons_dir);
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    return BaseFile{*path, info.lastModified(), info.size()};
}

// An icon drawn from the base image, kept while that image stays the same
// file: the application, the window, the tray and every dialog ask for it,
// and each drawing renders, trims and scales the image again.
struct DrawnIcon
{
    BaseFile file;
    QIcon icon;
};

template <typename Draw> QIcon drawn_once(DrawnIcon &kept, const QString &icons_dir, Draw draw)
{
    const std::optional<BaseFile> file = base_file(icons_dir);
    // Without a base file nothing is kept, so an image that appears later is picked up by the next
    // call.
    if (!file)
        return draw();
    // The file's record was taken before draw() runs. If the image is replaced during the drawing,
    // the kept record is the older one and the next call draws again.
    if (kept.icon.isNull() || kept.file != *file)
        kept = {*file, draw()};
    return kept.icon;
}

// The box of the pixels whose alpha reaches the threshold; none when no
// pixel does.
std::optional<QRect> opaque_bounds(const QImage &picture, int alpha_threshold)
{
    // The scan below reads each row as 32-bit QRgb values, which holds only for a 32-bit format
    // such as this one.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // The bounds start inside out, so the first matching pixel sets all four. With no match, or an
    // empty image, right stays -1 and the test after the loop gives none.
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(row[x]) >= alpha_threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < left || bottom < top)
        return std::nullopt;
    // Both edges are inclusive, hence the + 1: matches in columns 3 to 6 give a width of 4.
    return QRect(left, top, right - left + 1, bottom - top + 1);
}

// The unnamed picture only selects the overload, so inset_canvases gets a canvas of its source's
// type. The worker needs the QImage one, as pixmaps belong to the GUI thread.
QPixmap blank_canvas(const QPixmap &, int size)
{
    QPixmap canvas(size, size);
    canvas.fill(Qt::transparent);
    return canvas;
}

// What a raster pixmap filled with transparency holds.
QImage blank_canvas(const QImage &, int size)
{
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    return canvas;
}

// `source` scaled into each size's canvas inside its inset. Pixmaps and
// images take the same raster drawing, so both give the same pixels.
template <typename Picture>
QList<Picture> inset_canvases(const Picture &source, const QList<int> &sizes, int inset_small,
                              int inset_large)
{
    QList<Picture> canvases;
    for (const int sz : sizes) {
        Picture canvas = blank_canvas(source, sz);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const int inset = sz <= 24 ? inset_small : inset_large;
        // A 24 px canvas with inset 1 leaves a box of 22, a 32 px one with inset 2 a box of 28.
        // The floor of 1 keeps the box valid when the insets use up the whole canvas.
        const int box = std::max(1, sz - 2 * inset);
        // The aspect ratio is kept, so one side may fall short of the box and is centred: a 100 x
        // 50 source in the 28 box becomes 28 x 14 and lands at (2, 9) on the 32 px canvas.
        const Picture scaled = source.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if constexpr (std::is_same_v<Picture, QImage>)
            painter.drawImage((sz - scaled.width()) / 2, (sz - scaled.height()) / 2, scaled);
        else
            painter.drawPixmap((sz - scaled.width()) / 2, (sz - scaled.height()) / 2, scaled);
        // Painting must end before the canvas is shared with the list.
        painter.end();
        canvases.append(canvas);
    }
    return canvases;
}

// The application's and tray's pictures, drawn on another thread while the
// window is made. They are taken only when the base image is still the same
// file and the screens are at one device pixel per pixel, where the icon
// engine's 256 px drawing is the plain one below.
struct PredrawnCanvases
{
    BaseFile file;
    // Keyed by the canvas edge in pixels. It stays empty when the worker could draw nothing, and
    // lookups then miss.
    QMap<int, QImage> by_size;
};

// Both used on the GUI thread only.
std::future<PredrawnCanvases> predraw_pending;
// Kept after it is collected, because app_icon and tray_icon both read from it.
std::optional<PredrawnCanvases> predraw_done;

bool at_one_pixel_ratio()
{
    // The application reports the highest ratio among its screens, so a single scaled screen is
    // enough to rule out the predrawn pictures.
    return !qGuiApp || qGuiApp->devicePixelRatio() <= 1.0;
}

// What the svg icon engine draws at 256 px, then trimmed and inset as
// `_build_inset_icon` does.
PredrawnCanvases predraw_canvases(const QString &icons_dir)
{
    PredrawnCanvases drawn;
    try {
        const std::optional<BaseFile> file = base_file(icons_dir);
        if (!file || !file->path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive))
            return drawn;
        // Recorded before the rendering, so an image replaced meanwhile no longer matches in
        // _predrawn_icon and the drawing is passed over.
        drawn.file = *file;
        QSvgRenderer renderer(file->path);
        if (!renderer.isValid())
            return drawn;
        QSize actual = renderer.defaultSize();
        // A 64 x 32 default size becomes 256 x 128. A size of 0 x 0 is left alone and refused by
        // the next test.
        if (!actual.isNull())
            actual.scale(QSize(256, 256), Qt::KeepAspectRatio);
        if (actual.isEmpty())
            return drawn;
        QImage rendered(actual, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, and stray alpha would spoil the trimming.
        rendered.fill(0);
        QPainter painter(&rendered);
        renderer.render(&painter);
        painter.end();
        const std::optional<QRect> box = opaque_bounds(rendered, APP_ICON_TRIM_ALPHA);
        const QImage source = box ? rendered.copy(*box) : rendered;
        // The insets 1 and 2 repeat those of app_icon and tray_icon. APP_ICON_SIZES contains each
        // tray size, so this one drawing serves both icons.
        const QList<QImage> canvases = inset_canvases(source, APP_ICON_SIZES, 1, 2);
        for (qsizetype i = 0; i < canvases.size(); ++i)
            drawn.by_size.insert(APP_ICON_SIZES.at(i), canvases.at(i));
    } catch (...) {
        // An exception let out here would be rethrown by get() on the GUI thread. An empty map
        // instead sends callers to the ordinary drawing.
        drawn.by_size.clear();
    }
    return drawn;
}

} // namespace

std::optional<QIcon> _predrawn_icon(const QString &icons_dir, const QList<int> &sizes)
{
    _finish_drawing_app_icon();
    // The ratio is tested again because the screens may have changed since the drawing was
    // started.
    if (!predraw_done || !at_one_pixel_ratio())
        return std::nullopt;
    const std::optional<BaseFile> file = base_file(icons_dir);
    if (!file || *file != predraw_done->file)
        return std::nullopt;
    QIcon icon;
    for (const int sz : sizes) {
        const auto it = predraw_done->by_size.constFind(sz);
        // One missing size rejects the whole icon, so the caller never gets a partial set.
        if (it == predraw_done->by_size.constEnd())
            return std::nullopt;
        // The change from image to pixmap happens here, on the GUI thread, and not in the worker.
        icon.addPixmap(QPixmap::fromImage(*it));
    }
    return icon;
}

QIcon blank_icon()
{
    QPixmap pix(1, 1);
    pix.fill(Qt::transparent);
    return QIcon(pix);
}

QPixmap _trim_transparent_pixmap(const QPixmap &pix, int alpha_threshold)
{
    if (pix.isNull())
        return pix;
    const std::optional<QRect> box = opaque_bounds(pix.toImage(), alpha_threshold);
    return box ? pix.copy(*box) : pix;
}

QIcon _build_inset_icon(const QIcon &base, const QList<int> &sizes, int inset_small,
                        int inset_large, int trim_alpha_threshold)
{
    if (base.isNull())
        return base;
    try {
        // A negative threshold acts as 0, which every pixel reaches, so nothing is trimmed.
        const QPixmap source =
            _trim_transparent_pixmap(base.pixmap(256, 256), std::max(0, trim_alpha_threshold));
        if (source.isNull())
            return base;
        QIcon icon;
        for (const QPixmap &canvas : inset_canvases(source, sizes, inset_small, inset_large))
            icon.addPixmap(canvas);
        // An empty list of sizes leaves the new icon null, and the base is returned in its place.
        return icon.isNull() ? base : icon;
    } catch (...) {
        return base;
    }
}

QIcon app_icon(const QString &icons_dir)
{
    // One slot serves all folders: asking for another folder's icon replaces the kept one, as the
    // path is part of the comparison.
    static DrawnIcon kept;
    return drawn_once(kept, icons_dir, [&icons_dir] {
        if (auto predrawn = _predrawn_icon(icons_dir, APP_ICON_SIZES))
            return *predrawn;
        const auto base = load_base_icon(icons_dir);
        if (!base)
            return blank_icon();
        return _build_inset_icon(*base, APP_ICON_SIZES, 1, 2, APP_ICON_TRIM_ALPHA);
    });
}

QIcon tray_icon(const QString &icons_dir)
{
    static DrawnIcon kept;
    return drawn_once(kept, icons_dir, [&icons_dir] {
        if (auto predrawn = _predrawn_icon(icons_dir, TRAY_ICON_SIZES))
            return *predrawn;
        const std::optional<QIcon> loaded = load_base_icon(icons_dir);
        // Without a base image app_icon supplies its blank icon, so the tray still gets a non-null
        // one.
        const QIcon base = loaded ? *loaded : app_icon(icons_dir);
        try {
            return _build_inset_icon(base, TRAY_ICON_SIZES, 1, 2, APP_ICON_TRIM_ALPHA);
        } catch (...) {
            return base;
        }
    });
}

void _start_drawing_app_icon(const QString &icons_dir)
{
    // The future stays valid from the start until it is collected, so a second call in between
    // does nothing. After _finish_drawing_app_icon a new drawing can start.
    if (predraw_pending.valid() || !at_one_pixel_ratio())
        return;
    // The async policy forces a real thread; a deferred task would run only inside get(), on the
    // GUI thread. std::async copies icons_dir, so the caller's string may go away.
    predraw_pending = std::async(std::launch::async, predraw_canvases, icons_dir);
}

void _finish_drawing_app_icon()
{
    // get() empties the future, so further calls skip this and leave the collected result in
    // place.
    if (predraw_pending.valid())
        predraw_done = predraw_pending.get();
}

void _start_drawing_app_icon()
{
    _start_drawing_app_icon(ICONS_DIR());
}

QIcon app_icon()
{
    return app_icon(ICONS_DIR());
}

QIcon tray_icon()
{
    return tray_icon(ICONS_DIR());
}

QPixmap _purple_info_icon_pixmap(int size)
{
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter painter(&pix);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(INFO_PURPLE));
    painter.drawEllipse(1, 1, size - 2, size - 2);
    QFont font;
    font.setBold(true);
    // The default 56 gives 30 px (30.8 cut down); a size of 30 would give 16 and is raised to 20.
    font.setPixelSize(std::max(20, static_cast<int>(size * 0.55)));
    painter.setFont(font);
    painter.setPen(QColor(Qt::white));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("i"));
    painter.end();
    return pix;
}

std::optional<QString> _quick_guide_image_path(const QStringList &candidates)
{
    // The first existing path wins, so the list's order is the preference. An empty list gives
    // none.
    for (const QString &path : candidates) {
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> _quick_guide_image_path()
{
    return _quick_guide_image_path(QUICK_GUIDE_IMAGE_CANDIDATES());
}

} // namespace purlo

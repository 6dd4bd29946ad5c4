#include "services/icons.h"

#include "model/app_constants.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace purlo {

namespace {

std::optional<QString> base_icon_path(const QString &icons_dir)
{
    const QDir dir(icons_dir);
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

// An icon drawn from the base image, kept while that image stays the same
// file: the application, the window, the tray and every dialog ask for it,
// and each drawing renders, trims and scales the image again.
struct DrawnIcon
{
    QString base_path;
    QDateTime modified;
    qint64 size = -1;
    QIcon icon;
};

template <typename Draw> QIcon drawn_once(DrawnIcon &kept, const QString &icons_dir, Draw draw)
{
    const std::optional<QString> path = base_icon_path(icons_dir);
    if (!path)
        return draw();
    const QFileInfo info(*path);
    if (kept.icon.isNull() || kept.base_path != *path || kept.modified != info.lastModified() ||
        kept.size != info.size()) {
        kept = {*path, info.lastModified(), info.size(), draw()};
    }
    return kept.icon;
}

} // namespace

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
    const QImage image = pix.toImage().convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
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
        return pix;
    return pix.copy(left, top, right - left + 1, bottom - top + 1);
}

QIcon _build_inset_icon(const QIcon &base, const QList<int> &sizes, int inset_small,
                        int inset_large, int trim_alpha_threshold)
{
    if (base.isNull())
        return base;
    try {
        const QPixmap source =
            _trim_transparent_pixmap(base.pixmap(256, 256), std::max(0, trim_alpha_threshold));
        if (source.isNull())
            return base;
        QIcon icon;
        for (const int sz : sizes) {
            QPixmap canvas(sz, sz);
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            const int inset = sz <= 24 ? inset_small : inset_large;
            const int box = std::max(1, sz - 2 * inset);
            const QPixmap scaled =
                source.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter.drawPixmap((sz - scaled.width()) / 2, (sz - scaled.height()) / 2, scaled);
            painter.end();
            icon.addPixmap(canvas);
        }
        return icon.isNull() ? base : icon;
    } catch (...) {
        return base;
    }
}

QIcon app_icon(const QString &icons_dir)
{
    static DrawnIcon kept;
    return drawn_once(kept, icons_dir, [&icons_dir] {
        const auto base = load_base_icon(icons_dir);
        if (!base)
            return blank_icon();
        return _build_inset_icon(*base, APP_ICON_SIZES, 1, 2, 8);
    });
}

QIcon tray_icon(const QString &icons_dir)
{
    static DrawnIcon kept;
    return drawn_once(kept, icons_dir, [&icons_dir] {
        const std::optional<QIcon> loaded = load_base_icon(icons_dir);
        const QIcon base = loaded ? *loaded : app_icon(icons_dir);
        try {
            return _build_inset_icon(base, TRAY_ICON_SIZES, 1, 2, 8);
        } catch (...) {
            return base;
        }
    });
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
    font.setPixelSize(std::max(20, static_cast<int>(size * 0.55)));
    painter.setFont(font);
    painter.setPen(QColor(Qt::white));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("i"));
    painter.end();
    return pix;
}

std::optional<QString> _quick_guide_image_path(const QStringList &candidates)
{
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

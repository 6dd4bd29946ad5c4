#pragma once

// The application and tray icons, drawn at run time from one image in the
// icons folder, and the purple information icon of message boxes.

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <optional>

namespace purlo
{

inline const QList<int> APP_ICON_SIZES{16, 20, 24, 32, 40, 48, 64, 96, 128, 256};
inline const QList<int> TRAY_ICON_SIZES{16, 20, 24, 32, 40, 48, 64};
inline const QString APP_ICON_ICO_FILE = QStringLiteral("thumbnail-match-square.ico");
inline const QString APP_ICON_SVG_FILE = QStringLiteral("thumbnail-match-square.svg");
// The alpha from which the base image's pixels count when it is trimmed.
inline constexpr int APP_ICON_TRIM_ALPHA = 8;

// One 1 x 1 transparent pixmap.
QIcon blank_icon();

// The bounding box of the pixels whose alpha reaches the threshold; `pix`
// itself when it is null or has no such pixel.
QPixmap _trim_transparent_pixmap(const QPixmap &pix, int alpha_threshold = 16);

// The trimmed 256 px rendering of `base`, centred on a transparent canvas per
// size with an inset of `inset_small` up to 24 px and `inset_large` above.
QIcon _build_inset_icon(const QIcon &base, const QList<int> &sizes, int inset_small = 1,
                        int inset_large = 2, int trim_alpha_threshold = 16);

QIcon app_icon();
QIcon tray_icon();
// Starts drawing both icons' pictures on another thread for their first use
// to take; call it on the GUI thread, some time before that use. A drawing
// already under way is kept.
void _start_drawing_app_icon();
void _start_drawing_app_icon(const QString &icons_dir);
// Waits for a drawing under way: it paints, so it must end before the
// application object does.
void _finish_drawing_app_icon();
// The icon of `sizes` from the pictures drawn so, waiting for them; none when
// no drawing was started, or it was of another base image than the folder
// holds now.
std::optional<QIcon> _predrawn_icon(const QString &icons_dir, const QList<int> &sizes);
// The same from another icons folder.
QIcon app_icon(const QString &icons_dir);
QIcon tray_icon(const QString &icons_dir);

// A purple circle with a white bold "i".
QPixmap _purple_info_icon_pixmap(int size = 56);

// The first quick-guide image that exists.
std::optional<QString> _quick_guide_image_path();
std::optional<QString> _quick_guide_image_path(const QStringList &candidates);

} // namespace purlo

#pragma once

#include <QStringList>

namespace purlo {

// Subtitle files beside `video` named after it, best first: exact names, then
// by format, then by case-folded name. Never fails (errors are logged).
QStringList _matching_subtitles_for_video_path(const QString &video);

} // namespace purlo

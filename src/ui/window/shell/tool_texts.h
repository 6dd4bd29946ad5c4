#pragma once

// The texts that name missing FFmpeg tools.

#include <QString>
#include <QStringList>

namespace purlo {

// "FFMPEG" whenever ffmpeg is missing (ffprobe then goes unnamed); else the
// missing names upper-cased, joined by ", ".
QString missing_tools_text(const QStringList &missing);
// The status text of the start-up check.
QString missing_tools_status_text(const QStringList &missing);
// The status text of a refused export.
QString export_blocked_status_text(const QStringList &missing);

} // namespace purlo

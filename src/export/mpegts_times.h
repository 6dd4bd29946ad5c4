#pragma once

// MPEG-TS keeps its time stamps well past 0 (FFmpeg's writer starts them at
// 1.4 s plus the decoding delay); a file written from such a source keeps the
// source's own, so the first picture is where the source has it.

#include <QString>
#include <QStringList>

namespace purlo {

// ".ts", ".m2ts" and ".mts", in any case.
bool is_mpegts_suffix(const QString &suffix);

// The output options that write an MPEG-TS file's time stamps as the
// source's own: FFmpeg's time line of the command (which counts from the
// source's start) moved by that start, and the writer's own delay left out.
// Empty for another container, or a source that starts near 0, whose
// pictures could then get times before 0.
QStringList mpegts_source_times_args(const QString &source, const QString &out_suffix);

} // namespace purlo

#pragma once

#include <QString>

namespace purlo
{

// The media path as given to ffmpeg/ffprobe: made absolute (links kept), so a
// name such as "-x.mp4" or "concat:a" is never read as an option or protocol.
QString _ffmpeg_input_path(const QString &path);

} // namespace purlo

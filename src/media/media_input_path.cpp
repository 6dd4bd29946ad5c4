/*
 * Resolves a relative media path against the working folder; empty stays empty.
 */
#include "media/media_input_path.h"

#include <QDir>

namespace purlo
{

QString _ffmpeg_input_path(const QString &path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir::current().absoluteFilePath(path);
}

} // namespace purlo

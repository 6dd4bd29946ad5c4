// What the user is told of a file whose probe ran and rejected it: a file Purlo may not read
// is named as such, anything else is no readable media.

#include "ui/window/intake/media_intake.h"

#include <QFile>
#include <QFileInfo>

namespace purlo {

bool MediaIntake::_source_read_refused(const QString &video)
{
    if (!QFileInfo(video).isFile())
        return false;
    QFile file(video);
    return !file.open(QIODevice::ReadOnly);
}

QString MediaIntake::_not_media_reason(const QString &video)
{
    return _source_read_refused(video) ? QStringLiteral("Purlo is not allowed to read this file.")
                                       : QStringLiteral("Not readable media.");
}

} // namespace purlo

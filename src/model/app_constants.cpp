#include "model/app_constants.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace purlo {

QString BASE_DIR()
{
    static const QString dir = [] {
        const QFileInfo self(QStringLiteral("/proc/self/exe"));
        const QString target = self.canonicalFilePath();
        return QFileInfo(target).absolutePath();
    }();
    return dir;
}

} // namespace purlo

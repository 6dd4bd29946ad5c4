#include "export/concat_list.h"

#include <QSaveFile>

#include <stdexcept>

namespace purlo {

void _write_concat_list(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    const QByteArray bytes = (lines.join(u'\n') + u'\n').toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(
            ("Could not write " + path + ": " + file.errorString()).toStdString());
}

} // namespace purlo

/*
 * Writes through QSaveFile, so the target receives the complete list at commit and keeps its
 * former content when opening, writing or committing fails.
 */
#include "export/concat_list.h"

#include "runtime/file_writes.h"

#include <QSaveFile>

#include <stdexcept>

namespace purlo {

void _write_concat_list(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    const QByteArray bytes = (lines.join(u'\n') + u'\n').toUtf8();
    if (!file.open(QIODevice::WriteOnly) || !write_all(file, bytes) || !file.commit())
        throw std::runtime_error(
            ("Could not write " + path + ": " + file.errorString()).toStdString());
}

} // namespace purlo

/*
 * Rewrites the "Path=" line of a trashed file's info entry in percent-escaped form. The entry is
 * read whole, changed in memory and written back only if a line changed; when a step fails, the
 * function returns without reporting it.
 */
#include "runtime/trash_info.h"

#include "runtime/file_writes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace purlo {

void escape_trash_info_path(const QString &path_in_trash, const QStringList &original_paths)
{
    const QFileInfo in_trash(path_in_trash);
    QDir trash = in_trash.dir(); // "<trash>/files"
    if (!trash.cdUp())
        return;
    const QString info_path = trash.filePath(QStringLiteral("info/") + in_trash.fileName() +
                                             QStringLiteral(".trashinfo"));
    QFile in(info_path);
    if (!in.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = in.readAll().split('\n');
    in.close();
    bool changed = false;
    for (QByteArray &line : lines) {
        if (!line.startsWith("Path="))
            continue;
        const QString value = QString::fromUtf8(line.mid(5));
        // A trash on another volume names the file relative to that volume.
        const bool raw =
            std::any_of(original_paths.begin(), original_paths.end(), [&](const QString &original) {
                // The added "/" makes the match end on a whole path part: "b.mp4" fits "/x/b.mp4"
                // but not "/x/ab.mp4".
                return !value.isEmpty() &&
                       (original == value || original.endsWith(QLatin1Char('/') + value));
            });
        // A raw "a%41.mp4" becomes "a%2541.mp4". A name with nothing to escape comes out unchanged
        // and causes no write.
        const QByteArray escaped = QUrl::toPercentEncoding(value, "/");
        if (raw && escaped != line.mid(5)) {
            line = "Path=" + escaped;
            changed = true;
        }
    }
    if (!changed)
        return;
    // QSaveFile replaces the entry only at commit, so a failed write leaves the old one whole.
    QSaveFile out(info_path);
    if (out.open(QIODevice::WriteOnly))
        if (write_all(out, lines.join('\n')))
            out.commit();
}

} // namespace purlo

/*
 * Writes a folder's entries through to the disk and turns a failure into a log line, so callers
 * get no error back.
 */
#include "services/folder_sync.h"

#include "runtime/file_system.h"
#include "services/app_log.h"

#include <QDir>
#include <QFileInfo>

namespace purlo {

void sync_written_folder(const QString &dir)
{
    QString reason;
    if (!sync_folder(dir, &reason))
        _log_text_line(QStringLiteral("[WARN] Could not write the entries of %1 through to the "
                                      "disk: %2")
                           .arg(QDir::toNativeSeparators(dir),
                                reason.isEmpty() ? QStringLiteral("unknown reason") : reason));
}

void sync_folder_of_written(const QString &path)
{
    // A bare name such as out.txt resolves against the current directory, so the folder is never
    // empty.
    sync_written_folder(QFileInfo(path).absolutePath());
}

} // namespace purlo

/*
 * Gives one install its private folder and three paths, and later clears them away. Only the
 * folder is created here, so a path may name no file yet. Keep the returned struct for the
 * cleanup: the names contain a time stamp.
 */
#include "update/install_report_files.h"

#include "runtime/session_temp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace purlo {

QString _install_stamp()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

InstallReportFiles _make_install_report_files(const QString &prefix)
{
    InstallReportFiles files;
    files.folder = _make_private_temp_dir(QStringLiteral("install-"));
    const QDir dir(files.folder);
    // Taken once, so that the three names share a stem even if the millisecond changes.
    const QString stem = prefix + _install_stamp();
    files.progress_file = dir.filePath(stem + QStringLiteral("_progress.txt"));
    files.done_file = dir.filePath(stem + QStringLiteral("_done.txt"));
    files.log_file = dir.filePath(stem + QStringLiteral(".log"));
    return files;
}

void _remove_install_report_files(const InstallReportFiles &files, bool keep_log)
{
    _safe_remove_path(files.progress_file);
    _safe_remove_path(files.done_file);
    if (!keep_log)
        _safe_remove_path(files.log_file);
    if (!files.folder.isEmpty())
        QDir().rmdir(files.folder); // only when empty
}

} // namespace purlo

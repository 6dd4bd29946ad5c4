#pragma once

// The three report files of one install, in a fresh private folder of the
// private temporary base (never under predictable shared names).

#include <QString>

namespace purlo {

struct InstallReportFiles
{
    QString folder;
    QString progress_file;
    QString done_file;
    QString log_file;
};

// Whole milliseconds since the Unix epoch, in decimal.
QString _install_stamp();

// "<prefix><stamp>_progress.txt", "<prefix><stamp>_done.txt" and
// "<prefix><stamp>.log" in a new private folder; `prefix` is e.g.
// "Purlo_WhisperX_". Throws std::runtime_error when the folder cannot be made.
InstallReportFiles _make_install_report_files(const QString &prefix);

// Removes the progress and done files, the log unless `keep_log`, and the
// folder once it is empty. Never fails.
void _remove_install_report_files(const InstallReportFiles &files, bool keep_log);

} // namespace purlo

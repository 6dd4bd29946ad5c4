#pragma once

// Disposal of an original after a successful export: to the Recycle Bin
// (the Trash here), or overwritten once with random bytes and deleted.

#include <QString>

#include <functional>
#include <optional>

namespace purlo {

// ok true with an empty message on success, else false with one line to show.
struct DisposalResult
{
    bool ok = false;
    QString message;
};

// Moves the file to the Recycle Bin. On a drive that has none (a USB stick,
// a network share) the shell would delete it for good, so it is kept and the
// result says so.
DisposalResult _send_file_to_recycle_bin(const QString &path);

#ifdef Q_OS_WIN
// What the shell tells about the volume at `root` (C:\ or \\server\share\ say):
// its drive type (GetDriveTypeW) and whether it answers a Recycle Bin query.
// Tests put in a drive without a bin.
struct RecycleBinDriveQueries
{
    std::function<unsigned(const QString &root)> drive_type;
    std::function<bool(const QString &root)> bin_answers;
};
// None puts back the system's own queries.
void _set_recycle_bin_drive_queries_for_tests(std::optional<RecycleBinDriveQueries> queries);
#endif

// One pass of random bytes over the whole file, a file sync, then delete.
// chunk_size: bytes per write, none or 0 = 1 MiB, at least 4096.
DisposalResult _secure_wipe_file_one_pass(const QString &path,
                                          std::optional<qint64> chunk_size = std::nullopt);

} // namespace purlo

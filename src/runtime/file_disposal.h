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

// Moves the file to the Recycle Bin. Where the shell would delete it for good
// instead, without asking (a drive without a bin, such as a USB stick or a
// network share; a bin set to remove files at once; a file larger than the
// bin), it is kept and the result says so. Success means the file left its
// folder and the bin took it.
DisposalResult _send_file_to_recycle_bin(const QString &path);

#ifdef Q_OS_WIN
// A volume's Recycle Bin settings, as Explorer keeps them per volume under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\BitBucket\Volume\{GUID}.
struct RecycleBinSettings
{
    // NukeOnDelete (or the "Do not move deleted files to the Recycle Bin"
    // policy): the shell deletes at once, without asking.
    bool removes_at_once = false;
    // MaxCapacity, in bytes; a larger file is deleted at once, without asking.
    qint64 max_bytes = 0;
};

// What the shell tells about the volume at `root` (C:\ or \\server\share\ say):
// its drive type (GetDriveTypeW), whether it answers a Recycle Bin query, its
// bin's settings, how many items its bin holds (none when it cannot say), and
// whether this user's bin there holds a record of the file at `original`
// (native path; none when the bin's records cannot be read).
// Tests put in drives and settings; a query left empty is the system's own.
struct RecycleBinDriveQueries
{
    std::function<unsigned(const QString &root)> drive_type;
    std::function<bool(const QString &root)> bin_answers;
    std::function<RecycleBinSettings(const QString &root)> bin_settings;
    std::function<std::optional<qint64>(const QString &root)> bin_items;
    std::function<std::optional<bool>(const QString &root, const QString &original)> bin_record;
};
// None puts back the system's own queries.
void _set_recycle_bin_drive_queries_for_tests(std::optional<RecycleBinDriveQueries> queries);

// The original path in a bin's "$I" record (the file the shell writes beside
// each item it keeps: version 1 with a fixed 260-character path, version 2
// with a counted one); none for anything else.
std::optional<QString> _recycle_bin_record_original(const QByteArray &record);

// The registry key, below HKCU, of the bin of the volume named
// "\\?\Volume{GUID}\"; empty for any other name.
QString _recycle_bin_volume_key(const QString &volume_name);
// The settings from the key's values (none: the value is not there) on a
// volume of `volume_bytes`. Without MaxCapacity Windows sizes the bin at 10%
// of the first 40 GB and 5% of the rest.
RecycleBinSettings _recycle_bin_settings_from(std::optional<quint32> nuke_on_delete,
                                              std::optional<quint32> max_capacity_mb,
                                              bool no_recycle_policy, qint64 volume_bytes);
#endif

// One pass of random bytes over the whole file, a file sync, then delete.
// chunk_size: bytes per write, none or 0 = 1 MiB, at least 4096.
DisposalResult _secure_wipe_file_one_pass(const QString &path,
                                          std::optional<qint64> chunk_size = std::nullopt);

} // namespace purlo

#pragma once

// The few file-system calls whose form differs between Linux and Windows:
// what stat tells about a file (links followed), whether a path names an
// entry at all (links not followed), a file's mode and times copied to
// another, a rename that replaces its target, and whether a folder takes
// new files.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace purlo {

struct FileTime
{
    qint64 sec = 0;
    qint64 nsec = 0; // 0 .. 999999999
    qint64 total_ns() const { return sec * 1000000000LL + nsec; }
    // Seconds as one float, formed as the system's own stat reports it.
    double seconds() const { return double(sec) + double(nsec) * 1e-9; }
};

struct FileStatus
{
    // The file's identity: the same pair is the same file.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    FileTime modified;
    FileTime accessed;
};

// The status of `path`, links followed; none when it cannot be had, with the
// system's reason in `error` when given.
std::optional<FileStatus> file_status(const QString &path, QString *error = nullptr);

// True when `path` names an entry, a dangling link included.
bool path_entry_exists(const QString &path);

// Gives `dst` the permission bits and the access and modification times of
// `src`; a failure is ignored.
void copy_file_mode_and_times(const QString &src, const QString &dst);

// Renames `from` to `to`, replacing an existing `to` in one step; false with
// the system's reason in `error` when given.
bool replace_file(const QString &from, const QString &to, QString *error = nullptr);

// The system's reason this user cannot create files in the folder `dir`;
// none when it can.
std::optional<QString> folder_write_problem(const QString &dir);

} // namespace purlo

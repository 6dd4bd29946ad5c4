#pragma once

// The few file-system calls whose form differs between Linux and Windows:
// what stat tells about a file (links followed), the identity of an entry
// (links not followed), whether a path names an entry at all, a file's mode
// and times copied to another, a rename that replaces its target, a file's
// data and a folder's entries written through to the disk, and whether a
// folder takes new files.

#include <QString>
#include <QtGlobal>

class QFileDevice;

#include <functional>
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

// Which file an entry is: the file itself ("device:inode"; on Windows the
// volume and the 128-bit file id) with its size and modification time, so
// that a later file given the same number is told apart from it.
struct FileIdentity
{
    QString file;
    qint64 size = 0;
    qint64 modified_ns = 0;
    // "<file>:<size>:<modified_ns>"
    QString text() const;
};

// The identity of the entry at `path` itself (a link is not followed); none
// when it cannot be read.
std::optional<FileIdentity> file_identity(const QString &path);

// True when `path` names an entry, a dangling link included.
bool path_entry_exists(const QString &path);

// Gives `dst` the permission bits and the access and modification times of
// `src`; a failure is ignored.
void copy_file_mode_and_times(const QString &src, const QString &dst);

// Renames `from` to `to`, replacing an existing `to` in one step; false with
// the system's reason in `error` when given.
bool replace_file(const QString &from, const QString &to, QString *error = nullptr);

// Writes what `file` (open for writing) holds through to the disk; false
// with the system's reason in `error` when given when it cannot. A file
// system that takes no such request (some shares) counts as done.
bool sync_file(QFileDevice &file, QString *error = nullptr);

// The same for the file at `path`, which this user may write.
bool sync_file_at(const QString &path, QString *error = nullptr);

// Writes the entries of the folder `dir` (a file just renamed into it)
// through to the disk where the system lets a program ask (not Windows,
// whose file systems keep a rename in their own journal); false when it
// cannot, with the system's reason in `error` when given.
bool sync_folder(const QString &dir, QString *error = nullptr);

// Tests: called with the path of each file or folder, right before it is
// written through to the disk; empty: none.
void _set_sync_observer_for_tests(std::function<void(const QString &)> observer);
// Tells the observer of tests (the forms of the sync functions call it).
void _observe_sync(const QString &path);

// The system's reason this user cannot create files in the folder `dir`;
// none when it can.
std::optional<QString> folder_write_problem(const QString &dir);

} // namespace purlo

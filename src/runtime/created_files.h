#pragma once

// Files an export makes in the user's folders (".part" copies, a subtitle
// waiting for its media, the second name of a file being replaced), written
// down in the run folder before they are made. A run killed before it could
// tidy up leaves that list behind, and the clean-up of its run folder uses it
// to take those files away again and to put back a file it was replacing.
// Each export's lines carry its own number and go once the export has ended,
// so the list holds only the exports still in flight. The clean-up touches
// only a file whose identity (file number, size and modification time) is
// the one written down, a number of 0 being none (on FAT and exFAT, which
// number files anew at each mount, and on FUSE mounts, which may, its size
// and modification time on its volume); anything else is left alone, and
// the log says why.

#include "runtime/file_system.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace purlo {

class CreatedFilesRecord
{
public:
    // A number of its own, unique within this run of the program.
    CreatedFilesRecord();
    // The lines of an export still recorded stay for the clean-up.
    ~CreatedFilesRecord() = default;
    CreatedFilesRecord(const CreatedFilesRecord &) = delete;
    CreatedFilesRecord &operator=(const CreatedFilesRecord &) = delete;

    // Creates a new empty file at the first free name "<path>.part",
    // "<path>.1.part", ... (never one that exists, whoever's it is) and
    // records it; returns that name. Throws std::runtime_error when none can
    // be made.
    QString claim_part_file(const QString &path);

    // The run's file `path` (a claimed ".part" name) is complete; its whole
    // identity is kept. With `moving_in`, that of the file about to be moved
    // onto `path`.
    void created_file_complete(const QString &path, const QString &moving_in = {});

    // `replacement` (a file of the run) is about to move onto `final_path`
    // ahead of the file that goes with it; `backup` holds what `final_path`
    // held (empty when it held nothing). Until it is done, the clean-up puts
    // that back (or takes the run's file away) while the run's file still
    // holds the name. The line is on the disk before this returns: throws
    // std::runtime_error when it cannot be, and the move must not be made.
    void replacing(const QString &backup, const QString &final_path, const QString &replacement);

    // `backup` is about to be made by moving the file it keeps there (the
    // disk has no second names); the clean-up then knows it by its name, size
    // and modification time. Throws std::runtime_error when the line cannot
    // be on the disk, and the move must not be made.
    void backup_by_move(const QString &backup);

    // The move onto `final_path` is final: only its backup is to be removed.
    void replacement_done(const QString &final_path);

    // The export has ended and tidied up after itself: its lines go.
    void forget();

    quint64 number() const { return number_; }

private:
    quint64 number_;
};

// Held by an export's worker while it runs: what it wrote down may still be
// moving, so the quit's clean-up of this run's folder leaves the folder whole
// for the next start's clean-up instead of undoing it under the worker.
class CreatedFilesInUse
{
public:
    CreatedFilesInUse();
    ~CreatedFilesInUse();
    CreatedFilesInUse(const CreatedFilesInUse &) = delete;
    CreatedFilesInUse &operator=(const CreatedFilesInUse &) = delete;
};
// Whether a worker of this process holds one.
bool _created_files_in_use();

// Takes away the recorded files of the run folder `run_folder` that are
// still the run's, and puts a replaced file back where the run's replacement
// of it is still in place. Called before the run folder is removed. Returns
// one line per file removed or put back, for the log.
// An export whose media holds its final name is finished: its subtitle stays
// and the backup goes. Every recorded file left alone gets a line with why.
// A file is put back or removed only while its name is claimed
// (FinalNamesClaim), so never under another export's moves; a name another
// export holds is waited for until `stopping` says so; then the rest is left
// and `complete`, when given, turns false: the run folder is to stay for the
// next start.
QStringList _undo_created_files(const QString &run_folder,
                                const std::function<bool()> &stopping = {},
                                bool *complete = nullptr);

// Tests: where the identities of files come from (empty: the disk).
void _set_created_files_identity_source(
    std::function<std::optional<FileIdentity>(const QString &)> source);
// Tests: the file system's type name of the volume holding a path, as
// QStorageInfo gives it ("ext4", "vfat", "exFAT"; empty: the disk).
void _set_created_files_volume_kind_source(std::function<QString(const QString &)> source);

} // namespace purlo

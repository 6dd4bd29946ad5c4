#pragma once

// Files a run makes in the user's folders (".part" copies, a subtitle waiting
// for its media, the second name of a file being replaced), written down in
// the run folder before they are made. A run killed before it could tidy up
// leaves that list behind, and the clean-up of its run folder uses it to take
// those files away again and to put back a file it was replacing. Nothing
// here ever fails; what cannot be written down or undone is left alone.

#include <QString>

namespace purlo {

// The run is about to create `path`, a temporary name ending in ".part".
void _record_created_file(const QString &path);

// `path` now exists; its identity is kept so that a later file under the same
// name is never taken for it.
void _record_created_file_identity(const QString &path);

// `replacement` (a file of the run) is about to move onto `final_path`
// ahead of the file that goes with it; `backup` holds what `final_path` held
// (empty when it held nothing). Until it is done, the clean-up puts that back
// (or takes the run's file away) while the run's file still holds the name.
void _record_replaced_file(const QString &backup, const QString &final_path,
                           const QString &replacement);

// The move onto `final_path` is final: only its backup is to be removed.
void _record_replacement_done(const QString &final_path);

// Takes away the recorded files of the run folder `run_folder` that are
// still the run's, and puts a replaced file back where the run's replacement
// of it is still in place. Called before the run folder is removed.
void _undo_created_files(const QString &run_folder);

// The identity of a file ("device:inode"; on Windows "volume:file index");
// empty when it cannot be read or the platform does not tell.
QString _file_identity(const QString &path);

} // namespace purlo

#pragma once

// A file Purlo writes for the user reaches the disk under its name: once it
// took that name (a commit or a rename), the entries of its folder are
// written through too, so that after a power cut the name holds the file.

#include <QString>

namespace purlo {

// Writes the entries of the folder `dir` through to the disk; a failure is
// logged as a "[WARN] " line with the system's reason, and nothing more.
void sync_written_folder(const QString &dir);

// The same for the folder of the file `path`.
void sync_folder_of_written(const QString &path);

} // namespace purlo

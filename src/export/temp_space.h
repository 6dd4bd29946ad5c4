#pragma once

// A failure that came of a full disk under Purlo's temporary folder, where the
// export's working files are, is told as such: which folder, how much room
// the export needs there and how much is free.

#include <QString>

#include <optional>

namespace purlo {

// The plain message for a step that failed with `reason` while its working
// files were in `workspace` (a folder of Purlo's temporary folder, or that
// folder itself), when that folder's disk is full (or the reason
// says so); none otherwise. `source` is the media being exported.
std::optional<QString> full_temp_folder_failure(const QString &workspace, const QString &source,
                                                const QString &reason);

} // namespace purlo

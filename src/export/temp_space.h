#pragma once

// A failure that came of a full disk is told as such: which folder, how much
// room the export needs there and how much is free once Purlo's own partial
// files there are gone, for Purlo's temporary folder (the export's working
// files) and for the output folder alike.

#include "export/expected_failure.h"

#include <QString>

#include <optional>

namespace purlo {

// A full disk under Purlo's temporary folder, found while the failed step's
// working files are still there.
struct FullTempFolder
{
    // Purlo's own folder inside the system's temporary folder.
    QString folder;
    qint64 needed = 0;
    // The plain message, with the room free as it is when this is called:
    // once the working files are removed.
    QString message() const;
};

// For a step that failed with `reason` while its working files were in
// `workspace` (a folder of Purlo's temporary folder, or that folder itself),
// when that folder's disk is full (or the reason says so); none otherwise.
// `source` is the media being exported.
std::optional<FullTempFolder>
full_temp_folder_failure(const QString &workspace, const QString &source, const QString &reason);

// A write into the output folder `folder` that failed on a full disk. Its
// text is `head` and the room the outputs need there (`needed` bytes) with
// the room free as it was when it was thrown; message() tells the room free
// as it is when called, once the run's unfinished files there are gone.
struct FullOutputFolder : ExpectedExportFailure
{
    FullOutputFolder(const QString &head, const QString &folder, qint64 needed);
    QString message() const;

    QString head;
    QString folder;
    qint64 needed = 0;
};

// Throws FullOutputFolder when the disk of the output folder `folder` is full
// (or `reason`, why a write there failed, says so).
void throw_if_output_folder_full(const QString &head, const QString &folder, qint64 needed,
                                 const QString &reason);

} // namespace purlo

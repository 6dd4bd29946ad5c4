/*
 * Compares the source media's present size and modification time with those recorded at load, and
 * stops the export with an exception when they differ.
 */
#include "export/source_checks.h"

#include "export/expected_failure.h"
#include "runtime/file_system.h"

#include <QDir>

namespace purlo {

void ensure_source_unchanged(const ExportOptions &o)
{
    if (o.video_path.isEmpty() || (!o.loaded_video_size && !o.loaded_video_modified_ns))
        return;
    const QString shown = QDir::toNativeSeparators(o.video_path);
    const std::optional<FileStatus> now = file_status(o.video_path);
    // A vanished source is told by the run's own failure text.
    if (!now)
        return;
    // Each recorded value is checked by itself: one mismatch is enough, and a value not recorded
    // is passed over. Times must agree to the nanosecond.
    if ((o.loaded_video_size && now->size != *o.loaded_video_size) ||
        (o.loaded_video_modified_ns && now->modified.total_ns() != *o.loaded_video_modified_ns))
        throw ExpectedExportFailure(
            QStringLiteral("The source media has changed since it was loaded:\n%1\n\nIts size or "
                           "modification time is not what it was, so the cuts and subtitles set "
                           "for it may not fit. Load the file again before exporting.")
                .arg(shown));
}

} // namespace purlo

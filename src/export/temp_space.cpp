#include "export/temp_space.h"

#include "export/mpegts_times.h"
#include "runtime/session_temp.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <algorithm>

namespace purlo {

namespace {

// Below this a working file cannot grow by one more block of output.
constexpr qint64 kFullBelow = 1024 * 1024;

qint64 bytes_under(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

QString shown_size(qint64 bytes)
{
    return QLocale::c().formattedDataSize(std::max<qint64>(bytes, 0), 1,
                                          QLocale::DataSizeTraditionalFormat);
}

// The room free on the disk of `folder` (existing); none when it cannot be read.
std::optional<qint64> free_room(const QString &folder)
{
    QStorageInfo disk(folder);
    if (!disk.isValid())
        return std::nullopt;
    return disk.bytesAvailable();
}

bool is_full(qint64 free, const QString &reason)
{
    return free < kFullBelow || reason.contains(QLatin1String("No space left on device")) ||
           reason.contains(QLatin1String("There is not enough space on the disk"));
}

} // namespace

QString FullTempFolder::message() const
{
    return QStringLiteral("Purlo's temporary folder is full:\n%1\n\nThis export needs about %2 "
                          "of free space there for its working files; %3 is free. Free some "
                          "space on that disk and export again.")
        .arg(QDir::toNativeSeparators(folder), shown_size(needed),
             shown_size(free_room(folder).value_or(0)));
}

std::optional<FullTempFolder> full_temp_folder_failure(const QString &workspace,
                                                       const QString &source, const QString &reason)
{
    if (workspace.isEmpty() || !QFileInfo(workspace).isDir())
        return std::nullopt;
    const std::optional<qint64> free = free_room(workspace);
    if (!free || !is_full(*free, reason))
        return std::nullopt;
    // What it wrote before the disk filled, and the rest of the media still to come.
    const qint64 written = bytes_under(workspace);
    const QFileInfo media_file(source);
    const qint64 media = media_file.size();
    // What the whole export may hold there at once, so that freeing it is
    // enough: its cut with its pieces and sound, the pass after it (a muted or
    // masked copy), and for an MPEG-TS source the seekable copy its
    // re-encoded pieces are read from (one more file of the source's size).
    const double copies =
        2.5 + (is_mpegts_suffix(QLatin1Char('.') + media_file.suffix()) ? 1.0 : 0.0);
    // The folder the user can find: Purlo's own one inside the system's temporary folder.
    return FullTempFolder{_purlo_temp_base_dir(),
                          std::max(qint64(copies * double(media)), written + media)};
}

namespace {

QString output_folder_text(const QString &head, const QString &folder, qint64 needed)
{
    return head + QStringLiteral("The disk of the output folder is full: this export needs about "
                                 "%1 of free space there; %2 is free. Free some space on that "
                                 "disk, or choose another output folder, and export again.")
                      .arg(shown_size(needed), shown_size(free_room(folder).value_or(0)));
}

} // namespace

FullOutputFolder::FullOutputFolder(const QString &head, const QString &folder, qint64 needed)
    : ExpectedExportFailure(output_folder_text(head, folder, needed)), head(head), folder(folder),
      needed(needed)
{
}

QString FullOutputFolder::message() const
{
    return output_folder_text(head, folder, needed);
}

void throw_if_output_folder_full(const QString &head, const QString &folder, qint64 needed,
                                 const QString &reason)
{
    if (!QFileInfo(folder).isDir())
        return;
    const std::optional<qint64> free = free_room(folder);
    if (free && is_full(*free, reason))
        throw FullOutputFolder(head, folder, needed);
}

} // namespace purlo

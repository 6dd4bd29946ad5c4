#include "export/temp_space.h"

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

} // namespace

std::optional<QString> full_temp_folder_failure(const QString &workspace, const QString &source,
                                                const QString &reason)
{
    if (workspace.isEmpty() || !QFileInfo(workspace).isDir())
        return std::nullopt;
    QStorageInfo disk(workspace);
    if (!disk.isValid())
        return std::nullopt;
    const qint64 free = disk.bytesAvailable();
    const bool said = reason.contains(QLatin1String("No space left on device")) ||
                      reason.contains(QLatin1String("There is not enough space on the disk"));
    if (free >= kFullBelow && !said)
        return std::nullopt;
    // What it wrote before the disk filled, and the rest of the media still to come.
    const qint64 written = bytes_under(workspace);
    const qint64 media = QFileInfo(source).size();
    const qint64 needed = std::max(2 * media, written + media);
    // The folder the user can find: Purlo's own one inside the system's temporary folder.
    const QString folder = _purlo_temp_base_dir();
    return QStringLiteral("Purlo's temporary folder is full:\n%1\n\nThis export needs about %2 "
                          "of free space there for its working files; %3 is free. Free some "
                          "space on that disk and export again.")
        .arg(QDir::toNativeSeparators(folder), shown_size(needed), shown_size(free));
}

} // namespace purlo

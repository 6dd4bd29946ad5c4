/*
 * Points a test at a trash folder of its own and later lists what landed there. On Linux and under
 * Wine both functions work on the same `folder`, so use_own_recycle_bin has to come first, before
 * anything is deleted. On Windows itself the bins are shared, and recycled_from picks out the
 * test's files by the original path each entry records.
 */
#include "recycle_bin.h"

#include "under_wine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#endif

namespace purlo::test {

namespace {

#ifdef Q_OS_WIN
// The original path an "$I" file of the bin records, or empty.
QString original_of(const QString &info_file)
{
    QFile f(info_file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    if (data.size() < 24)
        return {};
    qint64 version = 0;
    std::memcpy(&version, data.constData(), sizeof version);
    // Version 1: a fixed field of 260 wide characters; version 2: a length first.
    qsizetype at = 24;
    qsizetype chars = 260;
    if (version == 2) {
        if (data.size() < 28)
            return {};
        quint32 length = 0;
        std::memcpy(&length, data.constData() + 24, sizeof length);
        at = 28;
        chars = length;
    }
    // Bounds the count by the bytes really there: 38 bytes read from 28 on leave at most 5
    // characters, whatever the length field says.
    chars = qMin(chars, (data.size() - at) / 2);
    QString path =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData() + at), chars);
    // The path ends at the first null character; what follows it in the field is padding.
    const qsizetype nul = path.indexOf(QChar(0));
    return nul >= 0 ? path.left(nul) : path;
}
#endif

QStringList trash_files(const QString &folder)
{
    QStringList names = QDir(folder + QStringLiteral("/Trash/files")).entryList(QDir::Files);
    names.sort();
    return names;
}

} // namespace

void use_own_recycle_bin(EnvGuard &env, const QString &folder)
{
    QDir().mkpath(folder);
#ifdef Q_OS_WIN
    if (!running_under_wine())
        return;
    for (const char *sub : {"/Trash/files", "/Trash/info"})
        QDir().mkpath(folder + QLatin1String(sub));
    // Wine's drive Z: is the Unix root.
    QString unix_path = QDir::fromNativeSeparators(folder);
    // "Z:/home/x" becomes "/home/x".
    if (unix_path.startsWith(QLatin1String("Z:/"), Qt::CaseInsensitive))
        unix_path = unix_path.mid(2);
    env.set("XDG_DATA_HOME", unix_path.toUtf8());
#else
    env.set("XDG_DATA_HOME", QFile::encodeName(folder));
#endif
}

QStringList recycled_from(const QString &folder, const QString &source_folder)
{
#ifdef Q_OS_WIN
    if (running_under_wine())
        return trash_files(folder);
    const QString source = QDir::toNativeSeparators(QDir::cleanPath(source_folder));
    QStringList names;
    for (const QFileInfo &drive : QDir::drives()) {
        // Entries lie in hidden subfolders, one for each user, so the search has to descend and to
        // include hidden and system files.
        QDirIterator it(drive.absoluteFilePath() + QStringLiteral("$Recycle.Bin"),
                        {QStringLiteral("$I*")}, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString original = original_of(it.next());
            const QFileInfo info(original);
            // Compares the parent folder only, so files from deeper subfolders of the source do
            // not count.
            if (QDir::toNativeSeparators(info.absolutePath())
                    .compare(source, Qt::CaseInsensitive) == 0)
                names << info.fileName();
        }
    }
    names.sort();
    return names;
#else
    Q_UNUSED(source_folder);
    return trash_files(folder);
#endif
}

} // namespace purlo::test

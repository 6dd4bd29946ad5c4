// The Recycle Bin through the shell's file operation: the file leaves its
// folder and lands in the bin (under Wine, the desktop's trash it keeps for
// the Windows side), whole.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "temp_dir.h"
#include "under_wine.h"

#include "runtime/file_disposal.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

#include <cstring>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

using namespace purlo;
using namespace purlo::test;

namespace {

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where the bin may keep a file: the Windows Recycle Bin folders of every
// drive, and the freedesktop trash Wine moves recycled files into.
QStringList bin_folders()
{
    QStringList folders;
    for (const QFileInfo &drive : QDir::drives())
        folders << drive.absoluteFilePath() + "$Recycle.Bin";
    for (const char *name : {"XDG_DATA_HOME", "WINEHOMEDIR", "HOME", "USERPROFILE"}) {
        QString value = qEnvironmentVariable(name);
        if (value.isEmpty())
            continue;
        if (value.startsWith("\\??\\"))
            value = value.mid(4);
        if (value.startsWith('/'))
            value = "Z:" + value; // a Unix path, seen through Wine's drive for "/"
        folders << QDir(value).filePath(
            std::strcmp(name, "XDG_DATA_HOME") == 0 ? "Trash" : ".local/share/Trash");
    }
    return folders;
}

// Wine keeps the bin in the freedesktop trash of XDG_DATA_HOME and deletes
// the file outright when that trash does not exist, so it is made first, as
// a desktop has it.
void make_wines_trash()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!running_under_wine() || !data.startsWith('/'))
        return;
    for (const char *sub : {"Trash/files", "Trash/info"})
        QDir().mkpath("Z:" + data + "/" + sub);
}

// A file named `name` anywhere in the bin, or empty.
QString find_in_bin(const QString &name)
{
    for (const QString &folder : bin_folders()) {
        QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        if (it.hasNext())
            return it.next();
    }
    return {};
}

} // namespace

TEST(Runtime_FileDisposalWin, RecycledFileLeavesItsFolderForTheBinWhole)
{
    TempDir dir;
    const QString name =
        "recycled " + QUuid::createUuid().toString(QUuid::WithoutBraces) + " clip.mp4";
    const QByteArray content("the original bytes");
    const QString path = dir.write(name, content);
    dir.write("neighbour.txt", "stays");
    make_wines_trash();

    const DisposalResult result = _send_file_to_recycle_bin(path);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(result.message.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(read_all(dir.file("neighbour.txt")), "stays");

    // Not deleted: the bin has it, with its bytes.
    const QString binned = find_in_bin(name);
    ASSERT_FALSE(binned.isEmpty()) << "not found in " << bin_folders().join("; ").toStdString();
    EXPECT_EQ(read_all(binned), content);
    QFile::remove(binned);
}

TEST(Runtime_FileDisposalWin, MissingFilesAndFoldersAreRefusedUntouched)
{
    TempDir dir;
    dir.write("folder/inside.txt", "x");
    const DisposalResult missing = _send_file_to_recycle_bin(dir.file("missing.mp4"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, "File no longer exists.");
    const DisposalResult folder = _send_file_to_recycle_bin(dir.file("folder"));
    EXPECT_FALSE(folder.ok);
    EXPECT_EQ(folder.message, "Only files can be recycled.");
    EXPECT_EQ(read_all(dir.file("folder/inside.txt")), "x");
}

#endif

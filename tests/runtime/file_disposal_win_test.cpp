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

// On a USB stick or a network share the shell's delete with the bin's flag
// removes the file for good and reports success: the original stays, and the
// result says why. A fixed drive whose bin answers still recycles.
TEST(Runtime_FileDisposalWin, ADriveWithoutARecycleBinKeepsTheOriginal)
{
    struct Case
    {
        const char *name;
        unsigned drive_type;
        bool bin_answers;
        bool recycled;
    };
    const Case cases[] = {
        {"USB stick", DRIVE_REMOVABLE, true, false},
        {"network share", DRIVE_REMOTE, true, false},
        {"CD or DVD", DRIVE_CDROM, false, false},
        {"RAM disk", DRIVE_RAMDISK, true, false},
        {"fixed drive whose bin does not answer", DRIVE_FIXED, false, false},
        {"fixed drive with its bin", DRIVE_FIXED, true, true},
    };
    make_wines_trash();
    for (const Case &c : cases) {
        TempDir dir;
        const QString name =
            "original " + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".mp4";
        const QString path = dir.write(name, "the only copy");
        QStringList asked;
        _set_recycle_bin_drive_queries_for_tests(
            RecycleBinDriveQueries{[&](const QString &root) {
                                       asked << root;
                                       return c.drive_type;
                                   },
                                   [&](const QString &) { return c.bin_answers; }});
        const DisposalResult result = _send_file_to_recycle_bin(path);
        _set_recycle_bin_drive_queries_for_tests(std::nullopt);

        // The question is about the volume the file is on.
        ASSERT_FALSE(asked.isEmpty()) << c.name;
        EXPECT_TRUE(QDir::toNativeSeparators(path).startsWith(asked.first(), Qt::CaseInsensitive))
            << c.name << ": " << asked.first().toStdString();
        EXPECT_TRUE(asked.first().endsWith('\\')) << c.name;
        EXPECT_EQ(result.ok, c.recycled) << c.name;
        if (c.recycled) {
            EXPECT_FALSE(QFile::exists(path)) << c.name;
            const QString binned = find_in_bin(name);
            EXPECT_FALSE(binned.isEmpty()) << c.name;
            QFile::remove(binned);
        } else {
            EXPECT_EQ(result.message, "This drive has no Recycle Bin, so the file was kept.")
                << c.name;
            EXPECT_EQ(read_all(path), "the only copy") << c.name;
        }
    }
}

#endif

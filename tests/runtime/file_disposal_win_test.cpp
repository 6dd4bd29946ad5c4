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
#include <QFileInfo>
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
                                   [&](const QString &) { return c.bin_answers; },
                                   {},
                                   {},
                                   {}});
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

// Where the shell would delete the original for good without asking (a bin
// set to remove files at once, a file larger than the bin, a drive without
// one) the original stays and the result says why; only a fixed drive whose
// bin answers and keeps files recycles. Windows' settings are given here:
// Wine keeps none of them.
TEST(Runtime_FileDisposalWin, RecyclesOnlyWhereTheBinKeepsTheFile)
{
    constexpr qint64 kMegabyte = 1024 * 1024;
    struct Bin
    {
        const char *name;
        bool answers;
        RecycleBinSettings settings;
        const char *kept; // the message when a fixed drive keeps the file
    };
    const Bin bins[] = {
        {"bin removes at once",
         true,
         {true, 1024 * kMegabyte},
         "This drive's Recycle Bin is set to delete files at once, so the file was kept."},
        {"file larger than the bin",
         true,
         {false, 1 * kMegabyte},
         "The file is larger than this drive's Recycle Bin holds (1 MB), so the file was kept."},
        {"bin answers", true, {false, 1024 * kMegabyte}, nullptr},
        {"no bin",
         false,
         {false, 1024 * kMegabyte},
         "This drive has no Recycle Bin, so the file was kept."},
    };
    struct Drive
    {
        const char *name;
        unsigned type;
    };
    const Drive drives[] = {
        {"fixed", DRIVE_FIXED}, {"removable", DRIVE_REMOVABLE}, {"network", DRIVE_REMOTE}};
    make_wines_trash();
    // Bigger than the small bin, as a video is than a usual one.
    const QByteArray content(int(2 * kMegabyte), 'v');
    for (const Bin &bin : bins) {
        for (const Drive &drive : drives) {
            const std::string what = std::string(bin.name) + ", " + drive.name;
            SCOPED_TRACE(what);
            TempDir dir;
            const QString name =
                "original " + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".mp4";
            const QString path = dir.write(name, content);
            qint64 items = 10;
            QStringList settings_asked;
            _set_recycle_bin_drive_queries_for_tests(
                RecycleBinDriveQueries{[&](const QString &) { return drive.type; },
                                       [&](const QString &) { return bin.answers; },
                                       [&](const QString &root) {
                                           settings_asked << root;
                                           return bin.settings;
                                       },
                                       // The bin gains the file once the shell has moved it.
                                       [&](const QString &) -> std::optional<qint64> {
                                           return QFile::exists(path) ? items : items + 1;
                                       },
                                       // The bin's records: the system's own.
                                       {}});
            const DisposalResult result = _send_file_to_recycle_bin(path);
            _set_recycle_bin_drive_queries_for_tests(std::nullopt);

            const bool fixed = drive.type == DRIVE_FIXED;
            const bool recycles = fixed && bin.kept == nullptr;
            EXPECT_EQ(result.ok, recycles) << result.message.toStdString();
            if (recycles) {
                EXPECT_TRUE(result.message.isEmpty());
                EXPECT_FALSE(QFile::exists(path));
                const QString binned = find_in_bin(name);
                EXPECT_FALSE(binned.isEmpty());
                EXPECT_EQ(read_all(binned), content);
                QFile::remove(binned);
                continue;
            }
            EXPECT_EQ(result.message,
                      fixed
                          ? QString(bin.kept)
                          : QStringLiteral("This drive has no Recycle Bin, so the file was kept."));
            EXPECT_EQ(read_all(path), content);
            // The settings asked about are the volume's the file is on.
            if (fixed && bin.answers) {
                ASSERT_EQ(settings_asked.size(), 1);
                EXPECT_TRUE(QDir::toNativeSeparators(path).startsWith(settings_asked.first(),
                                                                      Qt::CaseInsensitive));
            }
        }
    }
}

// Gone from its folder is not yet recycled: the file's own record in the bin
// says it is there. A full bin purges older items to take it, so its count
// need not rise; only where no records can be read does a rise count, and
// otherwise the result says it could not be confirmed rather than success.
TEST(Runtime_FileDisposalWin, TheFilesOwnBinRecordDecidesItWasRecycled)
{
    struct Case
    {
        const char *name;
        std::optional<bool> record;
        qint64 items_after; // before: 3
        const char *error;  // none: recycled
    };
    const Case cases[] = {
        {"its record, a full bin's count unchanged", true, 3, nullptr},
        {"its record, fewer items after purging", true, 1, nullptr},
        {"the records read, none of it", false, 4,
         "Windows deleted the file instead of moving it to the Recycle Bin."},
        {"no records to read, more items", std::nullopt, 4, nullptr},
        {"no records to read, as many items", std::nullopt, 3,
         "The file was removed from its folder, but Purlo could not confirm that it is in the "
         "Recycle Bin."},
    };
    make_wines_trash();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString name =
            "original " + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".mp4";
        const QString path = dir.write(name, "the only copy");
        const QString resolved = QFileInfo(path).canonicalFilePath();
        QStringList asked;
        _set_recycle_bin_drive_queries_for_tests(RecycleBinDriveQueries{
            [](const QString &) { return unsigned(DRIVE_FIXED); },
            [](const QString &) { return true; },
            [](const QString &) {
                return RecycleBinSettings{false, 1LL << 30};
            },
            [&](const QString &) -> std::optional<qint64> {
                return QFile::exists(path) ? 3 : c.items_after;
            },
            [&](const QString &, const QString &original) {
                asked << original;
                return c.record;
            }});
        const DisposalResult result = _send_file_to_recycle_bin(path);
        _set_recycle_bin_drive_queries_for_tests(std::nullopt);
        EXPECT_EQ(result.ok, c.error == nullptr) << result.message.toStdString();
        EXPECT_EQ(result.message, c.error ? QString(c.error) : QString());
        // Asked about the file itself, in Windows' form.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(QDir::fromNativeSeparators(asked.first()).compare(resolved, Qt::CaseInsensitive),
                  0)
            << asked.first().toStdString();
        QFile::remove(find_in_bin(name));
    }
}

// The "$I" records the shell writes beside each item in the bin: Vista's
// fixed 260 characters and Windows 10's counted path.
TEST(Runtime_FileDisposalWin, TheBinsRecordsGiveTheirOriginalPaths)
{
    const QString original = QStringLiteral("C:\\Users\\bob\\Videos\\holiday \u00e9.mp4");
    const auto header = [](quint64 version) {
        QByteArray bytes;
        for (quint64 v : {version, quint64(123456), quint64(0x01d9000000000000)})
            for (int i = 0; i < 8; ++i)
                bytes += char((v >> (8 * i)) & 0xff);
        return bytes;
    };
    const auto utf16 = [](const QString &text, qsizetype chars) {
        QByteArray bytes;
        for (qsizetype i = 0; i < chars; ++i) {
            const char16_t c = i < text.size() ? text.at(i).unicode() : 0;
            bytes += char(c & 0xff);
            bytes += char(c >> 8);
        }
        return bytes;
    };
    const QByteArray v1 = header(1) + utf16(original, 260);
    const qsizetype n = original.size() + 1;
    QByteArray count(4, '\0');
    count[0] = char(n & 0xff);
    count[1] = char((n >> 8) & 0xff);
    const QByteArray v2 = header(2) + count + utf16(original, n);
    EXPECT_EQ(_recycle_bin_record_original(v1).value_or("none"), original);
    EXPECT_EQ(_recycle_bin_record_original(v2).value_or("none"), original);
    EXPECT_FALSE(_recycle_bin_record_original(header(3) + utf16(original, 260)));
    EXPECT_FALSE(_recycle_bin_record_original(v2.left(v2.size() - 4)));
    EXPECT_FALSE(_recycle_bin_record_original(header(1)));
    EXPECT_FALSE(_recycle_bin_record_original(QByteArray()));
}

// The reading of Explorer's per-volume values, with Windows' defaults where
// a value is not there.
TEST(Runtime_FileDisposalWin, TheBinSettingsAreReadAsExplorerKeepsThem)
{
    EXPECT_EQ(_recycle_bin_volume_key("\\\\?\\Volume{2f5a1c3e-0b7d-11ef-9a4b-806e6f6e6963}\\"),
              "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\"
              "{2f5a1c3e-0b7d-11ef-9a4b-806e6f6e6963}");
    EXPECT_EQ(_recycle_bin_volume_key("C:\\"), QString());
    EXPECT_EQ(_recycle_bin_volume_key("\\\\?\\Volume{not-a-guid}\\"), QString());

    constexpr qint64 kMegabyte = 1024 * 1024, kGigabyte = 1024 * kMegabyte;
    struct Case
    {
        const char *name;
        std::optional<quint32> nuke, capacity_mb;
        bool policy;
        qint64 volume;
        bool removes_at_once;
        qint64 max_bytes;
    };
    const Case cases[] = {
        {"nothing kept, small volume", {}, {}, false, 20 * kGigabyte, false, 2 * kGigabyte},
        {"nothing kept, large volume",
         {},
         {},
         false,
         1000 * kGigabyte,
         false,
         4 * kGigabyte + 48 * kGigabyte},
        {"NukeOnDelete 1", 1u, 5000u, false, 100 * kGigabyte, true, 5000 * kMegabyte},
        {"NukeOnDelete 0", 0u, 5000u, false, 100 * kGigabyte, false, 5000 * kMegabyte},
        {"MaxCapacity 0", 0u, 0u, false, 100 * kGigabyte, false, 0},
        {"the policy", 0u, 5000u, true, 100 * kGigabyte, true, 5000 * kMegabyte},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RecycleBinSettings s =
            _recycle_bin_settings_from(c.nuke, c.capacity_mb, c.policy, c.volume);
        EXPECT_EQ(s.removes_at_once, c.removes_at_once);
        EXPECT_EQ(s.max_bytes, c.max_bytes);
    }
}

#endif

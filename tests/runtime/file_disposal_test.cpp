/*
 * Exercises the one-pass wipe and the move to the Trash on real files, judging them by what is
 * left on disk as well as by the returned ok flag and message. Files are made inside a TempDir
 * created by the test or loop round that uses them, so cases do not see one another's leftovers.
 * The recycling cases that reach the Trash point XDG_DATA_HOME into that folder before the call,
 * which puts the Trash where its entries can be read back. Refusals are checked twice over: by the
 * message and by the content still being there.
 */
#include "child_case.h"
#include "env_guard.h"
#include "temp_dir.h"

#include "runtime/file_disposal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// An unreadable or missing file gives an empty array, the same as an empty file, so callers
// compare the result with content that is not empty.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// lstat looks at the name itself and does not follow a link, so a symbolic link counts as present
// even when its target is gone.
bool lexists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

TEST(Runtime_FileDisposal, MissingAndFoldersAreRefused)
{
    TempDir dir;
    const QString missing = dir.file("missing.mp4");
    const QString folder = dir.file("folder");
    dir.write("folder/inside.txt", "x");
    EXPECT_EQ(_send_file_to_recycle_bin(missing).message, "File no longer exists.");
    EXPECT_EQ(_secure_wipe_file_one_pass(missing).message, "File no longer exists.");
    const DisposalResult recycle = _send_file_to_recycle_bin(folder);
    EXPECT_FALSE(recycle.ok);
    EXPECT_EQ(recycle.message, "Only files can be recycled.");
    const DisposalResult wipe = _secure_wipe_file_one_pass(folder);
    EXPECT_FALSE(wipe.ok);
    EXPECT_EQ(wipe.message, "Only files can be wiped.");
    EXPECT_EQ(read_all(dir.file("folder/inside.txt")), "x");
}

TEST(Runtime_FileDisposal, WipeOverwritesEveryByteThenDeletes)
{
    // With a chunk of 100 the size does not divide evenly: 2621440 is 26214 chunks and 40 bytes
    // over, so the short last write is covered too.
    for (const std::optional<qint64> chunk :
         {std::optional<qint64>(), std::optional<qint64>(100)}) {
        TempDir dir;
        const QByteArray original(2621440, 'A'); // 2.5 MiB
        const QString path = dir.write("clip.mp4", original);
        // A second name of the same file shows what was written to it.
        const QString second = dir.file("second-name");
        // A hard link shares the file's data, so the bytes stay readable under the second name
        // after the wipe has removed the first.
        ASSERT_EQ(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);

        const DisposalResult r = _secure_wipe_file_one_pass(path, chunk);
        EXPECT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_EQ(r.message, "");
        EXPECT_FALSE(lexists(path));
        const QByteArray after = read_all(second);
        ASSERT_EQ(after.size(), original.size());
        // Random bytes: 'A' turns up about once in 256; a handful of runs at most.
        EXPECT_LT(after.count('A'), original.size() / 100);
        // The count alone would miss a skipped block: about 10240 chance matches plus 4096
        // untouched bytes is still under the limit of 26214. Comparing both ends catches a first
        // or last block left as it was.
        EXPECT_NE(after.left(4096), original.left(4096));
        EXPECT_NE(after.right(4096), original.right(4096));
    }
}

TEST(Runtime_FileDisposal, EmptyAndReadOnlyFilesAreWiped)
{
    // Root opens a read-only file for writing anyway: the case runs in a
    // child without that right.
    if (!case_runs_in_child(drop_file_privileges))
        return;
    TempDir dir;
    const QString empty = dir.write("empty.srt", "");
    EXPECT_TRUE(_secure_wipe_file_one_pass(empty).ok);
    EXPECT_FALSE(lexists(empty));

    // Mode 0400 denies writing even to the owner, while the folder stays writable, so the
    // overwriting is the step put to the test, not the removal of the name.
    const QString readonly = dir.write("readonly.srt", "data");
    ::chmod(QFile::encodeName(readonly).constData(), 0400);
    EXPECT_TRUE(_secure_wipe_file_one_pass(readonly).ok);
    EXPECT_FALSE(lexists(readonly));
}

TEST(Runtime_FileDisposal, WipeRefusesALinkAndLeavesItsTarget)
{
    TempDir dir;
    const QString target = dir.write("target.mp4", "precious");
    const QString link = dir.file("link.mp4");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
    const DisposalResult r = _secure_wipe_file_one_pass(link);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Only files can be wiped.");
    EXPECT_TRUE(lexists(link));
    EXPECT_EQ(read_all(target), "precious");
}

TEST(Runtime_FileDisposal, RecycleMovesTheFileToTheTrash)
{
    TempDir dir;
    EnvGuard env;
    env.set("XDG_DATA_HOME", QFile::encodeName(dir.file("data")));
    // Only the data folder is made here; Trash/files and Trash/info have to exist by the end of
    // the call for the checks below to pass.
    QDir().mkpath(dir.file("data"));
    const QString path = dir.write("media/clip.mp4", "video");
    const DisposalResult r = _send_file_to_recycle_bin(path);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message, "");
    EXPECT_FALSE(lexists(path));
    EXPECT_EQ(read_all(dir.file("data/Trash/files/clip.mp4")), "video");
    EXPECT_TRUE(QFileInfo::exists(dir.file("data/Trash/info/clip.mp4.trashinfo")));
}

// Qt's move to the Trash would try new entry names for ever; the recycle ends
// at once, says why, and leaves the file where it was.
TEST(Runtime_FileDisposal, ARecycleThatCannotBeDoneEndsAtOnceAndSaysWhy)
{
    const struct
    {
        const char *what;
        // 246 + 4 = 250 characters fit the usual Linux limit of 255 bytes for a name, so the file
        // itself can be made, but adding ".trashinfo" gives 260.
        QString name;
        bool read_only_info;
        const char *says;
    } cases[] = {
        {"a 250-character name", QString(246, QLatin1Char('n')) + ".mp4", false, "too long"},
        {"a Trash whose entries cannot be written", "clip.mp4", true, "cannot be written"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Access bits do not stop root.
        if (c.read_only_info && ::geteuid() == 0)
            continue;
        TempDir dir;
        EnvGuard env;
        env.set("XDG_DATA_HOME", QFile::encodeName(dir.file("data")));
        QDir().mkpath(dir.file("data/Trash/info"));
        QDir().mkpath(dir.file("data/Trash/files"));
        if (c.read_only_info)
            ::chmod(QFile::encodeName(dir.file("data/Trash/info")).constData(), 0500);
        const QString path = dir.write("media/" + c.name, "video");
        // Run on another thread so that a call that never returns can be noticed here.
        auto result =
            std::async(std::launch::async, [&] { return _send_file_to_recycle_bin(path); });
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the recycle did not end";
            // The future from std::async waits for its task when destroyed, so returning normally
            // would hang as well; leaving the process at once avoids that.
            std::_Exit(1);
        }
        const DisposalResult r = result.get();
        ::chmod(QFile::encodeName(dir.file("data/Trash/info")).constData(), 0700);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(c.says)) << r.message.toStdString();
        EXPECT_EQ(read_all(path), "video");
    }
}

TEST(Runtime_FileDisposal, TrashEntryNamesTheOriginalUrlEscaped)
{
    TempDir dir;
    EnvGuard env;
    env.set("XDG_DATA_HOME", QFile::encodeName(dir.file("data")));
    QDir().mkpath(dir.file("data"));
    // The literal "%41" would decode to "A" if its percent sign were written unescaped; as "%2541"
    // it decodes back to "%41".
    const QString name = QString::fromUtf8("\xe6\x97\xa5 %41 clip.mp4");
    const QString path = dir.write(QString::fromUtf8("dir with space \xc3\xa9/") + name, "video");
    ASSERT_TRUE(_send_file_to_recycle_bin(path).ok);

    const QList<QByteArray> lines =
        read_all(dir.file("data/Trash/info/" + name + ".trashinfo")).split('\n');
    // Stops the test before the indexing below could run past the end of a short or unreadable
    // record.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "[Trash Info]");
    const QByteArray value = lines[1].mid(5);
    EXPECT_TRUE(lines[1].startsWith("Path=")) << lines[1].toStdString();
    EXPECT_TRUE(value.endsWith("/dir%20with%20space%20%C3%A9/%E6%97%A5%20%2541%20clip.mp4"))
        << value.toStdString();
    // Read back by the same rule, it names the file where it was.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(value)),
              QFileInfo(path).absoluteFilePath());
    EXPECT_TRUE(lines[2].startsWith("DeletionDate=")) << lines[2].toStdString();
    EXPECT_EQ(read_all(dir.file("data/Trash/files/" + name)), "video");
}

/*
 * Tests how the export worker puts files on disk: the cancellable copy and the filter graph
 * script. The copy writes to a ".part" file beside the destination and gives it the final name at
 * the end, so the tests check after success, cancel and failure that no part file remains and that
 * an older destination is either fully replaced or untouched. One test cancels from a second
 * thread, with two promises fixing the order of events.
 */
#include "export_test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace purlo {
namespace {

QByteArray read_all(const QString &path)
{
    QFile f(path);
    // The marker text keeps a file that cannot be opened from comparing equal to an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class Export_CopyWithCancel : public ::testing::Test
{
protected:
    test::TempDir dir;
    ExportWorker w{test::job_options("/a.mp4", "/b.mp4")};
};

TEST_F(Export_CopyWithCancel, CopiesEmptyAndCreatesParents)
{
    const QString src = dir.write("empty.bin", QByteArray());
    const QString dst = dir.file("a/b/c/empty.bin");
    w._copy_file_with_cancel(src, dst);
    EXPECT_TRUE(QFileInfo(dst).isFile());
    EXPECT_EQ(QFileInfo(dst).size(), 0);
    EXPECT_FALSE(QFile::exists(dst + ".part"));
}

TEST_F(Export_CopyWithCancel, ReplacesAndKeepsModeAndTimes)
{
    // With the 1 MiB chunks used below, this size makes nine full chunks and a last one of 3
    // bytes, so a lost remainder would show.
    const QString src = dir.write("src.bin", QByteArray(9 * 1024 * 1024 + 3, 'x'));
    const QString dst = dir.write("dst.bin", "old");
    {
        // Times first: a read-only file takes none on Windows.
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileAccessTime));
        // The odd last millisecond reveals a copy that keeps times only to the second.
        ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(1200000000001),
                                  QFileDevice::FileModificationTime));
    }
    const QFile::Permissions read_only = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(src, read_only));
    w._copy_file_with_cancel(src, dst, 1024 * 1024);
    EXPECT_EQ(read_all(dst), read_all(src));
    const QFileInfo copied(dst);
    // The mode bits (not what this user may do: root may write anyway); on
    // Windows they are the read-only attribute alone.
    const QFile::Permissions user = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(copied.permissions() & ~user, read_only);
    EXPECT_EQ(copied.lastModified().toMSecsSinceEpoch(), 1200000000001);
}

TEST_F(Export_CopyWithCancel, CancelMidCopyLeavesOldDestination)
{
    const QString src = dir.write("src.bin", QByteArray(8 * 1024 * 1024, 'y'));
    const QString dst = dir.write("dst.bin", "old");
    test::SignalRecorder rec(w);
    // The cancel comes from another thread while the copy is known to run: the
    // copy waits after its first chunk until the cancel has been asked.
    std::promise<void> first_chunk;
    std::promise<void> cancel_asked;
    auto asked = cancel_asked.get_future();
    bool part_seen = false;
    w._set_copy_chunk_hook_for_tests([&](qint64 written) {
        // Acts on the first chunk alone: a promise can be set only once, and a second set_value
        // would throw. The copy has 8192 chunks of 1024 bytes, so nearly all of it is still to
        // come when the cancel lands.
        if (written != 1024)
            return;
        part_seen = QFile::exists(dst + ".part");
        first_chunk.set_value();
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "the cancel was never asked";
    });
    std::thread gui([&, started = first_chunk.get_future()]() mutable {
        if (started.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            w.cancel();
        // Set even when the first chunk never came, so neither side waits on the other for ever
        // and the join below returns.
        cancel_asked.set_value();
    });
    bool finished = false;
    try {
        w._copy_file_with_cancel(src, dst, 1024);
        finished = true;
    } catch (const ExportWorker::ExportCancelled &) {
    }
    // Joined before the checks, since the thread uses the worker and promises that live in this
    // test.
    gui.join();
    EXPECT_TRUE(part_seen);
    EXPECT_FALSE(finished);
    EXPECT_EQ(read_all(dst), "old");
    EXPECT_FALSE(QFile::exists(dst + ".part"));
}

TEST_F(Export_CopyWithCancel, CancelledBeforeStartWritesNothing)
{
    const QString src = dir.write("src.bin", "data");
    w.cancel();
    EXPECT_THROW(w._copy_file_with_cancel(src, dir.file("out/dst.bin")),
                 ExportWorker::ExportCancelled);
    // The missing folder shows that the cancel is noticed before parent folders are created, not
    // just before the first byte.
    EXPECT_FALSE(QFileInfo::exists(dir.file("out")));
}

TEST_F(Export_CopyWithCancel, FailedRenameRemovesPartFile)
{
    const QString src = dir.write("src.bin", "data");
    const QString dst = dir.file("taken");
    QDir().mkpath(dst + "/inside"); // a folder that is not empty where the file should go
    // The copy itself can succeed here; it is the final step onto the occupied name that fails,
    // and the part file must be cleaned up then.
    EXPECT_THROW(w._copy_file_with_cancel(src, dst), std::runtime_error);
    EXPECT_FALSE(QFile::exists(dst + ".part"));
    EXPECT_TRUE(QFileInfo(dst).isDir());
}

TEST(Export_FilterScript, WritesExactlyTheGraph)
{
    test::TempDir dir;
    const QString graph = QStringLiteral("[0:a]volume=0[aout]");
    const QString path =
        ExportWorker::_write_filter_complex_script(dir.path(), "censor_mute_audio", graph);
    EXPECT_EQ(path, dir.file("censor_mute_audio.ffgraph"));
    EXPECT_EQ(read_all(path), graph.toUtf8());
    // The second graph is shorter than the first, so leftover text would show if the script were
    // not truncated on rewriting.
    ExportWorker::_write_filter_complex_script(dir.path(), "censor_mute_audio", "anull");
    EXPECT_EQ(read_all(path), "anull");
}

} // namespace
} // namespace purlo

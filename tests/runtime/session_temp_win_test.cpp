// The Windows run folders: %TEMP%\Purlo, their names, the base refused when
// it is not a real folder, removal that leaves what another process holds
// and never follows a link, and the clean-ups at start.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "env_guard.h"
#include "file_links.h"
#include "process_probe.h"
#include "temp_dir.h"

#include "runtime/created_files.h"
#include "runtime/session_temp.h"
#include "runtime/subprocess.h"
#include "runtime/windows_process_plan.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace purlo;
using namespace purlo::test;

namespace {

constexpr qint64 kSecond = 1000000000LL;

// For the wide Win32 calls. The result is a temporary, so its c_str() is good only within the
// calling expression, which is how it is used here.
std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Each test gets its own system temporary folder and a forgotten run folder.
struct PrivateTemp
{
    // Declared before env and so destroyed after it, which keeps the folder there while the
    // environment still names it.
    TempDir dir;
    EnvGuard env;
    PrivateTemp()
    {
        QDir().mkpath(dir.file("tmp"));
        const QByteArray tmp = QDir::toNativeSeparators(dir.file("tmp")).toLocal8Bit();
        // Both variables are set, so the private folder is found whichever of them is read first.
        env.set("TMP", tmp).set("TEMP", tmp);
        _cleanup_purlo_session_temp();
    }
    // Runs while TMP and TEMP still name the private folder, because members are destroyed after
    // this body.
    ~PrivateTemp() { _cleanup_purlo_session_temp(); }
    QString tmp() const { return dir.file("tmp"); }
    QString base() const { return _purlo_temp_base_dir(); }
};

// The attributes are those of a link itself, not of its target, so a link whose target is gone
// still counts as present.
bool lexists(const QString &path)
{
    return GetFileAttributesW(native(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Accurate to a millisecond only, which is enough as the times compared here lie at least a second
// apart.
qint64 now_ns()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000000LL;
}

void set_mtime_ns(const QString &path, qint64 ns)
{
    // FILETIME counts steps of 100 ns from 1601, and the constant is the distance from there to
    // 1970. One second after 1970 is 1000000000 / 100 = 10000000 steps, giving 116444736010000000.
    const quint64 ticks = quint64(ns / 100) + 116444736000000000ULL;
    // Low half first, then high half, in the order of the FILETIME members.
    const FILETIME ft{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. OPEN_EXISTING makes a wrong
    // path fail instead of creating a file there.
    const HANDLE h = CreateFileW(native(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path.toStdString();
    // EXPECT and not ASSERT, since ASSERT would return from here and leave the handle open, which
    // could hinder later removals.
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
}

QString win_test_child()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath("purlo_win_test_child.exe");
}

// Compares text only: "C:\T\Purlo" equals "c:/t/x/../purlo", but links and short 8.3 names are not
// resolved.
bool same_path(const QString &a, const QString &b)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(a))
               .compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), Qt::CaseInsensitive) == 0;
}

} // namespace

TEST(Runtime_SessionTempWin, BaseIsPurloInTheUsersTempFolder)
{
    PrivateTemp temp;
    EXPECT_TRUE(same_path(temp.base(), temp.tmp() + "/Purlo")) << temp.base().toStdString();
    EXPECT_FALSE(lexists(temp.base())); // computing it creates nothing
}

TEST(Runtime_SessionTempWin, RunFolderIsNamedOncePerRunAndAnewAfterCleanup)
{
    PrivateTemp temp;
    // The two readings enclose the call, so the time in the folder name, in whole seconds, must
    // lie between them, both ends included.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString run = _purlo_session_temp_dir();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(same_path(QFileInfo(run).absolutePath(), temp.base()));
    const QRegularExpression name("^session-(\\d+)-(\\d+)-[0-9a-f]{8}$");
    const auto m = name.match(QFileInfo(run).fileName());
    // Has to stop the test on a mismatch, because the captures are read next.
    ASSERT_TRUE(m.hasMatch()) << run.toStdString();
    EXPECT_EQ(m.captured(1).toLongLong(), QCoreApplication::applicationPid());
    EXPECT_GE(m.captured(2).toLongLong(), before);
    EXPECT_LE(m.captured(2).toLongLong(), after);
    EXPECT_TRUE(QFileInfo(run).isDir());
    // Asked again before the clean-up, so the same name must come back; after it, a different one
    // must.
    EXPECT_EQ(_purlo_session_temp_dir(), run);

    const QString subs = _purlo_session_temp_subdir("My Subs!");
    EXPECT_TRUE(same_path(subs, run + "/My_Subs"));
    EXPECT_TRUE(QFileInfo(subs).isDir());

    _cleanup_purlo_session_temp();
    EXPECT_FALSE(lexists(run));
    EXPECT_FALSE(lexists(temp.base())); // an empty base goes with the run folder
    EXPECT_NE(_purlo_session_temp_dir(), run);
}

TEST(Runtime_SessionTempWin, BaseThatIsNoFolderIsRefusedAndLeftAlone)
{
    PrivateTemp temp;
    // Takes the base's own name with a plain file. Declared after temp, it is destroyed first, so
    // its handle is closed before temp cleans up.
    QFile blocker(temp.base());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("mine");
    blocker.close();
    EXPECT_THROW(_purlo_session_temp_dir(), std::exception);
    EXPECT_THROW(_ensure_private_temp_base(), std::exception);
    // Reading the content back shows that the refused calls neither replaced nor emptied the file.
    ASSERT_TRUE(blocker.open(QIODevice::ReadOnly));
    EXPECT_EQ(blocker.readAll(), QByteArray("mine"));
}

TEST(Runtime_SessionTempWin, BaseThatIsALinkIsRefusedAndItsTargetKept)
{
    PrivateTemp temp;
    TempDir elsewhere;
    const QString kept = elsewhere.write("keep.txt", "x");
    // Windows may not let this user create symlinks; the test is then skipped, not failed.
    if (!make_symlink(elsewhere.path(), temp.base()))
        GTEST_SKIP() << kNoSymlinkReason;
    EXPECT_THROW(_purlo_session_temp_dir(), std::exception);
    // With a cutoff one day ahead every entry counts as old, so keep.txt can only survive because
    // the base is refused.
    _cleanup_stale_purlo_temp_before(now_ns() + 86400 * kSecond);
    _cleanup_purlo_session_temp();
    EXPECT_TRUE(QFile::exists(kept));
    // Removes the link and not the folder it points to, so nothing in the private folder leads to
    // elsewhere when both are taken down.
    RemoveDirectoryW(native(temp.base()).c_str());
}

TEST(Runtime_SessionTempWin, RemovalLeavesWhatAnotherHandleHoldsAndTakesTheRest)
{
    PrivateTemp temp;
    TempDir tree;
    const QString held = tree.write("a/held.txt", "held");
    const QString free_file = tree.write("a/free.txt", "free");
    const QString other = tree.write("b/other.txt", "other");
    // Opened without delete sharing: nobody can delete it while this is open.
    const HANDLE h = CreateFileW(native(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // One file that cannot be deleted must not end the walk: free.txt beside it and all of b still
    // go, while folder a stays because it is not empty.
    _safe_remove_path(tree.path());
    EXPECT_TRUE(lexists(held));
    EXPECT_FALSE(lexists(free_file));
    EXPECT_FALSE(lexists(other));
    EXPECT_FALSE(lexists(tree.file("b")));
    EXPECT_TRUE(lexists(tree.file("a")));
    CloseHandle(h);
    // With the handle closed, a second call finishes what the first had to leave.
    _safe_remove_path(tree.path());
    EXPECT_FALSE(lexists(tree.path()));
}

TEST(Runtime_SessionTempWin, RemovalNeverFollowsALinkInsideTheTree)
{
    PrivateTemp temp;
    TempDir tree;
    TempDir outside;
    const QString kept = outside.write("keep.txt", "x");
    // The parent folder must exist before a link can be made in it. The link sits one level down,
    // so the removal meets it while walking the tree.
    QDir().mkpath(tree.file("inner"));
    const QString link = tree.file("inner/link");
    if (!make_symlink(outside.path(), link))
        GTEST_SKIP() << kNoSymlinkReason;
    _safe_remove_path(tree.path());
    EXPECT_FALSE(lexists(tree.path()));
    EXPECT_TRUE(QFile::exists(kept));
}

TEST(Runtime_SessionTempWin, StaleCleanupCutoffIsAtOrBefore)
{
    PrivateTemp temp;
    const QString run = _purlo_session_temp_dir();
    const qint64 cutoff = now_ns() - 86400 * kSecond;
    const QString base = temp.base();
    QDir().mkpath(base + "/at_cutoff/inner");
    QDir().mkpath(base + "/just_after");
    // The unnamed QFile closes at the end of this statement, before the file is stamped below.
    QFile(base + "/old_file").open(QIODevice::WriteOnly);
    // The stamps come after all entries are made, as a new entry inside a folder would renew its
    // time. Equal to the cutoff counts as stale; one second later does not.
    set_mtime_ns(base + "/at_cutoff", cutoff);
    set_mtime_ns(base + "/just_after", cutoff + kSecond);
    set_mtime_ns(base + "/old_file", cutoff - kSecond);
    set_mtime_ns(run, cutoff - 10 * kSecond);

    _cleanup_stale_purlo_temp_before(cutoff);
    EXPECT_FALSE(lexists(base + "/at_cutoff"));
    EXPECT_FALSE(lexists(base + "/old_file"));
    EXPECT_TRUE(lexists(base + "/just_after"));
    EXPECT_TRUE(lexists(run)); // the current run folder stays whatever its time
}

TEST(Runtime_SessionTempWin, StaleCleanupKeepsRunFoldersOfLiveRunsOnly)
{
    PrivateTemp temp;
    const QString base = temp.base();
    // Keeps the base from becoming empty, so it is not removed along with a case's folder.
    _purlo_session_temp_dir();
    TempDir pids;
    const ChildProcessPtr live = _popen({win_test_child(), "sleep", pids.file("live.pid")});
    const ChildProcessPtr dead = _popen({win_test_child(), "args"});
    dead->wait();
    // A pid in the file shows that the child is really running before its folders are judged.
    ASSERT_GT(read_pid_file(pids.file("live.pid")), 0);
    // Taken once the live child runs, so its rows carry a time that fits its start; 3600 s
    // earlier, the pid must have belonged to another process.
    const qint64 now_s = now_ns() / kSecond;
    const struct
    {
        const char *what;
        qint64 pid;
        qint64 named_at;
        qint64 age_s;
        bool kept;
    } cases[] = {
        {"live run, just named", live->pid(), now_s, 0, true},
        {"live run, two days old", live->pid(), now_s, 2 * 86400, true},
        {"ended run, just named", dead->pid(), now_s, 0, false},
        {"ended run, two days old", dead->pid(), now_s, 2 * 86400, false},
        // The pid now runs a process that started after the folder was named.
        {"pid used again by a later process", live->pid(), now_s - 3600, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir =
            QStringLiteral("%1/session-%2-%3-0000abcd").arg(base).arg(c.pid).arg(c.named_at);
        ASSERT_TRUE(QDir().mkpath(dir + "/cut_gui_x"));
        // Makes the folder itself two days old in two rows. The result must be the same as for the
        // fresh ones, as only the process counts.
        set_mtime_ns(dir, now_ns() - c.age_s * kSecond);
        _cleanup_stale_purlo_temp();
        EXPECT_EQ(lexists(dir), c.kept);
        // Rows for the same child can share one path, so a kept folder has to go before the next
        // row.
        _safe_remove_path(dir);
    }
    live->kill();
    live->wait();
    _unregister_subprocess(live);
    _unregister_subprocess(dead);
}

// A run killed while it made files in the user's folders left its list of
// them in its run folder: the clean-up takes them away with the folder.
TEST(Runtime_SessionTempWin, StaleCleanupOfAnEndedRunTakesAwayWhatItWasMaking)
{
    PrivateTemp temp;
    TempDir user;
    const ChildProcessPtr dead = _popen({win_test_child(), "args"});
    // The pid may stand for an ended run only after the child has finished.
    dead->wait();
    _unregister_subprocess(dead);
    CreatedFilesRecord record;
    // claim_part_file gives the name to write under, here clip_1.mp4.part; only its last part is
    // passed on, as write works inside the user folder.
    user.write(QFileInfo(record.claim_part_file(user.file("clip_1.mp4"))).fileName(), "partial");
    const QString staged = record.claim_part_file(user.file("clip_1.srt"));
    user.write(QFileInfo(staged).fileName(), "moved ahead of its media");
    // Told to the record before the rename, so the list already names clip_1.srt when the file
    // appears there. Once renamed, the file no longer has its claimed name, and this entry is what
    // ties it to the run.
    record.replacing(QString(), user.file("clip_1.srt"), staged);
    ASSERT_TRUE(QFile::rename(staged, user.file("clip_1.srt")));
    // Never given to the record, so it must outlive the clean-up in spite of its similar name.
    user.write("clip.mp4", "the user's");
    // This run's folder, list and all, under the name of the ended run.
    const QString ended = QStringLiteral("%1/session-%2-%3-0000abcd")
                              .arg(temp.base())
                              .arg(dead->pid())
                              .arg(now_ns() / kSecond);
    // The folder now carries the pid of the finished child, so the clean-up treats it as left by
    // an ended run and not as the current one.
    ASSERT_TRUE(QDir().rename(_purlo_session_temp_dir(), ended));
    _cleanup_stale_purlo_temp();
    EXPECT_FALSE(lexists(ended));
    EXPECT_FALSE(lexists(user.file("clip_1.mp4.part")));
    EXPECT_FALSE(lexists(user.file("clip_1.srt")));
    EXPECT_TRUE(lexists(user.file("clip.mp4")));
}

TEST(Runtime_SessionTempWin, LegacyCachesInTheTempFolderAreRemoved)
{
    PrivateTemp temp;
    const QString tmp = temp.tmp();
    QDir().mkpath(tmp + "/old_subs/x");
    QFile(tmp + "/old_embedded_subs").open(QIODevice::WriteOnly);
    // Begins with a legacy name but is not one, so names must match in full: old_subs goes and
    // old_subs_kept stays.
    QDir().mkpath(tmp + "/old_subs_kept");
    _cleanup_legacy_purlo_temp_caches();
    EXPECT_FALSE(lexists(tmp + "/old_subs"));
    EXPECT_FALSE(lexists(tmp + "/old_embedded_subs"));
    EXPECT_TRUE(lexists(tmp + "/old_subs_kept"));
    _cleanup_legacy_purlo_temp_caches(); // absent ones cause nothing
}

#endif

/*
 * Checks the per-run temporary folder on POSIX systems with real files, symlinks and child
 * processes. PrivateTemp points TMPDIR at a fresh folder, so functions that take no path work on a
 * base inside it. The run folder's name is kept in the process from one test to the next, which is
 * why PrivateTemp clears it on the way in and out. The clean-up tests build entries under the
 * base, stamp their age with set_mtime_ns, run a clean-up and then look with lexists, which sees a
 * link rather than its target.
 */
#include "env_guard.h"
#include "process_probe.h"
#include "temp_dir.h"

#include "runtime/session_temp.h"
#include "runtime/subprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Each test gets its own system temporary folder and a forgotten run folder.
struct PrivateTemp
{
    // Declared before env, so it is destroyed after it; the folder outlasts the changed
    // environment.
    TempDir dir;
    EnvGuard env;
    PrivateTemp()
    {
        // Set before the clean-up call below, so that an empty base is looked for in the private
        // folder and not in the real one.
        env.set("TMPDIR", QFile::encodeName(dir.file("tmp")));
        // The folder has to exist: with a TMPDIR that names a missing folder the base falls back
        // to some other place.
        QDir().mkpath(dir.file("tmp"));
        _cleanup_purlo_session_temp();
    }
    // The body runs before the members are destroyed, so TMPDIR and its folder are still in place
    // for this clean-up.
    ~PrivateTemp() { _cleanup_purlo_session_temp(); }
    QString base() const { return _purlo_temp_base_dir(); }
};

constexpr qint64 kSecond = 1000000000LL;

// Wall-clock time, because file times are compared with it. The seconds are widened to 64 bits
// before they are multiplied.
qint64 now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * kSecond + t.tv_nsec;
}

// Stamps access and modification time alike. 1500000001 ns splits into 1 s and 500000001 ns; ns
// must not be negative, or the remainder would be too. With follow false the link itself is
// stamped instead of its target. A failed ASSERT leaves only this helper, and the calling test
// goes on.
void set_mtime_ns(const QString &path, qint64 ns, bool follow = true)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(ns / kSecond);
    times[0].tv_nsec = times[1].tv_nsec = long(ns % kSecond);
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times,
                          follow ? 0 : AT_SYMLINK_NOFOLLOW),
              0)
        << path.toStdString();
}

mode_t mode_of(const QString &path)
{
    struct stat st;
    ::lstat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a comparison
    // with 0700 also fails if one of those is set.
    return st.st_mode & 07777;
}

// Uses lstat, so a link counts as present even when its target is gone; QFileInfo::exists would
// follow it and say no.
bool lexists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

TEST(Runtime_SessionTemp, SubfolderNames)
{
    struct Case
    {
        QString name;
        QString expected;
    };
    // Each run of unsuitable characters is to become one underscore, separators at the ends are to
    // go, and a name with nothing left becomes "work". So the two spaces in "a b  c" give a single
    // underscore, and of the two accented letters the first vanishes at the edge while the second
    // turns into the underscore of "n_code".
    const Case cases[] = {
        {QString(), "work"}, {"", "work"},
        {"   ", "work"},     {"..", "work"},
        {"../x", "x"},       {"My Subs!", "My_Subs"},
        {"a b  c", "a_b_c"}, {QString::fromUtf8("Ünïcode"), "n_code"},
        {"-x-", "x"},        {"embedded_subs", "embedded_subs"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_purlo_session_subdir_name(c.name), c.expected) << c.name.toStdString();
}

TEST(Runtime_SessionTemp, RunFolderIsNamedOncePerRunAndAnewAfterCleanup)
{
    PrivateTemp temp;
    const QString first = _purlo_session_temp_dir();
    EXPECT_EQ(_purlo_session_temp_dir(), first);
    EXPECT_EQ(QFileInfo(first).absolutePath(), temp.base());
    // The pid, a number without leading zeros, then eight lowercase hex digits. The live-run test
    // below builds names of this shape, with the naming time in seconds as the second number.
    const QRegularExpression name_re(
        QStringLiteral("^session-%1-[1-9][0-9]*-[0-9a-f]{8}$").arg(::getpid()));
    EXPECT_TRUE(name_re.match(QFileInfo(first).fileName()).hasMatch()) << first.toStdString();
    EXPECT_EQ(mode_of(temp.base()), 0700u);

    _cleanup_purlo_session_temp();
    EXPECT_FALSE(lexists(first));
    EXPECT_FALSE(lexists(temp.base())); // empty base goes too
    // Has to come last: this call makes a new run folder and with it the base, whose absence was
    // just checked.
    EXPECT_NE(_purlo_session_temp_dir(), first);
}

TEST(Runtime_SessionTemp, RemovedRunFolderIsRecreatedUnderItsName)
{
    PrivateTemp temp;
    const QString run = _purlo_session_temp_dir();
    // Only the folder on disk goes; the name remembered in the process stays, and the next call
    // has to build the folder again from it.
    QDir(run).removeRecursively();
    const QString subs = _purlo_session_temp_subdir("subs");
    EXPECT_EQ(subs, run + "/subs");
    EXPECT_TRUE(QFileInfo(subs).isDir());
}

TEST(Runtime_SessionTemp, BaseMustBeAPrivateFolderOfThisUser)
{
    {
        PrivateTemp temp;
        TempDir elsewhere;
        // Works because PrivateTemp makes the temporary folder but not the base; symlink fails on
        // a name that is taken.
        ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(),
                            QFile::encodeName(temp.base()).constData()),
                  0);
        EXPECT_THROW(_purlo_session_temp_dir(), std::runtime_error);
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        // A base that fails the check is not cleaned either.
        elsewhere.write("old", "x");
        // Three days is older than the two days at which other tests see entries removed, so the
        // file can only survive because the base was refused.
        set_mtime_ns(elsewhere.file("old"), now_ns() - 3 * 86400 * kSecond);
        _cleanup_stale_purlo_temp();
        EXPECT_TRUE(QFileInfo::exists(elsewhere.file("old")));
    }
    {
        PrivateTemp temp;
        QFile f(temp.base());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        EXPECT_THROW(_purlo_session_temp_dir(), std::runtime_error);
    }
    {
        PrivateTemp temp;
        // The umask cuts the mode given to mkdir, for example 0777 to 0755 under umask 022, so
        // chmod sets it again in full.
        ASSERT_EQ(::mkdir(QFile::encodeName(temp.base()).constData(), 0777), 0);
        ::chmod(QFile::encodeName(temp.base()).constData(), 0777);
        // A real folder of this user with too wide a mode is tightened, not refused.
        _purlo_session_temp_dir();
        EXPECT_EQ(mode_of(temp.base()), 0700u);
    }
}

TEST(Runtime_SessionTemp, StaleCleanupCutoffIsAtOrBefore)
{
    PrivateTemp temp;
    const QString run = _purlo_session_temp_dir();
    const qint64 cutoff = now_ns() - 86400 * kSecond;
    const QString base = temp.base();
    QDir().mkpath(base + "/at_cutoff/inner");
    QDir().mkpath(base + "/just_after");
    QFile(base + "/old_file").open(QIODevice::WriteOnly);
    // Stamped only after the inner folder exists, since making an entry sets a new time on its
    // parent. This one lies exactly on the cutoff and must go.
    set_mtime_ns(base + "/at_cutoff", cutoff);
    set_mtime_ns(base + "/just_after", cutoff + kSecond);
    set_mtime_ns(base + "/old_file", cutoff - kSecond);
    // Older than everything else here, so its age alone would have it removed.
    set_mtime_ns(run, cutoff - 10 * kSecond);

    _cleanup_stale_purlo_temp_before(cutoff);
    EXPECT_FALSE(lexists(base + "/at_cutoff"));
    EXPECT_FALSE(lexists(base + "/old_file"));
    EXPECT_TRUE(lexists(base + "/just_after"));
    EXPECT_TRUE(lexists(run)); // the current run folder stays whatever its time
}

TEST(Runtime_SessionTemp, StaleCleanupKeepsRunFoldersOfLiveRunsOnly)
{
    PrivateTemp temp;
    const QString base = temp.base();
    // This run's folder keeps the base from becoming empty and being removed between the cases.
    _purlo_session_temp_dir();
    auto live = _popen({QStringLiteral("sleep"), QStringLiteral("60")});
    auto dead = _popen({QStringLiteral("true")});
    // The child must have ended before its pid can stand for a finished run.
    dead->wait();
    // Read after both children have started, so the live rows do not look like a pid used again;
    // the last row goes back 3600 s, to before its child existed.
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
        // The age on disk is set apart from the time in the name, to show that age does not decide
        // for run folders.
        set_mtime_ns(dir, now_ns() - c.age_s * kSecond);
        _cleanup_stale_purlo_temp();
        EXPECT_EQ(lexists(dir), c.kept);
        // The first two rows build the same path, as do the next two, so a folder that was kept
        // must not reach the next case.
        _safe_remove_path(dir);
    }
    _terminate_subprocess_tree_blocking(live);
    _unregister_subprocess(dead);
}

TEST(Runtime_SessionTemp, StaleCleanupJudgesLinksByTargetAndNeverFollowsThem)
{
    PrivateTemp temp;
    TempDir outside;
    const QString base = temp.base();
    _purlo_session_temp_dir();
    const QString target_file = outside.write("target.txt", "keep");
    QDir().mkpath(outside.file("target_dir"));
    outside.write("target_dir/inside.txt", "keep");
    const qint64 old = now_ns() - 2 * 86400 * kSecond;

    // A link whose target is old goes (the link only); a link to a folder stays.
    ::symlink(QFile::encodeName(target_file).constData(),
              QFile::encodeName(base + "/old_link").constData());
    set_mtime_ns(target_file, old);
    ::symlink(QFile::encodeName(outside.file("target_dir")).constData(),
              QFile::encodeName(base + "/dir_link").constData());
    set_mtime_ns(outside.file("target_dir"), old);
    // An old folder with a link inside to an outside folder: the tree goes, the target stays.
    QDir().mkpath(base + "/old_tree/sub");
    ::symlink(QFile::encodeName(outside.file("target_dir")).constData(),
              QFile::encodeName(base + "/old_tree/sub/link").constData());
    // Only the top folder is made old; sub stays new, so the time of the entry directly under the
    // base decides for the whole tree.
    set_mtime_ns(base + "/old_tree", old);
    // A link that is itself old but points at something new stays.
    const QString fresh = outside.write("fresh.txt", "new");
    ::symlink(QFile::encodeName(fresh).constData(),
              QFile::encodeName(base + "/fresh_link").constData());
    // Stamps the link itself. Following it would make fresh.txt old, and the link would then
    // rightly be removed.
    set_mtime_ns(base + "/fresh_link", old, false);

    _cleanup_stale_purlo_temp();
    EXPECT_FALSE(lexists(base + "/old_link"));
    EXPECT_TRUE(QFileInfo::exists(target_file));
    EXPECT_TRUE(lexists(base + "/dir_link"));
    EXPECT_FALSE(lexists(base + "/old_tree"));
    EXPECT_TRUE(QFileInfo::exists(outside.file("target_dir/inside.txt")));
    EXPECT_TRUE(lexists(base + "/fresh_link"));
}

TEST(Runtime_SessionTemp, BaseGoesWithItsLastEntryButNotWithTheCurrentRunFolder)
{
    {
        PrivateTemp temp;
        const QString base = temp.base();
        // Makes the base as well, without a run folder, so "old" is its only entry.
        QDir().mkpath(base + "/old");
        set_mtime_ns(base + "/old", now_ns() - 2 * 86400 * kSecond);
        _cleanup_stale_purlo_temp();
        EXPECT_FALSE(lexists(base));
    }
    {
        PrivateTemp temp;
        const QString run = _purlo_session_temp_dir();
        _cleanup_stale_purlo_temp();
        EXPECT_TRUE(lexists(run));
    }
}

TEST(Runtime_SessionTemp, SafeRemovePathNeverFailsNorFollowsLinks)
{
    TempDir dir;
    TempDir outside;
    outside.write("keep.txt", "keep");
    EXPECT_NO_THROW(_safe_remove_path(QString()));
    EXPECT_NO_THROW(_safe_remove_path(dir.file("missing")));
    // Here a parent of the path is a plain file, which fails in another way than a missing name.
    EXPECT_NO_THROW(_safe_remove_path(dir.write("plain", "x") + "/under-a-file"));

    dir.write("tree/a/b.txt", "x");
    ::symlink(QFile::encodeName(outside.path()).constData(),
              QFile::encodeName(dir.file("tree/a/link")).constData());
    _safe_remove_path(dir.file("tree"));
    EXPECT_FALSE(lexists(dir.file("tree")));
    EXPECT_TRUE(QFileInfo::exists(outside.file("keep.txt")));

    const QString top_link = dir.file("top_link");
    ::symlink(QFile::encodeName(outside.path()).constData(),
              QFile::encodeName(top_link).constData());
    // A link to a folder given as the path itself is left in place, unlike the link inside the
    // tree above and the link to a file below.
    _safe_remove_path(top_link);
    EXPECT_TRUE(lexists(top_link));
    EXPECT_TRUE(QFileInfo::exists(outside.file("keep.txt")));

    const QString file_link = dir.file("file_link");
    ::symlink(QFile::encodeName(outside.file("keep.txt")).constData(),
              QFile::encodeName(file_link).constData());
    _safe_remove_path(file_link);
    EXPECT_FALSE(lexists(file_link));
    EXPECT_TRUE(QFileInfo::exists(outside.file("keep.txt")));
}

TEST(Runtime_SessionTemp, CleanupKeepsTheNameWhileSomethingStays)
{
    PrivateTemp temp;
    TempDir outside;
    const QString run = _purlo_session_temp_dir();
    // Something the removal leaves behind: the run folder replaced by a link to a folder.
    QDir(run).removeRecursively();
    ::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(run).constData());
    _cleanup_purlo_session_temp();
    EXPECT_TRUE(lexists(run));
    ::unlink(QFile::encodeName(run).constData());
    // Getting the same path back shows that the clean-up kept the name because the link was still
    // there.
    EXPECT_EQ(_purlo_session_temp_dir(), run);

    _cleanup_purlo_session_temp();
    EXPECT_NO_THROW(_cleanup_purlo_session_temp());
    EXPECT_FALSE(lexists(temp.base()));
}

TEST(Runtime_SessionTemp, LegacyCachesAreLeftAloneHere)
{
    PrivateTemp temp;
    // QDir::tempPath follows TMPDIR, so this lies in the private folder.
    const QString legacy = QDir::tempPath() + "/old_subs";
    QDir().mkpath(legacy);
    _cleanup_legacy_purlo_temp_caches();
    EXPECT_TRUE(QFileInfo(legacy).isDir());
}

TEST(Runtime_SessionTemp, BaseStaysAbsoluteWhenTmpdirIsUnusable)
{
    TempDir dir;
    const QString file = dir.write("plain", "x");
    // Empty, missing, below a plain file, and relative. PrivateTemp is not used, since it would
    // set a usable folder.
    for (const QByteArray &tmpdir :
         {QByteArray(""), QFile::encodeName(dir.file("missing")),
          QFile::encodeName(file + "/below-a-file"), QByteArray("rel")}) {
        EnvGuard env;
        env.set("TMPDIR", tmpdir);
        const QString base = _purlo_temp_base_dir();
        EXPECT_TRUE(QFileInfo(base).isAbsolute())
            << tmpdir.constData() << " -> " << base.toStdString();
        // The base must not be built on an unusable value, even one that is an absolute path.
        EXPECT_FALSE(base.startsWith(dir.path())) << base.toStdString();
    }
}

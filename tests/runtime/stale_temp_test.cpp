// The start-up's clean-up of earlier runs' folders, one policy on every
// platform: an ended run's folder goes with what it was making in the user's
// folders, and tells what it did; any other entry a day old goes the same way.

#include "env_guard.h"
#include "launch_child.h"
#include "temp_dir.h"

#include "runtime/created_files.h"
#include "runtime/file_system.h"
#include "runtime/session_temp.h"
#include "runtime/subprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>

using namespace purlo;
using namespace purlo::test;

namespace {

// Gives the code under test a temporary root of its own, so the clean-up meets just the folders
// made here. The session clean-up runs once the variables point to the new root, and again in the
// destructor's body, before env and dir are destroyed.
struct PrivateTemp
{
    TempDir dir;
    EnvGuard env;
    PrivateTemp()
    {
        const QByteArray tmp = QFile::encodeName(QDir::toNativeSeparators(dir.file("tmp")));
        for (const char *name : {"TMPDIR", "TEMP", "TMP"})
            env.set(name, tmp);
        QDir().mkpath(dir.file("tmp"));
        _cleanup_purlo_session_temp();
    }
    ~PrivateTemp() { _cleanup_purlo_session_temp(); }
};

// The number is that of a process known to be over, since wait() has returned. The child was
// started with _popen, so it is taken off the register by hand.
qint64 ended_pid()
{
    const ChildProcessPtr child = _popen(launch_child({"exit", "0"}));
    child->wait();
    const qint64 pid = child->pid();
    _unregister_subprocess(child);
    return pid;
}

qint64 now_s()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// This run's folder with a killed export's files in its list, under `name`.
QString killed_export_folder(const TempDir &user, const QString &name)
{
    user.write("clip.srt", "the user's");
    CreatedFilesRecord record;
    QFile partial(record.claim_part_file(user.file("clip_1.mp4")));
    EXPECT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write("partial");
    partial.close();
    const QString staged = record.claim_part_file(user.file("clip.srt"));
    QFile subtitle(staged);
    EXPECT_TRUE(subtitle.open(QIODevice::WriteOnly));
    subtitle.write("moved ahead of its media");
    subtitle.close();
    // The replacement is recorded before either rename, so the list already names all three paths
    // when the files start to move. Afterwards clip.srt holds the staged text and clip.srt.old the
    // user's own.
    record.replacing(user.file("clip.srt.old"), user.file("clip.srt"), staged);
    EXPECT_TRUE(QFile::rename(user.file("clip.srt"), user.file("clip.srt.old")));
    EXPECT_TRUE(QFile::rename(staged, user.file("clip.srt")));
    const QString folder = QDir(_purlo_temp_base_dir()).filePath(name);
    // Renaming this run's folder takes the list inside it along, and the new name decides whether
    // it looks like a run's folder.
    EXPECT_TRUE(QDir().rename(_purlo_session_temp_dir(), folder));
    return folder;
}

} // namespace

TEST(Runtime_StaleTemp, AnEndedRunsFolderGoesWithWhatItWasMakingAndSaysSo)
{
    const struct
    {
        const char *what;
        bool session_name;
        // The cutoff of "a day old", from now.
        qint64 cutoff_s;
        // The first case goes although it is far newer than the cutoff, because the process in its
        // name has ended.
        bool removed;
    } cases[] = {
        {"the folder of an ended run", true, -86400, true},
        {"a folder of no run, older than the cutoff", false, 10, true},
        {"a recent folder of no run", false, -86400, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PrivateTemp temp;
        TempDir user;
        const QString name =
            c.session_name ? QStringLiteral("session-%1-%2-0000abcd").arg(ended_pid()).arg(now_s())
                           : QStringLiteral("leftover");
        const QString folder = killed_export_folder(user, name);
        // The cutoff is passed in nanoseconds. An offset of -86400 lies a day back, so a folder
        // made just now is too recent; +10 lies ten seconds ahead, so the same folder counts as
        // old without its times being changed.
        const QStringList steps =
            _cleanup_stale_purlo_temp_before((now_s() + c.cutoff_s) * 1000000000LL);
        EXPECT_EQ(path_entry_exists(folder), !c.removed);
        QFile srt(user.file("clip.srt"));
        ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
        // Removal also undoes the half-done replacement, whereas a kept folder leaves the user's
        // files as the killed export left them.
        EXPECT_EQ(srt.readAll(), c.removed ? "the user's" : "moved ahead of its media");
        EXPECT_EQ(path_entry_exists(user.file("clip_1.mp4.part")), !c.removed);
        if (c.removed) {
            EXPECT_EQ(steps.filter("Put back").size(), 1) << steps.join("\n").toStdString();
            EXPECT_EQ(steps.filter("clip_1.mp4.part").size(), 1) << steps.join("\n").toStdString();
            EXPECT_EQ(steps.filter("temporary folder").size(), 1) << steps.join("\n").toStdString();
        } else {
            EXPECT_TRUE(steps.isEmpty()) << steps.join("\n").toStdString();
        }
        // The third case leaves its folder standing, so it is removed here before the next round.
        _safe_remove_path(folder);
    }
}

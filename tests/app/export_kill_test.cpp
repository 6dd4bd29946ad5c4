// The real program exports a media opened with it, with a stand-in for the
// user preloaded (host/export_driver.cpp; on Windows loaded as a Qt plugin),
// and is killed (SIGKILL; TerminateProcess on Windows) at a stage of the
// export. What it was writing in the user's folder is never a
// subtitle without its media, and the next start takes the killed run's
// files away again leaving every file it
// did not make alone.
//
// The media folder is only listed while a program may still remove files from
// it: on Windows a file the test opens cannot be deleted meanwhile.

#include "built_program.h"
#include "env_guard.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "services/settings.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using namespace purlo;
using purlo::test::built_program;
using purlo::test::EnvGuard;
using purlo::test::media_fixture;
using purlo::test::TempDir;
using purlo::test::video_audio_recipe;
using purlo::test::wait_without_events;

namespace {

// The test's parts (the user's stand-in, the slow moves) put into the
// program: preloaded, or on Windows named as Qt generic plugins.
void add_test_parts(QProcessEnvironment &e, bool slow_rename)
{
#ifdef Q_OS_WIN
    e.insert("QT_PLUGIN_PATH", QStringLiteral(PURLO_TEST_PLUGIN_PATH));
    e.insert("QT_QPA_GENERIC_PLUGINS",
             slow_rename ? "purlo_export_driver,purlo_slow_rename" : "purlo_export_driver");
#else
    QString preload = QStringLiteral(PURLO_EXPORT_DRIVER_LIBRARY);
    if (slow_rename)
        preload += QStringLiteral(":") + QStringLiteral(PURLO_SLOW_RENAME_LIBRARY);
    e.insert("LD_PRELOAD", preload);
#endif
}

std::map<QString, QString> folder_contents(const QString &folder)
{
    std::map<QString, QString> out;
    for (const QString &name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile f(QDir(folder).filePath(name));
        out[name] =
            f.open(QIODevice::ReadOnly)
                ? QString::fromLatin1(
                      QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex())
                : QStringLiteral("<unreadable>");
    }
    return out;
}

std::string dump(const std::map<QString, QString> &m)
{
    QStringList lines;
    for (const auto &[k, v] : m)
        lines << k + " " + v;
    return lines.join("\n").toStdString();
}

// The run folder of the program with this pid (named after it) in one of the
// folders under `temp`; empty when there is none.
QString run_folder_of(const QString &temp, qint64 pid)
{
    const QString name = QStringLiteral("session-%1-*").arg(pid);
    for (const QFileInfo &base : QDir(temp).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString &run : QDir(base.filePath()).entryList({name}, QDir::Dirs))
            return QDir(base.filePath()).filePath(run);
    return {};
}

struct KillWorld
{
    TempDir root;
    QString media_dir = root.file("videos");
    QString clip = root.file("videos/clip.mp4");

    KillWorld()
    {
        for (const char *d : {"lad", "run", "tmp", "videos"})
            QDir().mkpath(root.file(d));
        QFile::setPermissions(root.file("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(QFile::copy(media_fixture(video_audio_recipe(20.0, 160, 120)), clip));
        root.write("videos/clip.srt", "1\n00:00:00,100 --> 00:00:00,800\ndamn it\n");
        EnvGuard env;
        env.set("LOCALAPPDATA", QFile::encodeName(root.file("lad")));
        QVariantMap cfg;
        cfg.insert("quick_guide_seen", true);
        cfg.insert("words_file_path", root.write("words.txt", "@lang:en\ndamn\n"));
        cfg.insert("recycle_originals_after_success", false);
        cfg.insert("secure_wipe_originals_after_success", false);
        _save_config(cfg);
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"USER", "LNAME", "USERNAME"})
            e.remove(QString::fromLatin1(name));
        // Pipe names are the machine's on Windows: a user of this test process.
        e.insert("LOGNAME", "killtest-" + QString::number(QCoreApplication::applicationPid()));
        e.insert("LOCALAPPDATA", QDir::toNativeSeparators(root.file("lad")));
        e.insert("XDG_RUNTIME_DIR", root.file("run"));
        // The run folders go into the world's own temporary folder.
        e.insert("TMPDIR", root.file("tmp"));
        e.insert("TEMP", QDir::toNativeSeparators(root.file("tmp")));
        e.insert("TMP", QDir::toNativeSeparators(root.file("tmp")));
        e.insert("QT_QPA_PLATFORM", "offscreen");
        return e;
    }

    std::unique_ptr<QProcess> start(const QProcessEnvironment &e, const QStringList &args) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(built_program("Purlo"), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
};

} // namespace

TEST(App_KilledExport, LeavesNoSubtitleWithoutMediaAndTheNextStartTidiesUp)
{
    const struct
    {
        const char *name;
        // The end of the name of the file whose appearance marks the stage; the
        // program is killed then.
        const char *stage_file;
        bool slow_final_rename;
    } cases[] = {
        {"while the sound is censored", ".srt.part", false},
        // Held between the subtitle's move and the media's: the subtitle is out alone.
        {"between the subtitle's move and the media's", ".mp4.part", true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        KillWorld world;
        world.root.write("videos/decoy.mp4.part", "a partial file this run did not make\n");
        const auto before = folder_contents(world.media_dir);

        QProcessEnvironment e = world.env();
        add_test_parts(e, k.slow_final_rename);
        if (k.slow_final_rename) {
            // Both moves of the media (into its ".part" name and onto its own) wait.
            e.insert("PURLO_TEST_SLOW_RENAME_MATCH", "clip_1.mp4");
            e.insert("PURLO_TEST_SLOW_RENAME_MS", "3000");
        }
        auto purlo = world.start(e, {world.clip});
        const qint64 pid = purlo->processId();
        QString stage;
        const auto stage_reached = [&] {
            for (const QString &name : QDir(world.media_dir).entryList(QDir::Files))
                if (name.endsWith(k.stage_file) && !name.startsWith("decoy"))
                    stage = QDir(world.media_dir).filePath(name);
            return !stage.isEmpty();
        };
        const bool reached = wait_without_events(
            [&] { return stage_reached() || purlo->state() == QProcess::NotRunning; }, 60000);
        // Held before the media's own move: once the subtitle has moved ahead of it.
        if (k.slow_final_rename)
            wait_without_events(
                [&] {
                    return QFile::exists(QFileInfo(stage).path() + "/" +
                                         QFileInfo(stage).fileName().section('.', 0, 0) + ".srt");
                },
                6500);
        purlo->kill();
        purlo->waitForFinished(10000);
        const QString output = QString::fromUtf8(purlo->readAll());
        ASSERT_TRUE(reached && QFile::exists(stage))
            << output.toStdString() << dump(folder_contents(world.media_dir));

        // Killed mid-way: the media never got its name, so neither did a new subtitle.
        const QString out = QFileInfo(stage).fileName().section('.', 0, 0);
        EXPECT_FALSE(QFile::exists(world.root.file("videos/" + out + ".mp4")))
            << output.toStdString();
        if (!k.slow_final_rename) {
            EXPECT_FALSE(QFile::exists(world.root.file("videos/" + out + ".srt")))
                << dump(folder_contents(world.media_dir));
        }

        // The next start removes the dead run's folder, and first what it was
        // making. A start on a loaded machine may take long to get there.
        const QString run_folder = run_folder_of(world.root.file("tmp"), pid);
        ASSERT_FALSE(run_folder.isEmpty()) << "the killed run left no run folder";
        auto next = world.start(world.env(), {});
        EXPECT_TRUE(wait_without_events([&] { return !QFileInfo::exists(run_folder); }, 60000))
            << run_folder.toStdString();
        EXPECT_EQ(dump(folder_contents(world.media_dir)), dump(before));
        next->kill();
        next->waitForFinished(10000);
    }
}

// Export 1 finished; the user puts their own media and subtitle under its
// names; export 2 to the same names, in the same run of Purlo, is killed
// between the subtitle's move and the media's. The next start gives back the
// user's subtitle beside the user's media.
TEST(App_KilledExport, ASecondExportToTheSameNamesKilledBetweenTheMovesGivesBackTheUsersFiles)
{
    KillWorld world;
    QProcessEnvironment e = world.env();
    add_test_parts(e, true);
    e.insert("PURLO_TEST_SLOW_RENAME_MATCH", "clip_1.mp4");
    e.insert("PURLO_TEST_SLOW_RENAME_MS", "3000");
    const QString again = world.root.file("export-again");
    e.insert("PURLO_TEST_EXPORT_AGAIN_FILE", again);
    auto purlo = world.start(e, {world.clip});
    const qint64 pid = purlo->processId();
    QString output;
    const auto said = [&](const QString &text) {
        purlo->waitForReadyRead(5);
        output += QString::fromUtf8(purlo->readAll());
        return output.contains(text);
    };
    const bool first_done = wait_without_events(
        [&] { return said("status: Export complete.") || purlo->state() == QProcess::NotRunning; },
        120000);
    ASSERT_TRUE(first_done && purlo->state() == QProcess::Running) << output.toStdString();
    const QString media = world.root.file("videos/clip_1.mp4");
    const QString subtitle = world.root.file("videos/clip_1.srt");
    ASSERT_TRUE(QFile::exists(media) && QFile::exists(subtitle))
        << dump(folder_contents(world.media_dir));

    // The user's own files under the export's names.
    const QByteArray users_subtitle =
        "1\n00:00:01,000 --> 00:00:02,000\nThe user's own subtitle, longer than the export's, "
        "so that its size tells it apart.\n";
    // On Windows a name stays taken while anyone still has the file open (the
    // finished export's last reads), so the user's save is tried until it holds.
    const auto save_as_user = [&](const QString &path, const QByteArray &bytes) {
        return wait_without_events(
            [&] {
                QFile::remove(path);
                QFile file(path);
                return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
                       file.flush();
            },
            20000);
    };
    ASSERT_TRUE(save_as_user(media, "the user's own media\n"));
    ASSERT_TRUE(save_as_user(subtitle, users_subtitle));
    const auto before = folder_contents(world.media_dir);
    world.root.write("export-again", "");

    // Held before the media's own move, once the subtitle has moved ahead of it.
    const bool held = wait_without_events(
        [&] {
            said("");
            return QFileInfo(subtitle).size() != users_subtitle.size() ||
                   purlo->state() == QProcess::NotRunning;
        },
        120000);
    purlo->kill();
    purlo->waitForFinished(10000);
    output += QString::fromUtf8(purlo->readAll());
    ASSERT_TRUE(held && output.contains("Replace existing files?")) << output.toStdString();
    EXPECT_FALSE(output.count("status: Export complete.") > 1) << output.toStdString();

    const QString run_folder = run_folder_of(world.root.file("tmp"), pid);
    ASSERT_FALSE(run_folder.isEmpty()) << "the killed run left no run folder";
    auto next = world.start(world.env(), {});
    EXPECT_TRUE(wait_without_events([&] { return !QFileInfo::exists(run_folder); }, 60000))
        << run_folder.toStdString();
    EXPECT_EQ(dump(folder_contents(world.media_dir)), dump(before));
    // What the start put back is in the log.
    EnvGuard env;
    env.set("LOCALAPPDATA", QFile::encodeName(world.root.file("lad")));
    QFile log(QDir(APP_DATA_DIR()).filePath("app.log"));
    QByteArray logged;
    EXPECT_TRUE(wait_without_events(
        [&] {
            if (log.open(QIODevice::ReadOnly)) {
                logged = log.readAll();
                log.close();
            }
            return logged.contains("[cleanup] Put back");
        },
        20000))
        << logged.toStdString();
    next->kill();
    next->waitForFinished(10000);
}

namespace {

const QByteArray kUsersSubtitle =
    "1\n00:00:01,000 --> 00:00:02,000\nThe user's own subtitle, longer than the export's, so "
    "that its size tells it apart.\n";
const QByteArray kUsersMedia = "the user's own media\n";

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The user's own clip_1.mp4 and clip_1.srt under the export's names.
void put_users_pair(KillWorld &world)
{
    world.root.write("videos/clip_1.mp4", kUsersMedia);
    world.root.write("videos/clip_1.srt", kUsersSubtitle);
}

// Starts the export of the world's clip, answered Yes at "Replace existing
// files?", with the renames onto names containing `match` held `hold_ms`
// (before them, or with `hold_after` after them), and kills the program once
// `reached` says so. Returns the killed run's folder.
QString run_and_kill(KillWorld &world, const QString &match, bool hold_after,
                     const std::function<bool()> &reached, int hold_ms = 4000)
{
    QProcessEnvironment e = world.env();
    add_test_parts(e, true);
    e.insert("PURLO_TEST_SLOW_RENAME_MATCH", match);
    e.insert("PURLO_TEST_SLOW_RENAME_MS", QString::number(hold_ms));
    if (hold_after)
        e.insert("PURLO_TEST_SLOW_RENAME_AFTER", "1");
    auto purlo = world.start(e, {world.clip});
    const qint64 pid = purlo->processId();
    const bool held = wait_without_events(
        [&] { return reached() || purlo->state() == QProcess::NotRunning; }, 120000);
    purlo->kill();
    purlo->waitForFinished(10000);
    EXPECT_TRUE(held) << QString::fromUtf8(purlo->readAll()).toStdString()
                      << dump(folder_contents(world.media_dir));
    return run_folder_of(world.root.file("tmp"), pid);
}

} // namespace

// Killed right after the media took its name, before the export could mark
// itself done: the next start keeps the new pair whole, never the user's old
// subtitle beside the new media.
TEST(App_KilledExport, KilledRightAfterTheMediasRenameKeepsANewOrOldPairWhole)
{
    KillWorld world;
    put_users_pair(world);
    const QString media = world.root.file("videos/clip_1.mp4");
    const QString subtitle = world.root.file("videos/clip_1.srt");
    // Held after each move onto a clip_1.mp4 name; killed once the final one is made.
    const QString run_folder = run_and_kill(world, "clip_1.mp4", true, [&] {
        return QFileInfo::exists(media) && QFileInfo(media).size() != kUsersMedia.size();
    });
    ASSERT_FALSE(run_folder.isEmpty()) << "the killed run left no run folder";
    const QByteArray new_subtitle = read_all(subtitle);
    ASSERT_NE(new_subtitle, kUsersSubtitle) << dump(folder_contents(world.media_dir));

    auto next = world.start(world.env(), {});
    EXPECT_TRUE(wait_without_events([&] { return !QFileInfo::exists(run_folder); }, 60000))
        << run_folder.toStdString();
    next->kill();
    next->waitForFinished(10000);
    const bool old_media = read_all(media) == kUsersMedia;
    EXPECT_EQ(read_all(subtitle), old_media ? kUsersSubtitle : new_subtitle)
        << (old_media ? "the old media" : "the new media") << " beside another subtitle\n"
        << dump(folder_contents(world.media_dir));
    EXPECT_FALSE(old_media) << "the media that had taken its name was taken back";
    // clip.mp4, clip.srt and the pair: no ".old", no ".part" left.
    EXPECT_EQ(folder_contents(world.media_dir).size(), 4u)
        << dump(folder_contents(world.media_dir));
}

// The start-up's clean-up is putting back the user's subtitle (its move held
// between its check and the move) while an export started at once writes the
// same names: the export waits for it, and the user ends with the export's
// new subtitle beside its media.
TEST(App_KilledExport, AnExportStartedBesideASlowCleanUpKeepsItsNewSubtitle)
{
    KillWorld world;
    put_users_pair(world);
    const QString media = world.root.file("videos/clip_1.mp4");
    const QString subtitle = world.root.file("videos/clip_1.srt");
    // Killed between the subtitle's move and the media's: the user's subtitle
    // waits under its ".old" name for the clean-up.
    const QString run_folder = run_and_kill(world, "clip_1.mp4", false, [&] {
        return QFileInfo::exists(subtitle) && QFileInfo(subtitle).size() != kUsersSubtitle.size();
    });
    ASSERT_FALSE(run_folder.isEmpty()) << "the killed run left no run folder";
    const QByteArray exports_subtitle = read_all(subtitle);
    ASSERT_EQ(read_all(media), kUsersMedia) << dump(folder_contents(world.media_dir));

    QProcessEnvironment e = world.env();
    add_test_parts(e, true);
    e.insert("PURLO_TEST_SLOW_RENAME_FROM_MATCH", ".old");
    e.insert("PURLO_TEST_SLOW_RENAME_MS", "10000");
    auto next = world.start(e, {world.clip});
    QString output;
    const bool done = wait_without_events(
        [&] {
            next->waitForReadyRead(5);
            output += QString::fromUtf8(next->readAll());
            return (output.contains("status: Export complete.") &&
                    !QFileInfo::exists(run_folder)) ||
                   next->state() == QProcess::NotRunning;
        },
        180000);
    next->kill();
    next->waitForFinished(10000);
    ASSERT_TRUE(done && output.contains("status: Export complete.")) << output.toStdString();
    EXPECT_EQ(read_all(subtitle), exports_subtitle) << dump(folder_contents(world.media_dir));
    EXPECT_NE(read_all(media), kUsersMedia);
    EXPECT_EQ(folder_contents(world.media_dir).size(), 4u)
        << dump(folder_contents(world.media_dir));
}

namespace {

// Whether a run's list of the files it makes, somewhere under `temp`, says
// that `path` is complete.
bool written_down_complete(const QString &temp, const QString &path)
{
    QDirIterator it(temp, {"created-files.txt"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile list(it.next());
        if (!list.open(QIODevice::ReadOnly))
            continue;
        const QString wanted = QFileInfo(path).canonicalFilePath();
        for (const QByteArray &line : list.readAll().split('\n'))
            if (line.startsWith("I\t") && !wanted.isEmpty() &&
                QFileInfo(QString::fromUtf8(line).section('\t', 2, 2)).canonicalFilePath() ==
                    wanted)
                return true;
    }
    return false;
}

} // namespace

// Killed with the media's move onto the ".part" name it claimed held, after
// that name was written down as the media's: the next start takes the empty
// file it claimed away, and nothing else.
TEST(App_KilledExport, KilledBeforeTheMediasMoveOntoItsPartLeavesNoPart)
{
    KillWorld world;
    put_users_pair(world);
    const auto before = folder_contents(world.media_dir);
    const QString part = world.root.file("videos/clip_1.mp4.part");
    const QString run_folder = run_and_kill(
        world, "clip_1.mp4.part", false,
        [&] { return written_down_complete(world.root.file("tmp"), part); }, 60000);
    ASSERT_FALSE(run_folder.isEmpty()) << "the killed run left no run folder";
    ASSERT_TRUE(QFileInfo::exists(part)) << dump(folder_contents(world.media_dir));
    ASSERT_EQ(QFileInfo(part).size(), 0) << "the media had moved onto its .part already";

    auto next = world.start(world.env(), {});
    EXPECT_TRUE(wait_without_events([&] { return !QFileInfo::exists(run_folder); }, 60000))
        << run_folder.toStdString();
    next->kill();
    next->waitForFinished(10000);
    EXPECT_EQ(dump(folder_contents(world.media_dir)), dump(before));
    EXPECT_EQ(read_all(world.root.file("videos/clip_1.mp4")), kUsersMedia);
    EXPECT_EQ(read_all(world.root.file("videos/clip_1.srt")), kUsersSubtitle);
}

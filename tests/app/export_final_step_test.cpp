// The real program, with a stand-in for the user preloaded (host/export_driver.cpp) and the
// export's last step held as a slow disk holds it (host/slow_rename.c): the window closed
// meanwhile ends the program normally, and a second Purlo exporting to the same names never
// mixes the pair. The user's own clip_1.mp4 and clip_1.srt are there and replaced (Yes).
// Linux only: the holds are preloaded.

#include "built_program.h"
#include "env_guard.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "services/settings.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace purlo;
using purlo::test::built_program;
using purlo::test::EnvGuard;
using purlo::test::media_fixture;
using purlo::test::TempDir;
using purlo::test::video_audio_recipe;
using purlo::test::wait_without_events;

namespace {

const QByteArray kUsersMedia = "the user's own media\n";
const QByteArray kUsersSubtitle =
    "1\n00:00:01,000 --> 00:00:02,000\nThe user's own subtitle, longer than the export's, so "
    "that its size tells it apart.\n";

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

std::string listing(const QString &folder)
{
    QStringList lines;
    for (const QFileInfo &i : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::NoDotAndDotDot, QDir::Name))
        lines << QStringLiteral("%1 %2 bytes").arg(i.fileName()).arg(i.size());
    return lines.join("\n").toStdString();
}

QString run_folder_of(const QString &temp, qint64 pid)
{
    const QString name = QStringLiteral("session-%1-*").arg(pid);
    for (const QFileInfo &base : QDir(temp).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString &run : QDir(base.filePath()).entryList({name}, QDir::Dirs))
            return QDir(base.filePath()).filePath(run);
    return {};
}

// One user of Purlo: application data, run and temporary folders of their own
// (a second user is a second Purlo), and the words to censor.
struct PurloUser
{
    QString home;

    PurloUser(const TempDir &root, const QString &name, const QByteArray &words)
        : home(root.file(name))
    {
        for (const char *d : {"lad", "run", "tmp"})
            QDir().mkpath(home + "/" + d);
        QFile::setPermissions(home + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile w(home + "/words.txt");
        EXPECT_TRUE(w.open(QIODevice::WriteOnly) && w.write(words) == words.size());
        w.close();
        EnvGuard env;
        env.set("LOCALAPPDATA", QFile::encodeName(home + "/lad"));
        QVariantMap cfg;
        cfg.insert("quick_guide_seen", true);
        cfg.insert("words_file_path", home + "/words.txt");
        cfg.insert("recycle_originals_after_success", false);
        cfg.insert("secure_wipe_originals_after_success", false);
        _save_config(cfg);
    }

    QProcessEnvironment env(const QString &name) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char *n : {"USER", "LNAME", "USERNAME"})
            e.remove(QString::fromLatin1(n));
        e.insert("LOGNAME", name + "-" + QString::number(QCoreApplication::applicationPid()));
        e.insert("HOME", home);
        e.insert("LOCALAPPDATA", home + "/lad");
        e.insert("XDG_RUNTIME_DIR", home + "/run");
        e.insert("TMPDIR", home + "/tmp");
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("LD_PRELOAD", QStringLiteral(PURLO_EXPORT_DRIVER_LIBRARY ":" PURLO_SLOW_RENAME_LIBRARY));
        return e;
    }

    QByteArray log() const
    {
        EnvGuard env;
        env.set("LOCALAPPDATA", QFile::encodeName(home + "/lad"));
        return read_all(QDir(APP_DATA_DIR()).filePath("app.log"));
    }
};

// A started program and what its stand-in said so far.
struct PurloRun
{
    std::unique_ptr<QProcess> p = std::make_unique<QProcess>();
    QString said;
    qint64 pid = 0;

    PurloRun(const QProcessEnvironment &e, const QStringList &args)
    {
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(built_program("Purlo"), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        pid = p->processId();
    }
    ~PurloRun()
    {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
    void read()
    {
        p->waitForReadyRead(5);
        said += QString::fromUtf8(p->readAll());
    }
    bool until(const std::function<bool()> &done, int ms)
    {
        return wait_without_events(
            [&] {
                read();
                return done() || p->state() == QProcess::NotRunning;
            },
            ms) &&
               done();
    }
    bool says(const QString &text, int ms)
    {
        return until([&] { return said.contains(text); }, ms);
    }
};

// The user's folder: the clip with its subtitle, and the user's own pair under the names
// the export writes.
struct UsersFolder
{
    QString dir;
    QString media, subtitle;

    UsersFolder(const TempDir &root, const QString &name, double seconds, const QByteArray &srt)
        : dir(root.file(name)), media(dir + "/clip_1.mp4"), subtitle(dir + "/clip_1.srt")
    {
        QDir().mkpath(dir);
        EXPECT_TRUE(
            QFile::copy(media_fixture(video_audio_recipe(seconds, 160, 120)), dir + "/clip.mp4"));
        write(dir + "/clip.srt", srt);
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    void put_users_pair() const
    {
        write(media, kUsersMedia);
        write(subtitle, kUsersSubtitle);
    }
    QString clip() const { return dir + "/clip.mp4"; }
};

// The duration ffprobe reads from a media file; -1 when it reads none.
double duration_of(const QString &media)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                            "default=nokey=1:noprint_wrappers=1", media});
    if (!probe.waitForFinished(30000))
        return -1;
    bool ok = false;
    const double d = QString::fromUtf8(probe.readAll()).trimmed().toDouble(&ok);
    return ok ? d : -1;
}

// A start that tidies up after the run `pid` left (its run folder goes), then ends.
void next_start_tidies_up(const PurloUser &user, qint64 pid)
{
    const QString run_folder = run_folder_of(user.home + "/tmp", pid);
    if (run_folder.isEmpty())
        return;
    QProcessEnvironment e = user.env("next");
    e.insert("PURLO_TEST_DRIVER_WATCH", "1");
    PurloRun next(e, {});
    EXPECT_TRUE(wait_without_events([&] { return !QFileInfo::exists(run_folder); }, 90000))
        << run_folder.toStdString() << "\n"
        << user.log().toStdString();
}

} // namespace

// The close meets the export's last step held by a slow disk, past the shutdown's own
// wait: the program waits for the step (or, held longer still, lets it go for the next
// start) and ends normally with 0; the pair is wholly the user's or wholly the export's.
TEST(App_CloseDuringFinalStep, EndsNormallyAndLeavesAWholePair)
{
    const struct
    {
        const char *name;
        QStringList hold; // name=value pairs of the preloaded hold
        bool new_pair;    // the export got to finish its step
    } cases[] = {
        {"the media's own sync held 8 s",
         {"PURLO_TEST_SLOW_SYNC_MATCH=.mp4", "PURLO_TEST_SLOW_SYNC_MS=8000"},
         true},
        {"the folder's sync after the media's rename held 8 s",
         {"PURLO_TEST_SLOW_SYNC_MATCH=/videos", "PURLO_TEST_SLOW_SYNC_SKIP=1",
          "PURLO_TEST_SLOW_SYNC_MS=8000"},
         true},
        {"the media's final rename held 8 s",
         {"PURLO_TEST_SLOW_RENAME_FROM_MATCH=clip_1.mp4.part", "PURLO_TEST_SLOW_RENAME_MS=8000"},
         true},
        {"the media's final rename held past the close's wait",
         {"PURLO_TEST_SLOW_RENAME_FROM_MATCH=clip_1.mp4.part", "PURLO_TEST_SLOW_RENAME_MS=40000"},
         false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        TempDir root;
        const UsersFolder folder(root, "videos", 20.0,
                                 "1\n00:00:00,100 --> 00:00:00,800\ndamn it\n");
        folder.put_users_pair();
        const PurloUser user(root, "user", "@lang:en\ndamn\n");
        QProcessEnvironment e = user.env("close");
        for (const QString &pair : k.hold)
            e.insert(pair.section('=', 0, 0), pair.section('=', 1));
        const QString mark = root.file("held");
        e.insert("PURLO_TEST_HOLD_MARK", mark);
        e.insert("PURLO_TEST_CLOSE_FILE", root.file("close-now"));
        PurloRun purlo(e, {folder.clip()});
        ASSERT_TRUE(purlo.until([&] { return QFileInfo::exists(mark); }, 180000))
            << purlo.said.toStdString() << listing(folder.dir);
        UsersFolder::write(root.file("close-now"), "");
        ASSERT_TRUE(purlo.says("closing the window", 20000)) << purlo.said.toStdString();
        EXPECT_TRUE(purlo.p->waitForFinished(60000)) << purlo.said.toStdString();
        EXPECT_EQ(purlo.p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(purlo.p->exitCode(), 0);
        const QByteArray log = user.log();
        for (const char *never : {"Fatal", "SIGABRT", "Destroyed while thread"})
            EXPECT_FALSE(log.contains(never)) << never << "\n" << log.toStdString();

        next_start_tidies_up(user, purlo.pid);
        const QByteArray media = read_all(folder.media);
        const QByteArray subtitle = read_all(folder.subtitle);
        if (k.new_pair) {
            EXPECT_NE(media, kUsersMedia) << listing(folder.dir);
        }
        // Wholly one: the user's media with the user's subtitle, or the new with the new.
        EXPECT_EQ(media == kUsersMedia, subtitle == kUsersSubtitle)
            << "media: " << (media == kUsersMedia ? "the user's" : "the export's")
            << ", subtitle: " << subtitle.toStdString() << "\n"
            << listing(folder.dir);
        if (media != kUsersMedia) {
            EXPECT_GT(duration_of(folder.media), 19.0);
        }
        // clip.mp4, clip.srt and the pair: no ".part", ".old" or lock file left.
        EXPECT_EQ(QDir(folder.dir).entryList(QDir::AllEntries | QDir::Hidden |
                                             QDir::NoDotAndDotDot)
                      .size(),
                  4)
            << listing(folder.dir);
    }
}

// Two Purlo processes (two users' own folders) export to the same clip_1 pair in one
// folder, the first one's final rename held: the second waits for the first's moves, and
// the pair is wholly one export's, never one's media beside the other's subtitle.
TEST(App_TwoExportsToTheSameNames, ThePairIsOneExportsWhole)
{
    TempDir root;
    // "clip.mp4" and "clip .mp4" both export to clip_1.mp4 and clip_1.srt, told apart
    // by their length and their subtitle's words.
    const UsersFolder folder(root, "videos", 12.0,
                             "1\n00:00:00,100 --> 00:00:00,800\nalpha damn\n");
    folder.put_users_pair();
    const QString b_clip = folder.dir + "/clip .mp4";
    ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(6.0, 160, 120)), b_clip));
    UsersFolder::write(folder.dir + "/clip .srt",
                       "1\n00:00:00,100 --> 00:00:00,800\nbravo damn\n");
    const PurloUser a(root, "user-a", "@lang:en\ndamn\n");
    const PurloUser b(root, "user-b", "@lang:en\ndamn\n");

    QProcessEnvironment ea = a.env("a");
    ea.insert("PURLO_TEST_SLOW_RENAME_FROM_MATCH", "clip_1.mp4.part");
    ea.insert("PURLO_TEST_SLOW_RENAME_MS", "150000");
    // Held until B has waited for it, or ended without.
    const QString release = root.file("release");
    ea.insert("PURLO_TEST_HOLD_UNTIL", release);
    PurloRun first(ea, {folder.clip()});
    // A's subtitle is in place; its media's final rename waits.
    ASSERT_TRUE(first.until([&] { return read_all(folder.subtitle).contains("alpha"); }, 180000))
        << first.said.toStdString() << listing(folder.dir);
    PurloRun second(b.env("b"), {b_clip});
    const auto b_ended = [&] {
        return second.said.contains("status: Export complete.") ||
               second.said.contains("Export failed") || second.said.contains("Export cancelled");
    };
    // B waits for A's moves (or, unheld, ends under them).
    EXPECT_TRUE(second.until(
        [&] { return second.said.contains("Waiting for another export") || b_ended(); }, 180000))
        << second.said.toStdString();
    EXPECT_TRUE(second.said.contains("Waiting for another export to finish writing"))
        << second.said.toStdString();
    UsersFolder::write(release, "");
    EXPECT_TRUE(first.says("status: Export complete.", 180000)) << first.said.toStdString();
    EXPECT_TRUE(second.until(b_ended, 180000)) << second.said.toStdString();
    EXPECT_TRUE(second.said.contains("status: Export complete.")) << second.said.toStdString();

    const QByteArray srt = read_all(folder.subtitle);
    const double seconds = duration_of(folder.media);
    const bool a_media = seconds > 11.0 && seconds < 13.0;
    const bool b_media = seconds > 5.0 && seconds < 7.0;
    ASSERT_TRUE(a_media || b_media) << seconds;
    EXPECT_TRUE(srt.contains(a_media ? "alpha" : "bravo"))
        << "media of " << seconds << " s beside the subtitle:\n"
        << srt.toStdString();
    // B moved last, after A's pair was whole.
    EXPECT_TRUE(b_media) << "the second export's media was replaced under it";
    // The two clips, their subtitles and the pair: no ".part", ".old" or lock file left.
    EXPECT_EQ(QDir(folder.dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              6)
        << listing(folder.dir);
}

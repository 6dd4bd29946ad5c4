// The real program adds a folder of 50 files whose probes are slow (an ffprobe that sleeps before
// it answers), with a stand-in for the user preloaded (host/export_driver.cpp) that presses Add
// Folder and chooses the folder. Closing the window during the intake ends the process at once;
// a file handed over by a later start waits for the intake's end, and the status bar says so.

#include "built_program.h"
#include "env_guard.h"
#include "fake_tool.h"
#include "media_fixtures.h"
#include "services/settings.h"
#include "temp_dir.h"
#include "under_wine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace purlo;
using namespace purlo::test;

namespace {

const QByteArray kSrt = "1\n00:00:00,100 --> 00:00:00,800\nhello\n";

struct FolderWorld
{
    TempDir root;
    QString handed;

    explicit FolderWorld(const QString &run_name)
    {
        for (const char *d : {"lad", "run", "tmp", "clips", "tools", "other"})
            QDir().mkpath(root.file(d));
        QFile::setPermissions(root.file("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString fixture = media_fixture(video_audio_recipe(1.0, 160, 120));
        for (int i = 0; i < 50; ++i) {
            const QString name = QStringLiteral("clip %1").arg(i, 2, 10, QLatin1Char('0'));
            EXPECT_TRUE(QFile::copy(fixture, root.file("clips/" + name + ".mp4")));
            root.write("clips/" + name + ".srt", kSrt);
        }
        handed = root.file("other/x.mp4");
        EXPECT_TRUE(QFile::copy(fixture, handed));
        root.write("other/x.srt", kSrt);
        write_fake_tool(root.file("tools"), QStringLiteral("ffprobe"),
                        FakeStep{.sleep_s = 0.3, .exec = exec_real(ffprobe_path())});
        EnvGuard env;
        env.set("LOCALAPPDATA", QFile::encodeName(root.file("lad")));
        QVariantMap cfg;
        cfg.insert("quick_guide_seen", true);
        _save_config(cfg);
        user = "folder-" + run_name + "-" + QString::number(QCoreApplication::applicationPid());
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"USER", "LNAME", "USERNAME", "QT_QPA_PLATFORMTHEME"})
            e.remove(QString::fromLatin1(name));
        e.insert("LOGNAME", user);
        e.insert("LOCALAPPDATA", QDir::toNativeSeparators(root.file("lad")));
        e.insert("XDG_RUNTIME_DIR", root.file("run"));
        e.insert("TMPDIR", root.file("tmp"));
        e.insert("TEMP", QDir::toNativeSeparators(root.file("tmp")));
        e.insert("TMP", QDir::toNativeSeparators(root.file("tmp")));
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert(kToolOverrideEnv, root.file("tools"));
        e.insert("PURLO_TEST_DRIVER_FOLDER", root.file("clips"));
#ifdef Q_OS_WIN
        e.insert("QT_PLUGIN_PATH", QStringLiteral(PURLO_TEST_PLUGIN_PATH));
        e.insert("QT_QPA_GENERIC_PLUGINS", "purlo_export_driver");
#else
        e.insert("LD_PRELOAD", QStringLiteral(PURLO_EXPORT_DRIVER_LIBRARY));
#endif
        return e;
    }

    QString user;
};

// A started program and what its stand-in said so far.
struct PurloRun
{
    std::unique_ptr<QProcess> p = std::make_unique<QProcess>();
    QString said;

    PurloRun(const QProcessEnvironment &e, const QStringList &args)
    {
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(built_program("Purlo"), args);
        EXPECT_TRUE(p->waitForStarted(10000));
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
    bool says(const QString &text, int ms)
    {
        return wait_without_events(
                   [&] {
                       read();
                       return said.contains(text) || p->state() == QProcess::NotRunning;
                   },
                   ms) &&
               said.contains(text);
    }
};

} // namespace

TEST(App_FolderIntake, ClosingTheWindowDuringTheIntakeEndsTheProcessAtOnce)
{
    FolderWorld world("close");
    QProcessEnvironment e = world.env();
    e.insert("PURLO_TEST_CLOSE_FILE", world.root.file("close-now"));
    PurloRun first(e, {});
    ASSERT_TRUE(first.says("Checking media tracks for clip 01", 120000)) << first.said.toStdString();
    world.root.write("close-now", "");
    ASSERT_TRUE(first.says("closing the window", 20000)) << first.said.toStdString();
    QElapsedTimer since;
    since.start();
    EXPECT_TRUE(first.p->waitForFinished(10000)) << first.said.toStdString();
    // Under Wine every process the close ends or starts (the running probe and
    // the tree kill) costs its own start-up, several times Windows' own.
    const qint64 limit_ms = running_under_wine() ? 4000 : 1000;
    EXPECT_LT(since.elapsed(), limit_ms) << first.said.toStdString();
    first.read();
    // Nothing more was added after the close.
    EXPECT_FALSE(first.said.contains("Batch add complete")) << first.said.toStdString();
    EXPECT_FALSE(first.said.contains("Add Folder Summary")) << first.said.toStdString();
}

TEST(App_FolderIntake, AFileHandedOverDuringTheIntakeWaitsForItsEnd)
{
    FolderWorld world("handoff");
    PurloRun first(world.env(), {});
    ASSERT_TRUE(first.says("Checking media tracks for clip 02", 120000)) << first.said.toStdString();
    QProcessEnvironment later = world.env();
    later.remove("PURLO_TEST_DRIVER_FOLDER");
    PurloRun second(later, {world.handed});
    ASSERT_TRUE(second.p->waitForFinished(60000));
    EXPECT_EQ(second.p->exitCode(), 0);
    // Named in the status bar while it waits.
    EXPECT_TRUE(first.says("held note: x.mp4 opens when the folder intake ends.", 20000))
        << first.said.toStdString();
    // It is asked for (and named) only after the intake's summary.
    ASSERT_TRUE(first.says("box: Open with Purlo: Opening ", 180000)) << first.said.toStdString();
    const qsizetype summary = first.said.indexOf("box: Add Folder Summary");
    const qsizetype question = first.said.indexOf("box: Open with Purlo: Opening ");
    ASSERT_GE(summary, 0) << first.said.toStdString();
    EXPECT_LT(summary, question) << first.said.toStdString();
    // The box may break its long path after each separator (zero-width spaces).
    EXPECT_TRUE(first.said.mid(question)
                    .section('\n', 0, 0)
                    .remove(QChar(0x200B))
                    .contains(QDir::toNativeSeparators(world.handed)))
        << first.said.toStdString();
    EXPECT_TRUE(first.said.contains("Batch add complete: 50 added, 0 already present."))
        << first.said.toStdString();
}

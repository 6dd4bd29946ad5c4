// The real program, with a stand-in for the user preloaded (host/export_driver.cpp; on
// Windows loaded as a Qt plugin), closes its window while an export or a batch runs: the
// process ends, and a later start opens a window of its own instead of handing its
// request to a process that no longer has one.

#include "built_program.h"
#include "env_guard.h"
#include "fake_tool.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "services/settings.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

using namespace purlo;
using namespace purlo::test;

namespace {

struct CloseWorld
{
    TempDir root;
    QStringList clips;

    CloseWorld()
    {
        for (const char *d : {"lad", "run", "tmp", "videos", "tools"})
            QDir().mkpath(root.file(d));
        QFile::setPermissions(root.file("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString source = media_fixture(video_audio_recipe(10.0, 160, 120));
        for (const char *name : {"a", "b"}) {
            const QString clip = root.file(QStringLiteral("videos/%1.mp4").arg(name));
            EXPECT_TRUE(QFile::copy(source, clip));
            root.write(QStringLiteral("videos/%1.srt").arg(name),
                       "1\n00:00:00,100 --> 00:00:00,800\ndamn it\n");
            clips << clip;
        }
        // Every ffmpeg run of the export takes a while: the close meets it running.
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        write_fake_tool(root.file("tools"), QStringLiteral("ffmpeg"),
                        FakeStep{.sleep_s = 4, .exec = exec_real(ffmpeg)});
        write_fake_tool(root.file("tools"), QStringLiteral("ffprobe"),
                        FakeStep{.exec = exec_real(ffprobe)});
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
        e.insert("LOGNAME", "closetest-" + QString::number(QCoreApplication::applicationPid()));
        e.insert("LOCALAPPDATA", QDir::toNativeSeparators(root.file("lad")));
        e.insert("XDG_RUNTIME_DIR", root.file("run"));
        e.insert("TMPDIR", root.file("tmp"));
        e.insert("TEMP", QDir::toNativeSeparators(root.file("tmp")));
        e.insert("TMP", QDir::toNativeSeparators(root.file("tmp")));
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert(kToolOverrideEnv, root.file("tools"));
#ifdef Q_OS_WIN
        e.insert("QT_PLUGIN_PATH", QStringLiteral(PURLO_TEST_PLUGIN_PATH));
        e.insert("QT_QPA_GENERIC_PLUGINS", "purlo_export_driver");
#else
        e.insert("LD_PRELOAD", QStringLiteral(PURLO_EXPORT_DRIVER_LIBRARY));
#endif
        return e;
    }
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
    bool says(const QString &text, int ms)
    {
        return wait_without_events(
            [&] {
                p->waitForReadyRead(5);
                said += QString::fromUtf8(p->readAll());
                return said.contains(text) || p->state() == QProcess::NotRunning;
            },
            ms) &&
               said.contains(text);
    }
};

} // namespace

TEST(App_CloseDuringExport, TheProcessEndsAndALaterStartOpensItsOwnWindow)
{
    const struct
    {
        const char *name;
        bool batch;
        const char *running;
    } cases[] = {
        {"during an export", false, "| "},
        {"during a batch", true, "Batch 1/2"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        CloseWorld world;
        QProcessEnvironment e = world.env();
        const QString close_file = world.root.file("close-now");
        e.insert("PURLO_TEST_CLOSE_FILE", close_file);
        if (k.batch)
            e.insert("PURLO_TEST_DRIVER_BATCH", world.clips.join(QDir::listSeparator()));
        PurloRun first(e, k.batch ? QStringList{} : QStringList{world.clips.first()});
        // An export's own status line is up: its ffmpeg runs.
        ASSERT_TRUE(first.says(QStringLiteral("Elapsed time: "), 120000)) << first.said.toStdString();
        ASSERT_TRUE(first.says(QString::fromLatin1(k.running), 60000)) << first.said.toStdString();
        world.root.write("close-now", "");
        ASSERT_TRUE(first.says(QStringLiteral("closing the window"), 20000))
            << first.said.toStdString();
        EXPECT_TRUE(first.p->waitForFinished(40000)) << first.said.toStdString();
        EXPECT_EQ(first.p->state(), QProcess::NotRunning);
        // Ended as a program ends, not by a signal or an abort.
        EXPECT_EQ(first.p->exitStatus(), QProcess::NormalExit) << first.said.toStdString();
        EXPECT_EQ(first.p->exitCode(), 0) << first.said.toStdString();

        // A later start is the one Purlo: it shows its own window and stays.
        QProcessEnvironment watch = world.env();
        watch.insert("PURLO_TEST_DRIVER_WATCH", "1");
        PurloRun next(watch, {});
        EXPECT_TRUE(next.says(QStringLiteral("window shown"), 60000)) << next.said.toStdString();
        EXPECT_FALSE(next.p->waitForFinished(1000));
        EXPECT_EQ(next.p->state(), QProcess::Running) << next.said.toStdString();
    }
}

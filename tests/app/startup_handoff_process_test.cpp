// Two real Purlo processes: the second start hands its file to the first
// while the first is still starting (its window being made, its own file
// loading). The hand-off is kept and the window ends on the second file. The
// first program carries the test's watcher (host/export_driver.cpp in its
// watching form), which prints each text of the "Media: " label.

#include "built_program.h"
#include "env_guard.h"
#include "media_fixtures.h"
#include "services/settings.h"
#include "temp_dir.h"

#include "app/single_instance_channel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"
#endif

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

struct HandoffWorld
{
    TempDir root;
    QString first_clip;
    QString second_clip;

    explicit HandoffWorld(const QString &run_name, const QString &first_name = "first.mp4",
                          const QString &second_name = "second.mp4")
        : first_clip(root.file("videos/" + first_name)),
          second_clip(root.file("videos/" + second_name))
    {
        for (const char *d : {"lad", "run", "tmp", "videos"})
            QDir().mkpath(root.file(d));
        QFile::setPermissions(root.file("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        add_clip(first_name);
        add_clip(second_name);
        EnvGuard env;
        env.set("LOCALAPPDATA", QFile::encodeName(root.file("lad")));
        QVariantMap cfg;
        cfg.insert("quick_guide_seen", true);
        _save_config(cfg);
        user = "handoff-" + run_name + "-" + QString::number(QCoreApplication::applicationPid());
    }

    // A short clip with its subtitle beside it, in videos/.
    QString add_clip(const QString &name) const
    {
        const QString clip = root.file("videos/" + name);
        EXPECT_TRUE(QFile::copy(media_fixture(video_audio_recipe(3.0, 160, 120)), clip));
        root.write("videos/" + QFileInfo(clip).completeBaseName() + ".srt",
                   "1\n00:00:00,100 --> 00:00:00,800\nhello\n");
        return clip;
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"USER", "LNAME", "USERNAME"})
            e.remove(QString::fromLatin1(name));
        // Pipe names are the machine's on Windows: a user of this test run.
        e.insert("LOGNAME", user);
        e.insert("LOCALAPPDATA", QDir::toNativeSeparators(root.file("lad")));
        e.insert("XDG_RUNTIME_DIR", root.file("run"));
        e.insert("TMPDIR", root.file("tmp"));
        e.insert("TEMP", QDir::toNativeSeparators(root.file("tmp")));
        e.insert("TMP", QDir::toNativeSeparators(root.file("tmp")));
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("PURLO_TEST_DRIVER_WATCH", "1");
#ifdef Q_OS_WIN
        e.insert("QT_PLUGIN_PATH", QStringLiteral(PURLO_TEST_PLUGIN_PATH));
        e.insert("QT_QPA_GENERIC_PLUGINS", "purlo_export_driver");
#else
        e.insert("LD_PRELOAD", QStringLiteral(PURLO_EXPORT_DRIVER_LIBRARY));
#endif
        return e;
    }

    std::unique_ptr<QProcess> start(const QStringList &args) const
    {
        return start(args, env());
    }
    std::unique_ptr<QProcess> start(const QStringList &args, const QProcessEnvironment &e) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(built_program("Purlo"), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    QString log() const
    {
        QFile f(root.file("lad/Purlo/app.log"));
        return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll())
                                                             : QString();
    }

    QString user;
};

QStringList media_labels(const QString &output)
{
    QStringList labels;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("media label: ")))
            labels << line.trimmed();
    return labels;
}

QString last_media_label(const QString &output)
{
    const QStringList labels = media_labels(output);
    return labels.isEmpty() ? QString() : labels.last();
}

// Where the first label naming each of `names` comes; -1 for one never shown.
QList<qsizetype> first_shown(const QStringList &labels, const QStringList &names)
{
    QList<qsizetype> at;
    for (const QString &name : names) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < labels.size() && found < 0; ++i)
            if (labels.at(i).contains(name))
                found = i;
        at << found;
    }
    return at;
}

} // namespace

TEST(App_StartupHandoff, FileHandedOverWhileTheFirstStartsIsOpenedOnceItIsReady)
{
    // From "the window is being made" to "its own file is loading".
    for (const int delay_ms : {300, 800, 1500}) {
        SCOPED_TRACE(delay_ms);
        HandoffWorld world(QString::number(delay_ms));
        auto first = world.start({world.first_clip});
        QThread::msleep(delay_ms);
        auto second = world.start({world.second_clip});
        // Its own start, and up to 20 s for a first that is still too busy
        // to read the request.
        ASSERT_TRUE(second->waitForFinished(60000));
        EXPECT_EQ(second->exitCode(), 0);
        QString output;
        const auto shows_second = [&] {
            first->waitForReadyRead(50);
            output += QString::fromUtf8(first->readAll());
            return last_media_label(output).contains("second.mp4");
        };
        const bool shown = wait_without_events(shows_second, 30000);
        // Nothing replaces it afterwards.
        QThread::msleep(1500);
        output += QString::fromUtf8(first->readAll());
        first->kill();
        first->waitForFinished(10000);
        EXPECT_TRUE(world.log().contains("Existing Purlo instance detected; sent selected media."))
            << world.log().toStdString();
        EXPECT_TRUE(shown) << output.toStdString() << world.log().toStdString();
        EXPECT_TRUE(last_media_label(output).contains("second.mp4")) << output.toStdString();
        EXPECT_TRUE(output.contains("first.mp4")) << "the start-up file was opened first";
    }
}

// A name the ANSI code page lacks (Cyrillic and CJK on a Western Windows, as
// Wine's en_US gives: code page 1252) reaches the window from the command
// line at the start and from a later start's hand-off.
TEST(App_StartupHandoff, NamesOutsideTheCodePageOpenAtTheStartAndByTheHandOff)
{
    const QString first_name = QString::fromUtf8("Первый_日本.mp4");
    const QString second_name = QString::fromUtf8("Второй_中国.mp4");
#ifdef Q_OS_WIN
    BOOL lossy = FALSE;
    const std::wstring wide = first_name.toStdWString();
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr,
                          &lossy);
    ASSERT_TRUE(lossy) << "the ANSI code page (" << ::GetACP() << ") holds the name";
#endif
    HandoffWorld world("names", first_name, second_name);
    auto first = world.start({world.first_clip});
    QString output;
    const auto label_has = [&](const QString &name) {
        return [&, name] {
            first->waitForReadyRead(50);
            output += QString::fromUtf8(first->readAll());
            return last_media_label(output).contains(name);
        };
    };
    EXPECT_TRUE(wait_without_events(label_has(first_name), 30000)) << output.toStdString();
    // The start-up file has loaded; the hand-off is opened at once.
    QThread::msleep(1500);
    auto second = world.start({world.second_clip});
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(wait_without_events(label_has(second_name), 30000)) << output.toStdString();
    first->kill();
    first->waitForFinished(10000);
    output += QString::fromUtf8(first->readAll());
    EXPECT_FALSE(output.contains("box: Open with Purlo")) << output.toStdString();
}

// Three starts in a row hand their files to a running Purlo that is idle:
// each is opened in its turn, none is refused while the one before loads, and
// the window ends on the last.
TEST(App_StartupHandoff, FilesHandedOverBackToBackAreEachOpenedInOrder)
{
    for (const int gap_ms : {0, 500}) {
        SCOPED_TRACE(gap_ms);
        HandoffWorld world("row" + QString::number(gap_ms));
        const QStringList names = {"b.mp4", "c.mp4", "d.mp4"};
        QStringList clips;
        for (const QString &name : names)
            clips << world.add_clip(name);
        auto first = world.start({});
        QString output;
        const auto read = [&] {
            first->waitForReadyRead(50);
            output += QString::fromUtf8(first->readAll());
        };
        ASSERT_TRUE(wait_without_events(
            [&] {
                read();
                return !media_labels(output).isEmpty();
            },
            30000))
            << output.toStdString();
        // Idle, as a user finds it.
        QThread::msleep(1000);
        for (const QString &clip : clips) {
            auto next = world.start({clip});
            ASSERT_TRUE(next->waitForFinished(60000));
            EXPECT_EQ(next->exitCode(), 0);
            QThread::msleep(gap_ms);
        }
        const bool last_shown = wait_without_events(
            [&] {
                read();
                return last_media_label(output).contains("d.mp4");
            },
            60000);
        // Nothing comes after it.
        QThread::msleep(1500);
        read();
        first->kill();
        first->waitForFinished(10000);
        output += QString::fromUtf8(first->readAll());
        EXPECT_TRUE(last_shown) << output.toStdString() << world.log().toStdString();
        const QList<qsizetype> at = first_shown(media_labels(output), names);
        EXPECT_TRUE(at[0] >= 0 && at[0] < at[1] && at[1] < at[2]) << "each opened, in order\n"
                                                                  << output.toStdString();
        EXPECT_TRUE(last_media_label(output).contains("d.mp4")) << output.toStdString();
        EXPECT_FALSE(output.contains("Please wait for the current load to finish."))
            << output.toStdString();
        EXPECT_FALSE(output.contains("box: ")) << output.toStdString();
        EXPECT_EQ(world.log().count("Existing Purlo instance detected; sent selected media."), 3)
            << world.log().toStdString();
    }
}

// The name is served by a process of another account (on Windows any user may
// make a pipe of any name first): the start hands nothing to it, grants it
// nothing, and starts as the first instance, saying why. The test itself
// serves the name; a stub makes its process another user's.
TEST(App_StartupHandoff, AServerOfAnotherAccountGetsNothingAndTheStartGoesOnAsTheFirst)
{
    HandoffWorld world("foreign");
    QString name;
    {
        EnvGuard env;
        env.unset("USER").unset("LNAME").unset("USERNAME");
        env.set("LOGNAME", world.user.toUtf8())
            .set("XDG_RUNTIME_DIR", QFile::encodeName(world.root.file("run")));
        name = _single_instance_server_candidates().value(0);
    }
    ASSERT_FALSE(name.isEmpty());
    QLocalServer other_user;
    ASSERT_TRUE(other_user.listen(name)) << other_user.errorString().toStdString();

    QProcessEnvironment e = world.env();
#ifdef Q_OS_WIN
    e.insert("QT_QPA_GENERIC_PLUGINS", "purlo_export_driver,purlo_foreign_pipe_server");
#else
    e.insert("LD_PRELOAD",
             e.value("LD_PRELOAD") + ":" + QStringLiteral(PURLO_FOREIGN_PEER_LIBRARY));
    e.insert("PURLO_TEST_FOREIGN_PEER_MATCH", QFileInfo(name).fileName());
#endif
    auto purlo = world.start({world.first_clip}, e);
    QString output;
    QByteArray received;
    int connections = 0;
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    const bool shown = wait_without_events(
        [&] {
            other_user.waitForNewConnection(0);
            while (QLocalSocket *peer = other_user.nextPendingConnection()) {
                peers.emplace_back(peer);
                ++connections;
            }
            for (const auto &peer : peers) {
                peer->waitForReadyRead(0);
                received += peer->readAll();
            }
            purlo->waitForReadyRead(20);
            output += QString::fromUtf8(purlo->readAll());
            return last_media_label(output).contains("first.mp4") ||
                   purlo->state() == QProcess::NotRunning;
        },
        60000);
    const bool running = purlo->state() == QProcess::Running;
    purlo->kill();
    purlo->waitForFinished(10000);
    const QString log = world.log();
    EXPECT_TRUE(received.isEmpty()) << "handed over: " << received.toStdString();
    EXPECT_TRUE(shown && running) << "it started as the first\n"
                                  << output.toStdString() << log.toStdString();
    EXPECT_TRUE(log.contains("[WARN] Single-instance channel '" + name + "' is not this user's: "))
        << log.toStdString();
    EXPECT_FALSE(log.contains("Existing Purlo instance detected")) << log.toStdString();
    EXPECT_GE(connections, 1) << "the start asked the name's server";
}

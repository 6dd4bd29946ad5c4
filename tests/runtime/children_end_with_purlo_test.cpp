// Children of the subprocess layer end when Purlo ends, even when Purlo is
// killed; the updater's child and children of finished worker threads go on.

#include "child_case.h"
#include "process_probe.h"
#include "temp_dir.h"

#include "runtime/subprocess.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace purlo;
using namespace purlo::test;

namespace {

// A child that waits for "go" in `folder`, then leaves "done" there: seeing
// "done" proves it was still running when "go" appeared.
QStringList waiting_child(const QString &folder)
{
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("cd \"$1\" && while [ ! -e go ]; do sleep 0.02; done; touch done"),
            QStringLiteral("sh"), folder};
}

void write_pid(const QString &file, qint64 pid)
{
    QFile f(file + QStringLiteral(".tmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(pid));
    f.close();
    ASSERT_TRUE(QFile::rename(f.fileName(), file));
}

} // namespace

TEST(Runtime_ChildrenEndWithPurlo, KilledPurloTakesItsChildrenButNotTheUpdater)
{
    if (in_child_case()) {
        // The stand-in for Purlo: one ordinary child, one that must outlive it.
        const QString folder = qEnvironmentVariable("PURLO_TEST_CHILDREN_FOLDER");
        StartOptions updater;
        updater.outlives_purlo = true;
        const ChildProcessPtr plain = _popen(waiting_child(folder + "/plain"));
        const ChildProcessPtr outliving = _popen(waiting_child(folder + "/updater"), updater);
        write_pid(folder + "/updater.pid", outliving->pid());
        write_pid(folder + "/plain.pid", plain->pid());
        QThread::sleep(300); // killed long before this ends
        return;
    }
    TempDir dir;
    QDir().mkpath(dir.file("plain"));
    QDir().mkpath(dir.file("updater"));
    QProcessEnvironment extra;
    extra.insert("PURLO_TEST_CHILDREN_FOLDER", dir.path());
    QProcess purlo;
    start_child_case(purlo, extra);
    ASSERT_TRUE(purlo.waitForStarted());
    const qint64 plain = read_pid_file(dir.file("plain.pid"));
    const qint64 updater = read_pid_file(dir.file("updater.pid"));
    ASSERT_GT(plain, 0) << purlo.readAll().toStdString();
    ASSERT_GT(updater, 0);
    ASSERT_TRUE(process_alive(plain));

    ::kill(pid_t(purlo.processId()), SIGKILL);
    ASSERT_TRUE(purlo.waitForFinished());
    EXPECT_TRUE(wait_until([&] { return !process_alive(plain); }, 1000))
        << "the child outlived its killed parent";
    EXPECT_FALSE(QFile::exists(dir.file("plain/done")));

    QFile(dir.file("updater/go")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(wait_until([&] { return QFile::exists(dir.file("updater/done")); }))
        << "the updater's child ended with Purlo";
    if (process_alive(updater))
        ::kill(pid_t(updater), SIGKILL);
    if (process_alive(plain))
        ::kill(pid_t(plain), SIGKILL);
}

TEST(Runtime_ChildrenEndWithPurlo, ChildOfAWorkerThreadThatEndedGoesOn)
{
    TempDir dir;
    ChildProcessPtr child;
    // The kernel's parent-death signal follows the starting thread, not the process.
    std::thread worker([&] { child = _popen(waiting_child(dir.path())); });
    worker.join();
    ASSERT_TRUE(child);
    QFile(dir.file("go")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(wait_until([&] { return QFile::exists(dir.file("done")); }))
        << "the child ended with the thread that started it";
    EXPECT_EQ(child->wait(), 0);
    _unregister_subprocess(child);
}

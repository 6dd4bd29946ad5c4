// Children of the subprocess layer, with their own children, end when Purlo
// ends, even when Purlo is killed; the updater's child and children of
// finished worker threads go on.

#include "child_case.h"
#include "process_probe.h"
#include "temp_dir.h"

#include "runtime/child_spawn.h"
#include "runtime/subprocess.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <utility>
#include <vector>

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

TEST(Runtime_ChildrenEndWithPurlo, KilledPurloTakesTheChildrensChildrenToo)
{
    // Each shape leaves the pids of its child ("<name>.child") and of the
    // deepest process it starts ("<name>.pid") in the folder.
    struct Shape
    {
        const char *name;
        const char *script; // $1: the folder
        bool child_ends;    // the child leaves its own child behind and exits
    };
    const Shape shapes[] = {
        {"wrapper", "sleep 300 & echo $! > \"$1/wrapper.pid\"; wait", false},
        {"nested", "sh -c 'sleep 300 & echo $! > \"$1/nested.pid\"; wait' sh \"$1\" & wait", false},
        {"orphan", "sleep 300 & echo $! > \"$1/orphan.pid\"", true},
    };
    if (in_child_case()) {
        const QString folder = qEnvironmentVariable("PURLO_TEST_CHILDREN_FOLDER");
        std::vector<ChildProcessPtr> children;
        for (const Shape &shape : shapes) {
            ChildProcessPtr child =
                _popen({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                        QString::fromUtf8(shape.script), QStringLiteral("sh"), folder});
            if (shape.child_ends)
                child->wait();
            write_pid(folder + "/" + shape.name + ".child", child->pid());
            children.push_back(child);
        }
        if (qEnvironmentVariableIsSet("PURLO_TEST_KILL_GUARD")) {
            // A guard killed on its own is replaced, and learns the groups.
            const pid_t first = child_guard_pid();
            ::kill(first, SIGKILL);
            wait_until([&] { return child_guard_pid() > 0 && child_guard_pid() != first; });
        }
        write_pid(folder + "/guard.pid", child_guard_pid());
        QThread::sleep(300); // killed long before this ends
        return;
    }
    for (const bool kill_guard : {false, true}) {
        SCOPED_TRACE(kill_guard ? "guard killed and replaced" : "first guard");
        TempDir dir;
        QProcessEnvironment extra;
        extra.insert("PURLO_TEST_CHILDREN_FOLDER", dir.path());
        if (kill_guard)
            extra.insert("PURLO_TEST_KILL_GUARD", "1");
        QProcess purlo;
        start_child_case(purlo, extra);
        ASSERT_TRUE(purlo.waitForStarted());
        std::vector<std::pair<QString, qint64>> started;
        for (const Shape &shape : shapes) {
            const QString name = QString::fromUtf8(shape.name);
            const qint64 child = read_pid_file(dir.file(name + ".child"));
            const qint64 deepest = read_pid_file(dir.file(name + ".pid"));
            ASSERT_GT(child, 0) << purlo.readAll().toStdString();
            ASSERT_GT(deepest, 0) << name.toStdString();
            ASSERT_TRUE(process_alive(deepest)) << name.toStdString();
            started.emplace_back(name + " child", child);
            started.emplace_back(name + " descendant", deepest);
        }
        ASSERT_GT(read_pid_file(dir.file("guard.pid")), 0) << purlo.readAll().toStdString();

        ::kill(pid_t(purlo.processId()), SIGKILL);
        ASSERT_TRUE(purlo.waitForFinished());
        const bool all_gone = wait_until(
            [&] {
                return std::none_of(started.begin(), started.end(),
                                    [](const auto &p) { return process_alive(p.second); });
            },
            1000);
        for (const auto &[name, pid] : started) {
            EXPECT_FALSE(process_alive(pid)) << name.toStdString() << " outlived the killed Purlo";
            if (process_alive(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
        EXPECT_TRUE(all_gone);
    }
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

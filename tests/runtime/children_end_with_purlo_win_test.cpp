// Children of the subprocess layer end when Purlo ends, even when Purlo is
// killed, and so do the processes they start; the updater's child goes on.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "child_case.h"
#include "process_probe.h"
#include "temp_dir.h"

#include "runtime/subprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <tlhelp32.h>

using namespace purlo;
using namespace purlo::test;

namespace {

QString win_test_child()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath("purlo_win_test_child.exe");
}

// Processes still running whose parent was `parent`.
std::vector<DWORD> live_children_of(DWORD parent)
{
    std::vector<DWORD> found;
    const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (entry.th32ParentProcessID == parent && process_alive(entry.th32ProcessID))
            found.push_back(entry.th32ProcessID);
    }
    CloseHandle(snap);
    return found;
}

} // namespace

TEST(Runtime_ChildrenEndWithPurloWin, ChildBeingStartedAsPurloIsKilledEndsToo)
{
    if (in_child_case()) {
        // Threads start children one after the other while Purlo is killed,
        // so some start is under way at that moment.
        const QString folder =
            QDir::toNativeSeparators(qEnvironmentVariable("PURLO_TEST_CHILDREN_FOLDER"));
        std::atomic<int> started{0};
        std::vector<std::thread> starters;
        for (int t = 0; t < 4; ++t) {
            starters.emplace_back([&, t] {
                std::vector<ChildProcessPtr> kept;
                for (int i = 0;; ++i) {
                    kept.push_back(_popen({win_test_child(), "sleep",
                                           folder + QStringLiteral("\\%1-%2.pid").arg(t).arg(i)}));
                    ++started;
                }
            });
        }
        while (started < 8)
            QThread::msleep(5);
        TerminateProcess(GetCurrentProcess(), 9);
    }
    // CTest reads this program's output until every holder of it has ended.
    // The stand-in's children are started with handles inherited, and under
    // Wine a console host left by a child killed while it starts keeps them:
    // this program's own output is kept out of that tree (the stand-in
    // writes to the pipes it is given).
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    TempDir dir;
    QProcessEnvironment extra;
    extra.insert("PURLO_TEST_CHILDREN_FOLDER", dir.path());
    QProcess purlo;
    start_child_case(purlo, extra);
    ASSERT_TRUE(purlo.waitForStarted());
    const DWORD purlo_pid = DWORD(purlo.processId());
    ASSERT_TRUE(purlo.waitForFinished(60000)) << purlo.readAll().toStdString();
    ASSERT_EQ(purlo.exitCode(), 9) << purlo.readAll().toStdString();

    std::vector<DWORD> left;
    EXPECT_TRUE(wait_until(
        [&] {
            left = live_children_of(purlo_pid);
            return left.empty();
        },
        10000))
        << left.size() << " of the killed Purlo's children still run";
    for (const DWORD pid : left)
        kill_process(pid);
    // Under Wine a child whose start the kill met can run on outside the
    // killed one's tree (no parent left to find it by) and keep the test
    // program's output open; each child that ran wrote its pid file.
    for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("*.pid")}, QDir::Files)) {
        QFile file(dir.file(name));
        if (file.open(QIODevice::ReadOnly))
            if (const DWORD pid = DWORD(file.readAll().trimmed().toULong()))
                kill_process(pid);
    }
}

TEST(Runtime_ChildrenEndWithPurloWin, KilledPurloTakesItsChildTreeButNotTheUpdater)
{
    if (in_child_case()) {
        // The stand-in for Purlo: a child that starts a grandchild, and the
        // updater's child, which must outlive it.
        const QString folder =
            QDir::toNativeSeparators(qEnvironmentVariable("PURLO_TEST_CHILDREN_FOLDER"));
        StartOptions updater;
        updater.outlives_purlo = true;
        const ChildProcessPtr tree = _popen({win_test_child(), "tree", folder});
        const ChildProcessPtr outliving =
            _popen({win_test_child(), "sleep", folder + "\\updater.pid"}, updater);
        QThread::sleep(300); // killed long before this ends
        return;
    }
    TempDir dir;
    QProcessEnvironment extra;
    extra.insert("PURLO_TEST_CHILDREN_FOLDER", dir.path());
    QProcess purlo;
    start_child_case(purlo, extra);
    ASSERT_TRUE(purlo.waitForStarted());
    const qint64 child = read_pid_file(dir.file("child.pid"));
    const qint64 grandchild = read_pid_file(dir.file("grandchild.pid"));
    const qint64 updater = read_pid_file(dir.file("updater.pid"));
    ASSERT_GT(child, 0) << purlo.readAll().toStdString();
    ASSERT_GT(grandchild, 0);
    ASSERT_GT(updater, 0);
    ASSERT_TRUE(process_alive(child));
    ASSERT_TRUE(process_alive(grandchild));

    // TerminateProcess: Purlo gets no chance to end anything itself.
    purlo.kill();
    ASSERT_TRUE(purlo.waitForFinished());
    EXPECT_TRUE(wait_until([&] { return !process_alive(child); }, 10000))
        << "the child outlived its killed parent";
    EXPECT_TRUE(wait_until([&] { return !process_alive(grandchild); }, 10000))
        << "the grandchild outlived the killed Purlo";
    EXPECT_TRUE(process_alive(updater)) << "the updater's child ended with Purlo";

    for (const qint64 pid : {child, grandchild, updater})
        kill_process(pid);
}

TEST(Runtime_ChildrenEndWithPurloWin, ChildOfAnEndedChildIsStillEndedWithPurlo)
{
    if (in_child_case()) {
        const QString folder =
            QDir::toNativeSeparators(qEnvironmentVariable("PURLO_TEST_CHILDREN_FOLDER"));
        // The child ends at once; the grandchild it left behind stays in the job.
        ChildProcessPtr tree = _popen({win_test_child(), "tree", folder});
        read_pid_file(folder + "\\child.pid");
        tree->kill();
        tree->wait();
        QThread::sleep(300);
        return;
    }
    TempDir dir;
    QProcessEnvironment extra;
    extra.insert("PURLO_TEST_CHILDREN_FOLDER", dir.path());
    QProcess purlo;
    start_child_case(purlo, extra);
    ASSERT_TRUE(purlo.waitForStarted());
    const qint64 child = read_pid_file(dir.file("child.pid"));
    const qint64 grandchild = read_pid_file(dir.file("grandchild.pid"));
    ASSERT_GT(grandchild, 0) << purlo.readAll().toStdString();
    EXPECT_TRUE(wait_until([&] { return !process_alive(child); }, 10000));
    ASSERT_TRUE(process_alive(grandchild));

    purlo.kill();
    ASSERT_TRUE(purlo.waitForFinished());
    EXPECT_TRUE(wait_until([&] { return !process_alive(grandchild); }, 10000))
        << "the orphaned grandchild outlived the killed Purlo";
    kill_process(grandchild);
}

#endif

// The Windows process tree: direct children from the Toolhelp snapshot, a
// tree ended through taskkill /T /F (the grandchild included), and the pure
// command-line helpers the Linux file tests too.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "process_probe.h"
#include "temp_dir.h"

#include "runtime/subprocess.h"
#include "runtime/windows_command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace purlo;
using namespace purlo::test;

namespace {

// Looked up beside the test program, so the current folder does not matter.
QString win_test_child()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath("purlo_win_test_child.exe");
}

StartOptions quiet()
{
    StartOptions o;
    o.stdout_ = Redirect::DevNull;
    o.stderr_ = Redirect::DevNull;
    return o;
}

bool listed(const std::vector<qint64> &pids, qint64 pid)
{
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

} // namespace

TEST(Runtime_ProcessTreeWin, DirectChildrenAreListedButNotTheirChildren)
{
    // The `sleep` helper writes its pid to the file it is given, while the `tree` helper gets a
    // folder and leaves child.pid and grandchild.pid there.
    TempDir dir;
    const QString folder = QDir::toNativeSeparators(dir.path());
    auto sleeper = _popen({win_test_child(), "sleep", folder + "\\sleeper.pid"}, quiet());
    auto tree = _popen({win_test_child(), "tree", folder}, quiet());
    // The process list is a snapshot of one moment, so it is taken only after the pid files show
    // that the helpers are running.
    ASSERT_GT(read_pid_file(dir.file("sleeper.pid")), 0);
    ASSERT_GT(read_pid_file(dir.file("child.pid")), 0);
    const qint64 grandchild = read_pid_file(dir.file("grandchild.pid"));
    ASSERT_GT(grandchild, 0);

    const auto mine = _list_direct_child_pids(QCoreApplication::applicationPid());
    EXPECT_TRUE(listed(mine, sleeper->pid()));
    EXPECT_TRUE(listed(mine, tree->pid()));
    EXPECT_FALSE(listed(mine, grandchild));
    // (A console program may also have its console host as a child.)
    EXPECT_TRUE(listed(_list_direct_child_pids(tree->pid()), grandchild));
    // Only the absence of these two pids is checked, not an empty list, because a console host may
    // show up as a child.
    const auto none_of_ours = _list_direct_child_pids(sleeper->pid());
    EXPECT_FALSE(listed(none_of_ours, grandchild));
    EXPECT_FALSE(listed(none_of_ours, tree->pid()));

    _terminate_subprocess_tree_blocking(sleeper);
    _terminate_subprocess_tree_blocking(tree);
    // Cleans up in case the grandchild is still there; when its pid can no longer be opened, the
    // call does nothing.
    kill_process(grandchild);
}

TEST(Runtime_ProcessTreeWin, EndingATreeEndsTheGrandchildToo)
{
    TempDir dir;
    auto tree = _popen({win_test_child(), "tree", QDir::toNativeSeparators(dir.path())}, quiet());
    const qint64 child = read_pid_file(dir.file("child.pid"));
    const qint64 grandchild = read_pid_file(dir.file("grandchild.pid"));
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    // Without this, a grandchild that died by itself would make the check after the ending pass
    // for the wrong reason.
    ASSERT_TRUE(process_alive(grandchild));

    _terminate_subprocess_tree_blocking(tree);
    EXPECT_TRUE(tree->poll().has_value());
    // An EXPECT, not an ASSERT, so a failure still goes on to the kill_process below and leaves no
    // helper running.
    EXPECT_TRUE(wait_until([&] { return !process_alive(grandchild); }, 10000))
        << "the grandchild outlived its ended tree";
    kill_process(grandchild);
}

TEST(Runtime_WindowsCommandLineWin, TaskkillEndsTreeByForce)
{
    EXPECT_EQ(_taskkill_tree_command(4242), (QStringList{"taskkill", "/PID", "4242", "/T", "/F"}));
}

#endif

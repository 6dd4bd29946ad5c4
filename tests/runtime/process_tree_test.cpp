/*
 * Checks how process trees are ended and how started children are tracked, and covers the pure
 * Windows command-line helpers as well. Fake handles with a preset state exercise the bookkeeping
 * without starting anything, while real `sh` and `sleep` children exercise the ending. The real
 * scripts report pids through files, because a grandchild's pid cannot be read from the handle of
 * its parent. The registry of tracked children is shared by the whole process, so the cases that
 * count its entries clear it first.
 */
#include "process_probe.h"
#include "temp_dir.h"

#include "runtime/subprocess.h"
#include "runtime/windows_command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <unistd.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// The script stays one argument after -c, so the shell itself handles the `&`, `$!`, redirections
// and traps in it.
QStringList sh(const QString &script)
{
    return {QStringLiteral("sh"), QStringLiteral("-c"), script};
}

// Grandchildren inherit these streams too, so nothing a script prints mixes with the test's own
// output.
StartOptions quiet()
{
    StartOptions o;
    o.stdout_ = Redirect::DevNull;
    o.stderr_ = Redirect::DevNull;
    return o;
}

// A handle whose state the test sets; starts nothing.
class FakeChild : public ChildProcess
{
public:
    // With `poll_fails` set, poll() throws while returncode() still answers `rc`, which gives a
    // handle whose state cannot be refreshed.
    explicit FakeChild(std::optional<int> rc, bool poll_fails = false)
        : rc_(rc), poll_fails_(poll_fails)
    {
    }
    QStringList args() const override { return {}; }
    qint64 pid() const override { return 0; }
    qint64 pgid() const override { return 0; }
    std::optional<int> returncode() const override { return rc_; }
    std::optional<int> poll() override
    {
        if (poll_fails_)
            throw std::runtime_error("poll failed");
        return rc_;
    }
    int wait(std::optional<double>) override { return rc_.value_or(0); }
    // Both ending calls raise the same counter and leave `rc_` alone, so a count of 0 shows that
    // neither stage was reached.
    void terminate() override { ++stages; }
    void kill() override { ++stages; }
    std::pair<CapturedOutput, CapturedOutput> communicate(std::optional<QByteArray>,
                                                          std::optional<double>) override
    {
        return {};
    }
    std::optional<QString> readline_stdout() override { return std::nullopt; }
    std::optional<QByteArray> read_stdout_chunk(qint64) override { return std::nullopt; }
    bool write_stdin(const QByteArray &) override { return false; }
    void close_stdin() override {}
    void close_stdout() override {}
    int stages = 0;

private:
    std::optional<int> rc_;
    bool poll_fails_;
};

// Passing false also returns handles that have already ended, as the sweep case below relies on; a
// filtered list could leave entries behind. The loop walks the returned list, not the registry it
// is changing.
void clear_registry()
{
    for (const auto &p : _tracked_subprocess_snapshot(false))
        _unregister_subprocess(p);
}

} // namespace

// A null handle must be accepted, and a child that already has an exit code gets neither
// terminate() nor kill() but still leaves the registry.
TEST(Runtime_ProcessTree, NoneAndEndedChildrenRunNoStage)
{
    clear_registry(); // what earlier cases of this process left
    EXPECT_NO_THROW(_terminate_subprocess_tree_blocking(nullptr));
    auto ended = std::make_shared<FakeChild>(0);
    _register_subprocess(ended);
    _terminate_subprocess_tree_blocking(ended);
    EXPECT_EQ(ended->stages, 0);
    EXPECT_TRUE(_tracked_subprocess_snapshot(false).empty());
}

TEST(Runtime_ProcessTree, TreeEndLeavesNothingRunning)
{
    clear_registry(); // what earlier cases of this process left
    struct Case
    {
        const char *name;
        const char *script;
    };
    // `%1` becomes the pid file and `$!` is the pid of the background sleep. An ignored TERM is
    // inherited, so in the second script the sleep ignores it as well and only KILL ends both. In
    // the third, setsid moves the sleep to a session of its own, where a signal to the root's
    // process group does not reach it.
    const Case cases[] = {
        {"grandchild", "sleep 60 & echo $! > %1; wait"},
        {"ignores TERM", "trap '' TERM; sleep 60 & echo $! > %1; wait"},
        {"grandchild leaves the group", "setsid sleep 60 & echo $! > %1; wait"},
        // The root would end on TERM at once; its child must still go with it.
        {"root ends on TERM", "sleep 60 & echo $! > %1; trap 'exit 0' TERM; wait"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const QString pidfile = dir.file(QStringLiteral("pid"));
        auto child = _popen(sh(QString::fromLatin1(c.script).arg(pidfile)), quiet());
        const qint64 grandchild = read_pid_file(pidfile);
        // read_pid_file gives 0 when no pid turns up in time, and the checks below mean nothing
        // without a real one.
        ASSERT_GT(grandchild, 0) << c.name;
        _terminate_subprocess_tree_blocking(child);
        EXPECT_TRUE(child->returncode().has_value()) << c.name;
        // The grandchild is not this process's own child and cannot be waited for here, so it is
        // polled. The default limit of 30 seconds is half of the sleep's 60, which keeps a sleep
        // that simply runs out from passing for one that was ended.
        EXPECT_TRUE(wait_until([&] { return !process_alive(grandchild); })) << c.name;
        EXPECT_TRUE(_tracked_subprocess_snapshot(false).empty()) << c.name;
    }
}

TEST(Runtime_ProcessTree, SweepRunsOnlyWhenMoreThan256AreHeld)
{
    clear_registry();
    std::vector<std::shared_ptr<FakeChild>> keep;
    // The first 200 handles have ended and 56 still run. All 256 stay listed, since reaching the
    // limit does not yet start a sweep. The next registration makes 257, the 200 ended ones go,
    // and 56 + 1 = 57 remain.
    for (int i = 0; i < 256; ++i) {
        keep.push_back(std::make_shared<FakeChild>(i < 200 ? std::optional<int>(0) : std::nullopt));
        _register_subprocess(keep.back());
    }
    EXPECT_EQ(_tracked_subprocess_snapshot(false).size(), 256u);
    keep.push_back(std::make_shared<FakeChild>(std::nullopt));
    _register_subprocess(keep.back());
    EXPECT_EQ(_tracked_subprocess_snapshot(false).size(), 57u);
    clear_registry();
}

TEST(Runtime_ProcessTree, SnapshotDropsEndedAndFailingHandles)
{
    clear_registry();
    auto running = std::make_shared<FakeChild>(std::nullopt);
    auto ended = std::make_shared<FakeChild>(1);
    // This handle differs from `running` only in that poll() throws. Its absence from the list
    // below shows that the default snapshot polls its entries and drops one whose poll fails.
    auto broken = std::make_shared<FakeChild>(std::nullopt, true);
    for (const ChildProcessPtr &p :
         {ChildProcessPtr(running), ChildProcessPtr(ended), ChildProcessPtr(broken)})
        _register_subprocess(p);
    EXPECT_EQ(_tracked_subprocess_snapshot(false).size(), 2u);
    const auto listed = _tracked_subprocess_snapshot();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], running);
    // Asking again without the filter shows that the snapshot removed the dropped handles from the
    // registry itself, not just from the list it returned.
    EXPECT_EQ(_tracked_subprocess_snapshot(false).size(), 1u);
    clear_registry();
}

TEST(Runtime_ProcessTree, TerminateAllEndsEveryTrackedChild)
{
    clear_registry(); // what earlier cases of this process left
    EXPECT_EQ(_terminate_all_tracked_subprocesses(), 0);
    // Nothing here registers the children by hand: the count of 2 below depends on _popen doing
    // so.
    auto a = _popen({QStringLiteral("sleep"), QStringLiteral("60")});
    auto b = _popen({QStringLiteral("sleep"), QStringLiteral("60")});
    EXPECT_EQ(_terminate_all_tracked_subprocesses(), 2);
    EXPECT_TRUE(a->returncode().has_value());
    EXPECT_TRUE(b->returncode().has_value());
    EXPECT_TRUE(_tracked_subprocess_snapshot(false).empty());
}

TEST(Runtime_ProcessTree, DirectChildrenAreListedAndEndedTrackedOrNot)
{
    TempDir dir;
    const QString pidfile = dir.file(QStringLiteral("untracked"));
    auto tracked = _popen({QStringLiteral("sleep"), QStringLiteral("60")});
    std::thread plain([&] {
        try {
            // `exec` keeps the shell's pid, so the `$$` written to the file is also the pid of the
            // sleep. _call blocks until that sleep ends, hence the separate thread. The catch is
            // needed because an exception leaving a thread's function would end the whole test
            // program.
            _call(sh(QStringLiteral("echo $$ > %1; exec sleep 60").arg(pidfile)), quiet());
        } catch (...) {
        }
    });
    const qint64 untracked = read_pid_file(pidfile);
    const auto listed = _list_direct_child_pids(::getpid());
    EXPECT_NE(std::find(listed.begin(), listed.end(), tracked->pid()), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), untracked), listed.end());
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 0), 0);

    // The exact count holds only if this process has no other child, so earlier cases must have
    // ended and reaped theirs.
    EXPECT_EQ(_terminate_direct_child_processes_of_current_process(), 2);
    // Joining before the children are ended would block for as long as the sleep runs.
    plain.join();
    // A child ended by a signal reports the negative signal number, here 9 for KILL.
    EXPECT_EQ(tracked->wait(30), -9);
    // The children were ended by pid, not through the handle, so the case takes the handle out of
    // the registry itself.
    _unregister_subprocess(tracked);
}

TEST(Runtime_ProcessTree, ProcessWithoutChildrenListsNone)
{
    auto child = _popen({QStringLiteral("sleep"), QStringLiteral("60")});
    EXPECT_TRUE(_list_direct_child_pids(child->pid()).empty());
    _terminate_subprocess_tree_blocking(child);
}

TEST(Runtime_WindowsCommandLine, QuotesAsTheMicrosoftRuntimeParses)
{
    struct Case
    {
        QStringList args;
        QString line;
    };
    // An argument is quoted when it is empty or holds a blank or tab. Backslashes are doubled only
    // in front of a quote: `C:\dir\` stays as it is, but in `C:\my dir\` the last one meets the
    // closing quote and becomes two. In `a\"b` the backslash is doubled and the quote gets one of
    // its own, which makes three.
    const Case cases[] = {
        {{"a", "b c", ""}, R"(a "b c" "")"},
        {{"tab\there"}, "\"tab\there\""},
        {{R"(say "hi")"}, R"("say \"hi\"")"},
        {{R"(a\"b)"}, R"(a\\\"b)"},
        {{R"(C:\dir\)"}, R"(C:\dir\)"},
        {{R"(C:\my dir\)"}, R"("C:\my dir\\")"},
        {{R"(a\\b)"}, R"(a\\b)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_list2cmdline(c.args), c.line) << c.line.toStdString();
}

// The command is only built, not run, so it can be checked on Linux too. /T takes in the child
// processes and /F ends them by force.
TEST(Runtime_WindowsCommandLine, TaskkillEndsTreeByForce)
{
    EXPECT_EQ(_taskkill_tree_command(4242), (QStringList{"taskkill", "/PID", "4242", "/T", "/F"}));
}

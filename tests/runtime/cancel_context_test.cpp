/*
 * Runs real child processes under a cancel context that belongs to one thread, and checks how a
 * run ends on cancel, time-out, failure or normal exit. A context pairs a test asking whether to
 * cancel with a callback told which process is active. While _run waits it consults that test, and
 * on a yes it ends the process tree and throws. Contexts nest, so each push must be undone with
 * the pointer it returned. Several tests finish by checking that no process is still tracked.
 */
#include "child_case.h"
#include "launch_child.h"
#include "process_probe.h"
#include "temp_dir.h"

#include "runtime/subprocess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using namespace purlo;
using namespace purlo::test;

namespace {

// A child that starts a grandchild (its pid into `pidfile`) and then waits.
QStringList tree(const QString &pidfile)
{
    // The first child sleeps for a minute as well, far longer than the tests wait, so the tree
    // goes away in time only if it is ended from outside.
    return launch_child({"grandchild", pidfile, "sleep", "60"});
}

// Restores the thread's previous context when the test scope ends.
struct ContextScope
{
    SubprocessCancelContextPtr previous;
    ContextScope(std::function<bool()> test, std::function<void(ChildProcessPtr)> cb = {})
        : previous(_push_thread_subprocess_cancel_context(std::move(test), std::move(cb)))
    {
    }
    // Runs also when an exception or a failed ASSERT leaves the test, so later tests on this
    // thread don't inherit the context.
    ~ContextScope() { _restore_thread_subprocess_cancel_context(previous); }
};

// Everything the active-process callback was told, in order.
struct Seen
{
    // The running thread adds calls while another test thread may be asking for the first one.
    std::mutex m;
    std::vector<ChildProcessPtr> calls;
    void operator()(ChildProcessPtr p)
    {
        std::lock_guard lock(m);
        calls.push_back(std::move(p));
    }
    // Gives null until a call has arrived. The pointer is returned by value, so it stays usable
    // after the lock is released.
    ChildProcessPtr first()
    {
        std::lock_guard lock(m);
        return calls.empty() ? nullptr : calls.front();
    }
};

// Both streams go to the null device, which keeps the children's output out of the test's own.
StartOptions quiet()
{
    StartOptions o;
    o.stdout_ = Redirect::DevNull;
    o.stderr_ = Redirect::DevNull;
    return o;
}

} // namespace

TEST(Runtime_CancelContext, WithoutContextNothingIsCancelledOrReported)
{
    EXPECT_EQ(_thread_subprocess_cancel_context(), nullptr);
    EXPECT_FALSE(_thread_subprocess_cancel_requested());
    EXPECT_NO_THROW(_raise_if_thread_subprocess_cancelled());
    EXPECT_NO_THROW(_set_thread_active_process(nullptr));
    EXPECT_NO_THROW(_pump_thread_gui_events_if_requested());
}

TEST(Runtime_CancelContext, PushReturnsThePreviousAndRestoreNests)
{
    auto none = _push_thread_subprocess_cancel_context([] { return false; });
    EXPECT_EQ(none, nullptr);
    auto first = _thread_subprocess_cancel_context();
    // The inner context hides the outer one completely: the answer turns to yes here and the outer
    // context is back after the restore.
    auto previous = _push_thread_subprocess_cancel_context([] { return true; });
    EXPECT_EQ(previous, first);
    EXPECT_TRUE(_thread_subprocess_cancel_requested());
    _restore_thread_subprocess_cancel_context(previous);
    EXPECT_EQ(_thread_subprocess_cancel_context(), first);
    _restore_thread_subprocess_cancel_context(none);
    EXPECT_EQ(_thread_subprocess_cancel_context(), nullptr);
}

TEST(Runtime_CancelContext, ThreadsThatRanWithAContextEndCleanly)
{
    // Loading and export workers run with a context and then end. What the
    // thread kept of it must not be released through freed memory as the
    // thread ends. Such a release corrupts the heap only now and then; the
    // child runs with Wine's heap checks on (the variable means nothing
    // elsewhere), which fill freed memory, so there it faults at once.
    if (test::in_child_case()) {
#ifdef Q_OS_WIN
        // A fault ends the child at once, not in a debugger that holds it open.
        SetUnhandledExceptionFilter([](EXCEPTION_POINTERS *e) -> LONG {
            const DWORD code = e->ExceptionRecord->ExceptionCode;
            // The message is built on the stack and written straight to the handle, because the
            // heap may be the very thing that is damaged.
            char line[64];
            const int n = std::snprintf(line, sizeof line, "unhandled exception 0x%08lx\n",
                                        static_cast<unsigned long>(code));
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(n), &written, nullptr);
            // The exception code becomes the exit code, so the parent's check for 0 fails and its
            // output shows the line above.
            TerminateProcess(GetCurrentProcess(), code);
            return EXCEPTION_EXECUTE_HANDLER;
        });
#endif
        // Both kinds of thread are tried, since std::thread and QThread clean up their per-thread
        // data in different ways. The scope inside the body restores the context before the thread
        // itself ends.
        for (int round = 0; round < 3; ++round) {
            const auto body = [] {
                ContextScope scope([] { return false; });
                EXPECT_FALSE(_thread_subprocess_cancel_requested());
                EXPECT_EQ(_run(launch_child({"exit", "3"}), quiet()).returncode, 3);
            };
            std::thread(body).join();
            std::unique_ptr<QThread> qt_worker(QThread::create(body));
            qt_worker->start();
            ASSERT_TRUE(qt_worker->wait(30000));
        }
        // The child's part ends here; going on would start yet another child from inside the
        // child.
        return;
    }
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("warn+heap"));
    QProcess child;
    test::start_child_case(child, extra);
    const bool ended = child.waitForFinished(60000);
    if (!ended) {
        child.kill();
        // Waits again after the kill, so the process is gone before its output is read and
        // QProcess is destroyed.
        child.waitForFinished();
    }
    const std::string output = child.readAll().toStdString();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // Exit code 0 alone isn't enough, as a filter that matches no test gives it too. This line
    // proves that one test ran and passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

TEST(Runtime_CancelContext, ContextIsSeenOnlyByItsOwnThread)
{
    ContextScope scope([] { return true; });
    // Starts as true, so the check can pass only if the other thread really stored its answer.
    bool other_sees = true;
    std::thread([&] { other_sees = _thread_subprocess_cancel_requested(); }).join();
    EXPECT_FALSE(other_sees);
}

TEST(Runtime_CancelContext, AFailingTestCountsAsNo)
{
    // Both callbacks throw, yet the run must go on and deliver the child's own exit code, 4.
    ContextScope scope([]() -> bool { throw std::runtime_error("broken"); },
                       [](ChildProcessPtr) { throw std::runtime_error("broken too"); });
    EXPECT_FALSE(_thread_subprocess_cancel_requested());
    EXPECT_EQ(_run(launch_child({"exit", "4"})).returncode, 4);
}

TEST(Runtime_CancelContext, CancelAlreadyRequestedStartsNoChild)
{
    TempDir dir;
    const QString marker = dir.file(QStringLiteral("touched"));
    ContextScope scope([] { return true; });
    EXPECT_THROW(_run(launch_child({"pid", marker})), SubprocessCancellationRequested);
    // The child's only step is to write this file, so its absence shows that no child ran.
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(Runtime_CancelContext, CancelWhileRunningEndsTheTreeAndPassesOrdinaryHandlers)
{
    TempDir dir;
    const QString pidfile = dir.file(QStringLiteral("grandchild"));
    std::atomic<bool> cancel{false};
    Seen seen;
    // std::ref makes the context call this very object; Seen holds a mutex and can't be copied.
    ContextScope scope([&] { return cancel.load(); }, std::ref(seen));
    // Cancel is requested after the grandchild's pid has been read, so there is a whole tree to
    // end and not just the first child.
    std::thread flagger([&] {
        read_pid_file(pidfile);
        cancel = true;
    });
    bool ordinary_handler_caught = false;
    bool signal_seen = false;
    try {
        try {
            _run(tree(pidfile), quiet());
        } catch (const std::exception &) {
            ordinary_handler_caught = true;
        }
    } catch (const SubprocessCancellationRequested &) {
        signal_seen = true;
    }
    flagger.join();
    EXPECT_TRUE(signal_seen);
    EXPECT_FALSE(ordinary_handler_caught);
    // One call brings the process when it starts, and a second brings null once it is no longer
    // active.
    ASSERT_EQ(seen.calls.size(), 2u);
    ASSERT_NE(seen.calls[0], nullptr);
    EXPECT_EQ(seen.calls[1], nullptr);
    EXPECT_FALSE(process_alive(seen.calls[0]->pid()));
    // The direct child is already gone when the exception arrives, but the grandchild's end may
    // show a little later, so it is polled.
    EXPECT_TRUE(wait_until([&] { return !process_alive(read_pid_file(pidfile)); }));
    EXPECT_TRUE(_tracked_subprocess_snapshot(false).empty());
}

TEST(Runtime_CancelContext, ZeroTimeoutEndsTheChildAtOnceWithoutOutput)
{
    ContextScope scope([] { return false; });
    // A limit of zero or below has already expired at the start. The child would print "hi", but
    // the error must report output as absent, not as empty.
    for (double limit : {0.0, -1.0}) {
        StartOptions o;
        o.timeout = Timeout::of(limit);
        o.capture_output = true;
        try {
            _run(launch_child({"out", "hi\\n", "sleep", "30"}), o);
            ADD_FAILURE() << "no time-out";
        } catch (const ProcessTimeoutError &e) {
            EXPECT_FALSE(e.output.present());
            EXPECT_FALSE(e.stderr_output.present());
        }
    }
    EXPECT_TRUE(_tracked_subprocess_snapshot(false).empty());
}

TEST(Runtime_CancelContext, TimeoutEndsTheWholeTree)
{
    TempDir dir;
    const QString pidfile = dir.file(QStringLiteral("grandchild"));
    ContextScope scope([] { return false; });
    StartOptions o = quiet();
    // Long enough for the grandchild to start and write its pid, which is read after the time-out.
    o.timeout = Timeout::of(1.5);
    try {
        _run(tree(pidfile), o);
        FAIL() << "no time-out";
    } catch (const ProcessTimeoutError &e) {
        EXPECT_EQ(e.timeout.text(), QStringLiteral("1.5"));
    }
    EXPECT_TRUE(wait_until([&] { return !process_alive(read_pid_file(pidfile)); }));
}

TEST(Runtime_CancelContext, FinishedChildLosesToALateCancel)
{
    ChildProcessPtr child;
    // Says yes only once the child has ended by itself, so its result of 0 is ready at the moment
    // of the cancel. The cancel still wins.
    ContextScope scope([&] { return child && child->poll().has_value(); },
                       [&](ChildProcessPtr p) {
                           // The closing call passes null, which must not replace the process the
                           // test is asking about.
                           if (p)
                               child = p;
                       });
    EXPECT_THROW(_run(launch_child({"exit", "0"})), SubprocessCancellationRequested);
}

TEST(Runtime_CancelContext, InputIsWrittenOnceOverManySlices)
{
    ContextScope scope([] { return false; });
    StartOptions o;
    o.input = QByteArray("abc");
    o.text = true;
    // The pause keeps the child from reading for half a second, so the run has to wait with its
    // input pending. The first cat then copies everything up to the end of input and the second
    // finds nothing more. Input sent twice would show up as "abcabc".
    const CapturedOutput out = _check_output(launch_child({"sleep", "0.5", "cat", "cat"}), o);
    EXPECT_EQ(out.text, QStringLiteral("abc"));
}

TEST(Runtime_CancelContext, CheckedRunFailsWithExitErrorAndLeavesTheRegistry)
{
    ContextScope scope([] { return false; });
    try {
        _check_output(launch_child({"out", "no\\n", "exit", "3"}));
        FAIL() << "no error";
    } catch (const ProcessExitError &e) {
        EXPECT_EQ(e.returncode, 3);
        // A failing exit code doesn't discard what was captured; the error carries it.
        EXPECT_EQ(e.output.bytes, QByteArray("no\n"));
    }
    StartOptions given_none;
    EXPECT_EQ(_check_output(launch_child({"out", "ok"}), given_none).bytes, QByteArray("ok"));
    EXPECT_TRUE(_tracked_subprocess_snapshot(false).empty());
}

TEST(Runtime_CancelContext, OtherThreadEndingTheChildGivesTheSignalNotTheResult)
{
    std::atomic<bool> cancel{false};
    Seen seen;
    ContextScope scope([&] { return cancel.load(); }, std::ref(seen));
    std::thread stopper([&] {
        wait_until([&] { return seen.first() != nullptr; });
        // The flag is set before the tree is ended. In the other order the run could see its child
        // end with no cancel requested and return an ordinary result.
        cancel = true;
        _terminate_subprocess_tree_blocking(seen.first());
    });
    EXPECT_THROW(_run(launch_child({"sleep", "60"}), quiet()), SubprocessCancellationRequested);
    stopper.join();
}

TEST(Runtime_CancelContext, PumpProcessesGuiEventsWhenAsked)
{
    int delivered = 0;
    // The third argument turns on event handling during the wait. ContextScope has no parameter
    // for it, so this test pushes and restores by hand.
    auto previous = _push_thread_subprocess_cancel_context([] { return false; }, {}, true);
    // A queued call is delivered when this thread handles its events. Nothing else here does so,
    // which means a delivery must have come from inside the run.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ++delivered; }, Qt::QueuedConnection);
    _run(launch_child({"sleep", "0.3"}));
    _restore_thread_subprocess_cancel_context(previous);
    EXPECT_GE(delivered, 1);
}

TEST(Runtime_CancelContext, AnyOtherFailureWhileWaitingEndsTheTreeFirst)
{
    TempDir dir;
    const QString pidfile = dir.file(QStringLiteral("grandchild"));
    Seen seen;
    // A failure outside the ordinary family passes through the cancel check.
    ContextScope scope(
        [&]() -> bool {
            // Throws only after the process has been reported and the grandchild's pid file
            // exists, so the failure strikes a complete tree. An int isn't a std::exception, so it
            // isn't taken for a "no" as the runtime_error in the earlier test is.
            if (seen.first() && QFileInfo::exists(pidfile))
                throw 42;
            return false;
        },
        std::ref(seen));
    EXPECT_THROW(_run(tree(pidfile), quiet()), int);
    ASSERT_NE(seen.first(), nullptr);
    // A known exit code shows that the child's end was collected before the exception left the
    // run.
    EXPECT_TRUE(seen.first()->returncode().has_value());
    EXPECT_TRUE(wait_until([&] { return !process_alive(read_pid_file(pidfile)); }));
    EXPECT_TRUE(_tracked_subprocess_snapshot(false).empty());
}

// A program of this build ends, with its own exit code, even when a thread is
// still inside its end-of-thread destructors as the program ends (a pipe
// reader or worker that is just finishing): Windows kills that thread where
// it stands, and nothing then waits for the lock it held. The test program's
// own end is the one under test, in a child run of this case.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "child_case.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <thread>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

HANDLE destructor_entered()
{
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// winpthread holds its thread-list lock while a thread runs its
// end-of-thread destructors, and detaching takes that lock: the thread may
// end only once it has been detached, or the detach waits for good.
HANDLE detached()
{
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// A thread-local whose destructor, run as its thread ends (under
// winpthread's key lock), never returns: the thread is in it when the
// program ends.
struct EndsNever
{
    ~EndsNever()
    {
        SetEvent(destructor_entered());
        Sleep(INFINITE);
    }
};

} // namespace

TEST(Runtime_ProcessEnd, EndsWithItsCodeWhileAThreadRunsItsEndOfThreadDestructors)
{
    const char kFailVariable[] = "PURLO_TEST_END_FAILS";
    if (purlo::test::in_child_case()) {
        (void)destructor_entered();
        (void)detached();
        std::thread([] {
            thread_local EndsNever object;
            (void)&object;
            WaitForSingleObject(detached(), INFINITE);
        }).detach();
        SetEvent(detached());
        ASSERT_EQ(WaitForSingleObject(destructor_entered(), 30000), WAIT_OBJECT_0);
        if (qEnvironmentVariableIsSet(kFailVariable))
            ADD_FAILURE() << "failed on purpose";
        return;
    }
    struct Case
    {
        bool fails;
        int code;
    };
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        QProcessEnvironment extra;
        if (c.fails)
            extra.insert(QString::fromLatin1(kFailVariable), QStringLiteral("1"));
        QProcess child;
        purlo::test::start_child_case(child, extra);
        const bool ended = child.waitForFinished(60000);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        const std::string output = child.readAll().toStdString();
        ASSERT_TRUE(ended) << "the program did not end:\n" << output;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(child.exitCode(), c.code) << output;
        EXPECT_NE(output.find(c.fails ? "failed on purpose" : "[  PASSED  ] 1 test."),
                  std::string::npos)
            << output;
    }
}

#endif

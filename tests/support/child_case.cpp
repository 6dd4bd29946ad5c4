/*
 * Lets a test case run in a process of its own, so changes to privileges or mounts end with that
 * process. The parent starts the same test program with a filter for the current case and an
 * environment variable naming it. The child recognises itself by that variable and runs the body,
 * while the parent reads the output and passes on the result.
 */
#include "child_case.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <stdexcept>

#ifndef Q_OS_WIN
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace purlo::test {

namespace {

// Holds the full case name instead of a plain flag, so only the case it names takes itself for the
// child.
const char kChildCaseVariable[] = "PURLO_TEST_CHILD_CASE";

QString current_case_name()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') +
           QString::fromLatin1(info->name());
}

} // namespace

bool in_child_case()
{
    return qEnvironmentVariable(kChildCaseVariable) == current_case_name();
}

void start_child_case(QProcess &child, const QProcessEnvironment &extra)
{
    const QString name = current_case_name();
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--gtest_filter=") + name});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    // Inserted last, so that a value in extra cannot replace the marker.
    env.insert(QString::fromLatin1(kChildCaseVariable), name);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
}

// Returns true only in the child, where the caller goes on with the test body; the parent gets
// false and should return.
bool case_runs_in_child(const std::function<void()> &prepare)
{
    const QString name = current_case_name();
    if (in_child_case()) {
        if (prepare)
            prepare();
        return true;
    }
    QProcess child;
    start_child_case(child);
    const bool ended = child.waitForFinished(500000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!ended) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the child case did not end:\n" << output.toStdString();
        return false;
    }
    // A skipped case exits with 0 but prints no OK line, so it is handled before the checks below.
    // GTEST_SKIP returns from a void function, hence the lambda.
    if (output.contains(QStringLiteral("[  SKIPPED ] ") + name)) {
        [&] { GTEST_SKIP() << "skipped in the child:\n" << output.toStdString(); }();
        return false;
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, since a filter that matches no test gives it too.
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] ") + name)) << output.toStdString();
    return false;
}

#ifdef Q_OS_WIN
// Windows has neither capabilities nor mount namespaces here.
void drop_file_privileges() {}

bool own_mount_namespace()
{
    return false;
}
#else
void drop_file_privileges()
{
    const int caps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
    // Out of the bounding set first, so started programs cannot regain them.
    for (int cap : caps)
        ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 spreads the capability bits over two 32-bit words: cap / 32 picks the word and cap
    // % 32 the bit. CAP_FOWNER is 3, so it is bit 3 of word 0.
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        throw std::runtime_error("capget failed");
    for (int cap : caps) {
        const unsigned bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0)
        throw std::runtime_error("capset failed");
}

bool own_mount_namespace()
{
    // Without the privilege for a plain mount namespace, a new user namespace is tried along with
    // it.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // Mounts made here must not reach the parent's namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
#endif

} // namespace purlo::test

// Once a test program ends, nothing it started holds its output open: CTest
// waits for the end of that output. Under Wine a console child killed while it
// still sets up its console leaves its console host running with the child's
// handles, the program's output among them. The program under test is a
// child run of this case, started as CTest starts one, its output a pipe.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "fake_tool.h"
#include "temp_dir.h"

#include "runtime/subprocess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

const char kCaseVariable[] = "PURLO_TEST_CHILD_CASE";
const char kSleeperVariable[] = "PURLO_TEST_SLEEPER";

QString case_name()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') +
           QString::fromLatin1(info->name());
}

} // namespace

TEST(TestProgram_End, ConsoleChildrenKilledAsTheyStartLeaveTheOutputToEnd)
{
    if (qEnvironmentVariable(kCaseVariable) == case_name()) {
        // Killed at once or a little later, as a test that ends its child
        // does: some kills meet the child while it sets up its console.
        for (int i = 0; i < 20; ++i) {
            QProcess child;
            child.start(qEnvironmentVariable(kSleeperVariable), {});
            ASSERT_TRUE(child.waitForStarted());
            QThread::msleep(unsigned(i % 5) * 10);
            child.kill();
            ASSERT_TRUE(child.waitForFinished());
        }
        return;
    }
    TempDir dir;
    const QString sleeper =
        write_fake_tool(dir.path(), QStringLiteral("sleeper"), FakeStep{.sleep_s = 300});
    // The environment CTest gives a test program, plus what the run needs.
    QStringList env;
    for (const QString &item : QProcessEnvironment::systemEnvironment().toStringList()) {
        if (!item.startsWith(QLatin1String("PURLO_TEST_PROGRAM_JOB="), Qt::CaseInsensitive))
            env.append(item);
    }
    env.append(QString::fromLatin1(kCaseVariable) + QLatin1Char('=') + case_name());
    env.append(QString::fromLatin1(kSleeperVariable) + QLatin1Char('=') + sleeper);
    StartOptions options;
    options.stdout_ = Redirect::Pipe;
    options.stderr_ = Redirect::Stdout;
    options.env = env;
    const ChildProcessPtr program = _popen(
        {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + case_name()},
        options);
    QString output;
    bool output_ended = true;
    try {
        output = program->communicate(std::nullopt, 60.0).first.as_text();
    } catch (const ProcessTimeoutError &e) {
        output_ended = false;
        output = e.output.as_text();
    }
    const bool program_ended = program->poll().has_value();
    if (!program_ended) {
        program->kill();
        program->wait();
    }
    ASSERT_TRUE(program_ended) << output.toStdString();
    EXPECT_TRUE(output_ended) << "the program ended, its output stayed open:\n"
                              << output.toStdString();
    EXPECT_EQ(program->returncode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test."))) << output.toStdString();
}

#endif

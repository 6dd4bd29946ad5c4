/*
 * Runs the rounds script as a child process on a throwaway CTest project and reads the outcome
 * from its exit code, its printed output and the files left in the build folder. Each test
 * supplies only the shell lines of the first run; run_rounds writes the project, configures it and
 * starts the script. Any later run would pass, so the result shows whether the script ran the test
 * again or let the first failure stand.
 */
#include "temp_dir.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace purlo::test;

namespace {

// The Windows test run's rounds (scripts/ctest-rounds.sh) on a small CTest
// project of one test that fails its first run only, the way it does.
struct RoundsResult
{
    int exit_code = -1;
    QString output;
    QString failed_runs;
};

// first_run is placed between the marker line and the closing fi of the generated script, so it
// must be whole shell lines, each ended by a line feed.
RoundsResult run_rounds(const TempDir &dir, const QByteArray &first_run)
{
    const QString src = dir.file("src");
    const QString build = dir.file("build");
    // CTest ends the test after 3 seconds, so a first run that sleeps for 60 is a timeout.
    dir.write("src/CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\n"
                                    "project(rounds NONE)\n"
                                    "enable_testing()\n"
                                    "add_test(NAME Case.FailsOnce COMMAND sh "
                                    "${CMAKE_CURRENT_SOURCE_DIR}/case.sh "
                                    "${CMAKE_CURRENT_BINARY_DIR}/ran)\n"
                                    "set_tests_properties(Case.FailsOnce PROPERTIES TIMEOUT 3)\n");
    // The marker is made before the first run's lines, so even a run that is killed leaves it, and
    // the next run goes straight to the passing line.
    dir.write("src/case.sh", "if [ ! -e \"$1\" ]; then\n"
                             "    : >\"$1\"\n" +
                                 first_run +
                                 "fi\n"
                                 "echo '[  PASSED  ] 1 test.'\n");
    QProcess configure;
    configure.start("cmake", {"-S", src, "-B", build});
    EXPECT_TRUE(configure.waitForFinished(60000)) << "cmake did not end";
    EXPECT_EQ(configure.exitCode(), 0) << configure.readAllStandardError().toStdString();

    QProcess rounds;
    rounds.setProcessChannelMode(QProcess::MergedChannels);
    rounds.start(QStringLiteral(PURLO_TEST_SUPPORT_DIR "/../../scripts/ctest-rounds.sh"),
                 {build, "2", "1", "env", "--"});
    EXPECT_TRUE(rounds.waitForFinished(120000)) << "the rounds did not end";
    RoundsResult result;
    // A script that crashed has no exit code of its own; -1 keeps that from reading as success.
    result.exit_code = rounds.exitStatus() == QProcess::NormalExit ? rounds.exitCode() : -1;
    result.output = QString::fromUtf8(rounds.readAll());
    QFile runs(build + "/failed-runs");
    if (runs.open(QIODevice::ReadOnly))
        result.failed_runs = QString::fromUtf8(runs.readAll());
    return result;
}

TEST(Harness_CtestRounds, ARunThatStartedAndThenHungFailsEvenIfItsRerunWouldPass)
{
    TempDir dir;
    const RoundsResult r =
        run_rounds(dir, "    echo '[ RUN      ] Case.FailsOnce'\n    exec sleep 60\n");
    EXPECT_NE(r.exit_code, 0) << r.output.toStdString();
    EXPECT_TRUE(r.failed_runs.contains("fail Case.FailsOnce (hung")) << r.failed_runs.toStdString();
    // Its name and its last lines are in what the run printed at its end.
    EXPECT_TRUE(r.output.contains("== Case.FailsOnce")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("[ RUN      ] Case.FailsOnce")) << r.output.toStdString();
    // The log that a rerun leaves, as the next test expects, must be missing here.
    EXPECT_FALSE(QFile::exists(dir.file("build/ctest-try2.log")));
}

TEST(Harness_CtestRounds, ARunThatPrintedNothingIsRunOnceMore)
{
    struct Case
    {
        const char *name;
        QByteArray first_run;
    };
    const Case cases[] = {
        {"silent at its time limit", "    exec sleep 60\n"},
        {"silent failure", "    exit 1\n"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        const RoundsResult r = run_rounds(dir, c.first_run);
        // Zero although the first run failed, because the rerun finds the marker and passes.
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.output.toStdString();
        EXPECT_TRUE(r.failed_runs.contains("retry Case.FailsOnce")) << c.name;
        EXPECT_TRUE(QFile::exists(dir.file("build/ctest-try2.log"))) << c.name;
    }
}

TEST(Harness_CtestRounds, AnAssertionIsNeverRunAgain)
{
    TempDir dir;
    // Exits with 1 as the silent failure does; what differs is the assertion text printed first.
    const RoundsResult r = run_rounds(
        dir,
        "    echo 'case.cpp:3: Failure'\n    echo '[  FAILED  ] Case.FailsOnce'\n    exit 1\n");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(r.failed_runs.contains("fail Case.FailsOnce (assertion failed)"))
        << r.failed_runs.toStdString();
    EXPECT_TRUE(r.output.contains("case.cpp:3: Failure")) << r.output.toStdString();
}

} // namespace

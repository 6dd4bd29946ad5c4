// The elevated relaunch: this program's own file started through the shell's
// "runas" verb, its words quoted for the new command line, and its exit code
// waited for.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "helper_run.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

namespace purlo::helper {
namespace {

using purlo::test::TempDir;

constexpr const char *kRecordEnv = "PURLO_TEST_ELEVATED_RECORD";

} // namespace

// Runs only as the relaunched copy: writes the words after its gtest filter,
// one per line, and ends with code 7.
TEST(Helper_ElevationWinChild, RecordsItsWords)
{
    const QString record = qEnvironmentVariable(kRecordEnv);
    if (record.isEmpty())
        GTEST_SKIP() << "runs only as the relaunched copy";
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    QFile out(record);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (int i = 2; i < argc; ++i)
        out.write(QString::fromWCharArray(argv[i]).toUtf8() + "\n");
    out.close();
    LocalFree(argv);
    std::_Exit(7);
}

TEST(Helper_ElevationWin, OwnProgramIsTheOneRelaunched)
{
    EXPECT_EQ(QFileInfo(_own_executable_path()).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
}

TEST(Helper_ElevationWin, RelaunchGetsItsWordsAndReturnsItsExitCode)
{
    TempDir dir;
    const QString record = dir.file("words.txt");
    qputenv(kRecordEnv, QDir::toNativeSeparators(record).toLocal8Bit());
    const QStringList words{"--gtest_filter=Helper_ElevationWinChild.RecordsItsWords",
                            "--log-file=C:\\Program Files\\x y\\log.txt", "say \"hi\"", "ends\\",
                            ""};
    const int code = _shell_execute_elevated_and_wait(words);
    qunsetenv(kRecordEnv);
    EXPECT_EQ(code, 7);
    QFile in(record);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(in.readAll()), words.mid(1).join('\n') + "\n");
}

} // namespace purlo::helper

#endif

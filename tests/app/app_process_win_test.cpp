// The entry's Windows forms as real processes: the crash handler's report of
// an access violation and of an abort, and the log's CR LF line ends.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "temp_dir.h"
#include "under_wine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

using purlo::test::TempDir;

namespace {

QString host_program()
{
    return QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).filePath("purlo_app_test_host.exe");
}

// One data folder per test; the host writes app.log there.
struct World
{
    TempDir root;

    QByteArray log() const
    {
        QFile f(root.file("lad/Purlo/app.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Runs the host on `scenario` to its end (a crash included).
    std::unique_ptr<QProcess> run(const QString &scenario) const
    {
        QDir().mkpath(root.file("lad"));
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("LOCALAPPDATA", QDir::toNativeSeparators(root.file("lad")));
        e.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(host_program(), {scenario});
        EXPECT_TRUE(p->waitForStarted(10000)) << host_program().toStdString();
        // Wine's minidump writer reads the debug information of Wine's own
        // libraries first: 8 s on an idle machine, over a minute on a busy one.
        EXPECT_TRUE(p->waitForFinished(150000));
        return p;
    }
};

// Wine ignores SEM_NOGPFAULTERRORBOX: its debugger takes every unhandled
// crash and, with a display, waits in a dialog; the process then ends with
// code 0. This keeps the dialog away for one test.
class NoWineCrashDialog
{
public:
    NoWineCrashDialog()
    {
        if (!purlo::test::running_under_wine())
            return;
        DWORD size = sizeof saved_;
        had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &saved_,
                            &size) == ERROR_SUCCESS;
        const DWORD off = 0;
        set_ = RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &off, sizeof off) ==
               ERROR_SUCCESS;
    }
    ~NoWineCrashDialog()
    {
        if (!set_)
            return;
        if (had_)
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &saved_, sizeof saved_);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }

private:
    static constexpr const wchar_t *kKey = L"Software\\Wine\\WineDbg";
    static constexpr const wchar_t *kValue = L"ShowCrashDialog";
    DWORD saved_ = 0;
    bool had_ = false;
    bool set_ = false;
};

} // namespace

TEST(App_CrashHandlerWin, AccessViolationLeavesTheCodeAndAStackInTheLog)
{
    World world;
    const NoWineCrashDialog no_dialog;
    const auto host = world.run("crash-segv");
    if (!purlo::test::running_under_wine()) {
        EXPECT_EQ(host->exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(quint32(host->exitCode()), 0xC0000005u);
    }
    const QString log = QString::fromUtf8(world.log());
    EXPECT_TRUE(log.contains("Fatal error: exception 0xC0000005\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("Stack of the faulting thread (most recent call first):\r\n"));
    // Return addresses, each on a line of its own with its module and the
    // offset in it; the faulting code is the host's own.
    EXPECT_TRUE(log.contains(
        QRegularExpression("\r\n  0x[0-9A-F]{16} purlo_app_test_host\\.exe\\+0x[0-9a-f]+\r\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression("\r\n  0x[0-9A-F]{16} [^ \r\n]+\\.dll\\+0x")))
        << "a system module's frame";
    // A frame outside every module (the null return address that ends a
    // stack under Wine) is the address alone, never a module's negative offset.
    EXPECT_FALSE(log.contains(QRegularExpression("\r\n  0x0{16} [^\r\n]"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QRegularExpression("\\+0xf{8}"))) << log.toStdString();
    // A minidump beside the log, named in it.
    const QString dump = QDir::toNativeSeparators(world.root.file("lad/Purlo/crash.dmp"));
    EXPECT_TRUE(log.contains("Minidump: " + dump + "\r\n")) << log.toStdString();
    QFile file(dump);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(4), QByteArray("MDMP"));
}

TEST(App_CrashHandlerWin, UncaughtErrorOnAnotherThreadIsLoggedThenTracedAsAnAbort)
{
    World world;
    const auto host = world.run("thread-terminate");
    EXPECT_NE(host->exitCode(), 0);
    const QString log = QString::fromUtf8(world.log());
    EXPECT_TRUE(log.contains("worker thread failed")) << log.toStdString();
    EXPECT_TRUE(log.contains("Fatal error: abort\r\n")) << log.toStdString();
}

TEST(App_LogStreamWin, StandardStreamsGoToTheLogInCrLfLines)
{
    World world;
    const auto host = world.run("log-streams");
    EXPECT_EQ(host->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host->exitCode(), 0);
    EXPECT_EQ(world.log(), QByteArray("word\r\nsecond\r\n42\r\nfrom clog\r\n"));
}

#endif

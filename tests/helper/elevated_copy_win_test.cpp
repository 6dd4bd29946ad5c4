// The elevated copy of the helper: it writes only through the report handles
// of the process that started it, runs only the installer script in its own
// image's folder once every shipped script matches its built-in digest, and
// only under the install lock, which no other account can make or hold.
// Wine keeps no access lists and has no private namespaces: the access lists
// Windows would show come from a stand-in source, and the lock's namespace
// from a plain name (the owner and access checks on the lock are the real
// ones).

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "elevated_copy.h"
#include "helper_run.h"
#include "helper_script_check.h"
#include "install_lock.h"
#include "shipped_scripts.h"
#include "system_powershell.h"
#include "temp_dir.h"

#include "runtime/native_trust.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <sddl.h>

namespace purlo::helper {
namespace {

using purlo::test::TempDir;

const QString kAdminsOnly =
    QStringLiteral("O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)");
const char kAnotherUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString bin()
{
    return QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
}

QString own_script()
{
    return QDir::toNativeSeparators(bin() + "/scripts/install_whisperx.ps1");
}

// Windows' entries for everything below the test program's folder: only the
// administrators may change it, as in C:\Program Files.
struct AdminsOnlyFolder
{
    AdminsOnlyFolder()
    {
        const QString root = bin();
        _set_native_descriptor_source_for_tests([root](const QString &path) {
            return QFileInfo(path).canonicalFilePath().startsWith(root, Qt::CaseInsensitive)
                       ? std::optional<QString>(kAdminsOnly)
                       : std::nullopt;
        });
    }
    ~AdminsOnlyFolder() { _set_native_descriptor_source_for_tests({}); }
};

// A lock name of this test's own, in place of the private namespace.
struct LockStandIn
{
    QString name = QStringLiteral("Local\\Purlo.test-lock-") +
                   QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                   QString::number(quintptr(this));
    LockStandIn() { _set_install_lock_stand_in_for_tests(name); }
    ~LockStandIn() { _set_install_lock_stand_in_for_tests(std::nullopt); }
};

struct HookGuard
{
    explicit HookGuard(std::function<void()> hook)
    {
        _set_before_script_start_for_tests(std::move(hook));
    }
    ~HookGuard() { _set_before_script_start_for_tests({}); }
};

struct EnvGuard
{
    QByteArray name;
    EnvGuard(const char *n, const QString &value) : name(n)
    {
        qputenv(n, QDir::toNativeSeparators(value).toLocal8Bit());
    }
    ~EnvGuard() { qunsetenv(name.constData()); }
};

// The three report files as the asking copy opens them.
ReportSinks open_sinks(const TempDir &dir)
{
    HelperOptions o;
    o.log_file = dir.file("reports/install.log");
    o.progress_file = dir.file("reports/progress.txt");
    o.done_file = dir.file("reports/done.txt");
    return _open_report_files(o);
}

QStringList recorded_words(const QString &record)
{
    return QString::fromUtf8(read_file(record)).split(u'\n', Qt::SkipEmptyParts);
}

QString word_after(const QStringList &words, const QString &name)
{
    const qsizetype at = words.indexOf(name);
    return at < 0 || at + 1 >= words.size() ? QString() : words[at + 1];
}

} // namespace

// The script's lines reach the files the asking copy opened, through their
// handles; the script itself wrote into a fresh folder of the system's
// temporary folder, which is gone afterwards, and PowerShell was given the
// script in the helper's own folder.
TEST(Helper_ElevatedCopyWin, PassesTheScriptsLinesOnThroughTheHandles)
{
    ASSERT_TRUE(purlo::test::place_stand_in_powershell());
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("reports")));
    const AdminsOnlyFolder admins_only;
    const LockStandIn lock;
    const EnvGuard record("RECORD_FILE", dir.file("words.txt"));
    struct Case
    {
        const char *what;
        const char *run_nothing;
        const char *exit_with;
        int code;
        QByteArray log;
        QByteArray done_start;
    };
    const Case cases[] = {
        {"the script ran", nullptr, "0", 0, "recorded\r\n", ""},
        {"the script failed", nullptr, "7", 7, "recorded\r\n", ""},
        {"PowerShell refused it", "1", nullptr, 1, "[HELPER] PowerShell did not run",
         "1|PowerShell did not run the installer script (exit code 1)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.file("words.txt"));
        for (const char *f : {"reports/install.log", "reports/progress.txt", "reports/done.txt"})
            QFile::remove(dir.file(f));
        if (c.run_nothing)
            qputenv("RUN_NOTHING", c.run_nothing);
        if (c.exit_with)
            qputenv("EXIT_WITH", c.exit_with);
        HelperOptions o;
        o.run_powershell_script = own_script();
        o.require_admin = true;
        o.elevated_relaunch = true;
        int code = -1;
        {
            const ReportSinks sinks = open_sinks(dir);
            ASSERT_NE(sinks.log, nullptr);
            code = _run_elevated_copy(o, sinks);
        }
        qunsetenv("RUN_NOTHING");
        qunsetenv("EXIT_WITH");
        EXPECT_EQ(code, c.code);
        const QByteArray log = read_file(dir.file("reports/install.log"));
        EXPECT_TRUE(log.startsWith(c.log)) << log.constData();
        EXPECT_TRUE(read_file(dir.file("reports/done.txt")).startsWith(c.done_start))
            << read_file(dir.file("reports/done.txt")).constData();
        if (c.run_nothing)
            continue;
        const QStringList words = recorded_words(dir.file("words.txt"));
        wchar_t windows[MAX_PATH + 1];
        const UINT n = GetWindowsDirectoryW(windows, MAX_PATH + 1);
        const QString temp = QString::fromWCharArray(windows, int(n)) + "\\Temp\\Purlo.helper-";
        const QString reports = word_after(words, "-LogFile");
        EXPECT_TRUE(reports.startsWith(temp, Qt::CaseInsensitive)) << reports.toStdString();
        EXPECT_FALSE(
            QFileInfo::exists(QFileInfo(QDir::fromNativeSeparators(reports)).absolutePath()))
            << "the relay folder is left";
        EXPECT_EQ(QDir::fromNativeSeparators(word_after(words, "-ProgressFile")),
                  QFileInfo(QDir::fromNativeSeparators(reports)).absolutePath() + "/progress.txt");
    }
}

// The text the caller gave names the script only for the check: the run
// gets the path built from the helper's own image folder. Between the check
// and the start (the seam) the given path is made to name a script of the
// caller's; only the helper's own script runs.
TEST(Helper_ElevatedCopyWin, RunsOnlyItsOwnScriptWhateverTheGivenPathNamesAfterTheCheck)
{
    ASSERT_TRUE(purlo::test::place_stand_in_powershell());
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("reports")));
    const AdminsOnlyFolder admins_only;
    const LockStandIn lock;
    const EnvGuard record("RECORD_FILE", dir.file("words.txt"));
    // The caller's own script, which records something else.
    const QString planted = dir.write("evil/scripts/install_whisperx.ps1", "planted\n");
    // The given path names the shipped script by a text of the caller's
    // making: a second name of the same file in a folder of the caller's
    // (Wine makes no junctions), which the seam swaps for another folder, as
    // re-pointing a junction above it would.
    const QString given = dir.file("given/scripts/install_whisperx.ps1");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(given).absolutePath()));
    const std::wstring given_native = QDir::toNativeSeparators(given).toStdWString();
    const std::wstring shipped_native = own_script().toStdWString();
    if (!CreateHardLinkW(given_native.c_str(), shipped_native.c_str(), nullptr))
        GTEST_SKIP() << "no second name for a file here";
    // Re-pointed at the seam: the folder above the given name is moved away
    // and one of the caller's put in its place.
    const QString given_folder = dir.file("given");
    const HookGuard seam([&] {
        QDir().rename(given_folder, given_folder + "-before");
        QDir().mkpath(QFileInfo(given).absolutePath());
        QFile::copy(planted, given);
    });
    HelperOptions o;
    o.run_powershell_script = given;
    o.require_admin = true;
    o.elevated_relaunch = true;
    const ReportSinks sinks = open_sinks(dir);
    const int code = _run_elevated_copy(o, sinks);
    EXPECT_EQ(code, 0) << read_file(dir.file("reports/install.log")).constData();
    EXPECT_EQ(read_file(given), "planted\n") << "the seam did not re-point the given path";
    // The stand-in records the words after the script: the script itself is
    // the word PowerShell got before them.
    const QStringList words = recorded_words(dir.file("words.txt"));
    ASSERT_FALSE(words.isEmpty()) << "PowerShell was not started";
    EXPECT_EQ(read_file(dir.file("words.txt") + ".script"), own_script().toUtf8());
}

// What the elevated copy refuses before PowerShell starts, each said in the
// done line: a given path naming another file, and a shipped script that is
// not the one built in (changed, missing, or one the table does not know).
TEST(Helper_ElevatedCopyWin, RefusesAnotherScriptAndOneThatIsNotTheBuiltFile)
{
    ASSERT_TRUE(purlo::test::place_stand_in_powershell());
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("reports")));
    const AdminsOnlyFolder admins_only;
    const LockStandIn lock;
    const EnvGuard record("RECORD_FILE", dir.file("words.txt"));
    const std::vector<ShippedScriptDigest> built = _shipped_script_digests();
    ASSERT_GE(built.size(), 4u) << "the build lays out the scripts and the package list";
    const QString copy = dir.write("Downloads/install_whisperx.ps1", read_file(own_script()));
    const QString scripts = QDir::toNativeSeparators(bin() + "/scripts");
    std::vector<ShippedScriptDigest> changed = built;
    changed.front().sha256 = QString(64, u'0');
    std::vector<ShippedScriptDigest> unknown_file = built;
    unknown_file.push_back({"install_other.ps1", QString(64, u'1')});
    struct Case
    {
        const char *what;
        QString given;
        std::optional<std::vector<ShippedScriptDigest>> table;
        QString done;
    };
    const Case cases[] = {
        {"a copy of the script elsewhere", copy, std::nullopt,
         "1|" + QDir::toNativeSeparators(copy) + " is not one of Purlo's installer scripts in " +
             QDir::toNativeSeparators(bin()) + ", so it was not run."},
        {"a shipped script changed", own_script(), changed,
         "1|" + scripts + "\\" + built.front().name +
             " is not the file this Purlo was built with (its checksum differs), so no installer "
             "script was run. Reinstall Purlo."},
        {"a shipped file missing", own_script(), unknown_file,
         "1|" + scripts +
             "\\install_other.ps1 could not be opened (2), so no installer script "
             "was run. Reinstall Purlo."},
        {"no table built in", own_script(), std::vector<ShippedScriptDigest>(),
         "1|This helper was built without the checksums of its installer scripts, so none was "
         "run. Reinstall Purlo."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.file("words.txt"));
        QFile::remove(dir.file("reports/done.txt"));
        _set_shipped_script_digests_for_tests(c.table);
        HelperOptions o;
        o.run_powershell_script = c.given;
        o.require_admin = true;
        o.elevated_relaunch = true;
        int code = -1;
        {
            const ReportSinks sinks = open_sinks(dir);
            code = _run_elevated_copy(o, sinks);
        }
        _set_shipped_script_digests_for_tests(std::nullopt);
        EXPECT_EQ(code, 1);
        EXPECT_FALSE(QFileInfo::exists(dir.file("words.txt"))) << "PowerShell was started";
        EXPECT_EQ(QString::fromUtf8(read_file(dir.file("reports/done.txt"))), c.done + "\r\n");
    }
}

// The real helper, started by this process as an approving administrator's
// elevated copy would be: it writes its report only through the handles
// this process opened (whatever it says: the script's lines or its own
// refusal), and a handle value this process does not hold gives it nothing.
TEST(Helper_ElevatedCopyWin, TheRealHelperWritesThroughItsParentsHandlesOnly)
{
    ASSERT_TRUE(purlo::test::place_stand_in_powershell());
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("reports")));
    const ReportSinks sinks = open_sinks(dir);
    ASSERT_NE(sinks.log, nullptr);
    ASSERT_NE(sinks.done, nullptr);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RECORD_FILE", QDir::toNativeSeparators(dir.file("words.txt")));
    struct Case
    {
        const char *what;
        QString handles;
        bool reported;
    };
    const Case cases[] = {
        {"its parent's handles", _report_handles_value(sinks), true},
        {"values its parent does not hold", "12345672,12345676,12345680", false},
        {"no numbers", "a,b,c", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QDir(bin()).filePath("helper.exe"),
                {"--run-powershell-script", own_script(), "--report-handles=" + c.handles,
                 "--require-admin", "--elevated-relaunch"});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QByteArray log = read_file(dir.file("reports/install.log"));
        if (!c.reported) {
            EXPECT_TRUE(log.isEmpty()) << log.constData();
            continue;
        }
        // Under Wine the lock refuses (no private namespaces), the access
        // lists may too; on Windows the script runs. Either way: here.
        EXPECT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.startsWith("recorded") || log.startsWith("[HELPER] ")) << log.constData();
        if (log.startsWith("[HELPER] ")) {
            EXPECT_TRUE(read_file(dir.file("reports/done.txt")).startsWith("1|"));
        }
        QFile::resize(dir.file("reports/install.log"), 0);
    }
    // Nothing else was made beside the report files.
    EXPECT_EQ(QDir(dir.file("reports")).entryList(QDir::Files),
              QStringList({"done.txt", "install.log", "progress.txt"}));
}

// Runs only as the other process of the lock test: makes the lock's mutex
// with the owner and access list it is given, holds it and says so, and
// lets it go when told (or after a minute).
TEST(Helper_InstallLockWinChild, HoldsTheLock)
{
    const QString name = qEnvironmentVariable("PURLO_TEST_LOCK_NAME");
    if (name.isEmpty())
        GTEST_SKIP() << "runs only as the lock test's other process";
    const QString sddl = qEnvironmentVariable("PURLO_TEST_LOCK_SDDL");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        reinterpret_cast<const wchar_t *>(sddl.utf16()), SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mutex = CreateMutexW(&attributes, TRUE, reinterpret_cast<const wchar_t *>(name.utf16()));
    ASSERT_NE(mutex, nullptr) << GetLastError();
    const QString ready = qEnvironmentVariable("PURLO_TEST_LOCK_READY");
    {
        QFile f(ready);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString release = ready + ".release";
    QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(release) && !deadline.hasExpired())
        QThread::msleep(20);
    if (qEnvironmentVariableIsSet("PURLO_TEST_LOCK_ABANDON"))
        std::_Exit(0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    LocalFree(descriptor);
}

// Another process holds the lock: an install of another account's (an owner
// other than the administrators, or a list that shuts them out) is refused
// at once in plain words, naming the case; an administrators' install is
// waited for, up to the limit; one killed while holding it hands it on.
TEST(Helper_InstallLockWin, ALockOfAnotherAccountIsRefusedAndAnInstallsIsWaitedFor)
{
    const LockStandIn lock;
    TempDir dir;
    struct Case
    {
        const char *what;
        QString sddl;
        bool abandon;
        QString refusal; // empty: taken after the other lets go
    };
    const QString foreign = QStringLiteral("Purlo's install lock is held by a program of another "
                                           "account (");
    const Case cases[] = {
        {"made by another account", QStringLiteral("O:") + kAnotherUser + "D:(A;;GA;;;WD)", false,
         foreign + "owned by " + kAnotherUser +
             "), so the install was not started. Restart Windows and try again."},
        {"shutting the administrators out", "D:(D;;GA;;;BA)(D;;GA;;;WD)", false,
         foreign + "it denies the administrators), so the install was not started. Restart "
                   "Windows and try again."},
        {"another install, which ends", "O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)", false, ""},
        {"another install, killed", "O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString ready = dir.file(QString("ready-%1").arg(&c - cases));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PURLO_TEST_LOCK_NAME", lock.name);
        env.insert("PURLO_TEST_LOCK_SDDL", c.sddl);
        env.insert("PURLO_TEST_LOCK_READY", ready);
        if (c.abandon)
            env.insert("PURLO_TEST_LOCK_ABANDON", "1");
        QProcess holder;
        holder.setProcessEnvironment(env);
        holder.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=Helper_InstallLockWinChild.HoldsTheLock"});
        QDeadlineTimer deadline(60000);
        while (!QFileInfo::exists(ready) && !deadline.hasExpired() &&
               holder.state() != QProcess::NotRunning)
            QThread::msleep(20);
        ASSERT_TRUE(QFileInfo::exists(ready)) << holder.readAll().constData();
        int waits = 0;
        QString refusal;
        std::unique_ptr<InstallLock> taken;
        try {
            taken = _enter_install_lock(
                [&] {
                    ++waits;
                    QFile f(ready + ".release");
                    f.open(QIODevice::WriteOnly);
                },
                std::chrono::milliseconds(30000));
        } catch (const std::runtime_error &error) {
            refusal = QString::fromUtf8(error.what());
        }
        QFile release(ready + ".release");
        release.open(QIODevice::WriteOnly);
        release.close();
        EXPECT_TRUE(holder.waitForFinished(60000));
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(bool(taken), c.refusal.isEmpty());
        EXPECT_EQ(waits, c.refusal.isEmpty() ? 1 : 0);
    }
    // Held by nobody: taken at once; held by this run: a second run (on
    // another thread, as a mutex is its owner thread's again) waits and
    // gives up at its limit, in plain words.
    std::unique_ptr<InstallLock> first = _enter_install_lock({});
    int waits = 0;
    QString second;
    std::thread other([&] {
        try {
            _enter_install_lock([&] { ++waits; }, std::chrono::milliseconds(200));
            second = "taken";
        } catch (const std::runtime_error &error) {
            second = QString::fromUtf8(error.what());
        }
    });
    other.join();
    EXPECT_EQ(second, "Another Purlo install is still running. Try again once it has finished.");
    EXPECT_EQ(waits, 1);
}

// Without the stand-in: the private namespace, or, where the system has
// none (Wine), a plain refusal instead of a lock anyone could make.
TEST(Helper_InstallLockWin, WithoutAPrivateNamespaceTheInstallIsRefused)
{
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (GetProcAddress(kernel, "CreatePrivateNamespaceW")) {
        const std::unique_ptr<InstallLock> lock = _enter_install_lock({});
        EXPECT_TRUE(lock);
        return;
    }
    try {
        _enter_install_lock({});
        ADD_FAILURE() << "a lock was made without a private namespace";
    } catch (const std::runtime_error &error) {
        EXPECT_TRUE(QString(error.what()).startsWith("Purlo's install lock could not be made ("))
            << error.what();
        EXPECT_TRUE(QString(error.what()).endsWith("), so the install was not started."));
    }
}

} // namespace purlo::helper

#endif

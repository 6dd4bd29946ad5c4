// Before asking for administrator rights the helper refuses a program folder,
// helper or scripts folder that someone without them can change. Wine keeps
// no access lists on files, so each case gives the entries Windows would
// have, by path, to the one check that reads them.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "helper_run.h"
#include "helper_script_check.h"
#include "temp_dir.h"

#include "runtime/native_trust.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace purlo::helper {
namespace {

using purlo::test::TempDir;

// What an installer running elevated leaves in C:\Program Files.
const QString kAdminsOnly =
    QStringLiteral("O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)");

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Every path below the test program's folder gets `fallback`, the listed ones
// their own entries.
struct EntriesGuard
{
    EntriesGuard(std::map<QString, QString> own, QString fallback)
    {
        const QString bin = canonical(QCoreApplication::applicationDirPath());
        _set_native_descriptor_source_for_tests(
            [own = std::move(own), fallback = std::move(fallback),
             bin](const QString &path) -> std::optional<QString> {
                const QString key = canonical(path);
                const auto it = own.find(key);
                if (it != own.end())
                    return it->second;
                if (key.startsWith(bin, Qt::CaseInsensitive))
                    return fallback;
                return std::nullopt;
            });
    }
    ~EntriesGuard() { _set_native_descriptor_source_for_tests({}); }
};

struct AdminGuard
{
    explicit AdminGuard(bool admin) { _set_windows_admin_for_tests(admin); }
    ~AdminGuard() { _set_windows_admin_for_tests(std::nullopt); }
};

} // namespace

TEST(Helper_TrustWin, PowerShellIsAnAbsolutePathInTheSystemFolder)
{
    wchar_t system[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH + 1);
    ASSERT_GT(n, 0u);
    HelperOptions o;
    o.run_powershell_script = QStringLiteral("C:\\Purlo\\scripts\\install_whisperx.ps1");
    const QStringList words = _script_command(o);
    ASSERT_FALSE(words.isEmpty());
    EXPECT_TRUE(QDir::isAbsolutePath(words.first())) << words.first().toStdString();
    EXPECT_EQ(words.first(), QString::fromWCharArray(system, int(n)) +
                                 "\\WindowsPowerShell\\v1.0\\powershell.exe");
    EXPECT_EQ(words.mid(1, 9), QStringList({"-NoProfile", "-NoLogo", "-NonInteractive",
                                            "-ExecutionPolicy", "Bypass", "-WindowStyle",
                                            "Hidden", "-File", o.run_powershell_script}));
}

// The program folder, the helper, the scripts folder and the scripts as
// Windows might hold them: refused, with the place and the reason, before
// the consent prompt and before PowerShell; nothing is started.
TEST(Helper_TrustWin, AnElevatedRunIsRefusedWhatOthersCanChange)
{
    const QString bin = canonical(QCoreApplication::applicationDirPath());
    const QString self = canonical(QCoreApplication::applicationFilePath());
    const QString scripts = canonical(bin + "/scripts");
    const QString script = canonical(scripts + "/install_whisperx.ps1");
    ASSERT_FALSE(script.isEmpty()) << "the build puts the installer scripts in bin/scripts";
    const QString another_user = "S-1-5-21-1004336348-1177238915-682003330-1001";
    struct Case
    {
        const char *name;
        QString at;
        QString own;
        QString refused; // empty: the run may go on
        const char *reason;
    };
    const Case cases[] = {
        {"only administrators can change it", "", "", "", ""},
        {"Users may write to the program folder", bin,
         "O:BAD:AI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;BU)", bin,
         "BUILTIN\\Users may add or change files in it"},
        // Unpacked directly under C:\, whose entries pass down.
        {"unpacked under C:\\", bin,
         "O:" + another_user + "D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1301bf;;;AU)",
         bin, "it is owned by "},
        {"an inherit-only entry for Authenticated Users", bin,
         "O:BAD:AI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1200a9;;;AU)(A;OICIIO;SDGXGWGR;;;AU)", bin,
         " may change what is added to it later"},
        {"the helper is this user's", self, "O:" + another_user + "D:(A;;FA;;;BA)", self,
         "it is owned by "},
        {"Users may change scripts", scripts, "O:BAD:AI(A;OICI;0x1301bf;;;BU)", scripts,
         "BUILTIN\\Users may add or change files in it"},
        {"everyone may change the script", script, "O:BAD:(A;;FA;;;WD)", script,
         " may change it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::map<QString, QString> own;
        if (!c.at.isEmpty())
            own[c.at] = c.own;
        const EntriesGuard guard(own, kAdminsOnly);
        // As a standard user, whose run asks for the rights.
        const AdminGuard not_admin(false);
        HelperOptions o;
        o.run_powershell_script = script;
        o.require_admin = true;
        if (QString(c.refused).isEmpty()) {
            EXPECT_NO_THROW(_check_script_may_run(o));
            continue;
        }
        TempDir dir;
        const QString log = dir.file("l.log"), done = dir.file("d.txt");
        qputenv("RECORD_FILE", QDir::toNativeSeparators(dir.file("words.txt")).toLocal8Bit());
        const int code = helper_main({"helper.exe", "--run-powershell-script", script,
                                      "--log-file", log, "--progress-file", dir.file("p.txt"),
                                      "--done-file", done, "--require-admin"});
        qunsetenv("RECORD_FILE");
        EXPECT_EQ(code, 1);
        EXPECT_FALSE(QFileInfo::exists(dir.file("words.txt"))) << "PowerShell was started";
        const QString text = QString::fromUtf8(read_file(done));
        const QString start = "1|Purlo did not ask for administrator rights: " +
                              QDir::toNativeSeparators(c.refused) +
                              " can be changed without administrator rights (";
        EXPECT_TRUE(text.startsWith(start)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        EXPECT_TRUE(text.endsWith("). Move Purlo to a folder that only administrators can "
                                  "change, such as C:\\Program Files, and try again.\r\n"))
            << text.toStdString();
    }
}

// Who runs where decides whether the files are judged: a run that asks for
// the rights and the elevated copy that got them are; a helper started by a
// program that already had the rights, or without --require-admin, is not.
TEST(Helper_TrustWin, TheFilesAreJudgedAtTheElevationBoundary)
{
    const QString bin = canonical(QCoreApplication::applicationDirPath());
    const EntriesGuard guard({{bin, "O:BAD:AI(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)"}},
                             kAdminsOnly);
    struct Case
    {
        const char *name;
        bool require_admin, elevated_relaunch, admin, judged;
    };
    const Case cases[] = {
        {"asks for the rights", true, false, false, true},
        {"the elevated copy", true, true, true, true},
        {"started with the rights", true, false, true, false},
        {"no rights needed", false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AdminGuard admin(c.admin);
        HelperOptions o;
        o.run_powershell_script = canonical(bin + "/scripts/install_whisperx.ps1");
        o.require_admin = c.require_admin;
        o.elevated_relaunch = c.elevated_relaunch;
        if (c.judged)
            EXPECT_THROW(_check_script_may_run(o), std::runtime_error);
        else
            EXPECT_NO_THROW(_check_script_may_run(o));
    }
}

// A script outside the helper's folder is refused as well, elevated or not,
// before anything else is looked at.
TEST(Helper_TrustWin, AScriptOutsideTheHelpersFolderIsRefused)
{
    TempDir dir;
    const QString planted = dir.write("install_whisperx.ps1", "Write-Output planted\n");
    const EntriesGuard guard({}, kAdminsOnly);
    const AdminGuard not_admin(false);
    const QString done = dir.file("d.txt");
    qputenv("RECORD_FILE", QDir::toNativeSeparators(dir.file("words.txt")).toLocal8Bit());
    const int code = helper_main({"helper.exe", "--run-powershell-script", planted, "--log-file",
                                  dir.file("l.log"), "--progress-file", dir.file("p.txt"),
                                  "--done-file", done, "--require-admin"});
    qunsetenv("RECORD_FILE");
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.file("words.txt")));
    EXPECT_EQ(QString::fromUtf8(read_file(done)),
              "1|" + QDir::toNativeSeparators(planted) +
                  " is not one of Purlo's installer scripts in " +
                  QDir::toNativeSeparators(
                      canonical(QCoreApplication::applicationDirPath())) +
                  ", so it was not run.\r\n");
}

} // namespace purlo::helper

#endif

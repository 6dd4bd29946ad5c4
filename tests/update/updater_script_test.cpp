#include "update/updater_script.h"

#include "runtime/session_temp.h"
#include "runtime/subprocess.h"

#include "fake_tool.h"
#include "temp_dir.h"
#include "under_wine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace purlo;
using purlo::test::FakeStep;
using purlo::test::TempDir;

namespace {

#ifdef Q_OS_WIN
// Also used to tell when a script has ended: it deletes itself, so no match left in its folder
// means it is done.
const QString kScriptGlob = QStringLiteral("*.cmd");
#else
const QString kScriptGlob = QStringLiteral("*.sh");
#endif

// A complete, accepted set that tests copy and change field by field. installer_dir stays unset,
// so the golden text has no INSTALLER_DIR line and no rmdir for it.
UpdaterScriptValues windows_values()
{
    UpdaterScriptValues v;
    v.kind = ".exe";
    v.pid = 1234;
    v.installer = "C:\\Temp\\Purlo-1.4.0-Purlo-Setup.exe";
    v.log = "C:\\Temp\\purlo-updater-0123.log";
    v.relaunch = "C:\\Program Files\\Purlo\\Purlo.exe";
    v.relaunch_name = "Purlo.exe";
    v.relaunch_switch = "--post-update-relaunch";
    v.args = "/SP- /VERYSILENT";
    return v;
}

// A refused set becomes a text that no expected piece occurs in, so checks for a piece fail as
// they should. A check that something is absent would pass on it, so pair such a check with one
// for a piece that must be there.
QString cmd_text(const UpdaterScriptValues &v)
{
    const auto bytes = _updater_cmd_script(v);
    return bytes ? QString::fromUtf8(*bytes) : QString("<refused>");
}

// Everything after the installer line. INSTALL_EXIT is saved first because later commands change
// ERRORLEVEL; any value but 0 jumps to :done, which skips the relaunch and keeps installer and
// log. The RELAUNCH_ lines stand before the loop because cmd expands %NAME% when it reads the
// whole bracketed block, while "if defined" looks at the variable as each round runs. That is how
// LAUNCHED stops a second start. PING with -n 2 pauses for about a second, so the three places are
// tried for roughly 45 seconds.
const QString kGoldenTail =
    "set \"INSTALL_EXIT=%ERRORLEVEL%\"\r\n"
    "if not \"%INSTALL_EXIT%\"==\"0\" goto :done\r\n"
    "set \"RELAUNCH_1=C:\\Program Files\\Purlo\\Purlo.exe\"\r\n"
    "set \"RELAUNCH_2=%ProgramFiles%\\Purlo\\Purlo.exe\"\r\n"
    "set \"RELAUNCH_3=%ProgramFiles(x86)%\\Purlo\\Purlo.exe\"\r\n"
    "for /l %%I in (1,1,45) do (\r\n"
    "  if not defined LAUNCHED if exist \"%RELAUNCH_1%\" (start \"\" \"%RELAUNCH_1%\" "
    "%RELAUNCH_ARGS% >nul 2>nul && set \"LAUNCHED=1\")\r\n"
    "  if not defined LAUNCHED if exist \"%RELAUNCH_2%\" (start \"\" \"%RELAUNCH_2%\" "
    "%RELAUNCH_ARGS% >nul 2>nul && set \"LAUNCHED=1\")\r\n"
    "  if not defined LAUNCHED if exist \"%RELAUNCH_3%\" (start \"\" \"%RELAUNCH_3%\" "
    "%RELAUNCH_ARGS% >nul 2>nul && set \"LAUNCHED=1\")\r\n"
    "  if defined LAUNCHED goto :done\r\n"
    "  >nul 2>&1 %SystemRoot%\\System32\\PING.EXE 127.0.0.1 -n 2\r\n"
    ")\r\n"
    ":done\r\n"
    "if \"%INSTALL_EXIT%\"==\"0\" (\r\n"
    "  del /f /q \"%INSTALLER_PATH%\" >nul 2>nul\r\n"
    "  del /f /q \"%INSTALL_LOG%\" >nul 2>nul\r\n"
    ")\r\n"
    "endlocal\r\n"
    "del \"%~f0\" & rmdir \"%~dp0.\" >nul 2>nul\r\n";

// A file that is missing or cannot be opened reads as empty, so polls can call this before the
// file exists.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#ifndef Q_OS_WIN
// Makes the parent folders too, and sets the owner's execute bit so that the file can be started
// by its path. An empty result means the file could not be opened for writing.
QString write_script(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(text);
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}
#endif

// The updater folders of the private base.
QSet<QString> updater_folders()
{
    // Holds full paths, so that one snapshot can be subtracted from another and the rest used
    // directly as folders.
    QSet<QString> out;
    const QDir base(_purlo_temp_base_dir());
    for (const QString &name :
         base.entryList({"updater-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        out.insert(base.filePath(name));
    return out;
}

// The folder this test's call made: new, and its script names `marker`.
QString new_folder(const QSet<QString> &before, const QString &marker)
{
    // Being new is not enough, as another test running at the same time may make a folder too; the
    // marker ties it to this call. Give the marker as the script spells it, with native separators
    // or sh quoting, and call this while the script still exists, because a script that has
    // deleted itself can no longer be matched.
    for (const QString &folder : updater_folders() - before)
        for (const QString &name : QDir(folder).entryList({kScriptGlob}, QDir::Files))
            if (read_all(QDir(folder).filePath(name)).contains(marker.toUtf8()))
                return folder;
    return {};
}

// The condition is tested before the deadline in each round, so it is tried at least once, and a
// change during the last 50 ms sleep still counts. The wait can therefore run a little past ms.
bool wait_until(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

TEST(Update_UpdaterCmd, GoldenTextWaitsForThePidAndRelaunches)
{
    // Compared whole, line ends included, so any change to the cmd text has to be repeated here.
    // The loop looks for the pid in tasklist's output; when find does not see it, "||" jumps to
    // :launch. With about a second per round, a process that never ends holds the installer back
    // for some two minutes, after which it starts anyway. The system tools are named by full path,
    // so PATH has no say in which ones run.
    const QString expected = "@echo off\r\n"
                             "setlocal EnableExtensions\r\n"
                             "set \"INSTALLER_PATH=C:\\Temp\\Purlo-1.4.0-Purlo-Setup.exe\"\r\n"
                             "set \"INSTALL_LOG=C:\\Temp\\purlo-updater-0123.log\"\r\n"
                             "set \"RELAUNCH_ARGS=--post-update-relaunch\"\r\n"
                             "set \"TARGET_PID=1234\"\r\n"
                             "for /l %%I in (1,1,120) do (\r\n"
                             "  %SystemRoot%\\System32\\tasklist.exe /FI \"PID eq %TARGET_PID%\" "
                             "2>nul | %SystemRoot%\\System32\\find.exe \"%TARGET_PID%\" >nul || "
                             "goto :launch\r\n"
                             "  >nul 2>&1 %SystemRoot%\\System32\\PING.EXE 127.0.0.1 -n 2\r\n"
                             ")\r\n"
                             ":launch\r\n"
                             "\"C:\\Temp\\Purlo-1.4.0-Purlo-Setup.exe\" /SP- /VERYSILENT "
                             "/LOG=\"C:\\Temp\\purlo-updater-0123.log\"\r\n" +
                             kGoldenTail;
    EXPECT_EQ(cmd_text(windows_values()), expected);
}

TEST(Update_UpdaterCmd, InstallerLineFollowsTheKind)
{
    UpdaterScriptValues v = windows_values();
    // The line for an .msi goes through msiexec with its own quiet switches, and the args of the
    // set, /SP- /VERYSILENT, are left out.
    v.installer = "C:\\Temp\\Setup.MSI";
    v.kind = ".msi";
    QString text = cmd_text(v);
    EXPECT_TRUE(text.contains("\r\n%SystemRoot%\\System32\\msiexec.exe /i "
                              "\"C:\\Temp\\Setup.MSI\" /qn /norestart\r\n"));
    EXPECT_FALSE(text.contains("/VERYSILENT"));

    // A batch file has to be started with "call". Without it cmd would hand over to the installer
    // for good, and the exit check, relaunch and cleanup below would not run. The args are kept,
    // but /LOG= is not added.
    v.installer = "C:\\Temp\\setup.cmd";
    v.kind = ".cmd";
    text = cmd_text(v);
    EXPECT_TRUE(text.contains("\r\ncall \"C:\\Temp\\setup.cmd\" /SP- /VERYSILENT\r\n"));
    EXPECT_FALSE(text.contains("/LOG="));
}

TEST(Update_UpdaterCmd, NoPidGivesTheFixedPause)
{
    UpdaterScriptValues v = windows_values();
    // Pid 0 means there is no process to wait for. The loop and its label disappear, and one PING
    // with -n 3, about two seconds, takes their place.
    v.pid = 0;
    const QString text = cmd_text(v);
    EXPECT_FALSE(text.contains("TARGET_PID"));
    EXPECT_FALSE(text.contains(":launch"));
    EXPECT_TRUE(text.contains("set \"RELAUNCH_ARGS=--post-update-relaunch\"\r\n"
                              ">nul 2>&1 %SystemRoot%\\System32\\PING.EXE 127.0.0.1 -n 3\r\n"
                              "\"C:\\Temp"));
}

TEST(Update_UpdaterCmd, PercentIsDoubledAndBreakingValuesAreRefused)
{
    UpdaterScriptValues v = windows_values();
    // In a batch file "%%" stands for one percent sign. Undoubled, %APPDATA% in the relaunch path
    // would be replaced by the variable's value, so C:\100%\setup.exe is written as
    // C:\100%%\setup.exe.
    v.installer = "C:\\100%\\setup.exe";
    v.relaunch = "C:\\%APPDATA%\\Purlo.exe";
    const QString text = cmd_text(v);
    EXPECT_TRUE(text.contains("set \"INSTALLER_PATH=C:\\100%%\\setup.exe\"\r\n"));
    EXPECT_TRUE(text.contains("set \"RELAUNCH_1=C:\\%%APPDATA%%\\Purlo.exe\"\r\n"));

    // Values that no doubling can help: a quote ends the quoted text early, and a line break
    // starts a new command, as "/S\r\ndel x" would put "del x" on a line of its own. Each case
    // spoils one member of an otherwise accepted set, so a refusal can only come from that member.
    const struct
    {
        QString UpdaterScriptValues::*member;
        QString value;
    } bad[] = {
        {&UpdaterScriptValues::installer, "C:\\a\"b.exe"},
        {&UpdaterScriptValues::args, "/S\r\ndel x"},
        {&UpdaterScriptValues::relaunch, "C:\\x\n.exe"},
        {&UpdaterScriptValues::log, "C:\\\"x.log"},
        {&UpdaterScriptValues::relaunch_name, "P\"urlo.exe"},
    };
    for (const auto &b : bad) {
        UpdaterScriptValues broken = windows_values();
        broken.*(b.member) = b.value;
        EXPECT_FALSE(_updater_cmd_script(broken).has_value()) << b.value.toStdString();
    }
}

TEST(Update_UpdaterCmd, RelaunchSwitchOnlyForTheAppExecutable)
{
    // With true the name must be Purlo.exe, in upper or lower case; with false it must be Purlo
    // without a suffix. Another program gets an empty switch, as it would not know this one.
    EXPECT_EQ(_updater_relaunch_switch("PURLO.EXE", true), "--post-update-relaunch");
    EXPECT_EQ(_updater_relaunch_switch("purlo.exe", true), "--post-update-relaunch");
    EXPECT_EQ(_updater_relaunch_switch("Other.exe", true), "");
    EXPECT_EQ(_updater_relaunch_switch("Purlo", true), "");
    EXPECT_EQ(_updater_relaunch_switch("Purlo", false), "--post-update-relaunch");
    EXPECT_EQ(_updater_relaunch_switch("Purlo.exe", false), "");
}

// cmd reads a script in the console's code page (437, 850, 932 ...): an ASCII
// path stands in its set line as itself, any other through the script's
// environment, so the script holds ASCII only and no code page misreads it.
TEST(Update_UpdaterCmd, PathsOfAnyUserNameReadRightInEveryCodePage)
{
    // Jane takes the direct form and the other two the environment form. Code page 437 has ü but
    // not 日本, and 932 the reverse, so neither page could hold both names.
    for (const QString &user :
         {QStringLiteral("Jane"), QStringLiteral(u"Jürgen"), QStringLiteral(u"日本")}) {
        const QString temp = "C:\\Users\\" + user + "\\AppData\\Local\\Temp\\Purlo";
        UpdaterScriptValues v = windows_values();
        v.installer = temp + "\\update-1\\Purlo-Setup.exe";
        v.log = temp + "\\updater-2\\purlo-updater-0123.log";
        v.relaunch = "C:\\Users\\" + user + "\\AppData\\Local\\Programs\\Purlo\\Purlo.exe";
        v.installer_dir = temp + "\\update-1";
        const QByteArray bytes = _updater_cmd_script(v).value();
        const QStringList env = _updater_cmd_environment(v);

        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // pass as below 0x80.
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
            << user.toStdString();
        const struct
        {
            const char *name;
            QString value;
        } values[] = {{"INSTALLER_PATH", v.installer},
                      {"INSTALL_LOG", v.log},
                      {"RELAUNCH_1", v.relaunch},
                      {"INSTALLER_DIR", v.installer_dir}};
        for (const auto &[name, value] : values) {
            // The leading line break ties the match to the start of a line. For Jürgen the first
            // one expected is set "INSTALLER_PATH=%PURLO_UPDATER_INSTALLER_PATH%".
            const QString set = QStringLiteral("\r\nset \"%1=").arg(name);
            if (user == "Jane") {
                EXPECT_TRUE(bytes.contains((set + value + "\"\r\n").toUtf8())) << name;
            } else {
                EXPECT_TRUE(bytes.contains((set + "%PURLO_UPDATER_" + name + "%\"\r\n").toUtf8()))
                    << name << " for " << user.toStdString();
                EXPECT_TRUE(env.contains(QStringLiteral("PURLO_UPDATER_") + name + "=" + value))
                    << name << " for " << user.toStdString();
            }
        }
        if (user == "Jane") {
            EXPECT_TRUE(env.isEmpty());
            EXPECT_TRUE(bytes.contains("\r\n\"" + v.installer.toUtf8() +
                                       "\" /SP- /VERYSILENT "
                                       "/LOG=\"" +
                                       v.log.toUtf8() + "\"\r\n"));
        } else {
            // One entry for each path in the table above. The remaining values are ASCII and stay
            // in the script.
            EXPECT_EQ(env.size(), 4) << env.join(", ").toStdString();
            // The installer line names them the same way.
            EXPECT_TRUE(bytes.contains("\r\n\"%PURLO_UPDATER_INSTALLER_PATH%\" /SP- /VERYSILENT "
                                       "/LOG=\"%PURLO_UPDATER_INSTALL_LOG%\"\r\n"));
        }
    }
    // Read from the environment, a value needs no doubled percent sign.
    UpdaterScriptValues v = windows_values();
    v.installer = QStringLiteral(u"C:\\100%\\Jürgen\\setup.exe");
    EXPECT_TRUE(_updater_cmd_environment(v).contains(
        QStringLiteral(u"PURLO_UPDATER_INSTALLER_PATH=C:\\100%\\Jürgen\\setup.exe")));
    // A quote is refused on this way too, because cmd puts in the variable's value before it looks
    // at the quotes of the line.
    v.installer = QStringLiteral(u"C:\\Jürgen\"\\setup.exe");
    EXPECT_FALSE(_updater_cmd_script(v).has_value());
}

// The download's folder and the script's own go once empty: the first after
// the installer in the success block, the second on the script's last line,
// the only one cmd still runs once the script file is gone.
TEST(Update_UpdaterCmd, RemovesItsFoldersOnceEmpty)
{
    UpdaterScriptValues v = windows_values();
    v.installer_dir = "C:\\Temp\\Purlo\\update-1";
    const QString text = cmd_text(v);
    EXPECT_TRUE(text.contains("set \"RELAUNCH_ARGS=--post-update-relaunch\"\r\n"
                              "set \"INSTALLER_DIR=C:\\Temp\\Purlo\\update-1\"\r\n"));
    // rmdir without /s removes only an empty folder, so it has to come after the del lines, and a
    // folder that still holds some other file stays.
    EXPECT_TRUE(text.endsWith("  del /f /q \"%INSTALL_LOG%\" >nul 2>nul\r\n"
                              "  rmdir \"%INSTALLER_DIR%\" >nul 2>nul\r\n"
                              ")\r\n"
                              "endlocal\r\n"
                              "del \"%~f0\" & rmdir \"%~dp0.\" >nul 2>nul\r\n"));
    // With no installer_dir given, neither the set line nor the rmdir line is written.
    EXPECT_FALSE(cmd_text(windows_values()).contains("INSTALLER_DIR"));
    v.installer_dir = "C:\\a\"b";
    EXPECT_FALSE(_updater_cmd_script(v).has_value());
}

TEST(Update_UpdaterSh, EveryValueIsQuotedForSh)
{
    // Nothing can be escaped inside single quotes, so the literal is closed, an escaped quote
    // added and a new literal opened: it's becomes 'it'\''s'.
    EXPECT_EQ(_sh_literal("it's"), "'it'\\''s'");
    // Within single quotes sh expands nothing, so dollar signs, backticks and even a line break
    // pass unchanged. A NUL cannot be part of an sh word, hence the refusal below.
    EXPECT_EQ(_sh_literal("$(x) `y` \"z\"\n"), "'$(x) `y` \"z\"\n'");
    EXPECT_FALSE(_sh_literal(QString("a") + QChar(0)).has_value());

    UpdaterScriptValues v;
    v.kind = ".sh";
    v.installer = "/t/it's/setup.sh";
    v.log = "/t/l.log";
    v.relaunch = "/opt/Purlo";
    v.relaunch_switch = "--post-update-relaunch";
    v.script = "/t/s.sh";
    // Split into words first, with "a b" kept as one, and each word then quoted by itself. $HOME
    // therefore reaches the installer as those five characters. The output goes to the log by
    // redirection, so no /LOG= is passed.
    v.args = "--mode \"a b\" $HOME";
    const QString text = QString::fromUtf8(_updater_sh_script(v).value());
    EXPECT_TRUE(text.contains("INSTALLER_PATH='/t/it'\\''s/setup.sh'\n"));
    EXPECT_TRUE(text.contains(
        "/bin/sh \"$INSTALLER_PATH\" '--mode' 'a b' '$HOME' </dev/null >>\"$INSTALL_LOG\" 2>&1\n"));
    EXPECT_FALSE(text.contains("/LOG="));
    EXPECT_FALSE(text.contains("\r"));
}

TEST(Update_RunUpdater, MissingInstallerStartsNothing)
{
    TempDir dir;
    // A path without a file and an empty path must both return false, and no new script may name
    // this test's folder.
    const QSet<QString> before = updater_folders();
    EXPECT_FALSE(run_updater(dir.file("nothing.sh"), "", 0, dir.file("Purlo")));
    EXPECT_FALSE(run_updater("", "", 0, dir.file("Purlo")));
    EXPECT_TRUE(new_folder(before, dir.path()).isEmpty());
}

TEST(Update_RunUpdater, WaitsInstallsRelaunchesAndLeavesNothingBehind)
{
    TempDir dir;
    const QString args_file = dir.file("installer-args.txt");
    // The application adds "app" as it ends and the installer adds "installer" as it runs, so the
    // order of the two lines shows whether the script waited.
    const QString order_file = dir.file("order.txt");
    const QString update_dir = _make_private_temp_dir("update-");
#ifdef Q_OS_WIN
    // Stand-in programs: the installer takes its description away with it,
    // so that its folder is empty once the installer is deleted.
    FakeStep install;
    install.args_file = args_file;
    install.log = {{order_file, "installer"}};
    install.stdout_text = "installing\n";
    install.remove_tree = "{dir}/Purlo-9.9-setup.fake.json";
    const QString installer = test::write_fake_tool(update_dir, "Purlo-9.9-setup", install);
    FakeStep relaunched;
    relaunched.args_file = dir.file("relaunched.txt");
    const QString purlo = test::write_fake_tool(dir.file("bin"), "Purlo", relaunched);
    FakeStep app_ends;
    app_ends.log = {{order_file, "app"}};
    FakeStep app_step;
    // Keeps the application alive for a second after the start, so a script that did not wait
    // would write its line first.
    app_step.sleep_s = 1;
    app_step.then = {app_ends};
    QProcess app;
    app.start(test::write_fake_tool(dir.file("app"), "app", app_step), {});
#else
    // Needs no "#!" line, as the script hands an .sh installer to /bin/sh. It records one argument
    // per line, which shows how the words were split.
    const QString installer = write_script(
        QDir(update_dir).filePath("Purlo-9.9-setup.sh"),
        QStringLiteral(
            "printf '%s\\n' \"$@\" > '%1'\necho installing\necho installer >> '%2'\nexit 0\n")
            .arg(args_file, order_file)
            .toUtf8());
    // Written under another name and then renamed, so the poll for relaunched.txt cannot see it
    // half written.
    const QString purlo = write_script(
        dir.file("bin/Purlo"),
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp'\nmv '%1.tmp' '%1'\n")
            .arg(dir.file("relaunched.txt"))
            .toUtf8());

    QProcess app;
    app.start("/bin/sh", {"-c", QString("sleep 1; echo app >> '%1'").arg(order_file)});
#endif
    // processId() is 0 until the process has started, and 0 would give the fixed pause in place of
    // the wait under test.
    ASSERT_TRUE(app.waitForStarted());

#ifdef Q_OS_WIN
    // The command script refuses a quote in any value.
    const QString args = "--mode silent";
#else
    // The quoted space must survive the way through the script: the installer has to see two
    // words, "--mode" and "a b".
    const QString args = "--mode \"a b\"";
#endif
    const QSet<QString> before = updater_folders();
    ASSERT_TRUE(run_updater(installer, args, app.processId(), purlo));
    // Looked up while the application still runs, because the script removes itself at the end and
    // could not be found by its text any more.
    const QString folder = new_folder(before, QDir::toNativeSeparators(installer));
    ASSERT_FALSE(folder.isEmpty());
    // Not a tracked child: Purlo's exit must not end it.
    for (const ChildProcessPtr &child : _tracked_subprocess_snapshot(false))
        EXPECT_FALSE(child->args().join(' ').contains(folder));

    // The ended process is reaped here, so `kill -0` sees it gone.
    ASSERT_TRUE(app.waitForFinished(10000));
    // The script starts half a dozen programs one after another, each of
    // which a busy Wine may take seconds to start.
    ASSERT_TRUE(wait_until([&] { return !read_all(dir.file("relaunched.txt")).isEmpty(); }, 90000))
        << "the script got as far as: " << read_all(order_file).toStdString()
        << "; its folder holds: "
        << QDir(folder)
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               .join(", ")
               .toStdString();
    EXPECT_EQ(read_all(dir.file("relaunched.txt")), QByteArray("--post-update-relaunch\n"));
#ifdef Q_OS_WIN
    // An .exe installer is told where its log goes.
    const QList<QByteArray> given = read_all(args_file).split('\n');
    // Three arguments, each ended by a line break, split into four parts, the last of them empty.
    ASSERT_EQ(given.size(), 4) << read_all(args_file).toStdString();
    EXPECT_EQ(given[0], "--mode");
    EXPECT_EQ(given[1], "silent");
    EXPECT_TRUE(given[2].startsWith("/LOG=") && given[2].endsWith(".log"))
        << given[2].toStdString();
#else
    EXPECT_EQ(read_all(args_file), QByteArray("--mode\na b\n"));
#endif
    // The script deletes itself, the installer and the log, and the two
    // folders with them: nothing is left in the private temporary base.
#ifdef Q_OS_WIN
    if (purlo::test::running_under_wine()) {
        // Wine's cmd keeps the script open until it ends, so the deleted
        // script still fills its folder when the folder's rmdir runs; cmd.exe
        // opens the script anew for each line it reads.
        const auto empty = [](const QString &path) {
            // Hidden and system entries are counted as well, since they too would make rmdir fail.
            return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
        };
        EXPECT_TRUE(wait_until([&] { return empty(folder); }, 30000));
        // cmd may still hold the emptied folder a while on a busy machine,
        // so its removal is tried again until it goes.
        EXPECT_TRUE(wait_until(
            [&] {
                _safe_remove_path(folder);
                return !QFileInfo::exists(folder);
            },
            30000));
    }
#endif
    // In the cmd text this folder is the last thing to go, so once it is missing the installer and
    // its folder can be checked without a further wait.
    EXPECT_TRUE(wait_until([&] { return !QFileInfo::exists(folder); }, 30000));
    EXPECT_FALSE(QFileInfo::exists(installer));
    EXPECT_FALSE(QFileInfo::exists(update_dir));
#ifdef Q_OS_WIN
    // GTEST_SKIP leaves the test at once, so it stands after the checks that hold under Wine, and
    // only the comparison of the order is passed over.
    if (purlo::test::running_under_wine()) {
        EXPECT_TRUE(read_all(order_file).contains("installer\n"));
        GTEST_SKIP() << "the wait for Purlo's exit is not seen: Wine's tasklist is a stub that "
                        "lists no process, so the script goes on at once";
    }
#endif
    EXPECT_EQ(read_all(order_file), QByteArray("app\ninstaller\n"));
}

// The installer and Purlo under a user folder whose name no console code page
// of a Western Windows holds: the install runs and Purlo starts again.
TEST(Update_RunUpdater, PathsOutsideTheConsoleCodePageInstallAndRelaunch)
{
    TempDir dir;
    const QString home = dir.file(QStringLiteral(u"Jürgen 日本"));
    const QString installed = dir.file("installed.txt");
    const QString relaunched = dir.file("relaunched.txt");
#ifdef Q_OS_WIN
    FakeStep install;
    install.touch = {installed};
    const QString installer = test::write_fake_tool(home + "/Downloads", "setup", install);
    FakeStep started;
    started.touch = {relaunched};
    const QString purlo = test::write_fake_tool(home + "/Programs", "Purlo", started);
#else
    const QString installer = write_script(home + "/Downloads/setup.sh",
                                           QStringLiteral("touch '%1'\n").arg(installed).toUtf8());
    const QString purlo =
        write_script(home + "/Programs/Purlo",
                     QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(relaunched).toUtf8());
#endif
    // Pid 0, as this test is about the paths and has no process to wait for.
    ASSERT_TRUE(run_updater(installer, "", 0, purlo));
    // The relaunch follows the install, so the installer's mark must be there by now. The
    // installer file is deleted only after the relaunch and needs a wait of its own.
    EXPECT_TRUE(wait_until([&] { return QFileInfo::exists(relaunched); }, 30000));
    EXPECT_TRUE(QFileInfo::exists(installed));
    EXPECT_TRUE(wait_until([&] { return !QFileInfo::exists(installer); }, 10000));
}

TEST(Update_RunUpdater, FailedInstallKeepsInstallerAndLogAndStartsNothing)
{
    TempDir dir;
#ifdef Q_OS_WIN
    // An .exe installer writes the log it is told of itself.
    FakeStep fail;
    fail.log = {{"{value:/LOG=}", "failing"}};
    fail.exit_code = 3;
    const QString installer = test::write_fake_tool(dir.file("it's a dir"), "setup", fail);
    FakeStep relaunched;
    relaunched.touch = {dir.file("relaunched.txt")};
    const QString purlo = test::write_fake_tool(dir.file("bin"), "Purlo", relaunched);
    const QString marker = QDir::toNativeSeparators(dir.file("it's a dir"));
#else
    // The apostrophe and the spaces in the folder's name also test the quoting in a script that
    // really runs.
    const QString installer =
        write_script(dir.file("it's a dir/setup.sh"), "echo failing\nexit 3\n");
    const QString purlo = write_script(
        dir.file("bin/Purlo"),
        QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(dir.file("relaunched.txt")).toUtf8());
    // The sh script holds the path in quoted form, so the plain name would not be found in it.
    const QString marker = "it'\\''s a dir";
#endif
    const QSet<QString> before = updater_folders();
    ASSERT_TRUE(run_updater(installer, "", 0, purlo));
    const QString folder = new_folder(before, marker);
    ASSERT_FALSE(folder.isEmpty());
    const auto scripts = [&] { return QDir(folder).entryList({kScriptGlob}, QDir::Files); };
    // The script deletes itself after a failure too, so its absence marks the end of the run.
    ASSERT_TRUE(wait_until([&] { return scripts().isEmpty(); }, 20000));
    // Gives a wrongly started application time to leave its file; checked at once, a missing
    // relaunched.txt would prove little.
    QThread::msleep(300);
    EXPECT_TRUE(QFileInfo::exists(installer));
    const QStringList logs = QDir(folder).entryList({"purlo-updater-*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    // The log holds just what the installer wrote, so its message can still be read after the
    // failure.
    EXPECT_EQ(read_all(QDir(folder).filePath(logs[0])), QByteArray("failing\n"));
    EXPECT_FALSE(QFileInfo::exists(dir.file("relaunched.txt")));
    // The kept log stops the script's rmdir from removing the folder, so the test clears it away.
    _safe_remove_path(folder);
}

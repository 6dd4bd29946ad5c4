/*
 * Checks the launch-on-login entry from the inside out: the quoting of a single argument, the
 * command built from candidate paths, and the desktop file that is written, left alone or removed.
 * Tests that write an entry first point XDG_CONFIG_HOME into a temporary folder, so the user's own
 * autostart folder is not involved. The programs are small files made on the spot and are never
 * run.
 */
#include "services/app_log.h"
#include "services/startup_launch.h"

#include "env_guard.h"
#include "temp_dir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::EnvGuard;
using purlo::test::TempDir;

namespace {

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(Services_StartupLaunch, QuoteCmdArgFollowsTheWindowsRule)
{
    // An empty argument needs quotes or it would vanish from the command line. A space or tab also
    // calls for them, a quote inside gets a backslash, and backslashes that do not precede a quote
    // stay single.
    const std::vector<std::pair<QString, QString>> cases{
        {"", "\"\""},
        {"C:\\Program Files\\Purlo\\Purlo.exe", "\"C:\\Program Files\\Purlo\\Purlo.exe\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\tb", "\"a\tb\""},
        {"C:\\Purlo\\Purlo.exe", "C:\\Purlo\\Purlo.exe"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(_quote_cmd_arg(text), expected) << text.toStdString();
}

TEST(Services_StartupLaunch, DesktopExecArgumentsAreQuotedWhenReserved)
{
    // Inside the quotes a dollar sign, backtick, quote and backslash each get a backslash. A
    // percent sign starts a field code in an Exec line, so it is doubled, which by itself does not
    // call for quotes.
    const std::vector<std::pair<QString, QString>> cases{
        {"/opt/purlo/Purlo", "/opt/purlo/Purlo"},
        {"/opt/my apps/Purlo", "\"/opt/my apps/Purlo\""},
        {"/opt/$HOME`x`/a\"b\\c", "\"/opt/\\$HOME\\`x\\`/a\\\"b\\\\c\""},
        {"/opt/100%/Purlo", "/opt/100%%/Purlo"},
        {"", "\"\""},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(_quote_desktop_exec_arg(text), expected) << text.toStdString();
}

TEST(Services_StartupLaunch, AnchorsLeadingToOneProgramGiveOneCommand)
{
    TempDir dir;
    const QString exe = dir.write("Program Files/Purlo/Purlo", "#!/bin/sh\n");
    const QString folder = QFileInfo(exe).absolutePath();
    ASSERT_TRUE(QFile::link(folder, dir.file("link")));
    // The file, the same file through a link and its folder all lead to one program, and the last
    // path leads nowhere, so a single command remains. It is quoted because of the space in
    // "Program Files".
    const QStringList commands =
        _startup_launch_commands({exe, dir.file("link/Purlo"), folder, dir.file("nowhere/x")});
    EXPECT_EQ(commands, QStringList{"\"" + exe + "\" --minimized-to-tray --startup-launch"});
    // A missing path gives no command, and neither does a folder without the program directly
    // inside it: here it lies two levels down.
    EXPECT_TRUE(_startup_launch_commands({dir.file("empty"), dir.path()}).isEmpty());
}

TEST(Services_StartupLaunch, EntryIsWrittenAndRemoved)
{
    TempDir dir;
    EnvGuard env;
    env.set("XDG_CONFIG_HOME", dir.file("config").toUtf8());
    const QString exe = dir.write("my apps/Purlo", "#!/bin/sh\n");
    const QString entry = dir.file("config/autostart/Purlo.desktop");
    // Stops the test before anything is written if the entry would land outside the temporary
    // folder.
    ASSERT_EQ(_startup_autostart_entry_path(), entry);

    EXPECT_TRUE(_set_launch_on_startup(true, {exe}));
    EXPECT_EQ(read_all(entry), "[Desktop Entry]\nType=Application\nName=Purlo\nExec=\"" +
                                   QFile::encodeName(exe) +
                                   "\" --minimized-to-tray --startup-launch\n");
    EXPECT_TRUE(_set_launch_on_startup(false, {exe}));
    EXPECT_FALSE(QFileInfo::exists(entry));
    // The entry is already gone, and removing it again still counts as success.
    EXPECT_TRUE(_set_launch_on_startup(false, {exe}));
}

TEST(Services_StartupLaunch, AnEntryThatSaysTheSameIsNotWrittenAgain)
{
    TempDir dir;
    EnvGuard env;
    env.set("XDG_CONFIG_HOME", dir.file("config").toUtf8());
    const QString exe = dir.write("bin/Purlo", "#!/bin/sh\n");
    const QString entry = dir.file("config/autostart/Purlo.desktop");
    ASSERT_TRUE(_set_launch_on_startup(true, {exe}));
    const QByteArray text = read_all(entry);
    // A past time in whole seconds, which can be read back equal from file systems that store no
    // fractions.
    const QDateTime old_time = QDateTime::fromSecsSinceEpoch(1577836800);
    // ReadWrite opens the file without emptying it, so only the time changes. An ASSERT in here
    // leaves the lambda, not the test.
    const auto set_old_time = [&] {
        QFile f(entry);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old_time, QFileDevice::FileModificationTime));
    };
    set_old_time();

    // The entry already holds this text, so an unchanged time shows that the file was not
    // rewritten with the same bytes.
    EXPECT_TRUE(_set_launch_on_startup(true, {exe}));
    EXPECT_EQ(QFileInfo(entry).lastModified(), old_time);
    EXPECT_EQ(read_all(entry), text);

    // Another text is written.
    const QString moved = dir.write("other/Purlo", "#!/bin/sh\n");
    EXPECT_TRUE(_set_launch_on_startup(true, {moved}));
    EXPECT_NE(QFileInfo(entry).lastModified(), old_time);
    EXPECT_TRUE(read_all(entry).contains(QFile::encodeName(moved)));
}

TEST(Services_StartupLaunch, NoProgramFoundLeavesNoEntry)
{
    TempDir dir;
    EnvGuard env;
    env.set("XDG_CONFIG_HOME", dir.file("config").toUtf8());
    // Enabling with no program to start reports failure, and no entry pointing nowhere is created.
    EXPECT_FALSE(_set_launch_on_startup(true, {dir.file("nothing/here")}));
    EXPECT_FALSE(QFileInfo::exists(dir.file("config/autostart/Purlo.desktop")));
}

TEST(Services_StartupLaunch, UnwritableEntryIsLoggedAndFails)
{
    TempDir dir;
    EnvGuard env;
    _override_app_log_file_path_for_tests(dir.file("log/app.log"));
    // A plain file stands where the configuration folder should be, so no autostart folder can be
    // created below it.
    const QString blocker = dir.write("blocker", "x");
    env.set("XDG_CONFIG_HOME", blocker.toUtf8());
    const QString exe = dir.write("bin/Purlo", "#!/bin/sh\n");
    EXPECT_FALSE(_set_launch_on_startup(true, {exe}));
    EXPECT_TRUE(read_all(dir.file("log/app.log")).startsWith("\n---\nCould not create the folder"));
    // The log path is shared by the process and would otherwise keep pointing into this test's
    // folder.
    _override_app_log_file_path_for_tests({});
}

// Finding `helper` beside the program and starting it on a script.

#include "update/helper_lookup.h"

#include "env_guard.h"
#include "powershell_probe.h"
#include "temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace purlo {
namespace {

using test::EnvGuard;
using test::TempDir;

// The platform's form of a program's name: "helper.exe" on Windows.
QString program(const QString &name)
{
#ifdef Q_OS_WIN
    return name + QStringLiteral(".exe");
#else
    return name;
#endif
}

QString built_helper()
{
    // With the variable unset this becomes a path relative to the working folder, and
    // copy_helper's failure message shows it.
    return QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN"))
        .filePath(program(QStringLiteral("helper")));
}

// An executable file: the executable bit, and on Windows the name's suffix.
QString put_executable(const TempDir &dir, const QString &name)
{
    const QString path = dir.write(name, "#!/bin/sh\nexit 0\n");
    // Adds the owner's execute bit to the permissions the file already has, so it stays readable
    // and writable.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

QString copy_helper(const TempDir &dir, const QString &name = QStringLiteral("helper"))
{
    const QString target = dir.file(program(name));
    // name may hold a subfolder, which QFile::copy would not create. The copy does not overwrite
    // either, so the target must not exist yet.
    QDir().mkpath(QFileInfo(target).absolutePath());
    EXPECT_TRUE(QFile::copy(built_helper(), target)) << built_helper().toStdString();
    return target;
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Update_HelperLookup, ToolsCopyIsFoundAfterTheProgramFoldersThreeNamesEachTriedOnce)
{
    TempDir dir;
    const QString tools = put_executable(dir, program("tools/helper"));
    const InstallLookupFolders folders = install_lookup_folders_in(dir.path());
    // Executable folder and program folder are the same: their names once each.
    const QStringList tried = _unique_helper_exe_candidates(folders);
    // The program folder's names come in the order helper, PurloHelper, purlo-helper; only then
    // does the search move on to tools.
    const QStringList expected_start = {dir.file(program("helper")),
                                        dir.file(program("PurloHelper")),
                                        dir.file(program("purlo-helper")), tools};
    ASSERT_GE(tried.size(), 4);
    EXPECT_EQ(tried.mid(0, 4), expected_start);
    EXPECT_EQ(tried.size(), 12); // program folder, tools, bin, scripts
    // The unfiltered list counts the shared folder twice: five folders with three names each make
    // 15, and dropping the three repeats leaves the 12 above.
    EXPECT_EQ(_helper_exe_candidates(folders).size(), 15);
    EXPECT_EQ(_find_helper_exe(folders), tools);
}

TEST(Update_HelperLookup, NamesAreTriedInOrderAndOnlyExecutableFilesCount)
{
    struct Case
    {
        const char *what;
        QStringList make;     // executable files
        QStringList folders;  // folders named like a helper
        QStringList plain;    // files without the executable bit (Windows: the suffix)
        const char *expected; // relative, or "" for none
    };
    // The third and fourth cases put something unusable at the first name tried. The search must
    // pass over it and go on, to bin or scripts, instead of stopping at a name that merely exists.
    // In the last case only unusable entries exist, so nothing is found.
    const std::vector<Case> cases = {
        {"helper before PurloHelper", {"PurloHelper", "helper"}, {}, {}, "helper"},
        {"purlo-helper before tools", {"purlo-helper", "tools/helper"}, {}, {}, "purlo-helper"},
        {"a folder named helper", {"bin/helper"}, {"helper"}, {}, "bin/helper"},
        {"a file that cannot run",
         {"scripts/purlo-helper"},
         {},
         {"helper"},
         "scripts/purlo-helper"},
        {"nothing at all", {}, {"helper"}, {"PurloHelper"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const QString &f : c.make)
            put_executable(dir, program(f));
        for (const QString &f : c.folders)
            QDir().mkpath(dir.file(program(f)));
        // Written without program(): on Windows the missing suffix rules the file out, elsewhere
        // the missing execute bit does.
        for (const QString &f : c.plain)
            dir.write(f, "#!/bin/sh\n");
        const std::optional<QString> found =
            _find_helper_exe(install_lookup_folders_in(dir.path()));
        if (QString(c.expected).isEmpty())
            EXPECT_FALSE(found.has_value());
        else
            EXPECT_EQ(found, dir.file(program(c.expected)));
    }
}

TEST(Update_HelperLookup, DistinctExecutableFolderIsSearchedFirst)
{
    // base_dir holds the name tried first and exe_dir the one tried last. A search going name by
    // name across both folders would pick base_dir's helper, so finding the other shows that
    // folder order outranks name order.
    TempDir exe_dir, base_dir;
    put_executable(base_dir, program("helper"));
    const QString first = put_executable(exe_dir, program("purlo-helper"));
    EXPECT_EQ(_find_helper_exe({exe_dir.path(), base_dir.path()}), first);
}

TEST(Update_HelperLookup, CommandEndsWithSelfPathOrRequireAdmin)
{
    const QStringList plain =
        _helper_command("/p/helper", "/s/a b.sh", "/l.log", "/p.txt", "/d.txt", false);
    // The script path with its space stays one list entry, without quotes. Without admin rights
    // the command ends with the helper's own path, here /p/helper again.
    EXPECT_EQ(plain, (QStringList{"/p/helper", "--run-powershell-script", "/s/a b.sh", "--log-file",
                                  "/l.log", "--progress-file", "/p.txt", "--done-file", "/d.txt",
                                  "--self-exe-path", "/p/helper"}));
    const QStringList admin =
        _helper_command("/p/helper", "/s/a b.sh", "/l.log", "/p.txt", "/d.txt", true);
    EXPECT_EQ(admin.last(), "--require-admin");
    // The flag follows the whole plain command, so --self-exe-path is still present in the admin
    // form.
    EXPECT_EQ(admin.mid(0, plain.size()), plain);
}

TEST(Update_HelperLaunch, WithoutHelperNothingStartsAndTheTextNamesIt)
{
    TempDir dir;
    try {
        _launch_powershell_script(install_lookup_folders_in(dir.path()), dir.file("s.sh"),
                                  dir.file("l"), dir.file("p"), dir.file("d"), true);
        // Reached only when the launch throws nothing; without it that case would skip the message
        // check unnoticed.
        FAIL() << "expected a launch failure";
    } catch (const HelperLaunchError &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  program("helper") +
                      " was not found. Reinstall Purlo to restore installer operations.");
    }
    // A failed lookup leaves no trace: neither the log nor the done file has been created.
    EXPECT_FALSE(QFileInfo::exists(dir.file("l")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("d")));
}

TEST(Update_HelperLaunch, RealHelperRunsTheScriptWithTheExtraEnvironment)
{
    if (test::powershell_missing())
        GTEST_SKIP() << test::kNoPowerShell;
    TempDir dir;
    copy_helper(dir);
    EnvGuard env;
    // Set in this process so that the map passed below has something to replace.
    env.set("PURLO_LAUNCH_TEST_EXISTING", "ours");
    // Under an installer's name beside the helper: the only scripts it runs.
    const QString script =
        dir.write("scripts/install_whisperx.sh",
                  "printf '%s|%s|%s\\n' \"$PURLO_RUNTIME_TARGET\" \"$PURLO_LAUNCH_TEST_NUMBER\" "
                  "\"$PURLO_LAUNCH_TEST_EXISTING\" > \"$2.env\"\n"
                  "printf '0|fine\\n' > \"$6\"\nexit 7\n");
    // The script's $2 is the log path and $6 the done path, so its environment lands in the log's
    // name plus .env and its report in d.txt.
    const QString log = dir.file("r/i.log"), prog = dir.file("r/p.txt"), done = dir.file("r/d.txt");
    // The script's redirections create files but not folders, so r has to exist before the launch.
    QDir().mkpath(dir.file("r"));
    // The number 42 goes in as an int and must reach the script as the text "42".
    ChildProcessPtr child = _launch_powershell_script(
        install_lookup_folders_in(dir.path()), script, log, prog, done, true,
        QVariantMap{{"PURLO_RUNTIME_TARGET", "programdata"},
                    {"PURLO_LAUNCH_TEST_NUMBER", 42},
                    {"PURLO_LAUNCH_TEST_EXISTING", "theirs"}});
    ASSERT_TRUE(child);
    // The script writes "0|fine" but exits with 7. Both come through unchanged, so the helper
    // neither derives its exit code from the done file nor rewrites that file.
    EXPECT_EQ(child->wait(60.0), 7);
    EXPECT_EQ(read_file(log + ".env"), "programdata|42|theirs\n");
    EXPECT_EQ(read_file(done), "0|fine\n");
    // The replaced variable changed in the helper's environment only.
    EXPECT_EQ(qEnvironmentVariable("PURLO_LAUNCH_TEST_EXISTING"), "ours");
}

} // namespace
} // namespace purlo

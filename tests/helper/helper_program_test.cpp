// The built `helper` program, run for real on small fake scripts.

#include "helper_failure.h"
#include "temp_dir.h"

#ifdef Q_OS_WIN
#include "helper_script_check.h"
#include "system_powershell.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace purlo::helper {
namespace {

using purlo::test::TempDir;

// Read afresh at each call. With the variable unset the result is an empty string, QDir then takes
// paths against the working folder, and the copy made in ProgramFolder is expected to fail unless
// a helper happens to lie there.
QString built_bin()
{
    return qEnvironmentVariable("PURLO_TEST_BUILD_BIN");
}

#ifdef Q_OS_WIN
const char kHelperFile[] = "helper.exe";
const char kScriptSuffix[] = ".ps1";
#else
const char kHelperFile[] = "helper";
const char kScriptSuffix[] = ".sh";
#endif

// A file that is missing or cannot be opened gives the same empty array as an empty file, so tests
// that care about the difference ask QFileInfo::exists as well. The file is read without text
// mode: a \r\n stays two bytes, which is why expected texts go through lines().
QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct HelperRun
{
    // -1000 stays when the helper did not start or did not end in time, and run_helper puts -1 for
    // a crash. Neither is a code the tests expect, so such a run cannot pass for a real exit.
    int code = -1000;
    QByteArray out;
    QByteArray err;
};

// The program's name in its messages, as the system shows it.
#ifdef Q_OS_WIN
const char kProg[] = "helper.exe";
#else
const char kProg[] = "helper";
#endif

// Text files the helper writes end their lines in the platform's line end.
QByteArray lines(QByteArray text)
{
#ifdef Q_OS_WIN
    // Expects text with bare \n only: a \r\n already in it would become \r\r\n. What the recording
    // script writes to RECORD_FILE has \n on both platforms and is compared without this function.
    text.replace("\n", "\r\n");
#endif
    return text;
}

// A script that records each word it was given on its own line, logs a line
// (as the installer scripts do first), then exits with the code in its
// EXIT_WITH variable; with RUN_NOTHING set it does nothing and ends with 1,
// as PowerShell does when a policy refuses the script.
const char kRecordingScript[] =
    "[ -n \"${RUN_NOTHING+set}\" ] && exit 1\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD_FILE\"\n"
    "printf '%s\\n' \"${PURLO_RUNTIME_TARGET-unset}\" > \"$RECORD_FILE.env\"\n"
    "printf 'recorded\\n' >> \"$2\"\n"
    "exit \"${EXIT_WITH:-0}\"\n";

#ifdef Q_OS_WIN
QString stand_in_powershell()
{
    // The same program that stands in for the system's PowerShell, copied by the PATH test to
    // places where it must not be picked up.
    return QDir(built_bin()).filePath("stand-in-powershell/powershell.exe");
}
#endif

// A program folder as Purlo ships it: a copy of the built helper and, in its
// scripts folder under an installer's name, the recording script.
struct ProgramFolder
{
    // Must stay the first member: members are initialized in the order they are declared, folder
    // is built from dir, and helper and script are built from folder.
    TempDir dir;
    QString folder = dir.file(QStringLiteral("Purlo"));
    QString helper = folder + "/" + kHelperFile;
    QString script = folder + "/scripts/install_whisperx" + kScriptSuffix;
    ProgramFolder()
    {
        QDir().mkpath(folder + "/scripts");
        // The helper is copied, not run where it was built, because it accepts scripts by its own
        // folder; the copy makes this temporary folder that place. EXPECT is used since a
        // constructor cannot hold ASSERT, so a failed copy is reported and the test still goes on
        // to run_helper, which then returns -1000.
        EXPECT_TRUE(QFile::copy(QDir(built_bin()).filePath(kHelperFile), helper));
        // Spells the path of the script member a second time, relative to dir. The two must be
        // changed together, or the tests would name a script that is not there.
        dir.write(QStringLiteral("Purlo/scripts/install_whisperx") + kScriptSuffix,
                  kRecordingScript);
#ifdef Q_OS_WIN
        EXPECT_TRUE(purlo::test::place_stand_in_powershell())
            << "the stand-in PowerShell serves Wine only";
#endif
    }
};

// Takes the environment by value, so a test can change its own copy between runs without touching
// this process or another test. A caller that needs the script's record must put RECORD_FILE into
// it.
HelperRun run_helper(const ProgramFolder &program, const QStringList &args,
                     QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program.helper, args);
    HelperRun r;
    // False both when the program could not be started and when 60 seconds have passed. The early
    // return leaves out and err empty, and QProcess's destructor kills a helper that is still
    // running.
    if (!p.waitForFinished(60000))
        return r;
    // exitCode() means something only after a normal exit, so a crash is mapped to -1 before a
    // leftover value could be taken for success.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// "--require-admin": the program running these tests already has the
// rights (Wine makes every program an administrator), so the script runs
// directly. Refusals before elevation: helper_trust_win_test.cpp.
QStringList admin_flag()
{
    return {QStringLiteral("--require-admin")};
}

// Starts the built program once per row, so the parser, the exit code and the side effects are
// checked together: code 2 must come with a usage text and an error, code 0 with the script's line
// in the log, or with the help text for --help.
TEST(Helper_CommandLine, OptionTableGivesTheDocumentedExitCodes)
{
    ProgramFolder program;
    const TempDir &dir = program.dir;
    // One set of report paths serves all the rows, which is why the loop has to clear what an
    // earlier row left.
    const QString script = program.script;
    const QString log = dir.file(QStringLiteral("l.log"));
    const QString prog = dir.file(QStringLiteral("p.txt"));
    const QString done = dir.file(QStringLiteral("d.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RECORD_FILE"), dir.file(QStringLiteral("words.txt")));
    struct Case
    {
        const char *what;
        QStringList args;
        int code;
    };
    // A prefix counts when just one option starts with it: --run can only be
    // --run-powershell-script, while --r also fits --require-admin and --report-handles and so
    // ends with 2. In the row for an option without its value, --done comes last and has no word
    // after it.
    const std::vector<Case> cases = {
        {"missing --done-file",
         {"--run-powershell-script", script, "--log-file", log, "--progress-file", prog},
         2},
        {"-h is no option", {"-h"}, 2},
        {"--help", {"--help"}, 0},
        {"short prefixes", {"--run", script, "--log", log, "--prog", prog, "--done", done}, 0},
        {"values after =",
         QStringList{"--run=" + script, "--log-file=" + log, "--progress-file=" + prog,
                     "--done-file=" + done} +
             admin_flag(),
         0},
        {"a stray word",
         {"--run", script, "--log", log, "--prog", prog, "--done", done, "extra"},
         2},
        {"an ambiguous prefix", {"--r", script, "--log", log, "--prog", prog, "--done", done}, 2},
        {"an option without its value",
         {"--run", script, "--log", log, "--prog", prog, "--done"},
         2},
        {"a flag given a value",
         {"--run", script, "--log", log, "--prog", prog, "--done", done, "--require-admin=yes"},
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The script appends to the log, so without this the second successful row would find
        // "recorded" twice and fail.
        QFile::remove(log);
        QFile::remove(done);
        const HelperRun r = run_helper(program, c.args, env);
        EXPECT_EQ(r.code, c.code);
        // Command-line errors and help write nothing to the report files; a
        // run has only the script's own line in them.
        const bool ran = c.code == 0 && QString(c.what) != "--help";
        // For a row that must not run, an empty array is expected, which holds for a log that was
        // not made and for an empty one.
        EXPECT_EQ(read_file(log), ran ? lines("recorded\n") : QByteArray());
        // Holds for successful rows too: the recording script writes no done file, so one found
        // here would come from the helper, which is to leave that file alone once the script has
        // run.
        EXPECT_FALSE(QFileInfo::exists(done));
        if (c.code == 2) {
            // The usage line says plain "helper" on both platforms, while the error line carries
            // the file name, with .exe on Windows; hence the fixed text here and kProg in the next
            // check.
            EXPECT_TRUE(r.err.startsWith("usage: helper")) << r.err.constData();
            EXPECT_TRUE(r.err.contains(QByteArray(kProg) + ": error: ")) << r.err.constData();
        }
        // Help is asked for, so it belongs on standard output; the usage text of a wrong command
        // line goes to standard error.
        if (QString(c.what) == "--help") {
            EXPECT_TRUE(r.out.contains("--run-powershell-script"));
        }
    }
}

// Anyone may start the genuine helper with any words and get an
// administrator to approve its prompt: the elevated copy takes no report
// path at all (its first line once held the runtime target's text, line
// breaks and all, in a file of the caller's choosing), and the runtime target
// takes only its one value. Each such command line is refused before
// anything runs, and nothing is written where it points, through a folder
// higher up or not.
TEST(Helper_CommandLine, TheElevatedCopyTakesNoReportPathAndTheTargetOnlyItsValue)
{
    ProgramFolder program;
    const TempDir &dir = program.dir;
    // This folder exists and is empty before the first case, so a single entry in it later shows a
    // write.
    const QString victims = dir.file(QStringLiteral("Start Menu/Programs/StartUp"));
    ASSERT_TRUE(QDir().mkpath(victims));
    const QString startup = victims + "/x.bat";
    const QString hosts = dir.write(QStringLiteral("etc/hosts"), "127.0.0.1 localhost\n");
    // The folder "new" is deliberately not made. Were the helper to create missing folders for a
    // report path it refuses, "new" would appear even if the file itself did not.
    const QString deeper = dir.file(QStringLiteral("Start Menu/Programs/new/y.txt"));
    const QString log = dir.file(QStringLiteral("l.log"));
    const QString prog = dir.file(QStringLiteral("p.txt"));
    const QString done = dir.file(QStringLiteral("d.txt"));
    const QString record = dir.file(QStringLiteral("words.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RECORD_FILE"), record);
    const QStringList run{"--run-powershell-script", program.script};
    // The handles value is there to satisfy the parser: --elevated-relaunch requires
    // --report-handles, and without it a case could be refused for that reason instead of the one
    // it tests.
    const QStringList elevated{"--require-admin", "--elevated-relaunch", "--report-handles=0,0,0"};
    struct Case
    {
        const char *what;
        QStringList args;
        const char *error;
    };
    // Begins with the accepted value on purpose: a check of the first line or of the start of the
    // text would let it through, only a comparison of the whole value refuses it.
    const QString command = "programdata\r\nstart calc.exe";
    // The texts also fix which error comes first. The case with three paths and no
    // --report-handles must complain of --log-file, not of the missing option, and a prefix such
    // as --log is reported under its full name. For the value with a line break the expected text
    // stops after "invalid choice: ", so its quoting is left open; the C:\Windows case checks the
    // whole message.
    const Case cases[] = {
        {"a log file in the StartUp folder", run + elevated + QStringList{"--log-file", startup},
         "argument --log-file: not allowed with argument --elevated-relaunch"},
        {"a progress file replacing hosts", run + elevated + QStringList{"--progress-file", hosts},
         "argument --progress-file: not allowed with argument --elevated-relaunch"},
        {"a done file in a folder made on the way",
         run + elevated + QStringList{"--done-file=" + deeper},
         "argument --done-file: not allowed with argument --elevated-relaunch"},
        {"all three, and a prefix",
         run + elevated + QStringList{"--log", startup, "--prog", hosts, "--done", deeper},
         "argument --log-file: not allowed with argument --elevated-relaunch"},
        {"the three paths as an attacker gives them",
         run + QStringList{"--require-admin", "--elevated-relaunch", "--log-file", startup,
                           "--progress-file", hosts, "--done-file", deeper,
                           "--purlo-runtime-target=programdata"},
         "argument --log-file: not allowed with argument --elevated-relaunch"},
        {"no report handles", run + QStringList{"--require-admin", "--elevated-relaunch"},
         "the following arguments are required: --report-handles"},
        {"a target with a line break and a command",
         run + QStringList{"--log-file", log, "--progress-file", prog, "--done-file", done,
                           "--purlo-runtime-target=" + command},
         "argument --purlo-runtime-target: invalid choice: "},
        {"the elevated copy given such a target",
         run + elevated + QStringList{"--purlo-runtime-target", command},
         "argument --purlo-runtime-target: invalid choice: "},
        {"another target", run + elevated + QStringList{"--purlo-runtime-target=C:\\Windows"},
         "argument --purlo-runtime-target: invalid choice: 'C:\\Windows' (choose from "
         "'programdata')"},
    };
    // Nothing is cleaned between cases, since no case may leave anything behind. A file made by
    // one case therefore also fails the cases after it; the first trace shown is the one to look
    // at.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const HelperRun r = run_helper(program, c.args, env);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(QByteArray(kProg) + ": error: " + c.error)) << r.err.constData();
        EXPECT_FALSE(QFileInfo::exists(record)) << "the script ran";
        // Without NoDotAndDotDot the list would hold "." and ".." and could not be compared with
        // an empty one.
        EXPECT_EQ(QDir(victims).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        EXPECT_FALSE(QFileInfo::exists(deeper));
        // Checked apart from the file, because a folder made before the refusal would otherwise go
        // unnoticed.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(deeper).absolutePath()));
        EXPECT_EQ(read_file(hosts), "127.0.0.1 localhost\n");
        // Some cases do give these plain paths, and still no report is written: a command-line
        // error is told on standard error alone.
        for (const QString &f : {log, prog, done})
            EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    }
}

// A repeated option is no error: the last value replaces the earlier one. The test looks at the
// words the script received, and at the first path, where no file may have been made.
TEST(Helper_CommandLine, LaterValueWins)
{
    ProgramFolder program;
    const TempDir &dir = program.dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RECORD_FILE"), dir.file(QStringLiteral("words.txt")));
    const HelperRun r = run_helper(program,
                                   {"--run", program.script, "--log", dir.file("first.log"),
                                    "--log", dir.file("second.log"), "--prog", dir.file("p"),
                                    "--done", dir.file("d")},
                                   env);
    // ASSERT, because after a failed run there may be no record to read and the next check would
    // only hide the cause.
    ASSERT_EQ(r.code, 0);
    EXPECT_TRUE(read_file(dir.file(QStringLiteral("words.txt")))
                    .contains(("-LogFile\n" + dir.file("second.log") + "\n").toUtf8()));
    EXPECT_FALSE(QFileInfo::exists(dir.file("first.log")));
}

// The script must receive six words, a name and a path in turn, whatever spaces or quotes the
// paths hold, and its exit code must come back as the helper's own.
TEST(Helper_Script, GetsThreePathsAsSeparateWordsAndPassesItsExitCode)
{
    ProgramFolder program;
    const TempDir &dir = program.dir;
    const QString log = dir.file(QStringLiteral("log folder/install log.txt"));
    // Made by the test because the shell's >> in the script creates no folders. The folder "a b"
    // of the progress file is not made here: that path is checked only as a word handed on.
    QDir().mkpath(QFileInfo(log).absolutePath());
    const QString prog = dir.file(QStringLiteral("a b/progress file.txt"));
#ifdef Q_OS_WIN
    const QString done = dir.file(QStringLiteral("done 'quoted' file.txt")); // no " in names
#else
    const QString done = dir.file(QStringLiteral("done \"quoted\" file.txt"));
#endif
    const QString record = dir.file(QStringLiteral("words.txt"));
    // Code 1 is the delicate one: it is also how a run ends in which the script did nothing. Here
    // the script has logged its line, so the helper must pass the 1 on and add no message of its
    // own.
    for (int code : {0, 1, 7}) {
        SCOPED_TRACE(code);
        // Only the log needs clearing: it is appended to, whereas the script rewrites the record
        // file on each run.
        QFile::remove(log);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RECORD_FILE"), record);
        env.insert(QStringLiteral("EXIT_WITH"), QString::number(code));
        const HelperRun r = run_helper(
            program,
            QStringList{"--run-powershell-script", program.script, "--log-file", log,
                        "--progress-file", prog, "--done-file", done} +
                admin_flag() + QStringList{"--self-exe-path", program.helper},
            env);
        EXPECT_EQ(r.code, code);
        // One word per line makes wrong quoting visible: a log path split at its spaces would end
        // one line at "log", then give "folder/install" and "log.txt" on lines of their own.
        EXPECT_EQ(read_file(record),
                  ("-LogFile\n" + log + "\n-ProgressFile\n" + prog + "\n-DoneFile\n" + done + "\n")
                      .toUtf8());
        // A failing script is no failure of helper: it adds nothing.
        EXPECT_EQ(read_file(log), lines("recorded\n"));
        EXPECT_FALSE(QFileInfo::exists(done));
    }
}

// Three runs share one record file: the variable inherited, the variable absent, and the variable
// absent but the option given.
TEST(Helper_Script, InheritsPurloRuntimeTarget)
{
    ProgramFolder program;
    const TempDir &dir = program.dir;
    const QString record = dir.file(QStringLiteral("words.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RECORD_FILE"), record);
    env.insert(QStringLiteral("PURLO_RUNTIME_TARGET"), QStringLiteral("programdata"));
    const QStringList args = {"--run", program.script, "--log", dir.file("l"),
                              "--prog", dir.file("p"),  "--done", dir.file("d")};
    // ASSERT matters here: a run that failed early would leave the .env file of the run before,
    // and the following check would read that old value.
    ASSERT_EQ(run_helper(program, args, env).code, 0);
    EXPECT_EQ(read_file(record + ".env"), "programdata\n");

    // The option the elevated copy gets sets it when the environment lost it.
    env.remove(QStringLiteral("PURLO_RUNTIME_TARGET"));
    // The control run. The script prints "unset" only when the variable does not exist at all (an
    // empty one would give a blank line), so the "programdata" of the next run can come only from
    // the option.
    ASSERT_EQ(run_helper(program, args, env).code, 0);
    EXPECT_EQ(read_file(record + ".env"), "unset\n");
    ASSERT_EQ(
        run_helper(program, args + QStringList{"--purlo-runtime-target=programdata"}, env).code,
        0);
    EXPECT_EQ(read_file(record + ".env"), "programdata\n");
}

// Only the two installer scripts in the helper's own folder run: any other
// path (another folder, another name, a folder of the same name) is refused
// before anything starts, and said so in the report files.
TEST(Helper_Script, OnlyTheInstallerScriptsBesideItRun)
{
    ProgramFolder program;
    const TempDir &dir = program.dir;
    // A working copy of the recording script, not a dummy, so that running it by mistake would
    // leave a record file and be noticed.
    const QString elsewhere = dir.write(
        QStringLiteral("Downloads/install_whisperx") + kScriptSuffix, kRecordingScript);
    const QString other_name =
        dir.write(QStringLiteral("Purlo/scripts/other") + kScriptSuffix, kRecordingScript);
    // Written beside the helper, not into scripts: the two installers are accepted in different
    // places.
    const QString pack =
        dir.write(QStringLiteral("Purlo/install_additional_features") + kScriptSuffix,
                  kRecordingScript);
    const QString folder_of_the_name =
        program.folder + "/scripts/install_additional_features" + kScriptSuffix;
    // A folder can pass a check of path and name, so this one shows that the helper also asks for
    // a regular file.
    QDir().mkpath(folder_of_the_name);
    struct Case
    {
        const char *what;
        QString script;
        bool runs;
    };
    // The relative path begins with the text of the scripts folder, but "scripts/../.." climbs
    // from Purlo/scripts to the temporary folder, and Downloads/install_whisperx is then the very
    // file of the case with another folder. Comparing the start of the text would accept it; the
    // path has to be resolved first.
    const Case cases[] = {
        {"the speech installer in scripts", program.script, true},
        {"the pack installer beside the helper", pack, true},
        {"the same name in another folder", elsewhere, false},
        {"another script beside them", other_name, false},
        {"a relative way out and back in",
         program.folder + "/scripts/../../Downloads/install_whisperx" + kScriptSuffix, false},
        {"a missing script", program.folder + "/scripts/install_none" + kScriptSuffix, false},
        {"a folder of an installer's name", folder_of_the_name, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString record = dir.file(QStringLiteral("words.txt"));
        const QString log = dir.file(QStringLiteral("l.log"));
        const QString done = dir.file(QStringLiteral("d.txt"));
        // The cases that run leave a record file, and the check below goes by its mere existence,
        // so a leftover would make a refused script look as if it had run.
        for (const QString &f : {record, log, done})
            QFile::remove(f);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RECORD_FILE"), record);
        const HelperRun r = run_helper(
            program, {"--run", c.script, "--log", log, "--prog", dir.file("p"), "--done", done},
            env);
        EXPECT_EQ(QFileInfo::exists(record), c.runs);
        if (c.runs) {
            EXPECT_EQ(r.code, 0);
            continue;
        }
        // 1 and not 2: the command line itself is well formed, it is the script that is refused.
        EXPECT_EQ(r.code, 1);
        // The script's path appears as it was given, ".." included, with only the separators
        // changed, while the helper's folder appears in canonical form. If the temporary folder is
        // reached through a link, the two forms differ and an expected text built from
        // program.folder alone would not match.
        const QString message = QDir::toNativeSeparators(c.script) +
                                " is not one of Purlo's installer scripts in " +
                                QDir::toNativeSeparators(QFileInfo(program.folder)
                                                             .canonicalFilePath()) +
                                ", so it was not run.";
        // Both files carry the same sentence and differ in the mark before it: "1|" in the done
        // file, "[HELPER] " in the log.
        EXPECT_EQ(read_file(done), lines(("1|" + message + "\n").toUtf8()));
        EXPECT_EQ(read_file(log), lines(("[HELPER] " + message + "\n").toUtf8()));
    }
}

// A script that PowerShell never ran (a policy refused it before its first
// line) is said to be so, not passed on as the script's own failure.
TEST(Helper_Script, AScriptThatNeverRanIsSaidSo)
{
    ProgramFolder program;
    const TempDir &dir = program.dir;
    const QString log = dir.file(QStringLiteral("l.log"));
    const QString done = dir.file(QStringLiteral("d.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RECORD_FILE"), dir.file(QStringLiteral("words.txt")));
    // The script asks whether the variable is set, not what it holds, so even an empty value would
    // do. It then exits with 1 before it writes the record or the log line, and that absent line
    // is what sets this run apart from a script that ran and failed with 1.
    env.insert(QStringLiteral("RUN_NOTHING"), QStringLiteral("1"));
    const HelperRun r = run_helper(
        program, {"--run", program.script, "--log", log, "--prog", dir.file("p"), "--done", done},
        env);
    EXPECT_EQ(r.code, 1);
#ifdef Q_OS_WIN
    const QString message =
        "PowerShell did not run the installer script (exit code 1). An execution policy set by "
        "Group Policy, or PowerShell's Constrained Language mode, can stop scripts before they "
        "start; ask your administrator to allow Purlo's installer scripts.";
#else
    const QString message = "The installer script did not run (exit code 1).";
#endif
    // The log holds the helper's sentence and nothing before it, which also confirms that the
    // script wrote no line.
    EXPECT_EQ(read_file(done), lines(("1|" + message + "\n").toUtf8()));
    EXPECT_EQ(read_file(log), lines(("[HELPER] " + message + "\n").toUtf8()));
}

#ifdef Q_OS_WIN
// PowerShell is the system folder's own: a powershell.exe beside the helper
// or first on PATH is not the one started.
TEST(Helper_Script, PowerShellIsStartedFromTheSystemFolder)
{
    ProgramFolder program;
    const TempDir &dir = program.dir;
    // The folder of the starting program and the folders on PATH are both places Windows searches
    // for a program given by bare name, so a start without a full path would find one of these two
    // copies.
    ASSERT_TRUE(QFile::copy(stand_in_powershell(), program.folder + "/powershell.exe"));
    ASSERT_TRUE(QDir().mkpath(dir.file("path")));
    ASSERT_TRUE(QFile::copy(stand_in_powershell(), dir.file("path/powershell.exe")));
    const QString record = dir.file(QStringLiteral("words.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RECORD_FILE"), record);
    // Put in front of the old PATH, so the copy is found before another powershell.exe there,
    // while the other folders stay available.
    env.insert("PATH", QDir::toNativeSeparators(dir.file("path")) + ";" + env.value("PATH"));
    const HelperRun r = run_helper(program,
                                   {"--run", program.script, "--log", dir.file("l"), "--prog",
                                    dir.file("p"), "--done", dir.file("d")},
                                   env);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(QString::fromUtf8(read_file(record + ".program")).toLower(),
              _system_powershell_exe().toLower());
}
#endif

// Spaces and line breaks at the end of a message are dropped, those at its start are kept: "
// second failure\t" becomes "[HELPER]   second failure", one space from the mark and two from the
// message.
TEST(Helper_FailureLines, LogIsAppendedWithItsFoldersMade)
{
    TempDir dir;
    const QString log = dir.file(QStringLiteral("new/folders/install.log"));
    _append_log(log, QStringLiteral("first  \n"));
    _append_log(log, QStringLiteral("  second failure\t"));
    EXPECT_EQ(read_file(log), lines("[HELPER] first\n[HELPER]   second failure\n"));
}

// Unlike the log, the done file is trimmed at both ends, loses its old content, and is not written
// when its folder is missing.
TEST(Helper_FailureLines, DoneFileIsReplacedAndItsFolderNotMade)
{
    TempDir dir;
    const QString done = dir.write(QStringLiteral("done.txt"), "0|old line\nmore\n");
    _write_done_file(done, QStringLiteral("  It failed \u00e9.  "));
    EXPECT_EQ(read_file(done), lines(QStringLiteral("1|It failed \u00e9.\n").toUtf8()));

    const QString in_missing = dir.file(QStringLiteral("missing/done.txt"));
    _write_done_file(in_missing, QStringLiteral("x"));
    EXPECT_FALSE(QFileInfo::exists(in_missing));
    // The stronger check of the two: the folder could have been made even though the file was not.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("missing"))));
}

// The calls have no result to look at. The test passes if they return, since an exception that
// leaves them would be reported as a failure, and if the plain file is unchanged.
TEST(Helper_FailureLines, EmptyPathsAndUnwritablePlacesAreSkipped)
{
    TempDir dir;
    _append_log(QString(), QStringLiteral("x"));
    _write_done_file(QString(), QStringLiteral("x"));
    // A path below a regular file cannot be made, whoever runs the test.
    const QString file = dir.write(QStringLiteral("plain"), "x");
    // The log function makes missing folders, so here it would have to turn the regular file
    // "plain" into a folder; the done function below would have to create a file inside it.
    _append_log(file + QStringLiteral("/sub/log.txt"), QStringLiteral("x"));
    _write_done_file(file + QStringLiteral("/done.txt"), QStringLiteral("x"));
    EXPECT_EQ(read_file(file), "x");
}

#ifndef Q_OS_WIN
// The elevated copy writes into the invoking user's folders: a link there,
// for the file or its folder, or a hard link in the file's place, once made
// it write into any file as administrator. Each is refused and the file it
// names stays as it was; a plain file beside them is still written.
TEST(Helper_FailureLines, NoLinkIsWrittenThrough)
{
    TempDir dir;
    const QString victim = dir.write(QStringLiteral("victim/kept.txt"), "kept\n");
    const QString reports = dir.file(QStringLiteral("reports"));
    ASSERT_TRUE(QDir().mkpath(reports));
    struct Case
    {
        const char *what;
        QString path;
    };
    const QString linked_file = dir.file(QStringLiteral("reports/linked.txt"));
    ASSERT_TRUE(QFile::link(victim, linked_file));
    const QString hard = dir.file(QStringLiteral("reports/hard.txt"));
    // A hard link is a regular file with nothing to follow, so refusing symbolic links does not
    // cover it; its link count, above one, gives it away.
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(hard).constData()),
              0);
    const QString linked_folder = dir.file(QStringLiteral("linked-folder"));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("victim")), linked_folder));
    const QString dangling = dir.file(QStringLiteral("reports/dangling.txt"));
    // The target need not exist for a link to be made. Opening such a link with leave to create
    // would make victim/new.txt, although a check for an existing target finds nothing.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("victim/new.txt")), dangling));
    const Case cases[] = {
        {"a link in the file's place", linked_file},
        {"a hard link in the file's place", hard},
        {"a link in the folder's place", linked_folder + QStringLiteral("/kept.txt")},
        {"a new file in a linked folder", linked_folder + QStringLiteral("/made.txt")},
        {"a link to a file not there yet", dangling},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both functions are tried on each path, because one adds to a file and the other replaces
        // it, and either could write where the other refuses.
        _append_log(c.path, QStringLiteral("appended"));
        _write_done_file(c.path, QStringLiteral("replaced"));
        EXPECT_EQ(read_file(victim), "kept\n");
    }
    // These look into the real folder, not through the link. The comparison in the loop covers
    // kept.txt alone and would miss a new file beside it.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("victim/made.txt"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("victim/new.txt"))));
    // Also catches files under names no case mentions, such as a temporary file left by a
    // replacement.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("victim"))).entryList(QDir::Files),
              QStringList({"kept.txt"}));

    // The counterpart to the refusals: functions that wrote nothing at all would pass everything
    // above. The same path then serves as done file, whose one line must replace both log lines.
    const QString plain = dir.file(QStringLiteral("reports/plain.log"));
    _append_log(plain, QStringLiteral("one"));
    _append_log(plain, QStringLiteral("two"));
    EXPECT_EQ(read_file(plain), "[HELPER] one\n[HELPER] two\n");
    _write_done_file(plain, QStringLiteral("done"));
    EXPECT_EQ(read_file(plain), "1|done\n");
}
#endif

TEST(Helper_FailureLines, UnencodableCharactersAreDropped)
{
    // 0xD800 is the first half of a surrogate pair, and the "b" after it is no second half, so it
    // has no UTF-8 form. The emoji is also stored as two halves but forms a proper pair and must
    // survive: five units go in, and two letters plus a four-byte character, six bytes, come out.
    const QString text = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b\U0001F600");
    EXPECT_EQ(encodable_utf8(text), QStringLiteral("ab\U0001F600").toUtf8());
}

} // namespace
} // namespace purlo::helper

// The built `helper` program, run for real on small fake scripts.

#include "helper_failure.h"
#include "temp_dir.h"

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

QString helper_path()
{
    return QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).filePath(QStringLiteral("helper"));
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct HelperRun
{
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
    text.replace("\n", "\r\n");
#endif
    return text;
}

HelperRun run_helper(const QStringList &args,
                     QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
#ifdef Q_OS_WIN
    // There is no PowerShell here: a stand-in that does what the recording
    // script does comes first on the search path.
    const QString stand_in =
        QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).filePath("stand-in-powershell");
    env.insert("PATH", QDir::toNativeSeparators(stand_in) + ";" + env.value("PATH"));
#endif
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(helper_path(), args);
    HelperRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A script that records each word it was given on its own line, then exits
// with the code in its EXIT_WITH variable.
QString write_recording_script(const TempDir &dir)
{
    return dir.write(QStringLiteral("record.sh"),
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD_FILE\"\n"
                     "printf '%s\\n' \"${PURLO_RUNTIME_TARGET-unset}\" > \"$RECORD_FILE.env\"\n"
                     "exit \"${EXIT_WITH:-0}\"\n");
}

TEST(Helper_CommandLine, OptionTableGivesTheDocumentedExitCodes)
{
    TempDir dir;
    const QString script = write_recording_script(dir);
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
    const std::vector<Case> cases = {
        {"missing --done-file",
         {"--run-powershell-script", script, "--log-file", log, "--progress-file", prog},
         2},
        {"-h is no option", {"-h"}, 2},
        {"--help", {"--help"}, 0},
        {"short prefixes", {"--run", script, "--log", log, "--prog", prog, "--done", done}, 0},
        {"values after =",
         {"--run=" + script, "--log-file=" + log, "--progress-file=" + prog, "--done-file=" + done,
          "--require-admin"},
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
        QFile::remove(log);
        QFile::remove(done);
        const HelperRun r = run_helper(c.args, env);
        EXPECT_EQ(r.code, c.code);
        // Command-line errors and help write nothing to the report files.
        EXPECT_FALSE(QFileInfo::exists(log));
        EXPECT_FALSE(QFileInfo::exists(done));
        if (c.code == 2) {
            EXPECT_TRUE(r.err.startsWith("usage: helper")) << r.err.constData();
            EXPECT_TRUE(r.err.contains(QByteArray(kProg) + ": error: ")) << r.err.constData();
        }
        if (QString(c.what) == "--help") {
            EXPECT_TRUE(r.out.contains("--run-powershell-script"));
        }
    }
}

TEST(Helper_CommandLine, LaterValueWins)
{
    TempDir dir;
    const QString script = write_recording_script(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RECORD_FILE"), dir.file(QStringLiteral("words.txt")));
    const HelperRun r = run_helper({"--run", script, "--log", "first.log", "--log",
                                    dir.file("second.log"), "--prog", "p", "--done", "d"},
                                   env);
    ASSERT_EQ(r.code, 0);
    EXPECT_TRUE(read_file(dir.file(QStringLiteral("words.txt")))
                    .contains(("-LogFile\n" + dir.file("second.log") + "\n").toUtf8()));
}

TEST(Helper_Script, GetsThreePathsAsSeparateWordsAndPassesItsExitCode)
{
    TempDir dir;
    const QString script = write_recording_script(dir);
    const QString log = dir.file(QStringLiteral("log folder/install log.txt"));
    const QString prog = dir.file(QStringLiteral("a b/progress file.txt"));
#ifdef Q_OS_WIN
    const QString done = dir.file(QStringLiteral("done 'quoted' file.txt")); // no " in names
#else
    const QString done = dir.file(QStringLiteral("done \"quoted\" file.txt"));
#endif
    const QString record = dir.file(QStringLiteral("words.txt"));
    for (int code : {0, 1, 7}) {
        SCOPED_TRACE(code);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RECORD_FILE"), record);
        env.insert(QStringLiteral("EXIT_WITH"), QString::number(code));
        const HelperRun r = run_helper({"--run-powershell-script", script, "--log-file", log,
                                        "--progress-file", prog, "--done-file", done,
                                        "--require-admin", "--self-exe-path", helper_path()},
                                       env);
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(read_file(record),
                  ("-LogFile\n" + log + "\n-ProgressFile\n" + prog + "\n-DoneFile\n" + done + "\n")
                      .toUtf8());
        // A failing script is no failure of helper: it writes nothing.
        EXPECT_FALSE(QFileInfo::exists(log));
        EXPECT_FALSE(QFileInfo::exists(done));
    }
}

TEST(Helper_Script, InheritsPurloRuntimeTarget)
{
    TempDir dir;
    const QString script = write_recording_script(dir);
    const QString record = dir.file(QStringLiteral("words.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RECORD_FILE"), record);
    env.insert(QStringLiteral("PURLO_RUNTIME_TARGET"), QStringLiteral("programdata"));
    const QStringList args = {"--run", script, "--log", "l", "--prog", "p", "--done", "d"};
    ASSERT_EQ(run_helper(args, env).code, 0);
    EXPECT_EQ(read_file(record + ".env"), "programdata\n");

    // The option the elevated copy gets sets it when the environment lost it.
    env.remove(QStringLiteral("PURLO_RUNTIME_TARGET"));
    ASSERT_EQ(run_helper(args, env).code, 0);
    EXPECT_EQ(read_file(record + ".env"), "unset\n");
    ASSERT_EQ(run_helper(args + QStringList{"--purlo-runtime-target=programdata"}, env).code, 0);
    EXPECT_EQ(read_file(record + ".env"), "programdata\n");
}

TEST(Helper_FailureLines, LogIsAppendedWithItsFoldersMade)
{
    TempDir dir;
    const QString log = dir.file(QStringLiteral("new/folders/install.log"));
    _append_log(log, QStringLiteral("first  \n"));
    _append_log(log, QStringLiteral("  second failure\t"));
    EXPECT_EQ(read_file(log), lines("[HELPER] first\n[HELPER]   second failure\n"));
}

TEST(Helper_FailureLines, DoneFileIsReplacedAndItsFolderNotMade)
{
    TempDir dir;
    const QString done = dir.write(QStringLiteral("done.txt"), "0|old line\nmore\n");
    _write_done_file(done, QStringLiteral("  It failed \u00e9.  "));
    EXPECT_EQ(read_file(done), lines(QStringLiteral("1|It failed \u00e9.\n").toUtf8()));

    const QString in_missing = dir.file(QStringLiteral("missing/done.txt"));
    _write_done_file(in_missing, QStringLiteral("x"));
    EXPECT_FALSE(QFileInfo::exists(in_missing));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("missing"))));
}

TEST(Helper_FailureLines, EmptyPathsAndUnwritablePlacesAreSkipped)
{
    TempDir dir;
    _append_log(QString(), QStringLiteral("x"));
    _write_done_file(QString(), QStringLiteral("x"));
    // A path below a regular file cannot be made, whoever runs the test.
    const QString file = dir.write(QStringLiteral("plain"), "x");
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
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(hard).constData()),
              0);
    const QString linked_folder = dir.file(QStringLiteral("linked-folder"));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("victim")), linked_folder));
    const QString dangling = dir.file(QStringLiteral("reports/dangling.txt"));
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
        _append_log(c.path, QStringLiteral("appended"));
        _write_done_file(c.path, QStringLiteral("replaced"));
        EXPECT_EQ(read_file(victim), "kept\n");
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("victim/made.txt"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("victim/new.txt"))));
    EXPECT_EQ(QDir(dir.file(QStringLiteral("victim"))).entryList(QDir::Files),
              QStringList({"kept.txt"}));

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
    const QString text = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b\U0001F600");
    EXPECT_EQ(encodable_utf8(text), QStringLiteral("ab\U0001F600").toUtf8());
}

} // namespace
} // namespace purlo::helper

/*
 * Checks how the version is read from an ini file and how the process picks its working folder.
 * The version reader answers any file it can't use with a default instead of an error. The folder
 * picker goes through its candidates in order and reports whether one worked. The working folder
 * belongs to the whole process, so each of those tests sets it before reading it back.
 */
#include "temp_dir.h"

#include "runtime/app_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Runtime_AppVersion, VersionFileTable)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        QString expected;
    };
    // A parse error anywhere costs the whole file, so a junk line after a good version still gives
    // 1.0.0. Values in [DEFAULT] serve a section that lacks the key. In the interpolation row
    // %(major)s becomes 8 and %% becomes one percent sign, giving "8.1 100%".
    const Case cases[] = {
        {"plain", "[app]\nversion = 2.3.1\n", "2.3.1"},
        {"spaces around", "[app]\nversion =    2.3.1   \n", "2.3.1"},
        {"colon", "[app]\nversion: 4.0\n", "4.0"},
        {"crlf", "[app]\r\nversion=5.1\r\n", "5.1"},
        {"empty value", "[app]\nversion =\n", "1.0.0"},
        {"spaces only", "[app]\nversion =    \n", "1.0.0"},
        {"key case ignored", "[app]\nVersion = 2.0\n", "2.0"},
        {"section case kept", "[App]\nversion = 2.0\n", "1.0.0"},
        {"byte-order mark", "\xEF\xBB\xBF[app]\nversion = 2.0\n", "1.0.0"},
        {"section twice", "[app]\nversion = 2.0\n[app]\nother = 1\n", "1.0.0"},
        {"key twice", "[app]\nversion = 2.0\nversion = 3.0\n", "1.0.0"},
        {"key before section", "version = 2.0\n[app]\nversion = 3.0\n", "1.0.0"},
        {"not utf-8", "[app]\nversion = 2.\xff\n", "1.0.0"},
        {"missing key", "[app]\nother = 2.0\n", "1.0.0"},
        {"missing section", "[other]\nversion = 2.0\n", "1.0.0"},
        {"comments", "# note\n; note\n[app]\n  # x\nversion = 6\n", "6"},
        {"default section", "[DEFAULT]\nversion = 7\n[app]\n", "7"},
        {"interpolation", "[app]\nmajor = 8\nversion = %(major)s.1 100%%\n", "8.1 100%"},
        {"bad percent", "[app]\nversion = 9%\n", "1.0.0"},
        {"missing reference", "[app]\nversion = %(nope)s\n", "1.0.0"},
        {"continuation", "[app]\nversion = 1\n  2\n", "1\n2"},
        {"bogus line", "[app]\nversion = 1\njunk\n", "1.0.0"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const QString ini = dir.write("version.ini", c.content);
        EXPECT_EQ(_load_app_version_from(ini), c.expected) << c.name;
    }
}

TEST(Runtime_AppVersion, MissingOrUnreadableFileGivesTheDefault)
{
    TempDir dir;
    EXPECT_EQ(_load_app_version_from(dir.file("version.ini")), "1.0.0");
    // A folder under the file's name exists but can't be read as a file. The second argument then
    // replaces the usual default.
    QDir().mkpath(dir.file("folder.ini"));
    EXPECT_EQ(_load_app_version_from(dir.file("folder.ini"), "9.9"), "9.9");
}

TEST(Runtime_AppVersion, BuiltProgramFolderCarriesTheVersionFile)
{
    const QString bin = qEnvironmentVariable("PURLO_TEST_BUILD_BIN");
    // Stops here when the variable is unset, since an empty path would make QDir look in the
    // current folder.
    ASSERT_FALSE(bin.isEmpty());
    // "none" tells a failed read apart from a file that really holds 1.0.0.
    const QString version = _load_app_version_from(QDir(bin).filePath("version.ini"), "none");
    EXPECT_NE(version, "none");
}

TEST(Runtime_WorkingDirectory, FirstExistingCandidateWins)
{
    TempDir dir;
    const QString program = dir.file("program");
    const QString temp = dir.file("temp");
    QDir().mkpath(program);
    QDir().mkpath(temp);
    // The current path comes back with links resolved, so the expected path must be resolved too.
    const QString canon_temp = QFileInfo(temp).canonicalFilePath();

    EXPECT_TRUE(_normalize_process_working_directory_among({program, temp}));
    EXPECT_EQ(QDir::currentPath(), QFileInfo(program).canonicalFilePath());

    // A program folder that is missing, or a file, passes to the temporary folder.
    const QString file = dir.write("plainfile", "x");
    EXPECT_TRUE(_normalize_process_working_directory_among({dir.file("missing"), temp}));
    EXPECT_EQ(QDir::currentPath(), canon_temp);
    // This also moves the process back to the program folder, which the failing call below has to
    // leave in place.
    EXPECT_TRUE(_normalize_process_working_directory_among({file, program}));

    // Nothing can exist below a plain file, so both candidates fail; the result is false and the
    // working folder stays as it was.
    EXPECT_FALSE(_normalize_process_working_directory_among({dir.file("missing"), file + "/x"}));
    EXPECT_EQ(QDir::currentPath(), QFileInfo(program).canonicalFilePath());
}

TEST(Runtime_WorkingDirectory, ProgramFolderIsTheDefaultTarget)
{
    EXPECT_TRUE(_normalize_process_working_directory());
    EXPECT_EQ(QDir::currentPath(),
              QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
}

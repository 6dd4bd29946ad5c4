#include "subtitles/words_file_location.h"

#include "env_guard.h"
#include "model/app_constants.h"
#include "runtime/file_writes.h"
#include "subtitle_test_support.h"
#include "temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace purlo {
namespace {

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Each test runs in its own process, so the application data folder can be
// pointed into the test's folder before its first use.
class Subtitles_WordsFileLocation : public ::testing::Test
{
protected:
    Subtitles_WordsFileLocation()
    {
        env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
        app_data = dir.file("appdata/Purlo");
    }
    test::EnvGuard env;
    test::TempDir dir;
    QString app_data;
};

TEST_F(Subtitles_WordsFileLocation, ResolvesRelativePaths)
{
    ASSERT_EQ(APP_DATA_DIR(), app_data);
    EXPECT_EQ(resolve_rel_path(QStringLiteral("scripts")), QDir(BASE_DIR()).filePath("scripts"));
    EXPECT_EQ(resolve_rel_path(QStringLiteral("/nowhere/x")), QStringLiteral("/nowhere/x"));
    EXPECT_EQ(resolve_words_path(QStringLiteral("mine.txt")), app_data + "/mine.txt");
    EXPECT_EQ(_default_words_path(), app_data + "/custom_words.txt");
}

TEST_F(Subtitles_WordsFileLocation, SeedsTheDefaultFileOnce)
{
    const QString templ = dir.write("program/custom_words.txt", "a\r\nb\r\n");
    EXPECT_EQ(_ensure_default_words_file_from(templ), app_data + "/custom_words.txt");
    EXPECT_EQ(read_all(app_data + "/custom_words.txt"), platform_line_ends("a\nb\n"));
    dir.write("appdata/Purlo/custom_words.txt", "edited");
    _ensure_default_words_file_from(templ);
    EXPECT_EQ(read_all(app_data + "/custom_words.txt"), "edited");
}

TEST_F(Subtitles_WordsFileLocation, NoTemplateGivesAnEmptyFileAndBadTemplateNone)
{
    const QString bad = dir.write("program/bad.txt", "caf\xe9");
    EXPECT_EQ(_ensure_default_words_file_from(bad), app_data + "/custom_words.txt");
    EXPECT_FALSE(QFileInfo::exists(app_data + "/custom_words.txt"));
    _ensure_default_words_file_from(dir.file("program/none.txt"));
    EXPECT_TRUE(QFileInfo::exists(app_data + "/custom_words.txt"));
    EXPECT_EQ(read_all(app_data + "/custom_words.txt"), QByteArray());
}

TEST_F(Subtitles_WordsFileLocation, WritableTargetOrTheDefault)
{
    const QString existing = dir.write("cfg/words.txt", "x");
    EXPECT_EQ(_ensure_writable_words_path(existing), existing);

    const QString fresh = dir.file("new/deeper/words.txt");
    EXPECT_EQ(_ensure_writable_words_path(fresh), fresh);
    EXPECT_TRUE(QFileInfo(dir.file("new/deeper")).isDir());
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_FALSE(QFileInfo::exists(dir.file("new/deeper/._purlo_write_test")));

    // A folder that cannot exist (a regular file in the way) falls back.
    EXPECT_EQ(_ensure_writable_words_path(existing + "/sub/words.txt"), _default_words_path());
    EXPECT_TRUE(QFileInfo::exists(_default_words_path()));
    // A folder where the file is expected cannot be written as a file.
    QDir().mkpath(dir.file("cfg/folder.txt"));
    EXPECT_EQ(_ensure_writable_words_path(dir.file("cfg/folder.txt")), _default_words_path());
    EXPECT_EQ(_ensure_writable_words_path(QStringLiteral("rel.txt")), app_data + "/rel.txt");
}

// A name outside Windows' ANSI code page (Cyrillic and CJK on a Western one)
// is the user's file all the same; a read-only one is not.
TEST_F(Subtitles_WordsFileLocation, WritableTargetOutsideTheCodePage)
{
    const QString own = dir.write(QString::fromUtf8("Слова_日本/слова.txt"), "x");
    EXPECT_EQ(_ensure_writable_words_path(own), own);
    const QString locked = dir.write(QString::fromUtf8("Слова_日本/только.txt"), "x");
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadUser));
    // (root may write it all the same)
    if (!QFileInfo(locked).isWritable()) {
        EXPECT_EQ(_ensure_writable_words_path(locked), _default_words_path());
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace
} // namespace purlo

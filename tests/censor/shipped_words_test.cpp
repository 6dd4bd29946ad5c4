// The words template that ships beside the program: a new user's words file
// is seeded from it, so the first export censors common English profanity
// and leaves ordinary words alone; a words file that exists is kept as it is.

#include "censor/profanity_matcher.h"
#include "env_guard.h"
#include "model/app_constants.h"
#include "subtitles/custom_words.h"
#include "subtitles/words_file_location.h"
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

TEST(Censor_ShippedWords, ANewUsersWordsFileCensorsEnglishProfanity)
{
    test::TempDir dir;
    test::EnvGuard env;
    env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
    ASSERT_TRUE(QFileInfo(QDir(BASE_DIR()).filePath("custom_words.txt")).isFile())
        << "no words template beside " << BASE_DIR().toStdString();

    // A words file the user has is never replaced by the template.
    const QString mine = _default_words_path();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(mine).absolutePath()));
    {
        QFile f(mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("@lang:en\nheck\n");
    }
    EXPECT_EQ(_ensure_default_words_file(), mine);
    EXPECT_EQ(_ensure_writable_words_path(QString()), mine);
    EXPECT_EQ(read_all(mine), QByteArray("@lang:en\nheck\n"));

    // A new user gets the template's words.
    ASSERT_TRUE(QFile::remove(mine));
    EXPECT_EQ(_ensure_default_words_file(), mine);
    const WordGroups groups = parse_words_by_language(mine);
    ASSERT_NE(groups.find(QStringLiteral("en")), nullptr);
    const QStringList words = merged_words_list(mine, QStringLiteral("en"));
    EXPECT_GE(words.size(), 20);

    struct Line
    {
        const char *text;
        bool profane;
    };
    const Line lines[] = {
        {"What the fuck is this?", true},
        {"That's bullshit.", true},
        {"SHIT, we're late", true},
        {"You motherfucker", true},
        {"Don't be an asshole", true},
        {"Son of a bitch!", true},
        {"Damn it all", true},
        {"We assessed the class in Scunthorpe.", false},
        {"A cocktail at the Dickens pub", false},
        {"Shiitake mushrooms and bass", false},
        {"Hello there, how are you?", false},
        {"He passed the glass to Hancock.", false},
    };
    for (const Line &line : lines) {
        const QString text = QString::fromUtf8(line.text);
        EXPECT_EQ(cue_has_profanity(text, words), line.profane) << line.text;
        const QString censored = censor_text(text, words);
        EXPECT_EQ(censored != text, line.profane) << line.text << " -> " << censored.toStdString();
    }
}

} // namespace
} // namespace purlo

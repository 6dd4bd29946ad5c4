/*
 * Checks how custom words are cleaned, parsed from a sectioned text file into WordGroups, saved
 * again, flattened into lists and merged with a template. Each test works on files in its own
 * temporary folder, and saved files are compared as raw bytes so that layout and line ends count
 * too. The template tests redirect LOCALAPPDATA before they merge. The last test forces a save to
 * fail, by a held file on Windows and by a file-size limit in a forked child elsewhere, and checks
 * that the old list survives.
 */
#include "subtitles/custom_words.h"

#include "env_guard.h"
#include "runtime/file_writes.h"
#include "subtitle_test_support.h"
#include "subtitles/text_file.h"
#include "temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace purlo {
namespace {

// Gives "<missing>" for a file that cannot be opened, so the checks for an empty file below cannot
// pass on one that was never created.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(Subtitles_CustomWords, WordTextRules)
{
    // The no-break space and the ideographic space count as white space: a run of them becomes one
    // space, and the ends are trimmed.
    EXPECT_EQ(_normalize_custom_word_text(QStringLiteral(" bad \t\u00a0 word\u3000")), "bad word");
    // NFKC turns full-width letters into their ASCII forms.
    EXPECT_EQ(_normalize_custom_word_text(QStringLiteral(u"\uff21\uff22")), "AB");
    // A zero-width space is not white space and NFKC leaves it alone, so it stays inside the word.
    EXPECT_EQ(_normalize_custom_word_text(QStringLiteral(u"a\u200bb")),
              QStringLiteral(u"a\u200bb"));
    // Full case folding turns the sharp s into "ss", so both spellings share one key. Lowercasing
    // alone would keep them apart.
    EXPECT_EQ(_custom_word_casefold_key(QStringLiteral(u"Stra\u00dfe")),
              _custom_word_casefold_key(QStringLiteral("STRASSE")));
    // The first spelling met is the one kept. The blank entry disappears, and "apple " matches
    // "Apple" after trimming and folding.
    EXPECT_EQ(_dedupe_custom_word_entries({QStringLiteral(u"Stra\u00dfe"),
                                           QStringLiteral("STRASSE"), QStringLiteral(" "),
                                           QStringLiteral("Apple"), QStringLiteral("apple ")}),
              (QStringList{QStringLiteral(u"Stra\u00dfe"), QStringLiteral("Apple")}));
}

struct GrammarCase
{
    const char *name;
    // Raw bytes rather than QString, so a case can hold invalid UTF-8 and any line end.
    QByteArray file;
    WordGroups expected;
};

TEST(Subtitles_CustomWords, ReadsTheGrammar)
{
    // The mixed group is expected even when it is empty. "@lang :en" is a plain word because of
    // the space before the colon. After a comma, "#red" is dropped as a comment, but "apple #red"
    // is one word. The full-width comma becomes "," only after the line has been cut, so "a,b"
    // stays whole. Some literals are split because a hex escape takes in every hex digit that
    // follows: "\x9f" directly before "e" would be read as one longer escape.
    const GrammarCase cases[] = {
        {"empty", "", {{"mixed", {}}}},
        {"comments and blanks", "  # note\n\n#x\n", {{"mixed", {}}}},
        {"words before a section are mixed, empty section returns to mixed",
         "apple, pear\n@lang:en\nred\n@lang:\nplum\n",
         {{"mixed", {"apple", "pear", "plum"}}, {"en", {"red"}}}},
        {"section spellings",
         "@LANG: EN \na\n@lang:English\nb\n@lang :en\n",
         {{"mixed", {}}, {"en", {"a", "b", "@lang :en"}}}},
        {"commas and number signs",
         "a,,b, ,c\napple, #red\napple #red\n",
         {{"mixed", {"a", "b", "c", "apple", "apple #red"}}}},
        {"white space collapses, NFKC",
         "bad   word\nbad\tword\n\xef\xbc\xa1\xef\xbd\x82\n",
         {{"mixed", {"bad word", "Ab"}}}},
        {"full case folding",
         "Stra\xc3\x9f"
         "e\nSTRASSE\n",
         {{"mixed", {QStringLiteral(u"Stra\u00dfe")}}}},
        {"repeats per group",
         "Apple\napple\n@lang:en\napple\n",
         {{"mixed", {"Apple"}}, {"en", {"apple"}}}},
        {"byte-order mark is a character",
         "\xef\xbb\xbf@lang:en\nword\n",
         {{"mixed", {QStringLiteral(u"\ufeff@lang:en"), "word"}}}},
        {"undecodable bytes dropped", "caf\xe9\n", {{"mixed", {"caf"}}}},
        {"all line ends",
         "a\r\nb\rc\x0b"
         "d\xc2\x85"
         "e\xe2\x80\xa8"
         "f\n",
         {{"mixed", {"a", "b", "c", "d", "e", "f"}}}},
        {"full-width comma does not cut",
         "a\xef\xbc\x8c"
         "b\n",
         {{"mixed", {"a,b"}}}},
        {"section met again continues its group",
         "@lang:fr\nx\n@lang:en\ny\n@lang:FR\nX\nz\n",
         {{"mixed", {}}, {"fr", {"x", "z"}}, {"en", {"y"}}}},
    };
    for (const auto &c : cases) {
        test::TempDir dir;
        EXPECT_EQ(parse_words_by_language(dir.write("w.txt", c.file)), c.expected) << c.name;
    }
    test::TempDir dir;
    // A missing file and a folder both throw instead of reading as an empty list, which lets a
    // caller tell "no words" from "not readable".
    EXPECT_THROW(parse_words_by_language(dir.file("missing.txt")), TextFileError);
    EXPECT_THROW(parse_words_by_language(dir.path()), TextFileError);
}

TEST(Subtitles_CustomWords, WritesTheOneForm)
{
    test::TempDir dir;
    const QString path = dir.file("w.txt");
    // "C" repeats "c" under case folding and " " is blank, so the en section holds one word.
    save_words_by_language(path, {{"fr", {"b"}}, {"mixed", {"a"}}, {"en", {"c", "C", " "}}});
    EXPECT_EQ(read_all(path), platform_line_ends("@lang:mixed\na\n\n@lang:en\nc\n\n@lang:fr\nb\n"));
    EXPECT_EQ(parse_words_by_language(path),
              (WordGroups{{"mixed", {"a"}}, {"en", {"c"}}, {"fr", {"b"}}}));

    // Groups left without a usable word get no section header, so the file is created with zero
    // bytes.
    save_words_by_language(path, {{"mixed", {" ", ""}}, {"de", {}}});
    EXPECT_EQ(read_all(path), QByteArray());
    // Saving does not create missing parent folders; it throws.
    EXPECT_THROW(save_words_by_language(dir.file("no/such/folder/w.txt"), {{"en", {"x"}}}),
                 TextFileError);
}

TEST(Subtitles_CustomWords, FlatListsPerLanguage)
{
    test::TempDir dir;
    const QString path = dir.write("w.txt", "Apple\n@lang:fr\npomme, apple\n@lang:en\nred\n");
    // "apple" under fr repeats the mixed "Apple" and is dropped, because the flat list removes
    // repeats across groups.
    EXPECT_EQ(load_words(path), (QStringList{"Apple", "pomme", "red"}));
    EXPECT_EQ(merged_words_list(path, QStringLiteral("de")), (QStringList{"Apple"}));
    // The language may be a name with spaces around it: " English " selects the en section.
    EXPECT_EQ(merged_words_list(path, QStringLiteral(" English ")), (QStringList{"Apple", "red"}));
    EXPECT_EQ(merged_words_list(path), (QStringList{"Apple", "pomme", "red"}));
    // Mixed words come first wherever "mixed" stands in the request, and the second "fr" adds
    // nothing.
    EXPECT_EQ(merged_words_list_for_languages(path, {"fr", "en", "fr", "mixed"}),
              (QStringList{"Apple", "pomme", "red"}));
    // The words follow the order of the languages asked for, so "red" now comes before "pomme".
    EXPECT_EQ(merged_words_list_for_languages(path, {"en", "fr"}),
              (QStringList{"Apple", "red", "pomme"}));
    // An empty request gives the mixed words alone, whereas leaving out the language above gives
    // every group.
    EXPECT_EQ(merged_words_list_for_languages(path, {}), (QStringList{"Apple"}));
}

TEST(Subtitles_CustomWords, MergesWordGroups)
{
    const WordGroups user{{"mixed", {"a"}}};
    const WordGroups bundled{{"mixed", {"A", "b"}}, {"en", {"a"}}};
    // Groups are compared separately. "A" matches the user's "a", whose spelling stays; "b" is new
    // in mixed, and "a" is new in en, which makes 2.
    const auto [merged, added] = _merge_words_by_language(user, bundled);
    EXPECT_EQ(added, 2);
    EXPECT_EQ(merged, (WordGroups{{"mixed", {"a", "b"}}, {"en", {"a"}}}));
}

TEST(Subtitles_CustomWords, TemplateMergeAddsNewWordsPerGroup)
{
    test::TempDir dir;
    test::EnvGuard env;
    // Keeps whatever is looked up through LOCALAPPDATA inside the temporary folder, away from the
    // real profile.
    env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
    const QString templ = dir.write("program/custom_words.txt", "A, b\n@lang:en\na\n");
    const QString user = dir.write("user/words.txt", "# mine\na\n");
    EXPECT_EQ(_merge_custom_words_template_into(templ, user), 2);
    // Adding words rewrites the file in the saved form, so the "# mine" comment is gone.
    EXPECT_EQ(read_all(user), platform_line_ends("@lang:mixed\na\nb\n\n@lang:en\na\n"));

    // Nothing new: the file stays byte for byte, comments included.
    const QString full = dir.write("user/full.txt", "# keep me\na, b\n@lang:en\nA\n");
    const QByteArray before = read_all(full);
    EXPECT_EQ(_merge_custom_words_template_into(templ, full), 0);
    EXPECT_EQ(read_all(full), before);

    // A missing target is created even when the template has no words.
    const QString blank = dir.write("program/blank.txt", "# nothing\n");
    // The count is of words added, not of files written: it is 0 here although the file is
    // created.
    EXPECT_EQ(_merge_custom_words_template_into(blank, dir.file("user/new.txt")), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.file("user/new.txt")));
    EXPECT_EQ(read_all(dir.file("user/new.txt")), QByteArray());

    // No template: nothing written.
    EXPECT_EQ(
        _merge_custom_words_template_into(dir.file("program/none.txt"), dir.file("user/x.txt")), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.file("user/x.txt")));
    // The program's own template ships beside it: its words are merged.
    EXPECT_GT(_merge_bundled_custom_words_into(dir.file("user/y.txt")), 0);
    EXPECT_FALSE(parse_words_by_language(dir.file("user/y.txt")).find("en")->isEmpty());
}

TEST(Subtitles_CustomWords, TemplateMergeNeverOverwritesAnUnreadableFile)
{
    test::TempDir dir;
    test::EnvGuard env;
    env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
    const QString templ = dir.write("program/custom_words.txt", "new\n");
    // A folder where the words file is expected exists but cannot be read as one.
    QDir().mkpath(dir.file("user/words.txt"));
    // The per-user location gets a folder as well, so neither place offers a readable words file.
    QDir().mkpath(dir.file("appdata/Purlo/custom_words.txt"));
    EXPECT_EQ(_merge_custom_words_template_into(templ, dir.file("user/words.txt")), 0);
    EXPECT_TRUE(QFileInfo(dir.file("user/words.txt")).isDir());
    EXPECT_TRUE(QFileInfo(dir.file("appdata/Purlo/custom_words.txt")).isDir());
}

#ifndef Q_OS_WIN
// Runs `save` in a forked child whose files may not grow past `limit` bytes.
// Returns true when the child reports that the save failed.
bool save_fails_under_file_size_limit(const std::function<void()> &save, rlim_t limit)
{
    // The limit applies to a whole process, so it is set in a child and the test process keeps its
    // own.
    const pid_t pid = ::fork();
    // Going over the limit raises SIGXFSZ, which ends a process by default. With the signal
    // ignored, the write fails with an error that the save can report.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        int code = 0;
        try {
            save();
        } catch (const std::exception &) {
            // Code 3 marks a save that threw. The child leaves through _exit, which skips the exit
            // handlers and buffered output it copied from the parent.
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal does not count as a failed save, and neither does exit code 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}
#endif

TEST(Subtitles_CustomWords, FailedSaveLeavesTheOldFile)
{
    test::TempDir dir;
    const QString path = dir.write("words.txt", "# my only list\nalpha, beta\n@lang:en\ngamma\n");
    const QByteArray before = read_all(path);
    WordGroups big{{"mixed", {}}};
    // Each word takes at least 6 bytes with its line end, so 5000 of them need over 30000 bytes,
    // well past the 4096 limit.
    for (int i = 0; i < 5000; ++i)
        big.group("mixed").append(QStringLiteral("word%1").arg(i));
#ifdef Q_OS_WIN
    // No file-size limits on Windows: the save fails as it does there when
    // another program holds the file open, and the replacing rename is refused.
    QFile holder(path);
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly));
    EXPECT_THROW(save_words_by_language(path, big), std::exception);
    holder.close();
#else
    EXPECT_TRUE(save_fails_under_file_size_limit([&] { save_words_by_language(path, big); }, 4096));
#endif
    EXPECT_EQ(read_all(path), before);
    // Hidden files are listed too, so a temporary file left behind by the failed save would be
    // seen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"words.txt"});
}

} // namespace
} // namespace purlo

/*
 * Checks how language codes are normalised, where the ASR language lists come from, and how a
 * small reader extracts literals from Python source without running it. The language list tests
 * point ProgramData at a temporary folder, so a runtime installed on the machine cannot change the
 * results. Fake package files have to be written there before the first lookup, because later
 * changes on disk are not picked up. Where a package gives no usable table, the built-in 100
 * languages apply.
 */
#include "subtitles/asr_languages.h"

#include "env_guard.h"
#include "subtitle_test_support.h"
#include "subtitles/python_literal.h"
#include "temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace purlo {
namespace {

TEST(Subtitles_AsrLanguages, NormalisesCodes)
{
    // Codes are trimmed and lower-cased, and characters other than ASCII letters, digits, "-" and
    // "_" are removed, so "en (US)" becomes "enus". If nothing is left, the result is "mixed".
    // Only the whole word "english" turns into "en"; "englishus" stays as it is.
    const std::pair<QString, QString> cases[] = {
        {QString(), "mixed"},
        {QStringLiteral("   "), "mixed"},
        {QStringLiteral(" EN "), "en"},
        {QStringLiteral("English"), "en"},
        {QStringLiteral("ENGLISH"), "en"},
        {QStringLiteral(" english "), "en"},
        {QStringLiteral("eng"), "eng"},
        {QStringLiteral("pt-BR"), "pt-br"},
        {QStringLiteral("zh_TW"), "zh_tw"},
        {QStringLiteral("en (US)"), "enus"},
        {QStringLiteral("English (US)"), "englishus"},
        {QStringLiteral("***"), "mixed"},
        {QStringLiteral("Mixed"), "mixed"},
        {QStringLiteral(u"\u65e5\u672c"), "mixed"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(_normalize_language_code(input), expected) << input.toStdString();
}

TEST(Subtitles_AsrLanguages, BuiltInChoicesWithoutRuntime)
{
    test::TempDir dir;
    test::EnvGuard env;
    env.set("ProgramData", QFile::encodeName(dir.path()));
    for (const QString &mode : {QStringLiteral("accurate"), QString(), QStringLiteral("ACCURATE"),
                                QStringLiteral("Fast")}) {
        const auto choices = _word_level_asr_language_choices(mode);
        ASSERT_EQ(choices.size(), 100u);
        const std::vector<LanguageChoice> head(choices.begin(), choices.begin() + 5);
        const std::vector<LanguageChoice> tail(choices.end() - 3, choices.end());
        // The order follows the display name, not the code: Albanian ("sq") comes before Amharic
        // ("am").
        EXPECT_EQ(head, (std::vector<LanguageChoice>{{"af", "Afrikaans"},
                                                     {"sq", "Albanian"},
                                                     {"am", "Amharic"},
                                                     {"ar", "Arabic"},
                                                     {"hy", "Armenian"}}));
        EXPECT_EQ(tail, (std::vector<LanguageChoice>{
                            {"cy", "Welsh"}, {"yi", "Yiddish"}, {"yo", "Yoruba"}}));
        for (const auto &[code, name] : choices)
            EXPECT_NE(code, "mixed");
    }
    // A code without a known name is shown with capitals, "xx" as "Xx". "pt-br" is not shortened
    // to "pt" to find a name.
    const std::pair<QString, QString> names[] = {
        {QStringLiteral("mixed"), "Mixed (All Languages)"},
        {QString(), "Mixed (All Languages)"},
        {QStringLiteral("en"), "English"},
        {QStringLiteral("ht"), "Haitian Creole"},
        {QStringLiteral("xx"), "Xx"},
        {QStringLiteral(" DE "), "German"},
        {QStringLiteral("pt-br"), "Pt-Br"},
    };
    for (const auto &[code, name] : names)
        EXPECT_EQ(_language_display_name(code), name) << code.toStdString();

    // Copies are handed out.
    LanguageMap map = _whisperx_language_map();
    map.clear();
    EXPECT_EQ(_whisperx_language_map().size(), 100u);
}

TEST(Subtitles_AsrLanguages, ReadsPackageSourcesWithoutRunningThem)
{
    test::TempDir dir;
    test::EnvGuard env;
    env.set("ProgramData", QFile::encodeName(dir.path()));
    const QString site = dir.path() + "/Purlo/python/lib/python3.11/site-packages";
    // The source holds traps around the real table: an assignment nested under `if`, one inside a
    // string, and a later one at top level. Only the first real top-level assignment counts. Its
    // entries mix quote styles, a comment containing a quote, a line continuation and a raw
    // string.
    test::write_file_at(site + "/whisperx/utils.py", R"PY(
import os
if os.name == "nt":
    LANGUAGES = {"xx": "nested"}
DOC = """
LANGUAGES = {"yy": "inside a string"}
"""
LANGUAGES = {
    "en": "english",  # comment with "quote
    'fr': 'french', "MIXED": "all",
    "ht": "haitian creole", "zz": "  ", \
    "EN": "English again",
    r"de": """german""",
}
LANGUAGES = {"late": "never read"}
)PY");
    test::write_file_at(site + "/faster_whisper/tokenizer.py", R"PY(
_LANGUAGE_CODES = tuple("en fr".split())
_LANGUAGE_CODES = ("en", "fr")
)PY");

    const LanguageMap map = _whisperx_language_map();
    // The order is that of the source. "EN" normalises to "en", so it replaces the name but keeps
    // the first place; "MIXED" is dropped, and the blank name of "zz" is replaced by its code.
    EXPECT_EQ(map, (LanguageMap{{"en", "English again"},
                                {"fr", "french"},
                                {"ht", "haitian creole"},
                                {"zz", "zz"},
                                {"de", "german"}}));
    EXPECT_EQ(_whisperx_language_codes(), (QStringList{"en", "fr", "ht", "zz", "de"}));
    // The first assignment is a call: the built-in codes, not the later literal.
    EXPECT_EQ(_faster_whisper_language_codes().size(), 100);
    EXPECT_EQ(_language_display_name(QStringLiteral("fr"), QStringLiteral("fast")), "French");
    // If the text inside the DOC string had been read, "yy" would have a name of its own.
    EXPECT_EQ(_language_display_name(QStringLiteral("yy")), "Yy");

    // Installing files later changes nothing in this run.
    test::write_file_at(site + "/whisperx/utils.py", "LANGUAGES = {\"ja\": \"japanese\"}\n");
    EXPECT_EQ(_whisperx_language_map(), map);
}

TEST(Subtitles_AsrLanguages, RepeatedPackageCodesAreTakenOnce)
{
    test::TempDir dir;
    test::EnvGuard env;
    env.set("ProgramData", QFile::encodeName(dir.path()));
    // Uses the Lib/site-packages layout, where the previous test has lib/python3.11/site-packages;
    // both must be found.
    test::write_file_at(dir.path() + "/Purlo/python/Lib/site-packages/faster_whisper/tokenizer.py",
                        "_LANGUAGE_CODES = [\n    'en', 'EN', \"fr\", 'mixed', 'En',\n]\n");
    // "EN" and "En" normalise to the "en" already taken, and "mixed" is never listed as a
    // language.
    EXPECT_EQ(_faster_whisper_language_codes(), (QStringList{"en", "fr"}));
    // The short package list replaces the 100 built-in choices, while the names still come from
    // the built-in table, as no WhisperX source exists here.
    const auto choices = _word_level_asr_language_choices(QStringLiteral("fast"));
    EXPECT_EQ(choices, (std::vector<LanguageChoice>{{"en", "English"}, {"fr", "French"}}));
}

TEST(Subtitles_PythonLiteral, EvaluatesOnlyLiteralDisplays)
{
    struct Case
    {
        const char *name;
        const char *source;
        std::optional<QString> text; // repr-like text of the value, none for no value
    };
    // A value is returned only for a plain top-level assignment of a literal. A syntax error in an
    // earlier line voids the whole source, even though `X = [1]` after it would be valid.
    // Backslashes are doubled so that the Python reader, not the C++ compiler, resolves the
    // escapes.
    const Case cases[] = {
        {"dict", "X = {'a': 1, \"b\": -2.5, 'c': (1, [True, None])}\n",
         "{'a': 1, 'b': -2.5, 'c': (1, [True, None])}"},
        {"chained targets", "A = X = ['x', b'y']\n", "['x', b'y']"},
        {"implicit concatenation and escapes", "X = ('a' 'b\\n' \"\\x41\\u00e9\")\n",
         QStringLiteral(u"ab\nA\u00e9")},
        {"bare tuple and set", "X = 1, {2, 3}\n", "(1, {2, 3})"},
        {"line continuation", "X = \\\n    [1,\n 2]\n", "[1, 2]"},
        {"annotated is not plain", "X: list = [1]\n", std::nullopt},
        {"augmented is not plain", "X += [1]\n", std::nullopt},
        {"name value", "X = OTHER\n", std::nullopt},
        {"call value", "X = dict(a=1)\n", std::nullopt},
        {"f-string value", "X = f'{y}'\n", std::nullopt},
        {"indented only", "if True:\n    X = [1]\n", std::nullopt},
        {"unterminated string", "Y = 'oops\nX = [1]\n", std::nullopt},
        {"unbalanced bracket", "Y = (1\nX = [1]\n", std::nullopt},
        {"after a lambda default", "f = lambda x=1: x\nX = [3]\n", "[3]"},
        {"walrus and comparisons are not assignments", "(X := 3)\nX == 4\nX = 5\n", "5"},
    };
    for (const auto &c : cases) {
        const auto value =
            python_assignment_literal_from_source(QString::fromUtf8(c.source), QStringLiteral("X"));
        ASSERT_EQ(value.has_value(), c.text.has_value()) << c.name;
        if (value && c.text) {
            // A string is compared by its content, so the expected text can hold a real newline;
            // other kinds are compared in their Python-like form, where nested strings keep their
            // quotes.
            const QString shown = value->kind == PyLiteral::Kind::Str ? value->str : value->text();
            EXPECT_EQ(shown, *c.text) << c.name;
        }
    }
    // A file that cannot be read gives no value rather than an exception.
    EXPECT_FALSE(
        _load_python_assignment_literal(QStringLiteral("/nonexistent/x.py"), QStringLiteral("X")));
}

} // namespace
} // namespace purlo

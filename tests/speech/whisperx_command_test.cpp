/*
 * Checks the helpers around WhisperX that need no process: building its argument list, ordering
 * the attempts, and reading words and languages from its JSON result and log lines. JSON text goes
 * through doc() into the QVariant form the readers take, and words_of() reduces the returned items
 * to plain words for comparison.
 */
#include "speech/whisperx_command.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace purlo;

namespace {

QVariant doc(const char *json)
{
    // Parse errors are dropped here, so a typo in a test document shows up as missing words or
    // languages, not as a parse failure.
    return QJsonDocument::fromJson(json).toVariant();
}

QStringList words_of(const QVariantList &items)
{
    QStringList out;
    for (const QVariant &i : items)
        out << i.toMap().value("word").toString();
    return out;
}

} // namespace

TEST(Speech_WhisperxCommand, ArgumentListWithAndWithoutLanguage)
{
    const QStringList with = _whisperx_command("/rt/bin/whisperx", "/m/a.wav", "/t/out", "large-v3",
                                               "cuda", QStringLiteral("en"));
    EXPECT_EQ(
        with,
        (QStringList{"/rt/bin/whisperx", "/m/a.wav", "--output_dir", "/t/out", "--output_format",
                     "json", "--model", "large-v3", "--model_cache_only", "True", "--compute_type",
                     "int8", "--vad_method", "silero", "--device", "cuda", "--language", "en"}));
    // 16 items without a language plus the flag and its value; the tool path itself counts as the
    // first item.
    EXPECT_EQ(with.size(), 18);
    const QStringList without =
        _whisperx_command("/rt/bin/whisperx", "/m/a.wav", "/t/out", "large-v3", "cuda");
    EXPECT_EQ(without, with.mid(0, 16));
}

TEST(Speech_WhisperxCommand, AttemptOrderModelsOutsideDevicesInside)
{
    const auto order = _whisperx_attempt_order({"m1", "m2"}, {"cuda", "cpu"});
    const std::vector<std::pair<QString, QString>> expected{
        {"m1", "cuda"}, {"m1", "cpu"}, {"m2", "cuda"}, {"m2", "cpu"}};
    EXPECT_EQ(order, expected);
}

TEST(Speech_WhisperxReaders, WordItems)
{
    struct Case
    {
        const char *name;
        QVariant data;
        QStringList words;
    };
    // The bare 3 and 5 are items that are not objects. They must be skipped, as otherwise
    // words_of() would add an empty word for them.
    const std::vector<Case> cases{
        {"a list document", doc(R"([{"word":"a"}])"), {}},
        {"top-level words and a number",
         doc(R"({"word_segments":[{"word":"a"},{"word":"b"},3]})"),
         {"a", "b"}},
        {"both sources, top level first",
         doc(R"({"word_segments":[{"word":"a"},{"word":"b"}],
                 "segments":[{"words":[{"word":"a"},{"word":"b"}]}]})"),
         {"a", "b", "a", "b"}},
        {"empty words fall back to the segment's word_segments",
         doc(R"({"segments":[{"words":[],"word_segments":[{"word":"c"}]}, 5]})"),
         {"c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(words_of(_whisperx_word_items(c.data)), c.words);
    }
}

TEST(Speech_WhisperxReaders, DetectedLanguages)
{
    // Five raw values give two codes: "english" joins "en", "FR" joins "fr", and the empty one is
    // dropped.
    EXPECT_EQ(_whisperx_detected_languages(doc(
                  R"({"language":"english","segments":[{"language":"fr"},{"language":"en"},
                      {"language":""},{"language":"FR"}]})")),
              (QStringList{"en", "fr"}));
    EXPECT_TRUE(_whisperx_detected_languages(doc(R"({"segments":[{"text":"x"}]})")).isEmpty());
    EXPECT_TRUE(_whisperx_detected_languages(doc("[1]")).isEmpty());
}

TEST(Speech_WhisperxReaders, LogLineLanguages)
{
    struct Case
    {
        QString line;
        QStringList codes;
    };
    // Ordinary short words such as "in", "of" and "and" are part of the expected result, and a
    // repeated "en" is listed once. A line that names English without the word "language" gives
    // nothing.
    const std::vector<Case> cases{
        {"Detected language: en (0.98) in first 30s of audio", {"en", "in", "of"}},
        {"Detected English speech", {}},
        {"", {}},
        {"language en and en again", {"en", "and"}},
        {"Language: English", {"en"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_extract_languages_from_whisperx_log_line(c.line), c.codes)
            << c.line.toStdString();
}

/*
 * Checks the pure decision steps of a language scan without running a speech tool. They follow the
 * scan's own path: a duration becomes chunk starts, probe JSON becomes scores per language, and
 * scores or WhisperX counts become the list of languages. The last test checks the environment
 * handed to the scan's child processes. The tests share no state; each builds its own input and
 * compares whole results, including the progress lines word for word.
 */
#include "speech/language_scan.h"

#include "temp_dir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace purlo;

TEST(Speech_LanguageScanPlan, ChunkStarts)
{
    struct Case
    {
        double duration;
        int max_chunks;
        int chunk_seconds;
        std::vector<double> starts;
    };
    // The rows fit one rule: floor(duration / length) + 1 chunks, capped at max_chunks, spread
    // evenly so that the last one ends with the audio. For 100 s and 40 s chunks that is 3 chunks
    // with the last start at 100 - 40 = 60 and a step of 30. At exactly 40 s the count is already
    // 2, and both chunks start at 0. A cap of zero or less still leaves one chunk.
    const std::vector<Case> cases{
        {0, 6, 40, {0}},
        {-1, 6, 40, {0}},
        {12.5, 6, 40, {0}},
        {39.999, 6, 40, {0}},
        {40, 6, 40, {0, 0}},
        {79.9, 6, 40, {0, 39.9}},
        {80, 6, 40, {0, 20, 40}},
        {100, 6, 40, {0, 30, 60}},
        {215, 6, 40, {0, 35, 70, 105, 140, 175}},
        {1000, 6, 40, {0, 192, 384, 576, 768, 960}},
        {1000, 0, 40, {0}},
        {1000, -3, 40, {0}},
        {100, 2, 5, {0, 92}},
        {100, 6, 0, {0, 30, 60}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.duration << " " << c.max_chunks << " " << c.chunk_seconds);
        const LanguageChunkPlan plan =
            _language_scan_chunk_plan(c.duration, c.max_chunks, c.chunk_seconds);
        // Must stop the test on a mismatch, since the loop below indexes plan.starts by the
        // expected size.
        ASSERT_EQ(plan.starts.size(), c.starts.size());
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_NEAR(plan.starts[i], c.starts[i], 1e-9);
    }
    // The plan also reports the length it really used: 5 is raised to 8, which is why the second
    // start above is 100 - 8 = 92, and 0 becomes 40.
    EXPECT_EQ(_language_scan_chunk_plan(100, 2, 5).chunk_seconds, 8);
    EXPECT_EQ(_language_scan_chunk_plan(100, 2, 0).chunk_seconds, 40);
}

TEST(Speech_LanguageScanSelection, FromProbeScores)
{
    struct Case
    {
        const char *name;
        LanguageScores scores;
        QStringList selected;
    };
    // The two rows with "de" at 0.6 differ only in the strength of "en": 0.6 is about 0.11 of 5.4
    // but 0.4 of 1.5, so a weak row is judged against the best sum as well as by its own value.
    // When no row passes, one language is still returned, so non-empty scores do not end in an
    // empty list here.
    const std::vector<Case> cases{
        {"0.8 in one of six chunks is enough alone",
         {{"en", {0.9, 0.9, 0.9, 0.9, 0.9, 0.9}}, {"es", {0.8}}},
         {"en", "es"}},
        {"0.6 in one chunk against a top of 5.4 is not",
         {{"en", {0.9, 0.9, 0.9, 0.9, 0.9, 0.9}}, {"de", {0.6}}},
         {"en"}},
        {"0.6 in one chunk against a top of 1.5 is",
         {{"en", {0.5, 0.5, 0.5}}, {"de", {0.6}}},
         {"en", "de"}},
        {"nothing passes: the best row alone", {{"fr", {0.1}}, {"it", {0.2}}}, {"it"}},
        {"ties by code", {{"zz", {0.1}}, {"aa", {0.1}}}, {"aa"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_select_languages_from_probe_scores(c.scores, 6), c.selected);
    }

    QStringList lines;
    _select_languages_from_probe_scores({{"en", {0.9, 0.9, 0.9, 0.9, 0.9, 0.9}}, {"es", {0.8}}}, 6,
                                        [&](const QString &l) { lines << l; });
    // The average divides by the 6 chunks passed in and not by the n values found: "es" has 0.80 /
    // 6 = 0.13 although its n is 1.
    EXPECT_EQ(lines, (QStringList{"Language confidence: en (sum=5.40, avg/chunk=0.90, max=0.90, "
                                  "n=6), es (sum=0.80, avg/chunk=0.13, max=0.80, n=1)",
                                  "Detected audio language(s): en, es"}));
}

TEST(Speech_LanguageScanSelection, AtMostFiveFromScoresAndFourFromCounts)
{
    LanguageScores many;
    for (const char *code : {"a1", "b2", "c3", "d4", "e5", "f6"})
        many.push_back({code, {0.9}});
    EXPECT_EQ(_select_languages_from_probe_scores(many, 1).size(), 5);

    QStringList lines;
    // "mixed" is no language and drops out despite the highest count. "de" and "fr" tie at 2 and
    // go by code; "es" and "it" tie at 1, so "es" takes the fourth place and "it" is cut.
    const QStringList codes = _select_languages_from_whisperx_counts(
        {{"de", 2}, {"en", 5}, {"fr", 2}, {"mixed", 9}, {"it", 1}, {"es", 1}},
        [&](const QString &l) { lines << l; });
    EXPECT_EQ(codes, (QStringList{"en", "de", "fr", "es"}));
    EXPECT_EQ(lines, QStringList{"Detected audio language(s): en, de, fr, es"});
    EXPECT_TRUE(_select_languages_from_whisperx_counts({}).isEmpty());
}

TEST(Speech_LanguageScanSelection, ProbePayloadRules)
{
    LanguageScores scores;
    // One value per code and chunk, unsupported, zero and bad entries skipped.
    _add_language_probe_payload(
        R"({"language":"en","probability":0.9,"all_probs":[["en",0.7],["en",0.2],["xx",0.5],
            ["de",0],["fr","bad"],[1],"no",["es",1.5]]})",
        {"en", "de", "fr", "es"}, scores);
    // "en" keeps 0.7 rather than the sum of its two entries, and 1.5 for "es" is limited to 1.0.
    // The top-level probability of 0.9 plays no part once the list has given a usable entry.
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_EQ(scores[0].first, "en");
    EXPECT_EQ(scores[0].second, std::vector<double>{0.7});
    EXPECT_EQ(scores[1].first, "es");
    EXPECT_EQ(scores[1].second, std::vector<double>{1.0});

    // No usable entry: the language with its probability, even 0.0.
    LanguageScores fallback;
    // The empty list of supported codes lets "de" through, so empty means no restriction. A null
    // probability is stored as 0.0.
    _add_language_probe_payload(R"({"language":"de","probability":null,"all_probs":[]})", {},
                                fallback);
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].second, std::vector<double>{0.0});

    // Only the first 16 entries are read.
    QString probs;
    // Each piece ends in a comma, which puts "en" in seventeenth place. The sixteen zeros add
    // nothing and the language is null, so a single score in the result could only come from
    // reading too far.
    for (int i = 0; i < 16; ++i)
        probs += QStringLiteral("[\"x%1\",0.0],").arg(i);
    LanguageScores late;
    _add_language_probe_payload(
        QStringLiteral(R"({"language":null,"all_probs":[%1["en",0.9]]})").arg(probs), {}, late);
    EXPECT_TRUE(late.empty());
}

// What the scan's children get: the tool folders first on the search path, in
// the platform's form (";" between Windows folders, whose drives hold ":").
TEST(Speech_LanguageScanEnvironment, ToolFoldersLeadTheSearchPath)
{
    test::TempDir dir;
    const QString ffmpeg = QFileInfo(dir.write("ff mpeg/ffmpeg.exe", "x")).canonicalFilePath();
    const QString ffprobe = QFileInfo(dir.write("probe/ffprobe.exe", "x")).canonicalFilePath();
    // Starts empty instead of from the system environment, so the three path items expected below
    // do not depend on the machine.
    QProcessEnvironment base;
    base.insert("PATH", "inherited");
    const QProcessEnvironment env = _language_scan_environment(base, ffmpeg, ffprobe);

    const QStringList items = env.value("PATH").split(QDir::listSeparator());
    ASSERT_EQ(items.size(), 3) << env.value("PATH").toStdString();
    EXPECT_EQ(items[0], QDir::toNativeSeparators(QFileInfo(ffmpeg).absolutePath()));
    EXPECT_EQ(items[1], QDir::toNativeSeparators(QFileInfo(ffprobe).absolutePath()));
    EXPECT_TRUE(QFileInfo(items[0]).isDir());
    EXPECT_TRUE(QFileInfo(items[1]).isDir());
    EXPECT_EQ(items[2], "inherited");
    // Both variables name the ffmpeg program itself, whereas the search path holds its folder.
    EXPECT_EQ(env.value("FFMPEG_BINARY"), QDir::toNativeSeparators(ffmpeg));
    EXPECT_EQ(env.value("IMAGEIO_FFMPEG_EXE"), QDir::toNativeSeparators(ffmpeg));
}

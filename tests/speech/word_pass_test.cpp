#include "speech/speech_work_dir.h"
#include "speech/word_pass.h"

#include "censor/word_timing.h"
#include "services/app_log.h"

#include "media_fixtures.h"
#include "speech_test_util.h"
#include "standin_runtime.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>

using namespace purlo;
using namespace purlo::test;

namespace {

// Five confidences 0.9, 0.1, 0.5, 0.3, 0.7: the 20th percentile is 0.3.
const char *kWords = R"({
  "language": "en",
  "segments": [
    {"language": "en", "words": [
      {"word": " Hello", "start": 0.5, "end": 0.9, "probability": 0.9},
      {"word": "Darn!", "start": 1.0, "end": 1.3, "probability": 0.1},
      {"word": "skipped", "start": null, "end": 1.6, "probability": 0.05},
      {"word": "heck", "start": "1.5", "end": 1.8, "probability": 0.5},
      {"word": "", "text": "darn", "start": 4.0, "end": 4.2, "probability": 0.3},
      {"word": "world", "start": 6.0, "end": "no", "probability": 0.01},
      {"word": "darn", "start": 8.0, "end": 8.2, "score": 70}]},
    {"language": "de", "words": []}
  ]
})";

// "oh my" is a phrase, which word-level matching does not handle; a list holding only phrases
// skips the pass altogether.
const QStringList kList{"darn", "heck", "oh my"};

// Expected times go through _stabilize_word_timing, so the tests compare widened times without
// fixing how much they are widened. The result is dereferenced unchecked, so pass only times that
// function accepts.
QVariantMap entry(double start, double end, double confidence)
{
    const auto span = _stabilize_word_timing(start, end);
    return {{"start_s", span->first}, {"end_s", span->second}, {"confidence", confidence}};
}

QStringList argv_of(const QJsonObject &call)
{
    QStringList out;
    for (const QJsonValue &v : call.value("argv").toArray())
        out << v.toString();
    return out;
}

// Takes the base by value, so a shared fixture stays unchanged and calls can be nested to set
// several keys. An existing key is replaced.
QJsonObject with(QJsonObject base, const char *key, const QJsonValue &value)
{
    base.insert(QLatin1String(key), value);
    return base;
}

} // namespace

TEST(Speech_FastPass, RangesTablesAndRunMeta)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(kWords));
    Lines lines;
    QVariantMap meta;
    QSet<QString> languages;
    WordPassOptions o;
    // The padding and the capital are deliberate input: the mode must still select the fast pass.
    o.mode = " Fast ";
    o.progress_cb = lines.sink();
    o.run_meta = &meta;
    o.detected_languages = &languages;
    // The audio file holds a single byte, because the words come from kWords and not from the
    // sound.
    const auto ranges = word_level_censor_ranges_asr(rt.dir().write("a.wav", "x"), kList, o);

    // The last line counts the three matched words (darn at 1.0, heck at 1.5, darn at 8.0) before
    // merging, so it is higher than the number of ranges returned.
    EXPECT_EQ(lines.lines, (QStringList{"Running faster-whisper for word-level timing...",
                                        "Fast backend: device=cpu, compute=int8",
                                        "faster-whisper word ranges: 3"}));
    // Darn (1.0-1.3) and heck (1.5-1.8) overlap once widened: one range.
    ASSERT_EQ(ranges.size(), 2u);
    // "de" belongs to a segment without words, so languages are collected even where no token is.
    EXPECT_EQ(languages, (QSet<QString>{"en", "de"}));
    EXPECT_EQ(meta.value("engine"), "fast");
    EXPECT_EQ(meta.value("backend"), "faster-whisper");
    EXPECT_EQ(meta.value("device_raw"), "cpu");
    EXPECT_EQ(meta.value("device"), "cpu");
    EXPECT_EQ(meta.value("compute_type"), "int8");
    // "skipped" and "world" lack a usable start or end, so their confidences of 0.05 and 0.01 do
    // not pull the cutoff down.
    EXPECT_DOUBLE_EQ(meta.value("word_confidence_runtime_cutoff").toDouble(), 0.3);
    // The fast pass reads `word` only: the item with `text` alone has no token.
    const QVariantMap matched = meta.value("matched_token_ranges").toMap();
    // "Darn!" is filed under "darn", and the item with a `score` of 70 instead of a probability
    // comes out as 0.7.
    EXPECT_EQ(matched.value("darn").toList(),
              (QVariantList{entry(1.0, 1.3, 0.1), entry(8.0, 8.2, 0.7)}));
    // The start of this item is the string "1.5" in the JSON, and it is accepted as a number.
    EXPECT_EQ(matched.value("heck").toList(), QVariantList{entry(1.5, 1.8, 0.5)});
    const QVariantMap all = meta.value("all_token_ranges").toMap();
    // QVariantMap sorts its keys, so this is alphabetical order, not the order of speech.
    EXPECT_EQ(all.keys(), (QStringList{"darn", "heck", "hello"}));
}

TEST(Speech_FastPass, DeviceLabelsAndMissingPackage)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    {
        // An empty fail_devices list lets cuda work. The raw name "cuda:0" is kept in device_raw,
        // while the label shown to the user becomes "gpu".
        StandinRuntime rt(with(with(json_object(kWords), "fail_devices", QJsonArray{}),
                               "engine_device", "cuda:0"));
        QVariantMap meta;
        Lines lines;
        WordPassOptions o;
        o.run_meta = &meta;
        o.progress_cb = lines.sink();
        word_level_censor_ranges_faster_whisper(rt.dir().write("a.wav", "x"), kList, o);
        EXPECT_EQ(meta.value("device"), "gpu");
        EXPECT_EQ(meta.value("device_raw"), "cuda:0");
        EXPECT_TRUE(lines.lines.contains("Fast backend: device=gpu, compute=int8"));
    }
    {
        // Without the package the pass reports one line and returns no ranges instead of throwing.
        StandinRuntime rt(json_object(kWords), {.faster_whisper = false});
        Lines lines;
        WordPassOptions o;
        o.progress_cb = lines.sink();
        EXPECT_TRUE(word_level_censor_ranges_faster_whisper(rt.dir().write("a.wav", "x"), kList, o)
                        .empty());
        EXPECT_EQ(lines.lines,
                  QStringList{"faster-whisper not found; falling back to cue-level mute."});
    }
}

TEST(Speech_Dispatcher, PhrasesOnlyAndModeChoice)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(kWords));
    Lines lines;
    WordPassOptions o;
    o.progress_cb = lines.sink();
    EXPECT_TRUE(word_level_censor_ranges_asr(rt.dir().write("a.wav", "x"), {"oh my"}, o).empty());
    EXPECT_EQ(lines.lines,
              QStringList{"Word-level ASR skipped: only phrase matches are configured."});
    // The check for phrases comes before any process is started.
    EXPECT_TRUE(rt.calls().isEmpty());

    // Only "fast" selects the other backend; an empty or unknown mode runs WhisperX.
    for (const char *mode : {"accurate", "", "other"}) {
        // The sink keeps appending to the same list, so it is cleared to make index 0 the first
        // line of this run.
        lines.lines.clear();
        o.mode = mode;
        word_level_censor_ranges_asr(rt.dir().write("b.wav", "x"), kList, o);
        ASSERT_FALSE(lines.lines.isEmpty());
        EXPECT_EQ(lines.lines[0], "Running WhisperX for word-level timing...") << mode;
    }
}

TEST(Speech_PrecisePass, RetriesFromCudaToCpu)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(kWords));
    const QString media = rt.dir().write("talk.wav", "x");
    Lines lines;
    QVariantMap meta;
    QSet<QString> languages;
    WordPassOptions o;
    // Upper case on purpose: the command line below must carry "en".
    o.language = "EN";
    o.progress_cb = lines.sink();
    o.run_meta = &meta;
    o.detected_languages = &languages;
    const auto ranges = word_level_censor_ranges_whisperx(media, kList, o);

    EXPECT_EQ(lines.lines,
              (QStringList{"Running WhisperX for word-level timing...",
                           "WhisperX on 'cuda' produced no JSON; trying 'cpu'.",
                           "Retrying WhisperX (model 'large-v3', device 'cpu') for word-level "
                           "timing...",
                           "Precise backend: device=cpu", "WhisperX word ranges: 4"}));
    // Four matches give three ranges, since darn at 1.0 and heck at 1.5 merge while those at 4.0
    // and 8.0 stand alone.
    EXPECT_EQ(ranges.size(), 3u);
    EXPECT_EQ(meta.value("engine"), "precise");
    EXPECT_EQ(meta.value("backend"), "whisperx");
    EXPECT_EQ(meta.value("device_raw"), "cpu");
    EXPECT_EQ(meta.value("device"), "cpu");
    EXPECT_FALSE(meta.contains("compute_type"));
    EXPECT_DOUBLE_EQ(meta.value("word_confidence_runtime_cutoff").toDouble(), 0.3);
    // WhisperX items fall back to `text`, so the third darn counts.
    EXPECT_EQ(meta.value("matched_token_ranges").toMap().value("darn").toList(),
              (QVariantList{entry(1.0, 1.3, 0.1), entry(4.0, 4.2, 0.3), entry(8.0, 8.2, 0.7)}));
    EXPECT_EQ(languages, (QSet<QString>{"en", "de"}));

    const auto calls = rt.calls_of("whisperx");
    // One call for each device. The assertion must stop the test here, because calls[1] is read
    // next.
    ASSERT_EQ(calls.size(), 2);
    const QStringList argv = argv_of(calls[1]);
    EXPECT_EQ(argv.size(), 17); // the tool path is not in argv
    EXPECT_EQ(argv.first(), media);
    EXPECT_EQ(argv.mid(argv.size() - 4), (QStringList{"--device", "cpu", "--language", "en"}));
    // The tool runs inside its own whisperx_ work folder, which must be gone once the pass
    // returns.
    EXPECT_TRUE(calls[1].value("cwd").toString().contains("/whisperx_"));
    EXPECT_TRUE(rt.work_dirs("whisperx_").isEmpty());
}

TEST(Speech_PrecisePass, ResultFileVariants)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    struct Case
    {
        const char *name;
        QJsonObject fixture;
        QString device;
        QStringList must_contain;
        std::size_t ranges;
    };
    const QJsonObject base = json_object(kWords);
    // Only the first case lets cuda work; the other two fall back to cpu. The second shows that
    // the JSON is found even when it is not named after the audio, and the third that a result
    // file outweighs a non-zero exit code. All use the same words, hence three ranges each time.
    const std::vector<Case> cases{
        {"cuda succeeds",
         with(base, "fail_devices", QJsonArray{}),
         "gpu",
         {"Precise backend: device=gpu"},
         3},
        {"result under another name",
         with(base, "whisperx_json_name", "other.json"),
         "cpu",
         {"Precise backend: device=cpu"},
         3},
        {"non-zero exit with a result",
         with(base, "whisperx_exit_code", 1),
         "cpu",
         {"WhisperX returned non-zero code but JSON output was produced; continuing."},
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandinRuntime rt(c.fixture);
        Lines lines;
        QVariantMap meta;
        WordPassOptions o;
        o.progress_cb = lines.sink();
        o.run_meta = &meta;
        EXPECT_EQ(word_level_censor_ranges_whisperx(rt.dir().write("a.wav", "x"), kList, o).size(),
                  c.ranges);
        EXPECT_EQ(meta.value("device"), c.device);
        for (const QString &text : c.must_contain)
            EXPECT_TRUE(lines.lines.contains(text)) << lines.lines.join("\n").toStdString();
    }
}

TEST(Speech_PrecisePass, FailuresGiveEmptyResults)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    {
        StandinRuntime rt(with(json_object(kWords), "fail_devices", QJsonArray{"cuda", "cpu"}));
        Lines lines;
        QVariantMap meta;
        WordPassOptions o;
        o.progress_cb = lines.sink();
        o.run_meta = &meta;
        EXPECT_TRUE(
            word_level_censor_ranges_whisperx(rt.dir().write("a.wav", "x"), kList, o).empty());
        EXPECT_EQ(lines.lines.last(), "WhisperX produced no JSON; falling back to cue-level mute.");
        // After a failed run the metadata holds two empty tables and no engine, backend or device,
        // so readers must expect those keys to be absent.
        EXPECT_EQ(meta, (QVariantMap{{"matched_token_ranges", QVariantMap()},
                                     {"all_token_ranges", QVariantMap()}}));
    }
    {
        // Unreadable JSON ends as a progress line, not as an exception to the caller, and the work
        // folder is still removed.
        StandinRuntime rt(with(json_object(kWords), "whisperx_result_text", "{not json"));
        Lines lines;
        WordPassOptions o;
        o.progress_cb = lines.sink();
        EXPECT_TRUE(
            word_level_censor_ranges_whisperx(rt.dir().write("a.wav", "x"), kList, o).empty());
        EXPECT_TRUE(lines.lines.last().startsWith("WhisperX error: "))
            << lines.lines.last().toStdString();
        EXPECT_TRUE(rt.work_dirs("whisperx_").isEmpty());
    }
    {
        StandinRuntime rt(json_object(kWords), {.whisperx = false});
        Lines lines;
        // The seeded entry shows that a missing tool leaves the metadata untouched, unlike a
        // failed run, which writes the two empty tables.
        QVariantMap meta{{"kept", 1}};
        WordPassOptions o;
        o.progress_cb = lines.sink();
        o.run_meta = &meta;
        EXPECT_TRUE(
            word_level_censor_ranges_whisperx(rt.dir().write("a.wav", "x"), kList, o).empty());
        EXPECT_EQ(lines.lines, QStringList{"WhisperX not found in PATH."});
        EXPECT_EQ(meta, (QVariantMap{{"kept", 1}}));
    }
}

TEST(Speech_PrecisePass, CancelWhileRunningEndsTheTree)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(with(with(json_object(kWords), "fail_devices", QJsonArray{}), "whisperx",
                           json_object(R"({"grandchild": true, "sleep": 300})")));
    Lines lines;
    std::vector<bool> published;
    WordPassOptions o;
    o.progress_cb = lines.sink();
    // Stores only whether a process was passed, so the test itself keeps no reference to it.
    o.set_active_process = [&](ChildProcessPtr p) { published.push_back(bool(p)); };
    // Cancels once the grandchild has written its pid file; cancelling earlier could miss the case
    // of a full process tree.
    o.should_cancel = [&] { return rt.pid_file("whisperx_grandchild") != 0; };
    EXPECT_TRUE(word_level_censor_ranges_whisperx(rt.dir().write("a.wav", "x"), kList, o).empty());
    EXPECT_EQ(lines.lines.last(), "Word-level ASR cancelled.");
    // One start and one clearing call: after a cancel there is no second attempt on cpu.
    EXPECT_EQ(published, (std::vector<bool>{true, false}));
    // The grandchild may take a moment to disappear, so this polls; the direct child must already
    // be gone.
    EXPECT_TRUE(wait_until([&] { return !process_alive(rt.pid_file("whisperx_grandchild")); }));
    EXPECT_FALSE(process_alive(rt.pid_file("whisperx_child")));
    EXPECT_TRUE(rt.work_dirs("whisperx_").isEmpty());
}

TEST(Speech_PrecisePass, LongStemGetsAShortAudioCopy)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(with(json_object(kWords), "fail_devices", QJsonArray{}));
    // Real audio is needed here, because the longer name makes the pass produce a .wav from it.
    const QString source = media_fixture(audio_only_recipe(1.0));
    // The two sides of the limit: a stem of 96 characters is passed on as it is, one of 97 goes
    // through a copy in the work folder.
    for (int length : {96, 97}) {
        SCOPED_TRACE(length);
        const QString media = rt.dir().file(QString(length, u'a') + ".m4a");
        // QFile::copy does not overwrite, so a leftover file would make the next line fail.
        QFile::remove(media);
        ASSERT_TRUE(QFile::copy(source, media));
        // Default options leave every callback and output pointer unset, and the pass must cope
        // with that.
        word_level_censor_ranges_whisperx(media, kList, {});
        const QString audio = rt.calls_of("whisperx").last().value("audio").toString();
        if (length == 96)
            EXPECT_EQ(audio, media);
        else
            EXPECT_TRUE(audio.contains("/whisperx_") && audio.endsWith(".wav"))
                << audio.toStdString();
    }
}

TEST(Speech_PrecisePass, UnremovableFolderKeepsTheResult)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(kWords));
    _override_app_log_file_path_for_tests(rt.dir().file("app.log"));
    // Imitates a folder that cannot be deleted.
    _set_speech_work_dir_remover([](const QString &) { return false; });
    Lines lines;
    WordPassOptions o;
    o.progress_cb = lines.sink();
    const auto ranges = word_level_censor_ranges_whisperx(rt.dir().write("a.wav", "x"), kList, o);
    // Both overrides would otherwise outlast this test, and other tests here expect work folders
    // to be really removed.
    _set_speech_work_dir_remover({});
    _override_app_log_file_path_for_tests({});
    EXPECT_EQ(ranges.size(), 3u);
    // The word count stays the last progress line, so the failed cleanup is not shown there.
    EXPECT_EQ(lines.lines.last(), "WhisperX word ranges: 4");
}

#include "speech/faster_whisper_run.h"
#include "speech/speech_work_dir.h"

#include "runtime/session_temp.h"
#include "runtime/speech_runtime_folders.h"
#include "services/app_log.h"

#include "speech_test_util.h"
#include "standin_runtime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

using namespace purlo;
using namespace purlo::test;

namespace {

// The second segment names its own language, so both "en" and "de" have to be reported. The
// leading space in " Hello" is part of the word.
const char *kWords = R"({
  "language": "en",
  "segments": [
    {"words": [{"word": " Hello", "start": 0.5, "end": 0.9, "probability": 0.9},
               {"word": "darn", "start": 1.0, "end": 1.4, "probability": 0.2}]},
    {"language": "de", "words": [{"word": "heck", "start": 2.0, "end": 2.3, "probability": 0.7}]}
  ]
})";

// Takes the base by value, so each case gets its own altered copy and the shared fixture stays as
// it was; an existing key is replaced.
QJsonObject with(QJsonObject base, const char *key, const QJsonValue &value)
{
    base.insert(QLatin1String(key), value);
    return base;
}

} // namespace

TEST(Speech_FasterWhisperRun, ScriptFallsBackFromCudaToCpu)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(kWords));
    const QString media = rt.dir().write("talk.wav", "not read by the stand-in");
    Lines lines;
    FasterWhisperRunOptions o;
    // Spaces and capitals are there to be normalised: the transcribe options below must hold "en".
    o.language = QStringLiteral(" EN ");
    o.progress_cb = lines.sink();
    const FasterWhisperWordItems r = _word_items_from_faster_whisper_subprocess(media, o);

    ASSERT_EQ(r.word_items.size(), 3);
    EXPECT_EQ(r.word_items[0].toMap().value("word").toString(), " Hello");
    // The package calls this value "probability"; the word items carry it as "score", the name the
    // WhisperX fixtures use as well.
    EXPECT_TRUE(r.word_items[0].toMap().contains("score"));
    EXPECT_EQ(r.languages, (QStringList{"en", "de"}));
    EXPECT_EQ(r.backend,
              (QVariantMap{{"device", "cpu"}, {"compute_type", "int8"}, {"device_index", "[0]"}}));
    // Falling back from cuda to cpu is normal operation and is not reported to the user.
    EXPECT_TRUE(lines.lines.isEmpty());

    const auto models = rt.calls_of("faster_whisper", "model");
    // The attempts come in order, cuda first. The second succeeds, and the backend above describes
    // that one, not the first.
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[0].value("device").toString(), "cuda");
    EXPECT_EQ(models[1].value("device").toString(), "cpu");
    EXPECT_EQ(models[1].value("compute_type").toString(), "int8");
    const auto lookup = rt.calls_of("faster_whisper", "download_model");
    // One lookup serves both device attempts, and it is limited to local files, so a run does not
    // start a model download.
    ASSERT_EQ(lookup.size(), 1);
    EXPECT_EQ(lookup[0].value("model").toString(), "large-v3");
    EXPECT_TRUE(lookup[0].value("local_files_only").toBool());
    const auto transcribe = rt.calls_of("faster_whisper", "transcribe");
    ASSERT_EQ(transcribe.size(), 1);
    EXPECT_EQ(transcribe[0].value("audio").toString(), media);
    const QJsonObject opts = transcribe[0].value("options").toObject();
    EXPECT_EQ(opts.value("language").toString(), "en");
    EXPECT_TRUE(opts.value("word_timestamps").toBool());
    EXPECT_TRUE(opts.value("vad_filter").toBool());
    EXPECT_FALSE(opts.value("condition_on_previous_text").toBool());
    EXPECT_TRUE(rt.work_dirs("purlo_fw_").isEmpty());
}

TEST(Speech_FasterWhisperRun, MixedLanguageSetsNoLanguageOption)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(kWords));
    _word_items_from_faster_whisper_subprocess(rt.dir().write("a.wav", "x"));
    const auto transcribe = rt.calls_of("faster_whisper", "transcribe");
    ASSERT_EQ(transcribe.size(), 1);
    // With default options the key is left out altogether, leaving the language open for
    // detection.
    EXPECT_FALSE(transcribe[0].value("options").toObject().contains("language"));
}

TEST(Speech_FasterWhisperRun, ExitCodesAndFailureMessages)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    struct Case
    {
        const char *name;
        QJsonObject fixture;
        int words;
        QString first_line_start;
        QString must_contain;
    };
    const QJsonObject base = json_object(kWords);
    // The exit code alone does not decide. After code 3 the three words are kept because a
    // complete payload was printed; after code 1 there is none, and the output tail has to carry
    // the cause. With both devices failing, the message ends with the error of the last one tried,
    // cpu.
    const std::vector<Case> cases{
        {"payload recovered after exit 3",
         with(base, "faster_whisper", json_object(R"({"exit_code": 3})")), 3,
         "faster-whisper subprocess exited with code 3, but JSON payload was recovered.", ""},
        {"model not cached", with(base, "model_not_cached", true), 0,
         "faster-whisper subprocess failed with code 1. Output tail: ",
         "faster-whisper large-v3 model is not cached locally"},
        {"no device", with(base, "fail_devices", QJsonArray{"cuda", "cpu"}), 0,
         "faster-whisper subprocess failed with code 1. Output tail: ",
         "faster-whisper could not initialize on cuda or cpu: cannot use device cpu"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandinRuntime rt(c.fixture);
        Lines lines;
        FasterWhisperRunOptions o;
        o.progress_cb = lines.sink();
        const auto r = _word_items_from_faster_whisper_subprocess(rt.dir().write("a.wav", "x"), o);
        EXPECT_EQ(r.word_items.size(), c.words);
        ASSERT_EQ(lines.lines.size(), 1);
        EXPECT_TRUE(lines.lines[0].startsWith(c.first_line_start)) << lines.lines[0].toStdString();
        EXPECT_TRUE(lines.lines[0].contains(c.must_contain)) << lines.lines[0].toStdString();
        // The tail is cut to a few lines, so a long traceback cannot flood the progress view.
        EXPECT_LE(lines.lines[0].count(u'\n'), 5);
        EXPECT_TRUE(rt.work_dirs("purlo_fw_").isEmpty());
    }
}

TEST(Speech_FasterWhisperRun, WordHoldingLineSeparatorSurvives)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    // U+2028 and U+0085 count as line breaks for Unicode-aware line splitting, such as Python's
    // splitlines. If the child's output were split on them, the JSON would break in the middle of
    // a word and both items would be lost.
    StandinRuntime rt(json_object(R"({"segments": [{"words": [
        {"word": "one\u2028two", "start": 0.1, "end": 0.4},
        {"word": "three\u0085", "start": 0.5, "end": 0.9}]}]})"));
    const auto r = _word_items_from_faster_whisper_subprocess(rt.dir().write("a.wav", "x"));
    ASSERT_EQ(r.word_items.size(), 2);
    EXPECT_EQ(r.word_items[0].toMap().value("word").toString(), QString::fromUtf8("one\u2028two"));
}

TEST(Speech_FasterWhisperRun, MissingRuntimeStartsNothing)
{
    StandinRuntime rt({}, {.python = false});
    Lines lines;
    FasterWhisperRunOptions o;
    o.progress_cb = lines.sink();
    EXPECT_TRUE(
        _word_items_from_faster_whisper_subprocess(rt.dir().write("a.wav", "x"), o).empty());
    // The missing interpreter is named by its full path and is the only line, so no later failure
    // is reported on top of it.
    EXPECT_EQ(lines.lines,
              QStringList{"faster-whisper runtime not found: " + _wordlevel_python_exe()});
    EXPECT_TRUE(rt.work_dirs("purlo_fw_").isEmpty());
}

TEST(Speech_FasterWhisperRun, CancelEndsTheWholeTreeAndRemovesTheFolder)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(with(json_object(kWords), "faster_whisper",
                           json_object(R"({"grandchild": true, "sleep": 300})")));
    Lines lines;
    std::vector<bool> published;
    FasterWhisperRunOptions o;
    o.progress_cb = lines.sink();
    o.set_active_process = [&](ChildProcessPtr p) { published.push_back(bool(p)); };
    // Waits until the grandchild has recorded its process id. Cancelling earlier could end the run
    // before there was a tree to take down.
    o.should_cancel = [&] { return rt.pid_file("faster_whisper_grandchild") != 0; };
    bool cancelled = false;
    try {
        _word_items_from_faster_whisper_subprocess(rt.dir().write("a.wav", "x"), o);
    } catch (const SubprocessCancellationRequested &) {
        // Cancellation arrives as an exception, so a caller can tell it from a run that found no
        // words.
        cancelled = true;
    }
    EXPECT_TRUE(cancelled);
    // The process is published once when it starts and then withdrawn with a null pointer, so the
    // holder does not keep a handle to an ended process.
    EXPECT_EQ(published, (std::vector<bool>{true, false}));
    EXPECT_TRUE(lines.lines.isEmpty());
    // Polled, because the end of a grandchild may show a moment after the call has returned.
    EXPECT_TRUE(
        wait_until([&] { return !process_alive(rt.pid_file("faster_whisper_grandchild")); }));
    EXPECT_FALSE(process_alive(rt.pid_file("faster_whisper_child")));
    EXPECT_TRUE(rt.work_dirs("purlo_fw_").isEmpty());
}

TEST(Speech_FasterWhisperRun, TimeLimitEndsTheRun)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(with(json_object(kWords), "faster_whisper",
                           json_object(R"({"grandchild": true, "sleep": 300})")));
    Lines lines;
    FasterWhisperRunOptions o;
    o.progress_cb = lines.sink();
    // Far shorter than the 300 s sleep, so only the time limit can end this run.
    o.timeout_s = 2;
    EXPECT_TRUE(
        _word_items_from_faster_whisper_subprocess(rt.dir().write("a.wav", "x"), o).empty());
    ASSERT_EQ(lines.lines.size(), 1);
    // The text follows the wording of Python's TimeoutExpired, with the command as a list and the
    // limit in seconds. Unlike cancellation, a time limit is reported and gives an empty result.
    EXPECT_TRUE(lines.lines[0].startsWith("faster-whisper subprocess error: Command '["));
    EXPECT_TRUE(lines.lines[0].endsWith("' timed out after 2 seconds"));
    EXPECT_TRUE(
        wait_until([&] { return !process_alive(rt.pid_file("faster_whisper_grandchild")); }));
}

TEST(Speech_FasterWhisperRun, UnremovableFolderKeepsTheResult)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(kWords));
    _override_app_log_file_path_for_tests(rt.dir().file("app.log"));
    // Makes each removal fail, which stands for a folder that cannot be deleted.
    _set_speech_work_dir_remover([](const QString &) { return false; });
    Lines lines;
    FasterWhisperRunOptions o;
    o.progress_cb = lines.sink();
    const auto r = _word_items_from_faster_whisper_subprocess(rt.dir().write("a.wav", "x"), o);
    // Both overrides are set through free functions and outlive this test's objects, so they are
    // undone before the first assertion can leave the test early.
    _set_speech_work_dir_remover({});
    _override_app_log_file_path_for_tests({});
    EXPECT_EQ(r.word_items.size(), 3);
    // The leftover folder is noted in the app log only; the user's progress view stays quiet,
    // since the words are complete.
    EXPECT_TRUE(lines.lines.isEmpty());
    QFile log(rt.dir().file("app.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Could not remove the temporary folder"));
}

// The child prints its result and ends while its own child keeps the output
// open: the run ends with the child, and the grandchild goes with it.
TEST(Speech_FasterWhisperRun, AChildThatEndsBeforeItsOwnChildEndsTheRun)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(
        with(json_object(kWords), "faster_whisper", json_object(R"({"grandchild": true})")));
    Lines lines;
    FasterWhisperRunOptions o;
    o.progress_cb = lines.sink();
    // Only a watchdog: the grandchild sleeps 300 s.
    o.timeout_s = 60;
    QElapsedTimer clock;
    clock.start();
    const FasterWhisperWordItems r =
        _word_items_from_faster_whisper_subprocess(rt.dir().write("a.wav", "x"), o);
    // 30 s lies well below both the 60 s limit and the 300 s sleep. A run that waited for the
    // output to close would fail here, even if it still returned the words.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(r.word_items.size(), 3) << lines.lines.join("\n").toStdString();
    EXPECT_TRUE(
        wait_until([&] { return !process_alive(rt.pid_file("faster_whisper_grandchild")); }));
    EXPECT_TRUE(rt.work_dirs("purlo_fw_").isEmpty());
}

// Stop after the child has ended, its own child still running: the whole
// group ends.
TEST(Speech_FasterWhisperRun, StopAfterTheChildEndedEndsWhatItLeftRunning)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(
        with(json_object(kWords), "faster_whisper", json_object(R"({"grandchild": true})")));
    FasterWhisperRunOptions o;
    o.timeout_s = 60;
    // True only once the child has recorded its id and is no longer alive; 0 means it has not
    // started yet and must not be taken for ended.
    o.should_cancel = [&] {
        const qint64 child = rt.pid_file("faster_whisper_child");
        return child != 0 && !process_alive(child);
    };
    bool cancelled = false;
    try {
        _word_items_from_faster_whisper_subprocess(rt.dir().write("a.wav", "x"), o);
    } catch (const SubprocessCancellationRequested &) {
        cancelled = true;
    }
    // The stop request still counts although the child has ended by itself, so the run throws
    // instead of returning the words.
    EXPECT_TRUE(cancelled);
    // The direct child is already gone, so ending it alone would do nothing here; the grandchild
    // has to be reached through the group.
    EXPECT_TRUE(
        wait_until([&] { return !process_alive(rt.pid_file("faster_whisper_grandchild")); }));
}

// A kill during word-level timing leaves the folder inside the run folder,
// which the next start removes whole with the ended run's other temporaries.
TEST(Speech_FasterWhisperRun, TheWorkFolderLiesInTheRunFolder)
{
    SpeechWorkDir work(QStringLiteral("purlo_fw_"));
    // Both sides are made canonical so that symbolic links in the temporary path do not make the
    // same folder look like two.
    EXPECT_EQ(QDir(QFileInfo(work.path()).absolutePath()).canonicalPath(),
              QDir(_purlo_session_temp_dir()).canonicalPath());
    EXPECT_TRUE(QFileInfo(work.path()).fileName().startsWith("purlo_fw_"));
}

#include "speech/language_scan.h"
#include "speech/speech_work_dir.h"

#include "media_fixtures.h"
#include "speech_test_util.h"
#include "standin_runtime.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace purlo;
using namespace purlo::test;

namespace {

// Takes the object by value and returns the changed copy, so calls can be nested to set several
// keys. An existing key is replaced.
QJsonObject with(QJsonObject base, const char *key, const QJsonValue &value)
{
    base.insert(QLatin1String(key), value);
    return base;
}

// The probe values favour "en" while the WhisperX log line and segment say "de", so the result
// shows which of the two sources decided.
const char *kScan = R"({
  "language": "en", "language_probability": 0.9,
  "all_language_probs": [["en", 0.9], ["de", 0.05]],
  "whisperx_log_lines": ["Detected language: de (0.98) in first 30s of audio"],
  "segments": [{"language": "de", "words": []}]
})";

} // namespace

TEST(Speech_LanguageScan, ProbeScoresDecide)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(kScan));
    Lines lines;
    LanguageScanOptions o;
    o.progress_cb = lines.sink();
    const QStringList codes =
        detect_audio_languages_whisperx_mixed(media_fixture(audio_only_recipe(2.0)), o);
    EXPECT_EQ(codes, QStringList{"en"});
    // Two seconds make a single chunk, hence "1/1" and averages equal to the sums.
    EXPECT_EQ(
        lines.lines.join("\n").toStdString(),
        (QStringList{
             "Scanning audio for languages (1/1)...",
             "Language scan retry: WhisperX on 'cuda' failed; trying 'cpu'.",
             "Language confidence: en (sum=0.90, avg/chunk=0.90, max=0.90, n=1), de (sum=0.05, "
             "avg/chunk=0.05, max=0.05, n=1)",
             "Detected audio language(s): en"})
            .join("\n")
            .toStdString());
    // One transcription is recorded even though the progress lines name two devices.
    const auto transcribe = rt.calls_of("faster_whisper", "transcribe");
    ASSERT_EQ(transcribe.size(), 1);
    const QJsonObject opts = transcribe[0].value("options").toObject();
    EXPECT_EQ(opts.value("beam_size").toInt(), 1);
    EXPECT_EQ(opts.value("language_detection_segments").toInt(), 8);
    // The tool is given the cut chunk and not the source file.
    EXPECT_TRUE(transcribe[0].value("audio").toString().endsWith("/chunk_00.wav"));
    EXPECT_TRUE(rt.work_dirs("purlo_langscan_").isEmpty());
}

TEST(Speech_LanguageScan, WhisperxCountsWhenNoProbeValue)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    // Without the faster_whisper package no probe value can arrive, which leaves the decision to
    // the WhisperX counts.
    StandinRuntime rt(json_object(kScan), {.faster_whisper = false});
    Lines lines;
    LanguageScanOptions o;
    o.progress_cb = lines.sink();
    const QStringList codes =
        detect_audio_languages_whisperx_mixed(media_fixture(audio_only_recipe(2.0)), o);
    // de: the log line on both attempts and the segment; en: the document.
    EXPECT_EQ(codes, (QStringList{"de", "en"}));
    EXPECT_EQ(lines.lines.last(), "Detected audio language(s): de, en");
    // One run per device, in the order tried, so index 1 is the "cpu" attempt. It must not be
    // given a language, or its output would only echo that choice.
    const auto wx = rt.calls_of("whisperx");
    ASSERT_EQ(wx.size(), 2);
    EXPECT_FALSE(wx[1].value("argv").toArray().contains("--language"));
    EXPECT_TRUE(wx[1].value("cwd").toString().endsWith("/scan_00_0_cpu"));
}

TEST(Speech_LanguageScan, NothingToRunGivesNothing)
{
    StandinRuntime rt(json_object(kScan), {.python = false});
    Lines lines;
    LanguageScanOptions o;
    o.progress_cb = lines.sink();
    // With no interpreter the scan returns an empty list instead of throwing, and no "Detected"
    // line follows the first progress line.
    EXPECT_TRUE(
        detect_audio_languages_whisperx_mixed(media_fixture(audio_only_recipe(2.0)), o).isEmpty());
    EXPECT_EQ(lines.lines, QStringList{"Scanning audio for languages (1/1)..."});
    EXPECT_TRUE(detect_audio_languages_whisperx_mixed(rt.dir().file("missing.wav"), o).isEmpty());
}

TEST(Speech_LanguageScan, CancelBeforeTheFirstChunk)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(kScan));
    LanguageScanOptions o;
    o.should_cancel = [] { return true; };
    // Cancellation is an exception of its own, so a caller can tell it from an empty answer.
    EXPECT_THROW(detect_audio_languages_whisperx_mixed(media_fixture(audio_only_recipe(2.0)), o),
                 LanguageDetectionCancelled);
    EXPECT_TRUE(rt.calls().isEmpty());
    EXPECT_TRUE(rt.work_dirs("purlo_langscan_").isEmpty());
}

TEST(Speech_LanguageScan, CancelWhileWhisperxRunsEndsItsWholeTree)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(with(with(json_object(kScan), "fail_devices", QJsonArray{}), "whisperx",
                           json_object(R"({"grandchild": true, "sleep": 300})")));
    std::vector<bool> published;
    LanguageScanOptions o;
    o.set_active_process = [&](ChildProcessPtr p) { published.push_back(bool(p)); };
    // Becomes true only once the grandchild has written its process id, so the cancel lands while
    // the whole tree is running. It also ensures that the id checked below is a real one and not
    // 0, which process_alive would report as ended.
    o.should_cancel = [&] { return rt.pid_file("whisperx_grandchild") != 0; };
    EXPECT_THROW(detect_audio_languages_whisperx_mixed(media_fixture(audio_only_recipe(2.0)), o),
                 LanguageDetectionCancelled);
    // The process is published once while it runs, then a null pointer withdraws it, so the
    // receiver does not keep hold of an ended child.
    EXPECT_EQ(published, (std::vector<bool>{true, false}));
    // A killed process can take a moment to disappear, so this polls instead of checking once.
    EXPECT_TRUE(wait_until([&] { return !process_alive(rt.pid_file("whisperx_grandchild")); }));
    EXPECT_FALSE(process_alive(rt.pid_file("whisperx_child")));
    EXPECT_TRUE(rt.work_dirs("purlo_langscan_").isEmpty());
}

TEST(Speech_LanguageScan, UnremovableFolderKeepsTheAnswer)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(kScan));
    _set_speech_work_dir_remover([](const QString &) { return false; });
    QStringList codes;
    EXPECT_NO_THROW(
        codes = detect_audio_languages_whisperx_mixed(media_fixture(audio_only_recipe(2.0)), {}));
    // The replacement outlives this test unless it is cleared. EXPECT_NO_THROW catches an
    // exception and carries on, so this line is reached even when the scan throws.
    _set_speech_work_dir_remover({});
    EXPECT_EQ(codes, QStringList{"en"});
}

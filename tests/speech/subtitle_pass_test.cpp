// The transcription pass of subtitle creation: the real child through the
// stand-in runtime.

#include "speech/speech_work_dir.h"
#include "speech/subtitle_transcription_pass.h"

#include "media/tool_bindings.h"

#include "speech_test_util.h"
#include "standin_runtime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <atomic>
#include <thread>

using namespace purlo;
using namespace purlo::test;

namespace {

// Holds the state that the callbacks of a pass write to. run() captures this, so the object must
// outlive the pass. Only cancel is atomic, because a second thread sets it while the pass is
// polling it.
struct PassWorld
{
    QList<std::pair<int, QString>> progress;
    int cancelled_signals = 0;
    ChildProcessPtr proc;
    std::atomic<bool> cancel{false};

    SubtitlePassRun run(const StandinRuntime &rt)
    {
        SubtitlePassRun r;
        r.video_path = rt.dir().file("clip.wav");
        r.run_env = _wordlevel_subprocess_env();
        r.safe_video_stem = QStringLiteral("clip");
        r.cancelled = [this] { return cancel.load(); };
        r.set_proc = [this](ChildProcessPtr p) { proc = std::move(p); };
        r.progress = [this](int pct, const QString &msg) { progress.append({pct, msg}); };
        r.emit_cancelled = [this] { ++cancelled_signals; };
        return r;
    }
};

// segments is set over the caller's fixture and the other keys stay. No language is added, so a
// test that depends on the detected one has to pass it in.
QJsonObject one_segment(QJsonObject fixture = {})
{
    fixture.insert("segments",
                   QJsonArray{QJsonObject{{"start", 0.5}, {"end", 1.5}, {"text", "Hello there"}}});
    return fixture;
}

} // namespace

TEST(Speech_SubtitlePass, StepsMapIntoTheSlice)
{
    struct Case
    {
        int start, end, n, percent;
    };
    // The values fit start + 8 + 5 per step, held to end - 2, then to at least start + 1 and at
    // most 100. For 15..90, step 3 gives 15 + 8 + 15 = 38, step 13 gives 88 and step 40 stays
    // there, while a negative step counts as 0. Slices that are too narrow or reversed fall back
    // to start + 1: 10..12 gives 11 and 50..40 gives 51.
    const Case cases[] = {{15, 90, 0, 23},  {15, 90, 3, 38},  {15, 90, 13, 88},
                          {15, 90, 40, 88}, {15, 90, -4, 23}, {10, 12, 0, 11},
                          {10, 12, 9, 11},  {50, 40, 2, 51},  {98, 140, 5, 100}};
    for (const Case &c : cases)
        EXPECT_EQ(_subtitle_pass_step_percent(c.start, c.end, c.n), c.percent)
            << c.start << ".." << c.end << " step " << c.n;
}

TEST(Speech_SubtitlePass, WritesTheCuesAndReportsProgress)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(one_segment({{"language", "en"}}));
    PassWorld world;
    // The test does not make this nested folder, so the pass has to cope with a path that is not
    // there yet.
    const QString dir = rt.dir().file("work/lang_en");
    const SubtitlePassResult r =
        _run_faster_whisper_language_pass(world.run(rt), dir, "en", 15, 90);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_TRUE(r.output_path);
    EXPECT_EQ(*r.output_path, QDir(dir).filePath("clip.srt"));
    QFile f(*r.output_path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "1\n00:00:00,500 --> 00:00:01,500\nHello there\n");
    EXPECT_EQ(r.languages, QStringList{"en"});
    // The script is written into the pass folder and is still there afterwards. Removing the
    // folder is up to the caller.
    EXPECT_TRUE(QFileInfo::exists(QDir(dir).filePath("fw_lang_subs.py")));
    ASSERT_EQ(world.progress.size(), 3);
    EXPECT_EQ(world.progress[0],
              std::make_pair(15, QString("Loading faster-whisper (English)...")));
    EXPECT_EQ(world.progress[1],
              std::make_pair(23, QString("Speech model loaded. Starting transcription...")));
    // One segment is step 1 of the slice: 15 + 8 + 5 = 28.
    EXPECT_EQ(world.progress[2], std::make_pair(28, QString("Transcribing audio... (1 segments)")));
    // The pass returns with the process pointer still set. The worker's own tests expect it to be
    // null after a run, so the caller has to clear it.
    ASSERT_TRUE(world.proc);
    const auto audio = rt.calls_of("faster_whisper", "transcribe");
    ASSERT_EQ(audio.size(), 1);
    EXPECT_EQ(audio[0].value("audio").toString(), rt.dir().file("clip.wav"));
}

TEST(Speech_SubtitlePass, TailKeepsEighteenLinesAndTheLastResultWins)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    QStringList lines;
    for (int i = 1; i <= 25; ++i)
        lines << QStringLiteral("noise %1").arg(i);
    // A result line planted ahead of the script's own. If the first one won, the languages would
    // be de.
    lines << R"(__PURLO_JSON__{"languages": ["de"], "cues_written": 5})";
    StandinRuntime rt(one_segment(
        {{"faster_whisper", QJsonObject{{"print_lines", QJsonArray::fromStringList(lines)}}}}));
    PassWorld world;
    const SubtitlePassResult r =
        _run_faster_whisper_language_pass(world.run(rt), rt.dir().file("p"), "en", 15, 90);
    ASSERT_EQ(r.output_tail.size(), 18);
    EXPECT_TRUE(r.output_tail.last().startsWith(
        R"(__PURLO_JSON__{"languages": [], "segments_seen": 1, "cues_written": 1})"));
    // Only the newest 18 lines are kept, so the first ten noise lines have dropped out.
    EXPECT_EQ(r.output_tail.first(), "noise 11");
    // The script's own result has an empty language list, so this en is the language given to the
    // pass.
    EXPECT_EQ(r.languages, QStringList{"en"});
    EXPECT_TRUE(r.output_path);
}

TEST(Speech_SubtitlePass, LanguagesAreNormalisedAndSorted)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(R"({"language": "English", "segments": [],
        "all_language_probs": [["fr", 0.5], ["mixed", 0.3], ["", 0.2]]})"));
    PassWorld world;
    const SubtitlePassResult r =
        _run_faster_whisper_language_pass(world.run(rt), rt.dir().file("p"), "en", 15, 90);
    // English is turned into en, while mixed and the empty name are dropped whatever their
    // probability.
    EXPECT_EQ(r.languages, (QStringList{"en", "fr"}));
    // Zero cues: no output, though the empty file is there.
    EXPECT_FALSE(r.output_path);
    EXPECT_TRUE(QFileInfo::exists(rt.dir().file("p/clip.srt")));
    EXPECT_EQ(r.exit_code, 0);
}

TEST(Speech_SubtitlePass, PayloadReadingKeepsWhatCameBeforeAnError)
{
    int cues = 0;
    QStringList langs;
    // The count is taken before the languages are looked at, so 4 stays although 7 is not a list.
    _read_subtitle_pass_payload(R"({"cues_written": 4, "languages": 7})", cues, langs);
    EXPECT_EQ(cues, 4);
    EXPECT_TRUE(langs.isEmpty());
    cues = 0;
    // A null count reads as 0, and a null entry is skipped without losing the names around it.
    _read_subtitle_pass_payload(R"({"cues_written": null, "languages": ["English", null, "fr"]})",
                                cues, langs);
    EXPECT_EQ(cues, 0);
    EXPECT_EQ(langs, (QStringList{"en", "fr"}));
    _read_subtitle_pass_payload("not json", cues, langs);
    EXPECT_EQ(cues, 0);
}

TEST(Speech_SubtitlePass, FailingChildKeepsThePassLanguage)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(R"({"model_not_cached": true})"));
    PassWorld world;
    const SubtitlePassResult r =
        _run_faster_whisper_language_pass(world.run(rt), rt.dir().file("p"), "en", 15, 90);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(r.output_path);
    // A child that fails this early prints no result line, so the languages fall back to the one
    // the pass was asked for.
    EXPECT_EQ(r.languages, QStringList{"en"});
    EXPECT_TRUE(r.output_tail.join('\n').contains("model is not cached locally"));
}

TEST(Speech_SubtitlePass, MissingInterpreterGives127)
{
    // All parts of the runtime are switched off, so this test needs no Python and runs without the
    // check the others start with.
    StandinRuntime rt(one_segment(), StandinRuntime::Parts{false, false, false});
    PassWorld world;
    const SubtitlePassResult r =
        _run_faster_whisper_language_pass(world.run(rt), rt.dir().file("p"), "en", 15, 90);
    // 127 is the shell's code for a command that was not found. The pass returns it before its
    // first progress report and without starting a process.
    EXPECT_EQ(r.exit_code, 127);
    EXPECT_EQ(r.output_tail, QStringList{"faster-whisper runtime not found"});
    EXPECT_TRUE(world.progress.isEmpty());
    EXPECT_FALSE(world.proc);
}

TEST(Speech_SubtitlePass, CancelKillsTheChildTree)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(
        one_segment({{"faster_whisper", QJsonObject{{"sleep", 60}, {"grandchild", true}}}}));
    PassWorld world;
    // The pass blocks this thread, so the cancel has to come from another. It waits for the
    // grandchild, because an earlier cancel would not show that the whole tree is stopped.
    std::thread canceller([&] {
        wait_until([&] { return rt.pid_file("faster_whisper_grandchild") > 0; });
        world.cancel = true;
    });
    const SubtitlePassResult r =
        _run_faster_whisper_language_pass(world.run(rt), rt.dir().file("p"), "en", 15, 90);
    // A std::thread that is still joinable when destroyed ends the program, so the join comes
    // before any check.
    canceller.join();
    EXPECT_EQ(r.exit_code, SUBTITLE_PASS_CANCELLED);
    EXPECT_FALSE(r.output_path);
    // Unlike a failed child, a cancelled pass does not fall back to its own language.
    EXPECT_TRUE(r.languages.isEmpty());
    EXPECT_EQ(world.cancelled_signals, 1);
    // The processes may take a moment to disappear after the pass has returned, so this polls.
    EXPECT_TRUE(wait_until(
        [&] {
            return !process_alive(rt.pid_file("faster_whisper_child")) &&
                   !process_alive(rt.pid_file("faster_whisper_grandchild"));
        },
        10000));
}

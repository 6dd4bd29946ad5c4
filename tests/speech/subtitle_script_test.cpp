// The carried subtitle script run by the real python3 against the stand-in
// faster_whisper package.

#include "speech/carried_scripts.h"

#include "speech_test_util.h"
#include "standin_runtime.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

using namespace purlo;
using namespace purlo::test;

namespace {

// srt is empty both for a missing file and for one without cues, so srt_exists tells the two
// apart.
struct ScriptRun
{
    int exit_code = -1;
    QString output;
    bool srt_exists = false;
    QByteArray srt;
};

ScriptRun run_script(const StandinRuntime &rt, const QString &text = _fw_lang_subs_script_text())
{
    const QString script = rt.dir().file("fw_lang_subs.py");
    _write_script_file(script, text);
    const QString out = rt.dir().file("out.srt");
    // One runtime can serve several runs, as in the cue cases. Without this, the file of the run
    // before could pass for the result of a script that wrote nothing.
    QFile::remove(out);
    QProcess p;
    // A Python traceback goes to stderr and the step lines to stdout. Merging them lets the tests
    // search one text for both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The language is passed with spaces and capitals on purpose. The fallback test checks that
    // transcribe receives plain en.
    p.start(rt.python(), {"-u", script, rt.dir().file("clip.wav"), out, QStringLiteral(" EN ")});
    p.waitForFinished(60000);
    ScriptRun r;
    r.exit_code = p.exitCode();
    r.output = QString::fromUtf8(p.readAll());
    QFile f(out);
    r.srt_exists = f.exists();
    if (f.open(QIODevice::ReadOnly))
        r.srt = f.readAll();
    return r;
}

QJsonObject word(const char *text, double start, double end)
{
    return {{"word", text}, {"start", start}, {"end", end}};
}

QJsonObject segment(double start, double end, const char *text, const QJsonArray &words)
{
    return {{"start", start}, {"end", end}, {"text", text}, {"words", words}};
}

// Lays the words end to end, word i running from i * each to (i + 1) * each. With no pause between
// them, a new cue in these cases cannot come from a gap.
QJsonArray spaced(const QStringList &texts, double each)
{
    QJsonArray out;
    for (int i = 0; i < texts.size(); ++i)
        out.append(QJsonObject{{"word", texts[i]}, {"start", i * each}, {"end", (i + 1) * each}});
    return out;
}

// A null srt marks the case whose expected text is put together in the loop, while an empty string
// means a file without cues.
struct CueCase
{
    const char *name;
    QJsonArray segments;
    const char *srt;
};

} // namespace

TEST(Speech_SubtitleScript, CueBuilderCases)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    // Two words of 30 letters stay in one cue of 61 characters. The length rule case splits
    // sooner: seven words of five letters make 41 characters, the eighth would make 47, so the cue
    // closes after sigma at 7 * 0.3 = 2.1 s.
    const QString thirty_a = QString(30, u'a');
    const QString thirty_b = QString(30, u'b');
    // In the first case a pause of 1.1 s follows So, and the cue starts at 10.9, half a second
    // before listen at 11.4, instead of at 10.0. A question and its answer share one cue as two
    // dashed lines, whereas a plain sentence end starts a new cue. Words timed after their
    // segment's end are ignored in favour of the segment's own text and times. A negative start
    // becomes 0, and 3723.4567 s is one hour, two minutes and 3.457 s after rounding.
    const std::vector<CueCase> cases = {
        {"lead-in merged",
         {segment(10.0, 14.0, "So listen to me",
                  {word("So", 10.0, 10.3), word("listen", 11.4, 11.7), word("to", 11.75, 11.9),
                   word("me", 12.0, 12.3)})},
         "1\n00:00:10,900 --> 00:00:12,300\nSo listen to me\n"},
        {"dialogue",
         {segment(1.0, 4.0, "Are you okay? I think so.",
                  {word("Are", 1.0, 1.2), word("you", 1.2, 1.4), word("okay?", 1.4, 1.8),
                   word("I", 2.0, 2.1), word("think", 2.1, 2.4), word("so.", 2.4, 2.8)})},
         "1\n00:00:01,000 --> 00:00:02,800\n- Are you okay?\n- I think so.\n"},
        {"length rule",
         {segment(0.0, 3.0, "ten words",
                  spaced({"alpha", "bravo", "delta", "gamma", "kappa", "omega", "sigma", "theta",
                          "lemon", "mango"},
                         0.3))},
         "1\n00:00:00,000 --> 00:00:02,100\nalpha bravo delta gamma kappa omega sigma\n\n"
         "2\n00:00:02,100 --> 00:00:03,000\ntheta lemon mango\n"},
        {"two long words", {segment(0.0, 2.0, "long", spaced({thirty_a, thirty_b}, 0.5))}, nullptr},
        {"sentence end",
         {segment(0.0, 2.0, "We are done. Next one",
                  spaced({"We", "are", "done.", "Next", "one"}, 0.2))},
         "1\n00:00:00,000 --> 00:00:00,600\nWe are done.\n\n"
         "2\n00:00:00,600 --> 00:00:01,000\nNext one\n"},
        {"words after the end",
         {segment(5.0, 6.0, "Late words", {word("late", 7.0, 7.5)})},
         "1\n00:00:05,000 --> 00:00:06,000\nLate words\n"},
        {"negative time",
         {segment(-2.0, 1.0, "Early", {})},
         "1\n00:00:00,000 --> 00:00:01,000\nEarly\n"},
        {"hours",
         {segment(3723.4567, 3724.0, "Late", {})},
         "1\n01:02:03,457 --> 01:02:04,000\nLate\n"},
        {"no segments", {}, ""},
    };
    StandinRuntime rt;
    for (const CueCase &c : cases) {
        SCOPED_TRACE(c.name);
        rt.set_fixture({{"language", "en"}, {"segments", c.segments}});
        const ScriptRun r = run_script(rt);
        EXPECT_EQ(r.exit_code, 0) << r.output.toStdString();
        ASSERT_TRUE(r.srt_exists);
        // The cue ends with its last word at 2 * 0.5 = 1.0 s and not with the segment at 2.0 s.
        const QString expected =
            c.srt ? QString::fromUtf8(c.srt)
                  : "1\n00:00:00,000 --> 00:00:01,000\n" + thirty_a + " " + thirty_b + "\n";
        EXPECT_EQ(QString::fromUtf8(r.srt), expected);
    }
}

TEST(Speech_SubtitleScript, ZeroSegmentsGiveAnEmptyFileAndTheLanguages)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    // fr at 0.12 is reported and de at 0.05 is not, so the script's limit for a further language
    // lies between these two.
    StandinRuntime rt(json_object(R"({"language": "en", "segments": [],
        "all_language_probs": [["en", 0.8], ["fr", 0.12], ["de", 0.05]]})"));
    const ScriptRun r = run_script(rt);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.srt_exists);
    // The file is made even without cues, which is why the pass goes by cues_written and not by
    // the file's existence.
    EXPECT_EQ(r.srt.size(), 0);
    EXPECT_EQ(r.output.count("__PURLO_STEP__"), 1);
    EXPECT_TRUE(r.output.contains("__PURLO_STEP__0\n"));
    EXPECT_TRUE(r.output.contains(
        R"(__PURLO_JSON__{"languages": ["en", "fr"], "segments_seen": 0, "cues_written": 0})"))
        << r.output.toStdString();
}

TEST(Speech_SubtitleScript, SkippedSegmentsMakeStepCountsJump)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt;
    // The fourth segment has no length and the fifth only blanks, so neither gives a cue or a step
    // line. Both still count as seen, which makes the steps go from 3 to 6 and ends with 6 seen
    // and 4 written.
    rt.set_fixture({{"segments", QJsonArray{segment(0, 1, "one", {}), segment(1, 2, "two", {}),
                                            segment(2, 3, "three", {}), segment(3, 3, "same", {}),
                                            segment(4, 5, "  ", {}), segment(5, 6, "six", {})}}});
    const ScriptRun r = run_script(rt);
    EXPECT_TRUE(r.output.contains("__PURLO_STEP__3\n__PURLO_STEP__6\n")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(R"("segments_seen": 6, "cues_written": 4)"));
}

TEST(Speech_SubtitleScript, CudaFailureFallsBackToCpu)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt;
    rt.set_fixture({{"segments", QJsonArray{segment(0, 1, "hi", {})}}});
    const ScriptRun r = run_script(rt);
    EXPECT_EQ(r.exit_code, 0);
    const auto models = rt.calls_of("faster_whisper", "model");
    // The failed attempt on cuda is logged too, so a fallback shows as two model entries, cuda
    // first.
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[0].value("device").toString(), "cuda");
    EXPECT_EQ(models[1].value("device").toString(), "cpu");
    EXPECT_EQ(models[1].value("compute_type").toString(), "int8");
    // The pass reads step 0 as the model being loaded, so it must come once for the two attempts.
    EXPECT_EQ(r.output.count("__PURLO_STEP__0"), 1);
    const auto lookups = rt.calls_of("faster_whisper", "download_model");
    // The cached model is looked up once for both devices. local_files_only keeps the lookup from
    // starting a download.
    ASSERT_EQ(lookups.size(), 1);
    EXPECT_EQ(lookups[0].value("model").toString(), "large-v3");
    EXPECT_TRUE(lookups[0].value("local_files_only").toBool());
    const auto runs = rt.calls_of("faster_whisper", "transcribe");
    ASSERT_EQ(runs.size(), 1);
    const QJsonObject o = runs[0].value("options").toObject();
    EXPECT_EQ(o.value("language").toString(), "en");
    EXPECT_EQ(o.value("task").toString(), "transcribe");
    EXPECT_TRUE(o.value("word_timestamps").toBool());
    EXPECT_TRUE(o.value("vad_filter").toBool());
    EXPECT_FALSE(o.value("condition_on_previous_text").toBool());
    // This and the two values after it are the defaults that the settings test finds in the script
    // text, here seen arriving at the transcribe call.
    EXPECT_EQ(o.value("beam_size").toInt(), 3);
    EXPECT_EQ(o.value("best_of").toInt(), 3);
    EXPECT_DOUBLE_EQ(o.value("no_speech_threshold").toDouble(), 0.6);
}

TEST(Speech_SubtitleScript, ModelMissingFromTheCacheEndsWithATraceback)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(json_object(R"({"model_not_cached": true})"));
    const ScriptRun r = run_script(rt);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.output.contains("Traceback"));
    EXPECT_TRUE(r.output.contains("faster-whisper large-v3 model is not cached locally"));
    // The script stops before it makes the output file or prints a result line, so a caller has
    // only the exit code and the traceback to go by.
    EXPECT_FALSE(r.output.contains("__PURLO_JSON__"));
    EXPECT_FALSE(r.srt_exists);
}

TEST(Speech_SubtitleScript, SettingsAreFilledIn)
{
    // Looks at the script text alone and runs nothing, so it needs no Python. The threshold is
    // written with three decimals, 0.6 as 0.600, and the C++ bool has to come out as Python's
    // capitalised True or False.
    const QString defaults = _fw_lang_subs_script_text();
    EXPECT_TRUE(defaults.contains("VAD_FILTER = True\n"));
    EXPECT_TRUE(defaults.contains("BEAM_SIZE = 3\n"));
    EXPECT_TRUE(defaults.contains("BEST_OF = 3\n"));
    EXPECT_TRUE(defaults.contains("NO_SPEECH_THRESHOLD = 0.600\n"));
    EXPECT_TRUE(defaults.contains("download_model('large-v3', local_files_only=True)"));
    EXPECT_FALSE(defaults.contains("@"));

    SubtitleScriptSettings s;
    s.vad_filter = false;
    // Values out of range are moved to the nearest limit instead of being refused: 0 and -4 both
    // become 1, and a threshold of 1.7 becomes 1.000.
    s.beam_size = 0;
    s.best_of = -4;
    s.no_speech_threshold = 1.7;
    const QString filled = _fw_lang_subs_script_text(s);
    EXPECT_TRUE(filled.contains("VAD_FILTER = False\n"));
    EXPECT_TRUE(filled.contains("BEAM_SIZE = 1\n"));
    EXPECT_TRUE(filled.contains("BEST_OF = 1\n"));
    EXPECT_TRUE(filled.contains("NO_SPEECH_THRESHOLD = 1.000\n"));
}

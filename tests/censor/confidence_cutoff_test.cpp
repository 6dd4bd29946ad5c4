/*
 * Checks which source supplies the word confidence cut-off and what number comes out of it. The
 * fixture gives a test its own settings folder and clears the cut-off variables; the test then
 * writes settings, sets variables or passes matched words, resolves, and compares the value and
 * the source label. The last two tests skip the fixture and feed labelled samples straight to the
 * function that derives a cut-off from them.
 */
#include "censor/confidence_cutoff.h"

#include "env_guard.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace purlo
{
namespace
{

QVariantMap sample(const QVariant &confidence, const QVariant &label,
                   const char *label_key = "pass")
{
    return QVariantMap{{"confidence", confidence}, {QString::fromLatin1(label_key), label}};
}

// Places one occurrence of a single word at each full second, half a second long: the second runs
// from 1.0 to 1.5. An invalid variant gives an occurrence without a confidence key.
QVariantMap occurrences(const QList<QVariant> &confidences)
{
    QVariantList list;
    double t = 0.0;
    for (const QVariant &c : confidences) {
        QVariantMap rec{{"start_s", t}, {"end_s", t + 0.5}};
        if (c.isValid())
            rec.insert("confidence", c);
        list.append(rec);
        t += 1.0;
    }
    return QVariantMap{{"heck", list}};
}

class Censor_Cutoff : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without this, settings or variables of the machine that runs the tests could decide the
        // result.
        env.set("LOCALAPPDATA", dir.path().toUtf8())
            .unset("PURLO_WORD_CONFIDENCE_CUTOFF")
            .unset("PURLO_WORD_CONFIDENCE_CUTOFF_PRECISE")
            .unset("PURLO_WORD_CONFIDENCE_CUTOFF_FAST")
            .unset("PURLO_WORD_CONFIDENCE_CALIBRATION_JSON");
    }
    void config(const QByteArray &json) { dir.write("Purlo/config.json", json); }
    WordConfidenceCutoff resolve(const QString &engine = {}, const QVariantMap &matched = {}) const
    {
        const QVariantMap meta{{"engine", engine}};
        return _resolve_word_confidence_cutoff(matched, &meta);
    }

    test::TempDir dir;
    test::EnvGuard env;
};

void expect_cutoff(const WordConfidenceCutoff &got, std::optional<double> cutoff,
                   const char *source)
{
    EXPECT_EQ(got.source, QString::fromLatin1(source));
    // This leaves only the helper, not the calling test. It also guards the dereference below:
    // once both sides agree on having a value, testing `cutoff` is enough.
    ASSERT_EQ(got.cutoff.has_value(), cutoff.has_value()) << source;
    if (cutoff) {
        EXPECT_DOUBLE_EQ(*got.cutoff, *cutoff) << source;
    }
}

// The percentage is divided by 100 and held within 0 to 1, so 150 gives 1.0 and -5 gives 0.0. A
// missing or unreadable one gives 0.2 and still counts as custom. Outer spaces are ignored in the
// mode and the number, and case in the mode.
TEST_F(Censor_Cutoff, CustomPercentWinsOverEverything)
{
    env.set("PURLO_WORD_CONFIDENCE_CUTOFF", "0.4");
    struct {
        const char *json;
        double cutoff;
    } cases[] = {
        {R"({"word_level_confidence_cutoff_mode":"custom","word_level_confidence_cutoff_percent":35})",
         0.35},
        {R"({"word_level_confidence_cutoff_mode":"  CuStom ","word_level_confidence_cutoff_percent":35})",
         0.35},
        {R"({"word_level_confidence_cutoff_mode":"custom","word_level_confidence_cutoff_percent":150})",
         1.0},
        {R"({"word_level_confidence_cutoff_mode":"custom","word_level_confidence_cutoff_percent":-5})",
         0.0},
        {R"({"word_level_confidence_cutoff_mode":"custom","word_level_confidence_cutoff_percent":"abc"})",
         0.2},
        {R"({"word_level_confidence_cutoff_mode":"custom","word_level_confidence_cutoff_percent":" 42.5 "})",
         0.425},
        {R"({"word_level_confidence_cutoff_mode":"custom"})", 0.2},
    };
    for (const auto &c : cases) {
        config(c.json);
        expect_cutoff(resolve("fast"), c.cutoff, "config:custom_percent");
    }
}

// The variable may hold a fraction or a percentage: 0.4, 40 and 4e1 all mean 0.4.
TEST_F(Censor_Cutoff, EnvironmentForAnyEngine)
{
    config(
        R"({"word_level_confidence_cutoff_mode":"auto","word_level_confidence_cutoff_fast":0.9})");
    for (const char *value : {"0.4", "40", " 4e1 "}) {
        env.set("PURLO_WORD_CONFIDENCE_CUTOFF", value);
        expect_cutoff(resolve("fast"), 0.4, "env:any");
    }
    // Unlike the custom percentage, 150 is not clamped here: the variable is passed over and the
    // setting for the engine decides.
    env.set("PURLO_WORD_CONFIDENCE_CUTOFF", "150");
    expect_cutoff(resolve("fast"), 0.9, "config:fast");
}

// Engine names are grouped before the lookup, ignoring case and outer spaces: whisperx and
// accurate read the precise variable. faster-whisper counts as fast, so it finds nothing here, and
// neither does an unknown name.
TEST_F(Censor_Cutoff, EnvironmentPerEngine)
{
    env.set("PURLO_WORD_CONFIDENCE_CUTOFF_PRECISE", "0.3");
    expect_cutoff(resolve("whisperx"), 0.3, "env:precise");
    expect_cutoff(resolve(" Accurate "), 0.3, "env:precise");
    expect_cutoff(resolve("faster-whisper"), std::nullopt, "none");
    expect_cutoff(resolve("other"), std::nullopt, "none");
}

TEST_F(Censor_Cutoff, SettingsPerEngine)
{
    config(R"({"word_level_confidence_cutoff_precise":0.45})");
    expect_cutoff(resolve("precise"), 0.45, "config:precise");
    config(R"({"word_confidence_cutoff_fast":50})");
    expect_cutoff(resolve("faster_whisper"), 0.5, "config:fast");
    // A present first key that does not read hides the second one.
    config(
        R"({"word_level_confidence_cutoff_precise":"abc","word_confidence_cutoff_precise":0.5})");
    expect_cutoff(resolve("precise"), std::nullopt, "none");
    // No engine label: per-engine keys are not read.
    config(R"({"word_level_confidence_cutoff_precise":0.45})");
    expect_cutoff(resolve(""), std::nullopt, "none");
}

// The engine's own section is tried first, then default. The source names the engine that was
// asked for, not the section that answered, so a fast run served by default still reports
// calibration:fast. The suffix "explicit" marks a cut-off written down as a number; without it,
// the number was worked out from samples.
TEST_F(Censor_Cutoff, CalibrationSections)
{
    struct {
        const char *engine;
        const char *json;
        std::optional<double> cutoff;
        const char *source;
    } cases[] = {
        {"fast", R"({"word_level_confidence_calibration":{"default":{"cutoff":55}}})", 0.55,
         "calibration:fast:explicit"},
        {"",
         R"({"word_level_confidence_calibration":{"default":{"threshold":0.25},"fast":{"cutoff":0.9}}})",
         0.25, "calibration:default:explicit"},
        {"fast", R"({"word_level_confidence_calibration":{"fast":null,"default":{"cutoff":0.6}}})",
         0.6, "calibration:fast:explicit"},
        {"fast",
         R"({"word_level_confidence_calibration":{"fast":{"cutoff":0.7},"default":{"cutoff":0.6}}})",
         0.7, "calibration:fast:explicit"},
        {"precise",
         R"({"word_level_confidence_calibration":{"precise":[{"confidence":0.5,"pass":true},{"confidence":0.8,"pass":true}]}})",
         0.5, "calibration:precise"},
        // Only fail samples: the next section decides.
        {"precise",
         R"({"word_level_confidence_calibration":{"precise":[{"confidence":0.5,"pass":false}],"default":{"cutoff":0.2}}})",
         0.2, "calibration:precise:explicit"},
        {"precise",
         R"({"word_level_confidence_calibration":{"precise":{"samples":"x"},"default":7}})",
         std::nullopt, "none"},
        // JSON keeps 1 and 1.0 apart: only the integer label passes.
        {"",
         R"({"word_level_confidence_calibration":{"default":{"target_recall":1,"samples":[
             {"confidence":0.5,"pass":1.0},{"confidence":0.7,"pass":1}]}}})",
         0.7, "calibration:default"},
        {"", R"({"word_level_confidence_calibration":{"cutoff":0.5}})", std::nullopt, "none"},
        {"", R"({"word_level_confidence_calibration":[{"cutoff":0.5}]})", std::nullopt, "none"},
    };
    for (const auto &c : cases) {
        config(c.json);
        expect_cutoff(resolve(QString::fromLatin1(c.engine)), c.cutoff, c.source);
    }
}

// The target of 60 is read as 0.6. Three samples pass, at 0.5, 0.7 and 0.9. A cut-off of 0.7 keeps
// two of them, or 0.67, while 0.9 keeps only one, or 0.33, so 0.7 is the highest that will do.
TEST_F(Censor_Cutoff, CalibrationSamplesWithTarget)
{
    config(R"({"word_level_confidence_calibration":{"default":{"target_recall":60,"samples":[
        {"confidence":0.5,"pass":true},{"confidence":0.7,"ok":"yes"},
        {"score":0.9,"label":"PASS"},{"probability":0.6,"pass":"fail"}]}}})");
    expect_cutoff(resolve(""), 0.7, "calibration:default");
}

// The file is used when the settings calibration is empty or absent; spaces around its path are
// ignored.
TEST_F(Censor_Cutoff, CalibrationFileFromEnvironment)
{
    const QString file = dir.write("calibration.json", R"({"default":{"cutoff":0.3}})");
    env.set("PURLO_WORD_CONFIDENCE_CALIBRATION_JSON", (" " + file + " ").toUtf8());
    config(R"({"word_level_confidence_calibration":{}})");
    expect_cutoff(resolve(""), 0.3, "calibration:default:explicit");
    config("{}");
    expect_cutoff(resolve(""), 0.3, "calibration:default:explicit");

    // A non-empty settings calibration keeps the file unread.
    config(R"({"word_level_confidence_calibration":{"fast":{"cutoff":0.9}}})");
    // The settings hold only a fast section, which a run without an engine label does not read.
    // The gap is not filled with the file's 0.3.
    expect_cutoff(resolve(""), std::nullopt, "none");
    config(R"({"word_level_confidence_calibration":[1]})");
    expect_cutoff(resolve(""), std::nullopt, "none");

    // With empty settings the file counts again: a list, broken JSON and a missing file all end in
    // no cut-off.
    config("{}");
    dir.write("calibration.json", "[1, 2]");
    expect_cutoff(resolve(""), std::nullopt, "none");
    dir.write("calibration.json", "{ not json");
    expect_cutoff(resolve(""), std::nullopt, "none");
    env.set("PURLO_WORD_CONFIDENCE_CALIBRATION_JSON", dir.file("missing.json").toUtf8());
    expect_cutoff(resolve(""), std::nullopt, "none");
}

TEST_F(Censor_Cutoff, RuntimeSources)
{
    const QVariantMap meta{{"engine", "fast"}, {"word_confidence_runtime_cutoff", 0.42}};
    const QVariantMap matched = occurrences({0.9});
    expect_cutoff(_resolve_word_confidence_cutoff(matched, &meta), 0.42, "runtime_all_words_q20");

    // Sorted, these are 0.1, 0.3, 0.5, 0.7 and 0.9; entry round(0.2 * 4) = 1, counted from 0, is
    // 0.3.
    expect_cutoff(resolve("", occurrences({0.9, 0.1, 0.5, 0.7, 0.3})), 0.3, "runtime_q20");
    expect_cutoff(resolve("", occurrences({QVariant(), QVariant()})), std::nullopt, "none");
    expect_cutoff(resolve("", {}), std::nullopt, "none");
    expect_cutoff(_resolve_word_confidence_cutoff({}, nullptr), std::nullopt, "none");
}

// Counts 3 and 4 lie on either side of a rounding step: 0.4 goes to 0 and 0.6 to 1. The product
// never ends in .5, so no tie can arise.
TEST_F(Censor_Cutoff, QuantileIndex)
{
    // Confidences 0.01 .. 0.0n: the 20 % quantile is entry round(0.2 * (n - 1)).
    const std::pair<int, int> cases[] = {{1, 0}, {2, 0},  {3, 0},  {4, 1},  {5, 1},
                                         {6, 1}, {10, 2}, {11, 2}, {13, 2}, {14, 3}};
    for (const auto &[n, index] : cases) {
        // Filled from high to low, so the expected entry comes out only if the values get sorted.
        QList<QVariant> values;
        for (int i = n; i >= 1; --i)
            values.append(i / 100.0);
        expect_cutoff(resolve("", occurrences(values)), (index + 1) / 100.0, "runtime_q20");
    }
}

// The result is the highest sample confidence that still keeps the target share of the pass
// samples. For a target of 0.6, 0.7 keeps two of three; for 1.0 all must stay, which leaves 0.5.
TEST(Censor_LabeledSamples, RecallRule)
{
    const QVariantList base{sample(0.5, true), sample(0.7, true), sample(0.9, true),
                            sample(0.6, false)};
    EXPECT_EQ(_confidence_cutoff_from_labeled_samples(base, 0.6), 0.7);
    EXPECT_EQ(_confidence_cutoff_from_labeled_samples(base, 1.0), 0.5);
    EXPECT_EQ(_confidence_cutoff_from_labeled_samples(base, 7.0), 0.5); // clamped to 1
    // The confidence of a fail sample is a candidate too: with a target of 0 no pass has to stay,
    // so 0.9 wins. With no pass sample at all there is no result.
    EXPECT_EQ(_confidence_cutoff_from_labeled_samples({sample(0.5, true), sample(0.9, false)}, 0),
              0.9);
    EXPECT_EQ(_confidence_cutoff_from_labeled_samples({sample(0.5, false)}, 0.5), std::nullopt);
    EXPECT_EQ(_confidence_cutoff_from_labeled_samples({}, 0.5), std::nullopt);

    // The passes run from 0.30 to 0.79. A cut-off of 0.31 keeps 49 of 50, exactly the target of
    // 0.98, while 0.32 would keep only 48.
    QVariantList fifty;
    for (int i = 0; i < 50; ++i)
        fifty.append(sample(0.3 + i * 0.01, true));
    fifty.append(sample(0.95, false));
    fifty.append(sample(0.1, false));
    EXPECT_DOUBLE_EQ(*_confidence_cutoff_from_labeled_samples(fifty, 0.98), 0.31);
}

// Text labels ignore case and outer spaces. Numbers are stricter: the integer 1 passes, but 0 and
// 1.0 are skipped.
TEST(Censor_LabeledSamples, LabelsAndConfidences)
{
    struct {
        QVariant label;
        std::optional<bool> pass; // no value: the sample is skipped
    } cases[] = {
        {true, true},
        {false, false},
        {1, true},
        {0, std::nullopt},
        {1.0, std::nullopt},
        {QStringLiteral(" PASS "), true},
        {QStringLiteral("ok"), true},
        {QStringLiteral("Yes"), true},
        {QStringLiteral("1"), true},
        {QStringLiteral("true"), true},
        {QStringLiteral("fail"), false},
        {QStringLiteral("FALSE"), false},
        {QStringLiteral("0"), false},
        {QStringLiteral("no"), false},
        {QStringLiteral("maybe"), std::nullopt},
        {QString(), std::nullopt},
        {QVariant::fromValue(nullptr), std::nullopt},
        {QVariantList{1}, std::nullopt},
    };
    for (const auto &c : cases) {
        // Alone, only a pass sample gives a cut-off. Beside a pass at 0.3 and
        // at target 0 the largest candidate wins: 0.4 unless the sample was skipped.
        const auto alone = _confidence_cutoff_from_labeled_samples({sample(0.4, c.label)}, 1.0);
        const auto beside =
            _confidence_cutoff_from_labeled_samples({sample(0.4, c.label), sample(0.3, true)}, 0);
        const std::string name = c.label.toString().toStdString();
        // A skipped sample has no value here, which does not equal true, so it takes the other
        // branch together with the fails.
        if (c.pass == true) {
            EXPECT_EQ(alone, 0.4) << name;
        } else {
            EXPECT_EQ(alone, std::nullopt) << name;
            EXPECT_EQ(beside, c.pass.has_value() ? 0.4 : 0.3) << name;
        }
    }
    // The label key order is pass, ok, label; presence decides.
    EXPECT_EQ(_confidence_cutoff_from_labeled_samples(
                  {QVariantMap{{"confidence", 0.4}, {"pass", "maybe"}, {"ok", true}}}, 1.0),
              std::nullopt);
    // Confidence keys: confidence, score, probability; percentages read as such.
    EXPECT_EQ(
        _confidence_cutoff_from_labeled_samples({QVariantMap{{"score", 40}, {"pass", true}}}, 1.0),
        0.4);
    // An unreadable confidence hides the readable score beside it, so the sample is dropped.
    EXPECT_EQ(_confidence_cutoff_from_labeled_samples(
                  {QVariantMap{{"confidence", "x"}, {"score", 0.3}, {"pass", true}}}, 1.0),
              std::nullopt);
    EXPECT_EQ(_confidence_cutoff_from_labeled_samples({QVariant(5), QVariantList{}}, 1.0),
              std::nullopt);
}

} // namespace
} // namespace purlo

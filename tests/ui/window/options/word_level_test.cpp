/*
 * Checks the word-level part of the options window: which controls can be used, which are shown,
 * and what clicks and starts store. The tests open a window on settings of their own, drive its
 * boxes and compare both the widgets and the saved JSON. Some force the boxes into a state to
 * reach one rule, while the last lays out imitation engine files and uses mouse clicks, so
 * enabling and visibility come from what is found on disk. The engine lookup is cached, so it has
 * to be reset whenever those files change.
 */
#include "options_world.h"

#include "media/faster_whisper_check.h"
#include "model/processing_defaults.h"
#include "runtime/file_writes.h"
#include "runtime/speech_runtime_folders.h"
#include "subtitles/asr_languages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test::options;

namespace {

// Asks the program's own list for the engine, so the test can leave out a language that the engine
// does not offer.
bool engine_lists(const QString &mode, const QString &code)
{
    for (const LanguageChoice &c : _word_level_asr_language_choices(mode))
        if (c.first == code)
            return true;
    return false;
}

} // namespace

TEST(Options_WordLevel, EngineClicksKeepOneCheckedAndStoreTheEngine)
{
    OwnSettings own;
    OptionsWindow s;
    WindowControls &c = s.w().ui();
    s.w().show();
    c.chk_censor->setChecked(true);
    // Enabled by hand because click() does nothing on a disabled button, and the test sets up no
    // engine that would enable them.
    c.chk_word_level->setEnabled(true);
    c.chk_mode_fast->setEnabled(true);
    c.chk_mode_accurate->setEnabled(true);
    c.chk_mode_fast->setChecked(true);
    // The box is already checked, so a plain toggle would clear it. Clicking the chosen engine
    // must leave it chosen, as one of the pair has to stay on.
    c.chk_mode_fast->click();
    EXPECT_TRUE(c.chk_mode_fast->isChecked());
    EXPECT_FALSE(c.chk_mode_accurate->isChecked());
    EXPECT_EQ(stored().value("word_timing_engine").toString(), QStringLiteral("fast"));

    // Enabled again in case handling the first click has disabled it, which would turn the next
    // click into nothing.
    c.chk_mode_accurate->setEnabled(true);
    c.chk_mode_accurate->click();
    EXPECT_FALSE(c.chk_mode_fast->isChecked());
    EXPECT_TRUE(c.chk_mode_accurate->isChecked());
    const QJsonObject cfg = stored();
    EXPECT_EQ(cfg.value("word_timing_engine").toString(), QStringLiteral("accurate"));
    const QJsonObject toggles = cfg.value("processing_toggles").toObject();
    EXPECT_EQ(toggles.keys().size(), 4);
    // Checked in the raw text because a parsed object sorts its keys, which would put
    // "censor_profanity" before "smart_cut". The match also fixes the indent and the platform's
    // line ends.
    EXPECT_TRUE(read_bytes(CONFIG_FILE())
                    .contains(platform_line_ends("\"processing_toggles\": {\n    \"smart_cut\"")));
}

TEST(Options_WordLevel, NoEngineHidesNothingButDisablesWordLevel)
{
    OwnSettings own;
    OptionsWindow s;
    WindowControls &c = s.w().ui();
    // A child of a hidden window reports isVisible() as false, so the window must be shown for the
    // visibility checks to mean anything.
    s.w().show();
    // Forced on first, so that the refresh has to clear it and not just leave it off.
    c.chk_word_level->setChecked(true);
    c.chk_censor->setChecked(true);
    s.w().options()._update_word_level_ui();
    EXPECT_FALSE(c.chk_word_level->isChecked());
    EXPECT_FALSE(c.chk_word_level->isEnabled());
    EXPECT_FALSE(c.chk_mode_fast->isEnabled());
    EXPECT_TRUE(c.word_level_install_btn->isVisible());
    EXPECT_TRUE(c.word_level_install_hint->isVisible());
    EXPECT_FALSE(c.word_level_box->isVisible());

    // With censoring off there is nothing to install for, so the install button goes as well.
    c.chk_censor->setChecked(false);
    s.w().options()._update_word_level_ui();
    EXPECT_FALSE(c.word_level_install_btn->isVisible());
    EXPECT_FALSE(c.chk_smart_review->isVisible());
}

TEST(Options_WordLevel, StoredLanguageSurvivesTwoStarts)
{
    const QString mode = QStringLiteral("fast");
    // An empty string marks that French is not offered, and its case is then left out below.
    const QString specific = engine_lists(mode, "fr") ? QStringLiteral("fr") : QString();
    struct Case
    {
        QByteArray config;
        QString mode;
        QString code;
    };
    // In mixed mode the stored code is kept although it is not in use. In specific mode an unknown
    // code falls back to "en".
    QList<Case> cases{
        {R"({"word_language_mode": "mixed", "word_language_code": "fr"})", "mixed", "fr"},
        {R"({"word_language_mode": "specific", "word_language_code": "zz-nope"})", "specific",
         "en"}};
    if (!specific.isEmpty())
        cases.append({R"({"word_language_mode": "specific", "word_language_code": "fr"})",
                      "specific", "fr"});
    for (const Case &c : cases) {
        OwnSettings own;
        write_config(c.config);
        // Both starts use the same file, so the second reads what the first left. A code that is
        // lost only on being saved and read again shows up in the second round.
        for (int start = 0; start < 2; ++start) {
            OptionsWindow s;
            const QJsonObject cfg = stored();
            EXPECT_EQ(cfg.value("word_language_mode").toString(), c.mode) << c.config.toStdString();
            EXPECT_EQ(cfg.value("word_language_code").toString(), c.code) << c.config.toStdString();
            if (c.mode == QLatin1String("specific")) {
                EXPECT_EQ(s.w().ui().in_word_level_language->currentData().toString(), c.code);
            }
        }
    }
}

// The number 1 is not a boolean and is ignored, so smart cut stays on by default. The real false
// for censoring is applied.
TEST(Options_WordLevel, RestoreAppliesOnlyBooleans)
{
    OwnSettings own;
    write_config(R"({"processing_toggles": {"smart_cut": 1, "censor_profanity": false}})");
    OptionsWindow s;
    EXPECT_TRUE(s.w().ui().chk_keyframes->isChecked());
    EXPECT_FALSE(s.w().ui().chk_censor->isChecked());
}

namespace {

void click_box(QCheckBox *box)
{
    // Aims 6 pixels from the left edge at half height, on the box's mark, because a click on the
    // empty space beyond the label would not toggle it. Going through mouse events also means a
    // disabled box stays as it is.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The managed speech runtime as an install leaves it, in this test's ProgramData.
void lay_out_runtime(bool faster_whisper, bool whisperx, bool model, const QString &model_dir)
{
    const QString root = _programdata_python_root();
#ifdef Q_OS_WIN
    const QString packages = root + "/Lib/site-packages",
                  tool_path = root + "/Scripts/whisperx.exe";
#else
    const QString packages = root + "/lib/python3.11/site-packages",
                  tool_path = root + "/bin/whisperx";
#endif
    // The package folder alone makes this engine count as installed, so no files are put in it.
    if (faster_whisper)
        QDir().mkpath(packages + "/faster_whisper");
    if (whisperx) {
        QDir().mkpath(QFileInfo(tool_path).path());
        QFile tool(tool_path);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\nexit 0\n");
        tool.close();
        // A newly created file is not executable on Unix, so the permission is added for the tool
        // to pass as a program.
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (model) {
        QDir().mkpath(model_dir);
        QFile f(model_dir + "/" + WHISPER_MODEL_NAME + ".pt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("weights");
    }
}

} // namespace

TEST(Options_WordLevel, ControlsFollowTheInstalledEngines)
{
    // "usable" is whether word-level can be switched on at all, "install" whether the install
    // button shows before that. They are separate: with Precise stored and only Fast present,
    // word-level is usable and the button is still offered.
    struct Case
    {
        bool faster_whisper;
        bool whisperx;
        bool model;
        const char *engine;
        bool usable;
        bool install;
    } cases[] = {
        {false, false, false, "fast", false, true},
        {true, false, false, "accurate", true, true}, // Precise chosen, only Fast there
        {true, false, false, "fast", true, false},
        {false, true, false, "accurate", false, true}, // the tool without its model
        {false, true, true, "accurate", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.faster_whisper << c.whisperx << c.model << c.engine);
        OwnSettings own;
        test::EnvGuard env;
        // Points the model lookup at this case's folder, so a model already on the machine cannot
        // make a case pass or fail.
        env.set("WHISPER_CACHE_DIR", QFile::encodeName(own.file("whisper")));
        lay_out_runtime(c.faster_whisper, c.whisperx, c.model, own.file("whisper"));
        // Comes after the files are laid out and before the window opens. Otherwise the answer
        // from the previous case would be used.
        _reset_faster_whisper_cache();
        write_config(QByteArray("{\"word_timing_engine\": \"") + c.engine + "\"}");
        OptionsWindow s(true);
        WindowControls &ui = s.w().ui();
        s.w().show();
        // Brings censoring to off first, whatever the start restored, so that the next click is a
        // real change to on and runs its handler.
        if (ui.chk_censor->isChecked())
            click_box(ui.chk_censor);
        click_box(ui.chk_censor);
        ASSERT_TRUE(ui.chk_censor->isChecked());
        EXPECT_EQ(ui.chk_word_level->isEnabled(), c.usable);
        EXPECT_FALSE(ui.chk_word_level->isChecked());
        EXPECT_FALSE(ui.chk_mode_fast->isEnabled());
        EXPECT_TRUE(ui.word_level_row->isVisible());
        EXPECT_FALSE(ui.word_level_mode_row->isVisible());
        EXPECT_EQ(ui.word_level_install_btn->isVisible(), c.install);
        EXPECT_EQ(ui.word_level_install_hint->isVisible(), c.install);
        EXPECT_TRUE(ui.word_level_install_btn->isEnabled());
        EXPECT_EQ(ui.word_level_install_btn->toolTip(),
                  QStringLiteral("Install word-level feature files"));
        EXPECT_FALSE(ui.word_level_box->isVisible());
        if (!c.usable)
            continue;

        // Word-level on always picks Fast Mode and shows the engine row.
        click_box(ui.chk_word_level);
        EXPECT_TRUE(ui.chk_word_level->isChecked());
        EXPECT_TRUE(ui.chk_mode_fast->isChecked());
        EXPECT_FALSE(ui.chk_mode_accurate->isChecked());
        EXPECT_TRUE(ui.word_level_mode_row->isVisible());
        EXPECT_TRUE(ui.chk_mode_fast->isEnabled());
        EXPECT_EQ(stored().value("word_timing_engine").toString(), QStringLiteral("fast"));
        const QJsonObject toggles = stored().value("processing_toggles").toObject();
        EXPECT_EQ(toggles.value("word_level_censor"), QJsonValue(true));
        EXPECT_EQ(toggles.value("censor_profanity"), QJsonValue(true));
        // Switching word-level on has picked Fast, so the button now depends on that engine alone.
        // In the last case, with only the Precise tool and model, it was hidden before and appears
        // here; in the second case it was shown and now goes.
        EXPECT_EQ(ui.word_level_install_btn->isVisible(), !c.faster_whisper);

        // Censoring off takes word-level and its rows with it; the pair keeps its marks.
        click_box(ui.chk_censor);
        EXPECT_FALSE(ui.chk_word_level->isChecked());
        EXPECT_FALSE(ui.word_level_row->isVisible());
        EXPECT_FALSE(ui.word_level_mode_row->isVisible());
        EXPECT_FALSE(ui.word_level_install_btn->isVisible());
        EXPECT_TRUE(ui.chk_mode_fast->isChecked());
        EXPECT_EQ(stored().value("processing_toggles").toObject().value("censor_profanity"),
                  QJsonValue(false));
    }
    // Drops the last case's answer, so later tests in this process look at their own files.
    _reset_faster_whisper_cache();
}

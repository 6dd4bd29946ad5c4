#include "options_world.h"

#include "subtitles/asr_languages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test::options;

namespace {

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
    c.chk_word_level->setEnabled(true);
    c.chk_mode_fast->setEnabled(true);
    c.chk_mode_accurate->setEnabled(true);
    c.chk_mode_fast->setChecked(true);
    c.chk_mode_fast->click();
    EXPECT_TRUE(c.chk_mode_fast->isChecked());
    EXPECT_FALSE(c.chk_mode_accurate->isChecked());
    EXPECT_EQ(stored().value("word_timing_engine").toString(), QStringLiteral("fast"));

    c.chk_mode_accurate->setEnabled(true);
    c.chk_mode_accurate->click();
    EXPECT_FALSE(c.chk_mode_fast->isChecked());
    EXPECT_TRUE(c.chk_mode_accurate->isChecked());
    const QJsonObject cfg = stored();
    EXPECT_EQ(cfg.value("word_timing_engine").toString(), QStringLiteral("accurate"));
    const QJsonObject toggles = cfg.value("processing_toggles").toObject();
    EXPECT_EQ(toggles.keys().size(), 4);
    EXPECT_TRUE(read_bytes(CONFIG_FILE()).contains("\"processing_toggles\": {\n    \"smart_cut\""));
}

TEST(Options_WordLevel, NoEngineHidesNothingButDisablesWordLevel)
{
    OwnSettings own;
    OptionsWindow s;
    WindowControls &c = s.w().ui();
    s.w().show();
    c.chk_word_level->setChecked(true);
    c.chk_censor->setChecked(true);
    s.w().options()._update_word_level_ui();
    EXPECT_FALSE(c.chk_word_level->isChecked());
    EXPECT_FALSE(c.chk_word_level->isEnabled());
    EXPECT_FALSE(c.chk_mode_fast->isEnabled());
    EXPECT_TRUE(c.word_level_install_btn->isVisible());
    EXPECT_TRUE(c.word_level_install_hint->isVisible());
    EXPECT_FALSE(c.word_level_box->isVisible());

    c.chk_censor->setChecked(false);
    s.w().options()._update_word_level_ui();
    EXPECT_FALSE(c.word_level_install_btn->isVisible());
    EXPECT_FALSE(c.chk_smart_review->isVisible());
}

TEST(Options_WordLevel, StoredLanguageSurvivesTwoStarts)
{
    const QString mode = QStringLiteral("fast");
    const QString specific = engine_lists(mode, "fr") ? QStringLiteral("fr") : QString();
    struct Case
    {
        QByteArray config;
        QString mode;
        QString code;
    };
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

TEST(Options_WordLevel, RestoreAppliesOnlyBooleans)
{
    OwnSettings own;
    write_config(R"({"processing_toggles": {"smart_cut": 1, "censor_profanity": false}})");
    OptionsWindow s;
    EXPECT_TRUE(s.w().ui().chk_keyframes->isChecked());
    EXPECT_FALSE(s.w().ui().chk_censor->isChecked());
}

#include "options_world.h"

#include "ui/window/options/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test::options;

namespace {

// Opens the dialog with the Options button and works it with `work`.
void open_options(OptionsWindow &s, std::function<void(OptionsDialog &)> work)
{
    s.dialogs->queueHandler([work](const DialogPrompt &, QDialog *d) {
        auto *dialog = qobject_cast<OptionsDialog *>(d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return QVariant(int(QDialog::Rejected));
        dialog->show();
        work(*dialog);
        return QVariant(dialog->result());
    });
    s.w().ui().btn_options->setEnabled(true);
    QTest::mouseClick(s.w().ui().btn_options, Qt::LeftButton);
}

void set_text(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

TEST(Options_Dialog, SaveBoundsAndWritesTheValues)
{
    struct Case
    {
        const char *freq;
        double freq_saved;
        const char *freq_shown;
        const char *volume;
        const char *volume_shown;
    } cases[] = {{"20000", 12000.0, "12000", "1.5", "1"},
                 {"440.5", 440.5, "440.5", "0.25", "0.25"},
                 {"abc", 1000.0, "1000", "x", "0.1"}};
    for (const Case &c : cases) {
        OwnSettings own;
        OptionsWindow s;
        open_options(s, [&](OptionsDialog &d) {
            set_text(d.in_freq, c.freq);
            set_text(d.in_volume, c.volume);
            set_text(d.in_margin, "3");
            d.chk_recycle->setChecked(false);
            d.chk_secure_wipe->setChecked(true);
            QTest::mouseClick(d.btn_ok, Qt::LeftButton);
        });
        const QJsonObject cfg = stored();
        EXPECT_EQ(cfg.value("word_level_freq").toDouble(), c.freq_saved) << c.freq;
        EXPECT_EQ(s.w().ui().in_word_level_freq->text(), QString::fromLatin1(c.freq_shown));
        EXPECT_EQ(s.w().ui().in_word_level_volume->text(), QString::fromLatin1(c.volume_shown));
        EXPECT_EQ(cfg.value("word_level_timing_margin_s").toDouble(), 2.0);
        EXPECT_EQ(cfg.value("secure_wipe_originals_after_success"), QJsonValue(false));
        EXPECT_EQ(cfg.value("auto_nudity_mode").toString(), QStringLiteral("off"));
        EXPECT_EQ(s.w().statusBar()->currentMessage(), QStringLiteral("Options saved."));
    }
}

TEST(Options_Dialog, UnchangedEscapeWritesNothingAndUnknownKeysSurvive)
{
    OwnSettings own;
    OptionsWindow s;
    QVariantMap cfg = _load_config();
    cfg.insert(QStringLiteral("my_own_key"), QStringLiteral("kept"));
    _save_config(cfg);
    const QByteArray before = read_bytes(CONFIG_FILE());
    open_options(s, [](OptionsDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_EQ(read_bytes(CONFIG_FILE()), before);

    open_options(s, [](OptionsDialog &d) {
        set_text(d.in_freq, "1000.0"); // the same number
        EXPECT_FALSE(d._is_dirty());
        set_text(d.in_freq, "800");
        QTest::keyClick(&d, Qt::Key_Escape); // a changed dialog saves quietly
    });
    EXPECT_EQ(stored().value("word_level_freq").toDouble(), 800.0);
    EXPECT_EQ(stored().value("my_own_key").toString(), QStringLiteral("kept"));
}

TEST(Options_Dialog, CancelPutsBackThePreviewEffect)
{
    OwnSettings own;
    OptionsWindow s;
    const QString effect = s.w().state()._standalone_mask_effect_mode;
    open_options(s, [](OptionsDialog &d) {
        d.in_effect->setCurrentIndex(d.in_effect->findData(QStringLiteral("pixelate")));
        QTest::mouseClick(d.btn_cancel, Qt::LeftButton);
    });
    EXPECT_EQ(s.w().state()._standalone_mask_effect_mode, effect);
    EXPECT_EQ(stored().value("standalone_mask_effect").toString(), effect);
}

TEST(Options_Dialog, FailedSettingsWriteKeepsTheDialogOpen)
{
    OwnSettings own;
    OptionsWindow s;
    const QString freq_before = s.w().ui().in_word_level_freq->text();
    // The settings path turns into a folder: no save can replace it.
    QFile::remove(CONFIG_FILE());
    QDir().mkpath(CONFIG_FILE());
    bool saved = true;
    bool visible = false;
    open_options(s, [&](OptionsDialog &d) {
        set_text(d.in_freq, "500");
        QTest::mouseClick(d.btn_ok, Qt::LeftButton);
        visible = d.isVisible();
        saved = d._save_options(false);
        d.reject();
    });
    EXPECT_TRUE(visible);
    EXPECT_FALSE(saved);
    EXPECT_EQ(s.w().ui().in_word_level_freq->text(), freq_before);
    bool warned = false;
    for (const DialogPrompt &p : s.dialogs->prompts())
        if (p.kind == QLatin1String("warning") && p.title == QLatin1String("Options") &&
            p.text == QStringLiteral("Could not save settings to %1.").arg(CONFIG_FILE()))
            warned = true;
    EXPECT_TRUE(warned);
    EXPECT_NE(s.w().statusBar()->currentMessage(), QStringLiteral("Options saved."));
}

TEST(Options_Dialog, OpeningsLeaveNoHookOrInstallButton)
{
    OwnSettings own;
    OptionsWindow s;
    const auto hooks = s.w().state()._additional_features_refresh_hooks.size();
    const auto buttons = s.w().state()._additional_features_install_buttons.size();
    for (int i = 0; i < 3; ++i)
        open_options(s, [](OptionsDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_EQ(s.w().state()._additional_features_refresh_hooks.size(), hooks);
    EXPECT_EQ(s.w().state()._additional_features_install_buttons.size(), buttons);
    EXPECT_TRUE(s.w().findChildren<OptionsDialog *>().isEmpty());
}

TEST(Options_Dialog, WindowTornDownWithTheDialogOpen)
{
    OwnSettings own;
    auto s = std::make_unique<OptionsWindow>();
    auto *dialog = new OptionsDialog(s->w());
    dialog->show();
    s.reset(); // must not touch the gone window state
    SUCCEED();
}

TEST(Options_Dialog, RefusedStartWithWindowsKeepsTheDialogOpen)
{
    OwnSettings own;
    write_config(R"({"launch_on_startup": false})");
    OptionsWindow s;
    QDir().mkpath(own.file("config"));
    QDir(own.file("config/autostart")).removeRecursively();
    QFile blocker(own.file("config/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray before = read_bytes(CONFIG_FILE());
    bool visible = false;
    open_options(s, [&](OptionsDialog &d) {
        d.chk_launch->setChecked(true);
        QTest::mouseClick(d.btn_ok, Qt::LeftButton);
        visible = d.isVisible();
        QTest::keyClick(&d, Qt::Key_Escape); // tries again quietly, then closes
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_TRUE(visible);
    EXPECT_EQ(read_bytes(CONFIG_FILE()), before);
    ASSERT_GE(s.dialogs->prompts().size(), 2);
    EXPECT_EQ(s.dialogs->prompts().at(1).text,
              QStringLiteral("Could not update Start with Windows. Please use a normal Windows "
                             "user profile."));
}

TEST(Options_Dialog, PictureIsSavedInTheBuildTree)
{
    OwnSettings own;
    OptionsWindow s;
    open_options(s, [](OptionsDialog &d) {
        d.adjustSize();
        const QString out = QDir::current().filePath(QStringLiteral("options_dialog.png"));
        EXPECT_TRUE(d.grab().save(out));
        d.cancel_requested = true;
        d.reject();
    });
}

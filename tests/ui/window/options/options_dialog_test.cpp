/*
 * Drives the Options dialog through a real window and checks what it shows, saves, refuses and
 * puts back. Most tests create OwnSettings, then an OptionsWindow, and hand a lambda to
 * open_options, which runs it on the live dialog. Checks inside the lambda see the dialog's
 * widgets; checks after it see the settings file, the window's fields, its state and its status
 * bar. The lambda itself has to end the dialog, and the way it does so matters: OK saves, Cancel
 * drops the changes, and Escape or the title-bar close saves only a changed dialog.
 */
#include "options_world.h"

#include "env_guard.h"
#include "install_pack_archive.h"
#include "runtime/optional_modules.h"
#include "ui/widgets/current_selection_combo_box.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/options/options_dialog.h"
#include "ui/window/options/options_values.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/updates/install_feature.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test::options;

namespace {

// Opens the dialog with the Options button and works it with `work`.
void open_options(OptionsWindow &s, std::function<void(OptionsDialog &)> work)
{
    // The handler has to be queued before the click, because the click is what opens the dialog
    // and uses the handler up.
    s.dialogs->queueHandler([work](const DialogPrompt &, QDialog *d) {
        auto *dialog = qobject_cast<OptionsDialog *>(d);
        EXPECT_NE(dialog, nullptr);
        // EXPECT plus an explicit return, because ASSERT macros return void and this lambda must
        // return a QVariant.
        if (!dialog)
            return QVariant(int(QDialog::Rejected));
        // isVisible() is true only for widgets of a shown dialog, and many checks in the tests
        // rest on it.
        dialog->show();
        work(*dialog);
        return QVariant(dialog->result());
    });
    // A disabled button ignores mouse clicks, so the dialog would not open.
    s.w().ui().btn_options->setEnabled(true);
    QTest::mouseClick(s.w().ui().btn_options, Qt::LeftButton);
}

void set_text(QLineEdit *edit, const QString &text)
{
    // Selecting the old text first makes the typed keys replace it. The keys pass through the edit
    // like real typing, so its validator, if it has one, applies. An empty `text` sends no key and
    // leaves the old value in place.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Picks the item with `data` the way a user does: popup, arrows, Return.
void pick(QComboBox *box, const QVariant &data)
{
    // findData() gives -1 for unknown data. The ASSERT leaves only this helper, so the calling
    // test goes on with the box unchanged.
    const int target = box->findData(data);
    ASSERT_GE(target, 0) << data.toString().toStdString();
    box->setFocus();
    // The keys go to the closed box and step the index, so entries between the old and the new one
    // become current on the way and their change signals fire too. The loops end only when the
    // target is reached, so the box must react to arrow keys.
    while (box->currentIndex() < target)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > target)
        QTest::keyClick(box, Qt::Key_Up);
}

// A click on the box itself: a wide check box takes clicks only on its box and text.
void click_box(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Reads the effect from the view that draws the preview, not from the window state, so tests can
// check the two separately.
QString preview_effect(OptionsWindow &s)
{
    return s.w().state().video_view->_blur_preview_effect_mode;
}

} // namespace

TEST(Options_Dialog, SaveBoundsAndWritesTheValues)
{
    // Frequency is held to 50..12000 and volume to 0..1: 20000 becomes 12000, -5 becomes 50, and
    // 1.5 becomes 1. Text that is no number gives the defaults, 1000 and 0.1. The window's fields
    // show whole numbers without a decimal part.
    struct Case
    {
        const char *freq;
        double freq_saved;
        const char *freq_shown;
        const char *volume;
        const char *volume_shown;
    } cases[] = {{"20000", 12000.0, "12000", "1.5", "1"},
                 {"440.5", 440.5, "440.5", "0.25", "0.25"},
                 {"abc", 1000.0, "1000", "x", "0.1"},
                 {"-5", 50.0, "50", "0", "0"}};
    for (const Case &c : cases) {
        OwnSettings own;
        OptionsWindow s;
        open_options(s, [&](OptionsDialog &d) {
            set_text(d.in_opt_freq, c.freq);
            set_text(d.in_opt_vol, c.volume);
            // Out of range on purpose: the margin of 3 is saved as 2.0 and the minimum span of -1
            // as 0.0.
            set_text(d.in_opt_margin, "3");
            set_text(d.in_opt_min_span, "-1");
            d.chk_recycle_originals->setChecked(false);
            // setChecked() ticks a box even while it is disabled. The save itself therefore has to
            // drop the wipe choice when recycling is off.
            d.chk_secure_wipe_originals->setChecked(true);
            QTest::mouseClick(d.btn_ok, Qt::LeftButton);
        });
        const QJsonObject cfg = stored();
        EXPECT_EQ(cfg.value("word_level_freq").toDouble(), c.freq_saved) << c.freq;
        EXPECT_EQ(s.w().ui().in_word_level_freq->text(), QString::fromLatin1(c.freq_shown));
        EXPECT_EQ(s.w().ui().in_word_level_volume->text(), QString::fromLatin1(c.volume_shown));
        EXPECT_EQ(cfg.value("word_level_timing_margin_s").toDouble(), 2.0);
        EXPECT_EQ(cfg.value("word_level_timing_min_span_s").toDouble(), 0.0);
        // Comparing with a QJsonValue makes an absent key fail; toBool() would read it as false
        // and pass.
        EXPECT_EQ(cfg.value("secure_wipe_originals_after_success"), QJsonValue(false));
        EXPECT_EQ(cfg.value("auto_nudity_mode").toString(), QStringLiteral("off"));
        EXPECT_EQ(s.w().statusBar()->currentMessage(), QStringLiteral("Options saved."));
    }
}

TEST(Options_Dialog, InitialValuesFollowTheStoredSettings)
{
    struct Case
    {
        const char *config;
        // Stored strengths 2, 10 and 14 show as Low, Medium and High; without a stored strength
        // the box shows Maximum.
        const char *strength;
        // A single language shows only when the mode is specific and the code is known. "Specific
        // " and "English" still count as specific and en, while the code zz, or fr in auto mode,
        // falls back to mixed.
        const char *language;
        // Held to 0..100: 250 shows as 100 and -3 as 0. Unreadable text gives 20.
        double percent;
        // Held to 0.05..1.0: 3 shows as 1.0 and 0 as 0.05. Unreadable or absent values give 0.10.
        double threshold;
        // Launching is on unless the file holds a real JSON false; the text "false" leaves it on.
        bool launch;
        // Recycling does read text: "false" is off and " Yes " is on. Without the key it is off.
        bool recycle;
    } cases[] = {
        {R"({"standalone_blur_strength": 10, "word_language_mode": "Specific ",
             "word_language_code": "English", "word_level_confidence_cutoff_percent": "abc",
             "smart_cut_threshold_s": "x", "launch_on_startup": "false",
             "recycle_originals_after_success": "false"})",
         "Medium (50%)", "en", 20.0, 0.10, true, false},
        {R"({"standalone_blur_strength": 14, "word_language_mode": "specific",
             "word_language_code": "zz", "word_level_confidence_cutoff_percent": 250,
             "smart_cut_threshold_s": 3, "launch_on_startup": false,
             "recycle_originals_after_success": " Yes "})",
         "High (75%)", "mixed", 100.0, 1.0, false, true},
        {R"({"standalone_blur_strength": 2, "word_language_mode": "auto",
             "word_language_code": "fr", "word_level_confidence_cutoff_percent": -3,
             "smart_cut_threshold_s": 0})",
         "Low (25%)", "mixed", 0.0, 0.05, true, false},
        {R"({"word_language_mode": "specific", "word_language_code": "fr",
             "word_level_confidence_cutoff_percent": 35})",
         "Maximum (100%)", "fr", 35.0, 0.10, true, false},
    };
    for (const Case &c : cases) {
        OwnSettings own;
        OptionsWindow s;
        // The file is written after the window is built, so the expected values can appear only if
        // the dialog reads the settings when it opens.
        write_config(c.config);
        open_options(s, [&](OptionsDialog &d) {
            EXPECT_EQ(d.in_opt_blur_strength->currentText(), QString::fromUtf8(c.strength))
                << c.config;
            EXPECT_EQ(d.in_opt_language->currentData().toString(), QString::fromLatin1(c.language))
                << c.config;
            // QByteArray compares the characters; a plain == between two const char pointers would
            // compare addresses.
            EXPECT_EQ(d.lbl_opt_mixed_note->isVisible(), QByteArray(c.language) == "mixed");
            EXPECT_DOUBLE_EQ(d.in_opt_confidence_percent->value(), c.percent) << c.config;
            EXPECT_DOUBLE_EQ(d.in_smart_cut_threshold->value(), c.threshold) << c.config;
            EXPECT_EQ(d.chk_launch_on_startup->isChecked(), c.launch) << c.config;
            EXPECT_EQ(d.chk_recycle_originals->isChecked(), c.recycle) << c.config;
            // Recycling off: the wipe box is off and cannot be ticked.
            EXPECT_EQ(d.chk_secure_wipe_originals->isEnabled(), c.recycle);
            QTest::keyClick(&d, Qt::Key_Escape);
        });
    }
}

TEST(Options_Dialog, WordLevelFieldsShowTheStoredTextOrTheWindowFields)
{
    OwnSettings own;
    OptionsWindow s;
    // The settings written below have no key for frequency, volume or mode, so the dialog takes
    // these from the window's fields. The empty volume field turns into the default 0.1.
    s.w().ui().in_word_level_freq->setText(QStringLiteral("777"));
    s.w().ui().in_word_level_volume->setText(QString());
    s.w().ui().in_word_level_mode->setCurrentIndex(1);
    write_config(R"({"word_level_timing_margin_s": 0.5, "word_level_timing_min_span_adaptive": "on",
                     "word_level_confidence_cutoff_mode": " Custom"})");
    open_options(s, [](OptionsDialog &d) {
        EXPECT_EQ(d.in_opt_freq->text(), QStringLiteral("777"));
        EXPECT_EQ(d.in_opt_vol->text(), QStringLiteral("0.1"));
        EXPECT_EQ(d.in_opt_mode->currentText(), QStringLiteral("Beep"));
        EXPECT_EQ(d.in_opt_margin->text(), QStringLiteral("0.5"));
        EXPECT_EQ(d.in_opt_min_span->text(), QStringLiteral("0.35"));
        EXPECT_TRUE(d.chk_opt_min_span_adaptive->isChecked());
        // The adaptive span switches off the fixed span field but keeps its text, so 0.35 is there
        // again once the box is unticked. The margin does not depend on it.
        EXPECT_FALSE(d.in_opt_min_span->isEnabled());
        EXPECT_TRUE(d.in_opt_margin->isEnabled());
        EXPECT_EQ(d.in_opt_confidence_mode->currentText(), QStringLiteral("Custom"));
        EXPECT_TRUE(d.in_opt_confidence_percent->isEnabled());
        // The dependent controls follow the user's clicks.
        pick(d.in_opt_confidence_mode, QStringLiteral("auto"));
        EXPECT_FALSE(d.in_opt_confidence_percent->isEnabled());
        click_box(d.chk_opt_min_span_adaptive);
        EXPECT_TRUE(d.in_opt_min_span->isEnabled());
        EXPECT_EQ(d.in_opt_min_span->text(), QStringLiteral("0.35"));
        // The order matters: the wipe box takes a click only while recycling is on. Turning
        // recycling off again must both untick and disable it, so that no hidden wipe choice stays
        // behind.
        click_box(d.chk_recycle_originals);
        click_box(d.chk_secure_wipe_originals);
        EXPECT_TRUE(d.chk_secure_wipe_originals->isChecked());
        click_box(d.chk_recycle_originals);
        EXPECT_FALSE(d.chk_secure_wipe_originals->isChecked());
        EXPECT_FALSE(d.chk_secure_wipe_originals->isEnabled());
        // Set before reject(), because Escape ends in reject() as well and there a changed dialog
        // is saved.
        d.cancel_requested = true;
        d.reject();
    });
}

TEST(Options_Dialog, LayoutGroupsLabelsAndTheHiddenNudityGroup)
{
    OwnSettings own;
    OptionsWindow s;
    open_options(s, [&](OptionsDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Options"));
        EXPECT_EQ(d.lbl_title->text(), QStringLiteral("Application Options"));
        EXPECT_EQ(d.lbl_subtitle->text(),
                  QStringLiteral("Set general and censor defaults used by Purlo."));
        // The visible groups, top to bottom.
        QWidget *body = d.scroll->widget();
        QStringList titles;
        QList<QGroupBox *> groups = body->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly);
        // findChildren() returns widgets in child order, which need not be the order on screen, so
        // the groups are sorted by their y position. This needs a laid-out dialog.
        std::sort(groups.begin(), groups.end(),
                  [](QGroupBox *a, QGroupBox *b) { return a->y() < b->y(); });
        for (QGroupBox *g : groups)
            titles << g->title();
        EXPECT_EQ(titles, (QStringList{"General", "Smart Cut", "Detection Language",
                                       "Word-Level Censor Defaults", "Custom Words", "Masking"}));
        // The button may sit inside nested widgets, where its own y() is relative to its parent.
        // Mapping to the body puts it in the same coordinates as the groups' y().
        EXPECT_GT(d.btn_additional_features_install->mapTo(body, QPoint()).y(),
                  d.group_custom_words->y());
        EXPECT_LT(d.btn_additional_features_install->mapTo(body, QPoint()).y(),
                  d.group_masking->y());
        EXPECT_EQ(d.btn_additional_features_install->objectName(),
                  QStringLiteral("purpleAccentBtn"));
        EXPECT_TRUE(d.btn_additional_features_install->isVisible()); // no pack here

        // Labels a user reads.
        QStringList labels;
        // The list has to match exactly, so any new QLabel in this group, even a helper text, has
        // to be added here.
        for (QLabel *l : d.group_word_level->findChildren<QLabel *>())
            labels << l->text();
        EXPECT_EQ(labels, (QStringList{"Mode:", "Beep Hz:", "Beep Vol:", "Word margin (s):",
                                       "Min mute/beep span (s):", "Confidence cutoff:"}));
        for (QLabel *l : d.word_level_labels)
            EXPECT_EQ(l->width(), d.word_level_labels.first()->width());
        EXPECT_EQ(d.chk_recycle_originals->text(),
                  QStringLiteral("Recycle originals after success"));
        EXPECT_EQ(d.chk_secure_wipe_originals->text(), QStringLiteral("Securely wipe originals"));
        EXPECT_EQ(d.chk_create_subtitles_when_missing->text(),
                  QStringLiteral("Show Create Subtitles when media has no subtitles"));
        EXPECT_EQ(d.chk_launch_on_startup->toolTip(),
                  QStringLiteral("Start Purlo automatically when you sign in to Windows."));
        EXPECT_EQ(d.in_opt_language->itemText(0), QStringLiteral("Mixed (All Languages)"));
        EXPECT_EQ(d.in_opt_blur_strength->itemText(3), QStringLiteral("Maximum (100%)"));
        EXPECT_EQ(d.in_opt_confidence_percent->suffix(), QStringLiteral("%"));
        EXPECT_EQ(d.btn_browse_words->text(), QStringLiteral("Browse..."));

        // Info buttons: "i", an explanation, the what's-this cursor.
        const QList<QToolButton *> infos = d.findChildren<QToolButton *>(QStringLiteral("infoBtn"));
        // An exact count: adding or removing an info button means changing this number.
        EXPECT_EQ(infos.size(), 11);
        for (QToolButton *b : infos) {
            EXPECT_EQ(b->text(), QStringLiteral("i"));
            EXPECT_FALSE(b->toolTip().isEmpty());
            EXPECT_EQ(b->cursor().shape(), Qt::WhatsThisCursor);
        }

        // One width for the inputs; the threshold keeps its own.
        const int width = d.in_opt_language->width();
        EXPECT_GE(width, 150);
        EXPECT_LE(width, 200);
        for (QWidget *input : std::initializer_list<QWidget *>{
                 d.in_opt_mode, d.in_opt_freq, d.in_opt_vol, d.in_opt_margin, d.in_opt_min_span,
                 d.in_opt_confidence_mode, d.in_opt_confidence_percent, d.in_opt_blur_strength,
                 d.in_opt_blur_effect})
            EXPECT_EQ(input->width(), width);
        EXPECT_EQ(d.in_smart_cut_threshold->width(), 188);

        // Built, never shown, never in the body.
        EXPECT_EQ(d.group_auto_nudity->title(),
                  QStringLiteral("Auto Nudity Censoring (Experimental)"));
        EXPECT_FALSE(d.in_opt_auto_nudity->isVisible());
        EXPECT_FALSE(body->isAncestorOf(d.in_opt_auto_nudity));
        // The window's refresh leaves every mask and nudity widget usable.
        for (const auto *group : {&d.blur_setting_widgets, &d.auto_nudity_setting_widgets})
            for (const QPointer<QWidget> &w : *group)
                EXPECT_TRUE(w && w->isEnabled());
        EXPECT_EQ(d.in_opt_blur_effect->toolTip(),
                  QStringLiteral("Mask effect used inside Standalone Mask ROI masks."));

        EXPECT_GE(d.width(), 760);
        EXPECT_GE(d.height(), 460);
        d.cancel_requested = true;
        d.reject();
    });
}

TEST(Options_Dialog, SizeFollowsTheWindowAndTheScreen)
{
    const QSize minimum(760, 460);
    struct Case
    {
        // The width is the larger of the natural and the minimum width: 700 grows to 760, while
        // 900 stays.
        QSize natural;
        // The height also follows the window: contents 900 high over a window of 300 come down to
        // the minimum of 460.
        int window_height;
        // The screen keeps 80 pixels free: 700 allows 620. A screen of 500 would allow 420, which
        // the minimum raises to 460, so the minimum wins over the screen limit.
        std::optional<int> available;
        QSize size;
    } cases[] = {
        {{700, 900}, 300, 1000, {760, 460}},
        {{700, 900}, 1000, 700, {760, 620}},
        {{700, 900}, 1000, 500, {760, 460}},
        // Never taller than its contents.
        {{900, 300}, 800, std::nullopt, {900, 460}},
        {{700, 640}, 1000, 1200, {760, 640}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_options_dialog_size(minimum, c.natural, c.window_height, c.available), c.size)
            << c.window_height;
}

TEST(Options_Dialog, InputWidthFromTheWidestLanguageName)
{
    struct Case
    {
        // The name gets 32 extra pixels, fractions are dropped, and the result is held to
        // 150..200: 150.9 gives 182, 100 would give 132 and becomes 150, and 400 would give 432
        // and becomes 200.
        double widest;
        int width;
    } cases[] = {{0.0, 150}, {100.0, 150}, {150.0, 182}, {150.9, 182}, {400.0, 200}};
    for (const Case &c : cases)
        EXPECT_EQ(_options_input_width(c.widest), c.width) << c.widest;
}

TEST(Options_Dialog, LanguageChoiceIsSavedAndFollowedByTheWindow)
{
    OwnSettings own;
    OptionsWindow s;
    write_config(R"({"word_language_mode": "mixed", "word_language_code": "de"})");
    open_options(s, [](OptionsDialog &d) {
        pick(d.in_opt_language, QStringLiteral("fr"));
        EXPECT_FALSE(d.lbl_opt_mixed_note->isVisible());
        QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    });
    EXPECT_EQ(stored().value("word_language_mode").toString(), QStringLiteral("specific"));
    EXPECT_EQ(stored().value("word_language_code").toString(), QStringLiteral("fr"));
    EXPECT_EQ(s.w().ui().in_word_level_language->currentData().toString(), QStringLiteral("fr"));

    open_options(s, [](OptionsDialog &d) {
        EXPECT_EQ(d.in_opt_language->currentData().toString(), QStringLiteral("fr"));
        pick(d.in_opt_language, QStringLiteral("mixed"));
        QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    });
    EXPECT_EQ(stored().value("word_language_mode").toString(), QStringLiteral("mixed"));
    // Choosing mixed changes only the mode. The last language code stays in the file, so a reader
    // must look at the mode before using the code.
    EXPECT_EQ(stored().value("word_language_code").toString(), QStringLiteral("fr"));
}

TEST(Options_Dialog, UnchangedClosesWriteNothingAndUnknownKeysSurvive)
{
    OwnSettings own;
    OptionsWindow s;
    // Loading and saving once puts the file into the application's own format before its bytes are
    // recorded, with the foreign key already inside.
    QVariantMap cfg = _load_config();
    cfg.insert(QStringLiteral("my_own_key"), QStringLiteral("kept"));
    _save_config(cfg);
    const QByteArray before = read_bytes(CONFIG_FILE());
    open_options(s, [](OptionsDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); });
    // The title-bar close, a value changed and changed back, and the nudity combo.
    open_options(s, [](OptionsDialog &d) {
        const QString freq = d.in_opt_freq->text();
        set_text(d.in_opt_freq, "5000");
        set_text(d.in_opt_freq, freq);
        // The nudity choice does not count as a change, because a save writes "off" whatever this
        // box shows.
        pick(d.in_opt_auto_nudity, QStringLiteral("cut"));
        EXPECT_FALSE(d._is_dirty());
        d.close();
    });
    EXPECT_EQ(read_bytes(CONFIG_FILE()), before);
    // Equal bytes alone would not show whether a save had run and written the same content; the
    // absent message does.
    EXPECT_NE(s.w().statusBar()->currentMessage(), QStringLiteral("Options saved."));

    open_options(s, [](OptionsDialog &d) {
        set_text(d.in_opt_freq, "1000"); // the same number as the stored 1000.0
        EXPECT_FALSE(d._is_dirty());
        set_text(d.in_opt_freq, "800");
        d.close(); // a changed dialog saves quietly
    });
    EXPECT_EQ(stored().value("word_level_freq").toDouble(), 800.0);
    EXPECT_EQ(stored().value("my_own_key").toString(), QStringLiteral("kept"));
    EXPECT_EQ(s.w().statusBar()->currentMessage(), QStringLiteral("Options saved."));

    // OK on an unchanged dialog saves again, and the foreign key stays.
    s.w().statusBar()->clearMessage();
    open_options(s, [](OptionsDialog &d) { QTest::mouseClick(d.btn_ok, Qt::LeftButton); });
    EXPECT_EQ(s.w().statusBar()->currentMessage(), QStringLiteral("Options saved."));
    EXPECT_EQ(stored().value("my_own_key").toString(), QStringLiteral("kept"));
}

TEST(Options_Dialog, CancelPutsBackThePreviewEscapeKeepsAndSavesIt)
{
    OwnSettings own;
    OptionsWindow s;
    s.w().state()._standalone_mask_effect_mode = QStringLiteral("black");
    // Carries the effect from the state to the view, so the preview starts from a known "black"
    // that Cancel has to bring back.
    s.w().ranges()._sync_blur_preview_effect_mode();
    const QByteArray before = read_bytes(CONFIG_FILE());
    open_options(s, [&](OptionsDialog &d) {
        pick(d.in_opt_blur_effect, QStringLiteral("pixelate"));
        // The preview follows the box at once, before anything is saved. That is why Cancel has
        // something to undo.
        EXPECT_EQ(preview_effect(s), QStringLiteral("pixelate"));
        QTest::mouseClick(d.btn_cancel, Qt::LeftButton);
    });
    EXPECT_EQ(preview_effect(s), QStringLiteral("black"));
    EXPECT_EQ(s.w().state()._standalone_mask_effect_mode, QStringLiteral("black"));
    EXPECT_EQ(read_bytes(CONFIG_FILE()), before);

    open_options(s, [&](OptionsDialog &d) {
        pick(d.in_opt_blur_effect, QStringLiteral("pixelate"));
        // 8 is the item's data, not its position or its text.
        pick(d.in_opt_blur_strength, 8);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(preview_effect(s), QStringLiteral("pixelate"));
    EXPECT_EQ(s.w().state().video_view->_blur_preview_strength, 8);
    EXPECT_EQ(stored().value("standalone_mask_effect").toString(), QStringLiteral("pixelate"));
    EXPECT_EQ(stored().value("standalone_blur_strength"), QJsonValue(8));
    EXPECT_EQ(s.w().state()._standalone_mask_effect_mode, QStringLiteral("pixelate"));
}

TEST(Options_Dialog, SaveWritesNudityOffAndTheNewKeysInOrder)
{
    OwnSettings own;
    OptionsWindow s;
    write_config(R"({"auto_nudity_mode": "cut", "other": 1})");
    open_options(s, [](OptionsDialog &d) {
        // The dialog still shows the stored "cut"; it is the save that turns it into "off", in the
        // file and in the window state.
        EXPECT_EQ(d.in_opt_auto_nudity->currentData().toString(), QStringLiteral("cut"));
        QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    });
    EXPECT_EQ(stored().value("auto_nudity_mode").toString(), QStringLiteral("off"));
    EXPECT_EQ(s.w().state()._auto_nudity_mode_value, QStringLiteral("off"));
    // Key order is checked on the raw text, because a parsed QJsonObject does not keep the order
    // of the file.
    const QByteArray text = read_bytes(CONFIG_FILE());
    // Keys the file had keep their place; the others follow in the dialog's order.
    EXPECT_LT(text.indexOf("\"auto_nudity_mode\""), text.indexOf("\"other\""));
    EXPECT_LT(text.indexOf("\"other\""), text.indexOf("\"launch_on_startup\""));
    EXPECT_LT(text.indexOf("\"launch_on_startup\""), text.indexOf("\"smart_cut_threshold_s\""));
    EXPECT_LT(text.indexOf("\"words_file_path\""), text.indexOf("\"word_language_mode\""));
    // OK writes values for keys the file never had, here the default threshold.
    EXPECT_EQ(stored().value("smart_cut_threshold_s").toDouble(), 0.1);
}

TEST(Options_Dialog, BrowseStartsAtTheDefaultWordsFile)
{
    OwnSettings own;
    OptionsWindow s;
    const QString picked = own.file("mine.txt");
    open_options(s, [&](OptionsDialog &d) {
        // With the field empty, Browse has no path of its own to start from and uses the default
        // words file.
        d.in_opt_words->clear();
        QTest::mouseClick(d.btn_browse_words, Qt::LeftButton); // cancelled
        EXPECT_TRUE(d.in_opt_words->text().isEmpty());
        // Only the second click gets an answer. With nothing queued, the first one counts as
        // cancelled and must leave the field as it was.
        s.dialogs->queue(picked);
        QTest::mouseClick(d.btn_browse_words, Qt::LeftButton);
        EXPECT_EQ(d.in_opt_words->text(), QDir::toNativeSeparators(picked));
        QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    });
    QList<DialogPrompt> browse;
    // The prompt list can hold other kinds too, such as warnings, so the file pickers are filtered
    // out before counting.
    for (const DialogPrompt &p : s.dialogs->prompts())
        if (p.kind == QLatin1String("open_file"))
            browse << p;
    ASSERT_EQ(browse.size(), 2);
    EXPECT_EQ(browse[0].title, QStringLiteral("Select Base Words File"));
    EXPECT_EQ(browse[0].start, QDir::toNativeSeparators(_default_words_path()));
    EXPECT_EQ(browse[0].filter, QStringLiteral("Text files (*.txt);;All files (*.*)"));
    EXPECT_EQ(stored().value("words_file_path").toString(), picked);
    EXPECT_EQ(s.w().ui().in_words->text(), picked);
}

// The words file is shown in the system's own form (backslashes on Windows)
// and stored in the form it has always been stored in.
TEST(Options_Dialog, WordsFileIsShownInTheSystemsFormAndStoredAsBefore)
{
    OwnSettings own;
    const QString words = own.file("lists/my words.txt");
    // Opening a file for writing does not create its folders, so "lists" has to exist first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(words).path()));
    QFile(words).open(QIODevice::WriteOnly);
    // Built as JSON rather than pasted into a string, so that special characters in the path are
    // escaped.
    write_config(QJsonDocument(QJsonObject{{"words_file_path", words}}).toJson());
    OptionsWindow s;
    open_options(s, [&](OptionsDialog &d) {
        EXPECT_EQ(d.in_opt_words->text(), QDir::toNativeSeparators(words));
        // On Windows the shown text differs from the stored path by its separators. The dialog
        // must convert it back before comparing, or it would look changed as soon as it opens.
        EXPECT_FALSE(d._is_dirty());
        EXPECT_EQ(d._collect_options_state().value("words_file_path").toString(), words);
        // Browse starts at the file shown.
        QTest::mouseClick(d.btn_browse_words, Qt::LeftButton);
        // Changes an unrelated option, so the save is a real one and the words path makes the full
        // trip from the file to the field and back.
        click_box(d.chk_create_subtitles_when_missing);
        QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    });
    EXPECT_EQ(stored().value("words_file_path").toString(), words);
    QStringList starts;
    for (const DialogPrompt &p : s.dialogs->prompts())
        if (p.kind == QLatin1String("open_file"))
            starts << p.start;
    EXPECT_EQ(starts, QStringList{QDir::toNativeSeparators(words)});
}

TEST(Options_Dialog, FailedSettingsWriteKeepsTheDialogOpen)
{
    OwnSettings own;
    OptionsWindow s;
    const QString freq_before = s.w().ui().in_word_level_freq->text();
    // The settings path turns into a folder: no save can replace it.
    QFile::remove(CONFIG_FILE());
    // The file has to go first, since mkpath() cannot create a folder where a file of that name
    // exists.
    QDir().mkpath(CONFIG_FILE());
    // Both flags start with the value that fails the checks below, so the test cannot pass if the
    // handler never runs.
    bool saved = true;
    bool visible = false;
    open_options(s, [&](OptionsDialog &d) {
        set_text(d.in_opt_freq, "500");
        QTest::mouseClick(d.btn_ok, Qt::LeftButton);
        visible = d.isVisible();
        // A direct call shows the return value, which a click on OK does not give.
        saved = d._save_options(false);
        d.cancel_requested = true;
        d.reject();
    });
    EXPECT_TRUE(visible);
    EXPECT_FALSE(saved);
    // The window's fields may change only after the file was written; otherwise the window would
    // work with 500 while the settings never got it.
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
    // The window may have entries of its own, so the counts are compared with those from before
    // the first opening, not with zero.
    const auto hooks = s.w().state()._additional_features_refresh_hooks.size();
    const auto buttons = s.w().state()._additional_features_install_buttons.size();
    const auto labels = s.w().state()._additional_features_status_labels.size();
    // Three openings make a leftover add up: one hook kept per dialog would end at hooks + 3.
    for (int i = 0; i < 3; ++i)
        open_options(s, [&](OptionsDialog &d) {
            // While open, the window refreshes the dialog's own button.
            EXPECT_EQ(s.w().state()._additional_features_refresh_hooks.size(), hooks + 1);
            EXPECT_TRUE(s.w().state()._additional_features_install_buttons.contains(
                QPointer<QPushButton>(d.btn_additional_features_install)));
            QTest::keyClick(&d, Qt::Key_Escape);
        });
    EXPECT_EQ(s.w().state()._additional_features_refresh_hooks.size(), hooks);
    EXPECT_EQ(s.w().state()._additional_features_install_buttons.size(), buttons);
    EXPECT_EQ(s.w().state()._additional_features_status_labels.size(), labels);
    // Closing must also delete the dialog; one that was merely hidden would still be found among
    // the window's children.
    EXPECT_TRUE(s.w().findChildren<OptionsDialog *>().isEmpty());
    s.w().installs()._refresh_additional_features_ui(); // reaches no gone dialog
}

TEST(Options_Dialog, WindowTornDownWithTheDialogOpen)
{
    OwnSettings own;
    auto s = std::make_unique<OptionsWindow>();
    // Created directly, because open_options works through a dialog that ends with its handler,
    // and here it must still be open when the window goes.
    auto *dialog = new OptionsDialog(s->w());
    dialog->show();
    s.reset(); // must not touch the gone window state
    // There is no value to compare: the test passes by getting here without a crash.
    SUCCEED();
}

// The tests that use this text compare the whole list of warnings with it, so a second warning
// fails them too.
const QString kStartWithWindowsRefused = QStringLiteral(
    "Could not update Start with Windows. Please use a normal Windows user profile.");

TEST(Options_Dialog, RefusedStartWithWindowsKeepsTheDialogOpen)
{
    OwnSettings own;
    write_config(R"({"launch_on_startup": false})");
    OptionsWindow s;
    // Blocked only after the window is built, so the refusal hits the dialog's own attempt to turn
    // the entry on.
    own.autostart().block();
    const QByteArray before = read_bytes(CONFIG_FILE());
    bool visible = false;
    open_options(s, [&](OptionsDialog &d) {
        click_box(d.chk_launch_on_startup);
        QTest::mouseClick(d.btn_ok, Qt::LeftButton);
        visible = d.isVisible();
        QTest::keyClick(&d, Qt::Key_Escape); // tries again quietly, then closes
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_TRUE(visible);
    // Neither attempt reached the file: a refused autostart change stops the save before anything
    // is written.
    EXPECT_EQ(read_bytes(CONFIG_FILE()), before);
    // Two attempts but one warning, as the attempt made by Escape reports nothing.
    EXPECT_EQ(s.warnings(), QStringList{kStartWithWindowsRefused});
}

// A changed Start with Windows whose save cannot reach the settings file is
// put back: after OK and then Cancel, the entry is as it was before.
TEST(Options_Dialog, StartWithWindowsIsPutBackWhenTheSettingsCannotBeSaved)
{
    OwnSettings own;
    OptionsWindow s;
    // The entry has to exist at the start, or finding it at the end would prove nothing about
    // putting it back.
    ASSERT_TRUE(own.autostart().exists());
    QFile::remove(CONFIG_FILE());
    ASSERT_TRUE(QDir().mkpath(CONFIG_FILE())); // a folder where the file should be
    open_options(s, [&](OptionsDialog &d) {
        // With no settings to read, the box falls back to ticked, so the click below asks for the
        // entry to be removed.
        ASSERT_TRUE(d.chk_launch_on_startup->isChecked());
        click_box(d.chk_launch_on_startup);
        QTest::mouseClick(d.btn_ok, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        QTest::mouseClick(d.btn_cancel, Qt::LeftButton);
    });
    EXPECT_TRUE(own.autostart().exists());
    // When the autostart choice was changed, the user gets this text alone and not the one about
    // saving settings, although it is the settings file that cannot be written.
    EXPECT_EQ(s.warnings(), QStringList{kStartWithWindowsRefused});
}

TEST(Options_Dialog, PictureIsSavedInTheBuildTree)
{
    OwnSettings own;
    OptionsWindow s;
    // The dialog's height is limited by the window's, so a tall window leaves more of the dialog
    // in the picture.
    s.w().resize(1200, 900);
    QVariantMap cfg = _load_config();
    cfg.insert(QStringLiteral("word_language_mode"), QStringLiteral("mixed"));
    _save_config(cfg);
    open_options(s, [](OptionsDialog &d) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        // Runs the event loop a little longer after the dialog is exposed, so pending layout and
        // paint events are handled before the grab.
        QTest::qWait(20);
        const QImage image = d.grab().toImage();
        const QString out = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("options_dialog.png"));
        EXPECT_TRUE(image.save(out));
        // The image is measured in device pixels: at a scale of 2, a dialog 760 wide gives 1520.
        // The logical minimum is therefore a lower bound.
        EXPECT_GE(image.width(), 760);
        EXPECT_GE(image.height(), 460);
        // Not blank: the picture holds more than the background colour.
        QSet<QRgb> colours;
        // Every fourth pixel in both directions is enough: 760 x 460 still gives 190 x 115 = 21850
        // samples.
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 20);
        d.cancel_requested = true;
        d.reject();
    });
}

TEST(Options_Dialog, LenientOnOffReading)
{
    struct Case
    {
        // Text is trimmed and read without regard to case, and a known word beats the default.
        // Unknown text such as "2", the floating-point 0.0, an invalid value and null all give the
        // default instead. The integer 1 is true, and a real bool is taken as it is.
        QVariant value;
        bool default_value;
        bool result;
    } cases[] = {
        {QStringLiteral(" Yes "), false, true},
        {QStringLiteral(" Yes "), true, true},
        {QStringLiteral("off"), true, false},
        {QString(), true, false},
        {QStringLiteral("2"), true, true},
        {QStringLiteral("2"), false, false},
        {QVariant::fromValue<qlonglong>(1), false, true},
        {QVariant(0.0), true, true},
        {QVariant(0.0), false, false},
        {QVariant(), true, true},
        {QVariant::fromValue(nullptr), true, true},
        {QVariant(false), true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_cfg_bool(c.value, c.default_value), c.result)
            << c.value.toString().toStdString() << " default " << c.default_value;
}

// With the Additional Features pack installed there is nothing to install:
// the Install button goes and leaves no bare "Additional Features" label.
TEST(Options_Dialog, AnInstalledPackLeavesNoBareLabel)
{
    OwnSettings own;
    // Declared before the window, so the changed environment lasts until the window has been
    // destroyed.
    test::EnvGuard env;
    env.set(
        "ProgramData",
        QFile::encodeName(QDir(test::built_additional_features_pack() + "/../..").absolutePath()));
    // Modules remembered from an earlier test would hide the new location, so they are forgotten
    // after the variable is set and before the window looks for the pack.
    _forget_loaded_optional_modules_for_tests();
    OptionsWindow s;
    // Stops here if the pack was not found, since the dialog would then rightly show the button
    // and the label.
    ASSERT_TRUE(s.w().installs()._additional_features_runtime_ready());
    open_options(s, [&](OptionsDialog &d) {
        EXPECT_FALSE(d.btn_additional_features_install->isVisible());
        EXPECT_FALSE(d.lbl_additional_features->isVisible());
        d.cancel_requested = true;
        d.reject();
    });
    // Later tests expect no pack, so what was loaded here must not stay remembered.
    _forget_loaded_optional_modules_for_tests();
}

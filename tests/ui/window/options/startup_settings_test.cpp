/*
 * Checks what starting the options window does to the settings file, the autostart entry and the
 * notices the user gets. The tests make an OwnSettings first, then put files or obstacles in
 * place, and only then construct the window, because its constructor already reads the settings
 * and writes repairs. Results are read back from disk through stored() or, where spelling and
 * order count, as raw bytes. Tests about notices use a shown window and wait for the first-run
 * guide, so that early prompts have all been recorded.
 */
#include "options_world.h"

#include "event_pump.h"
#include "file_fixtures.h"
#include "model/app_constants.h"
#include "services/app_log.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStatusBar>
#include <QTextEdit>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test::options;

// No config is written before the window opens, so each key found afterwards was put there by the
// start itself.
TEST(Options_Startup, NoFileWritesTheDefaultsOnce)
{
    OwnSettings own;
    OptionsWindow s;
    const QJsonObject cfg = stored();
    const QStringList expected{"launch_on_startup",
                               "word_level_mode",
                               "word_level_freq",
                               "word_level_volume",
                               "word_level_timing_margin_s",
                               "word_level_timing_min_span_s",
                               "word_level_timing_margin_adaptive",
                               "word_level_timing_min_span_adaptive",
                               "word_level_confidence_cutoff_mode",
                               "word_level_confidence_cutoff_percent",
                               "word_timing_engine",
                               "standalone_blur_strength",
                               "standalone_mask_effect",
                               "auto_nudity_mode",
                               "words_file_path",
                               "output_dir_user_set",
                               "custom_words_template_version"};
    for (const QString &key : expected)
        EXPECT_TRUE(cfg.contains(key)) << key.toStdString();
    EXPECT_EQ(cfg.value("launch_on_startup"), QJsonValue(true));
    EXPECT_EQ(cfg.value("output_dir_user_set"), QJsonValue(false));
    EXPECT_EQ(cfg.value("custom_words_template_version").toString(), APP_VERSION());
    EXPECT_EQ(cfg.value("words_file_path").toString(), _default_words_path());
    EXPECT_TRUE(QFileInfo::exists(_default_words_path()));
    EXPECT_EQ(s.w().ui().in_word_level_freq->text(), QStringLiteral("1000"));
    EXPECT_EQ(s.w().ui().in_word_level_volume->text(), QStringLiteral("0.1"));
    // The new keys follow the start-up's order.
    const QByteArray text = read_bytes(CONFIG_FILE());
    // Key order is checked by byte offset in the raw text, because QJsonObject sorts its keys and
    // would hide it. A missing first key would give -1 and pass too, so the contains loop above
    // has to cover both keys.
    EXPECT_LT(text.indexOf("\"launch_on_startup\""), text.indexOf("\"word_level_mode\""));
    EXPECT_LT(text.indexOf("\"auto_nudity_mode\""), text.indexOf("\"words_file_path\""));
    // The stored default is true, so the start must also have made the entry.
    EXPECT_TRUE(own.autostart().exists());
}

// Separates values repaired in the file from values bounded only in the window. Strength 20 is
// stored as 16, the mode "extreme" as "normal", percent 150 as 100 and cutoff mode "manual" as
// "auto". Frequency 20000 stays in the file while its field shows 12000, and "Pixelate " keeps its
// capital and trailing space on disk while the window state holds "pixelate".
TEST(Options_Startup, BadValuesAreRepairedOthersOnlyBoundedInTheWindow)
{
    OwnSettings own;
    write_config(R"({"standalone_blur_strength": 20, "auto_nudity_mode": "extreme",
        "word_level_confidence_cutoff_percent": 150, "word_level_confidence_cutoff_mode": "manual",
        "word_level_freq": 20000, "standalone_mask_effect": "Pixelate "})");
    OptionsWindow s;
    const QJsonObject cfg = stored();
    EXPECT_EQ(cfg.value("standalone_blur_strength"), QJsonValue(16));
    EXPECT_EQ(cfg.value("auto_nudity_mode").toString(), QStringLiteral("normal"));
    EXPECT_EQ(cfg.value("word_level_confidence_cutoff_percent"), QJsonValue(100.0));
    EXPECT_EQ(cfg.value("word_level_confidence_cutoff_mode").toString(), QStringLiteral("auto"));
    EXPECT_EQ(cfg.value("word_level_freq"), QJsonValue(20000));
    EXPECT_EQ(cfg.value("standalone_mask_effect").toString(), QStringLiteral("Pixelate "));
    EXPECT_EQ(s.w().ui().in_word_level_freq->text(), QStringLiteral("12000"));
    EXPECT_EQ(s.w().state()._standalone_mask_effect_mode, QStringLiteral("pixelate"));
    EXPECT_EQ(s.w().state()._auto_nudity_mode_value, QStringLiteral("normal"));
}

TEST(Options_Startup, StrengthPercentAndNumericTextCases)
{
    struct Case
    {
        // The text fields hold JSON source, so a value with inner quotes reaches the file as a
        // JSON string and one without as a number.
        const char *strength;
        int shown;
        const char *stored_strength;
        const char *percent;
        const char *stored_percent;
    } cases[] = {
        {"7.6", 8, "7.6", "-3", "0.0"},
        {"0", 4, "0", "\"abc\"", "20.0"},
        {"\"abc\"", 16, "\"abc\"", "\"30\"", "\"30\""},
        {"12", 12, "12", "100.0000005", "100.0000005"},
    };
    for (const Case &c : cases) {
        OwnSettings own;
        write_config(QByteArray("{\"standalone_blur_strength\": ") + c.strength +
                     ", \"word_level_confidence_cutoff_percent\": " + c.percent + "}");
        OptionsWindow s;
        EXPECT_EQ(s.w().state()._standalone_mask_strength_value, c.shown) << c.strength;
        // The raw text is compared because parsed JSON cannot tell 0.0 from 0, nor show that a
        // number kept its spelling.
        const QByteArray text = read_bytes(CONFIG_FILE());
        EXPECT_TRUE(text.contains(QByteArray("\"standalone_blur_strength\": ") + c.stored_strength))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QByteArray("\"word_level_confidence_cutoff_percent\": ") +
                                  c.stored_percent))
            << text.toStdString();
    }
}

TEST(Options_Startup, ValidFileIsNotRewritten)
{
    OwnSettings own;
    {
        // The inner scope destroys the first window before the file is sampled, so anything
        // written while it closes is part of the "before" state.
        OptionsWindow first;
    }
    const QByteArray before = read_bytes(CONFIG_FILE());
    const QDateTime mtime = QFileInfo(CONFIG_FILE()).lastModified();
    // Puts time between the two starts, so that a rewrite with the very same bytes would still
    // show as a later modification time.
    QThread::msleep(20);
    {
        OptionsWindow second;
    }
    EXPECT_EQ(read_bytes(CONFIG_FILE()), before);
    EXPECT_EQ(QFileInfo(CONFIG_FILE()).lastModified(), mtime);
}

TEST(Options_Startup, UnwritableWordsFileBecomesTheDefault)
{
    OwnSettings own;
    // A plain file takes the name that the words path needs as a folder, so "plain/words.txt" can
    // be neither created nor opened.
    QFile blocker(own.file("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString bad = own.file("plain/words.txt");
    write_config(QJsonDocument(QJsonObject{{"words_file_path", bad}}).toJson());
    OptionsWindow s;
    EXPECT_EQ(stored().value("words_file_path").toString(), _default_words_path());
    EXPECT_EQ(s.w().ui().in_words->text(), _default_words_path());
}

TEST(Options_Startup, VersionChangeReportsMergedWords)
{
    // The shipped words sit beside the program. Beside this test binary a
    // template would reach every test running at the same time, so the check
    // runs in a linked copy of the binary in a folder of its own.
    if (qEnvironmentVariableIsSet("PURLO_TEST_OPTIONS_WORDS_CHILD")) {
        // This branch runs in the child process. The user's file already holds "existing", so of
        // the template's gosh, darn, existing and heck just three are new, which is the number in
        // the message. The "@lang:en" line is not counted as an entry.
        OwnSettings own;
        const QString words = own.file("words/mine.txt");
        QDir().mkpath(QFileInfo(words).path());
        QFile f(words);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# mine\nexisting\n");
        // Closing flushes the words to disk before the window reads and extends the file.
        f.close();
        // No program beside this copy to start with the system: leave that off.
        write_config(QJsonDocument(QJsonObject{{"custom_words_template_version", "0.0.0-old"},
                                               {"launch_on_startup", false},
                                               {"words_file_path", words}})
                         .toJson());
        OptionsWindow s;
        EXPECT_EQ(s.w().statusBar()->currentMessage(),
                  QStringLiteral("Custom words updated with 3 new entry(ies)."));
        EXPECT_EQ(stored().value("custom_words_template_version").toString(), APP_VERSION());
        EXPECT_TRUE(read_bytes(words).contains("heck"));
        // Without this return the child would go on to start a child of its own.
        return;
    }
    test::TempDir tmp;
    ASSERT_TRUE(QDir().mkpath(tmp.file("bin")));
    const QString self = QCoreApplication::applicationFilePath();
    const QString program = tmp.file("bin/" + QFileInfo(self).fileName());
    // A hard link has no target to resolve, so the child sees its program path inside the
    // temporary folder. A symbolic link could lead it back to the original folder, where the
    // template is not.
    ASSERT_TRUE(test::make_hard_link(self, program));
    tmp.write("bin/custom_words.txt", "gosh, darn, existing\n@lang:en\nheck\n");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is set only in the child's environment, so this process stays on the parent's
    // path through the test.
    env.insert(QStringLiteral("PURLO_TEST_OPTIONS_WORDS_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Both output streams are joined so that a failure in the child can be printed whole by the
    // checks below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program,
                {QStringLiteral("--gtest_filter=Options_Startup.VersionChangeReportsMergedWords")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // A filter that matches no test can also end with exit code 0, so the count proves that the
    // child's test really ran. Renaming the test means changing the filter above too.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// Only a JSON false switches the entry off. A missing key and the string "false" both leave it on.
TEST(Options_StartWithWindows, EntryFollowsTheStoredChoice)
{
    struct Case
    {
        QByteArray config;
        bool entry;
    } cases[] = {{"{}", true},
                 {R"({"launch_on_startup": "false"})", true},
                 {R"({"launch_on_startup": false})", false}};
    for (const Case &c : cases) {
        OwnSettings own;
        // For the switched-off case an entry is planted first, so its absence afterwards shows
        // that the start removed it and not merely that none was made.
        if (!c.entry)
            own.autostart().add();
        write_config(c.config);
        OptionsWindow s;
        EXPECT_EQ(own.autostart().exists(), c.entry) << c.config.toStdString();
        EXPECT_NE(s.w().statusBar()->currentMessage(),
                  QStringLiteral("Could not update startup launch setting."));
    }
}

// A failed write of the entry is reported but does not change the choice: the file still says
// true.
TEST(Options_StartWithWindows, UnwritableEntryIsReportedAtStart)
{
    OwnSettings own;
    // The block must be in place before the window is constructed, as the entry is brought in line
    // during the start.
    own.autostart().block();
    OptionsWindow s;
    EXPECT_EQ(s.w().statusBar()->currentMessage(),
              QStringLiteral("Could not update startup launch setting."));
    EXPECT_EQ(stored().value("launch_on_startup"), QJsonValue(true));
}

// Switched off, with no entry there and none that could be written: the
// system already matches the choice, so nothing is reported.
TEST(Options_StartWithWindows, SwitchedOffWithoutAnEntryIsFineWhereNoneCanBeWritten)
{
    OwnSettings own;
    own.autostart().block();
    write_config(R"({"launch_on_startup": false})");
    OptionsWindow s;
    EXPECT_NE(s.w().statusBar()->currentMessage(),
              QStringLiteral("Could not update startup launch setting."));
    EXPECT_FALSE(own.autostart().exists());
    EXPECT_EQ(stored().value("launch_on_startup"), QJsonValue(false));
}

namespace {

// The copies of broken settings files beside the settings file.
QStringList kept_copies_on_disk()
{
    // The pattern matches both ".bad" and ".bad.1", and sorting by name puts them in that order,
    // which the list comparison in the test below relies on.
    const QFileInfo config(CONFIG_FILE());
    QStringList out;
    for (const QFileInfo &info :
         QDir(config.path()).entryInfoList({config.fileName() + ".bad*"}, QDir::Files, QDir::Name))
        out << info.absoluteFilePath();
    return out;
}

// A window that is really shown, for prompts that appear after construction. The base class has
// already built the window when this constructor body runs, so the size and show() apply to a
// finished window.
struct ShownOptionsWindow : OptionsWindow
{
    ShownOptionsWindow()
    {
        w().resize(1280, 800);
        w().show();
    }
    // Waits until the first-run guide has had its turn, then gives every prompt so far.
    QList<DialogPrompt> prompts_after_the_guide()
    {
        // The guide is recorded as an "exec" prompt with the text "helpDialog", so finding it
        // marks the point that start-up has reached.
        const auto guide_shown = [this] {
            for (const DialogPrompt &p : dialogs->prompts())
                if (p.kind == "exec" && p.text == "helpDialog")
                    return true;
            return false;
        };
        // The wait ends as soon as the guide appears, or after ten seconds. A timeout is recorded
        // as a failure but the prompts are still returned, so the caller can report what did come.
        EXPECT_TRUE(purlo::test::pump_until(guide_shown, 10000));
        // A little more, for anything said after it.
        purlo::test::pump_for(300);
        return dialogs->prompts();
    }
};

QList<DialogPrompt> settings_notices(const QList<DialogPrompt> &prompts)
{
    QList<DialogPrompt> out;
    for (const DialogPrompt &p : prompts)
        if (p.title == "Settings reset")
            out << p;
    return out;
}

} // namespace

// Each case breaks the settings twice. The first broken file must be kept as ".bad" and the second
// as ".bad.1", both byte for byte, with one notice per breakage that names the copy just made.
TEST(Options_Startup, UnreadableSettingsAreToldOnceAndNoKeptCopyIsReplaced)
{
    const struct
    {
        const char *name;
        // The binary case passes explicit lengths because its first byte is zero. Read as an
        // ordinary C string it would be empty.
        QByteArray first;
        QByteArray second;
    } cases[] = {
        {"truncated", "{\"quick_guide_seen\": true, \"single_output_dir\": \"/tm",
         "{\"word_level_mode\": \"beep\""},
        {"binary", QByteArray("\x00\xff\xfe\x01{\x80", 6), QByteArray("\xde\xad\xbe\xef", 4)},
        {"an array", "[1, 2, {\"quick_guide_seen\": true}]", "[{\"word_level_mode\": 3}]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OwnSettings own;
        // Copies left from an earlier case would push the new ones to other names, so each case
        // starts with none.
        for (const QString &path : kept_copies_on_disk())
            QFile::remove(path);
        _take_kept_settings_copies();
        const QString first_copy = CONFIG_FILE() + ".bad";
        const QString second_copy = CONFIG_FILE() + ".bad.1";

        write_config(c.first);
        {
            ShownOptionsWindow s;
            const QList<DialogPrompt> prompts = s.prompts_after_the_guide();
            const QList<DialogPrompt> told = settings_notices(prompts);
            // This has to be an ASSERT, since the lines below index the first notice.
            ASSERT_EQ(told.size(), 1) << s.w().ui().log->toPlainText().toStdString();
            EXPECT_EQ(told[0].kind, "warning");
            EXPECT_EQ(told[0].buttons, QStringList{"Ok"});
            EXPECT_TRUE(told[0].text.contains("could not read its settings"))
                << told[0].text.toStdString();
            EXPECT_TRUE(told[0].text.contains("reset to their defaults"));
            // The path must be the last line of the notice, so nothing may follow it.
            EXPECT_TRUE(told[0].text.endsWith("\n" + first_copy)) << told[0].text.toStdString();
            // Said before the guide that the reset brings back.
            EXPECT_EQ(prompts.first().title, "Settings reset");
            EXPECT_EQ(read_bytes(first_copy), c.first);
            EXPECT_TRUE(stored().contains("launch_on_startup"));
        }

        // The next start reads the reset file: nothing to tell.
        if (&c == &cases[0]) {
            // Done for the first case only. The loop variable is a reference into the array, so
            // comparing addresses picks that case without an index.
            ShownOptionsWindow s;
            EXPECT_TRUE(settings_notices(s.prompts_after_the_guide()).isEmpty());
        }

        // A second breakage keeps its own copy beside the first.
        write_config(c.second);
        {
            ShownOptionsWindow s;
            const QList<DialogPrompt> told = settings_notices(s.prompts_after_the_guide());
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].text.endsWith("\n" + second_copy)) << told[0].text.toStdString();
        }
        // Both copies are read again after the second start, which shows that making ".bad.1" left
        // ".bad" untouched.
        EXPECT_EQ(read_bytes(first_copy), c.first);
        EXPECT_EQ(read_bytes(second_copy), c.second);
        EXPECT_EQ(kept_copies_on_disk(), QStringList({first_copy, second_copy}));
        for (const QString &path : kept_copies_on_disk())
            QFile::remove(path);
    }
}

// Defaults in use and no save possible: the user is told why, once.
TEST(Options_Startup, SettingsThatCannotBeSavedAreToldWithTheCause)
{
    const struct
    {
        const char *name;
        // A function and not a prepared path, because CONFIG_FILE() must be evaluated after the
        // case's OwnSettings has been made.
        std::function<void()> arrange;
        const char *cause;
    } cases[] = {
        {"config.json is a folder", [] { ASSERT_TRUE(QDir().mkpath(CONFIG_FILE())); },
         "a folder is in the settings file's place"},
        {"the settings folder is a file",
         [] {
             const QString folder = QFileInfo(CONFIG_FILE()).absolutePath();
             // The log beside the settings is held open (on Windows it could not go).
             _close_app_log_text_handle();
             ASSERT_TRUE(QDir(folder).removeRecursively());
             QFile f(folder);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         "no folder is in its place"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OwnSettings own;
        _take_settings_save_problems();
        c.arrange();
        ShownOptionsWindow s;
        QList<DialogPrompt> told;
        for (const DialogPrompt &p : s.prompts_after_the_guide())
            if (p.title == "Settings cannot be saved")
                told << p;
        ASSERT_EQ(told.size(), 1) << s.w().ui().log->toPlainText().toStdString();
        EXPECT_EQ(told[0].kind, "warning");
        EXPECT_TRUE(told[0].text.contains(c.cause)) << told[0].text.toStdString();
        // Whichever obstacle is used, the notice must also name the settings folder, so the user
        // can find the place.
        EXPECT_TRUE(told[0].text.contains(QFileInfo(CONFIG_FILE()).absolutePath()))
            << told[0].text.toStdString();
        // Undoes either arrangement, with one call having an effect in each case. Removing a file
        // does nothing to a real folder, and rmdir does nothing where the config path is not a
        // folder.
        QFile::remove(QFileInfo(CONFIG_FILE()).absolutePath());
        QDir().rmdir(CONFIG_FILE());
    }
}

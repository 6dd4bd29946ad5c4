/*
 * Exercises the word actions of the main window: merging text files into the words file, showing
 * the detection language, and opening the words editor. Each test builds a WordsWorld, writes
 * settings and files, queues dialog answers and then calls the action or clicks its button.
 * Results are read from the recorded prompts, the label or the words file parsed back from disk.
 * Editor tests do their work inside a queued handler, because the click that opens the editor
 * returns only after the editor has closed.
 */
#include "words_world.h"

#include "subtitles/custom_words.h"
#include "ui/widgets/words_editor_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <QSignalBlocker>

#include <gtest/gtest.h>

#include <optional>

using namespace purlo;
using namespace purlo::test;

namespace {

// The three parts of a recorded dialog that these tests compare, with equality so that a whole box
// can be checked in one line.
struct Prompt
{
    QString kind;
    QString title;
    QString text;
    bool operator==(const Prompt &) const = default;
};

// Leaves out the file picker and keeps the order of the rest, so index 0 is the first box shown
// after a choice.
std::vector<Prompt> prompts_after_picker(const RecordingWindowDialogs &dialogs)
{
    std::vector<Prompt> out;
    for (const DialogPrompt &p : dialogs.prompts()) {
        if (p.kind != QLatin1String("open_files"))
            out.push_back({p.kind, p.title, p.text});
    }
    return out;
}

// GoogleTest finds this by argument lookup, so it has to stay in the same namespace as Prompt.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Prompt &p, std::ostream *os)
{
    *os << "{" << p.kind.toStdString() << ", " << p.title.toStdString() << ", "
        << p.text.toStdString() << "}";
}

const QString NOTHING_ADDED =
    QStringLiteral("No new words were added (all words already exist or files were empty).");

} // namespace

// Runs the merge once per case and checks the picker, then the warnings, then the closing box,
// then the file.
TEST(WordActions_AddWordsFile, MergesChosenFilesIntoTheDetectionLanguage)
{
    struct Case
    {
        const char *name;
        // An empty byte array is a file with nothing in it, which differs from no file.
        std::optional<QByteArray> existing; // none: no words file yet
        QString target_name;                // inside the test folder
        QVariantMap language;               // word_language_mode / _code
        std::vector<std::pair<QString, std::optional<QByteArray>>> chosen; // none: missing
        WordGroups expected;
        int added;                                         // 0: nothing written
        std::vector<std::pair<QString, QString>> warnings; // title, text start ({f} = file)
    };
    // No language keys at all: the added words go to the "mixed" group.
    const QVariantMap mixed;
    // Blanks and capitals in the mode are accepted, and the language given by name ends up as the
    // group "en".
    const QVariantMap specific_english{{"word_language_mode", " Specific "},
                                       {"word_language_code", "English"}};
    const QVariantMap specific_empty{{"word_language_mode", "specific"},
                                     {"word_language_code", ""}};
    // In the first case "Damn", "hell" and "crap" are new, while "damn", "DAMN", "Hell" and "old"
    // repeat a word whatever their case, so three are added and the first spelling stays. In the
    // second, "Mist" is already held under "de", and "merde" goes to "en" although its file says
    // "fr": the configured language wins over a marker in a chosen file. That leaves two added.
    const std::vector<Case> cases = {
        {"duplicates within and across files and in two capitalisations",
         QByteArray("old\n"),
         "words.txt",
         mixed,
         {{"a.txt", "Damn, damn\nhell"}, {"b.TXT", "DAMN\nHell, old\ncrap"}},
         WordGroups{{"mixed", {"old", "Damn", "hell", "crap"}}},
         3,
         {}},
        {"a word held under another language is not added",
         QByteArray("@lang:de\nmist\n"),
         "words.txt",
         specific_english,
         {{"a.txt", "Mist, heck\n@lang:fr\nmerde"}},
         WordGroups{{"mixed", {}}, {"de", {"mist"}}, {"en", {"heck", "merde"}}},
         2,
         {}},
        {"an empty code means English",
         QByteArray(""),
         "words.txt",
         specific_empty,
         {{"a.txt", "heck"}},
         WordGroups{{"mixed", {}}, {"en", {"heck"}}},
         1,
         {}},
        {"only missing files",
         QByteArray("@lang:mixed\nold\n"),
         "words.txt",
         mixed,
         {{"gone1.txt", std::nullopt}, {"gone2.txt", std::nullopt}},
         {},
         0,
         {{"Words file missing", "File not found:\n{gone1.txt}"},
          {"Words file missing", "File not found:\n{gone2.txt}"}}},
        {"not a text file, and an unreadable one, beside a good one",
         QByteArray(""),
         "words.txt",
         mixed,
         {{"list.csv", "heck"}, {"folder.txt", std::nullopt}, {"good.txt", "crap"}},
         WordGroups{{"mixed", {"crap"}}},
         1,
         {{"Words file", "Please select a .txt file:\n{list.csv}"},
          {"Words file", "Failed to read:\n{folder.txt}\n\n"}}},
        {"no words file yet: created with its folder",
         std::nullopt,
         "new/folder/words.txt",
         specific_english,
         {{"a.txt", "heck"}},
         WordGroups{{"mixed", {}}, {"en", {"heck"}}},
         1,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so no words, settings or prompts carry over.
        WordsWorld world;
        const QString target = world.tmp.file(c.target_name);
        if (c.existing)
            world.tmp.write(c.target_name, *c.existing);
        QVariantMap cfg = c.language;
        cfg.insert("words_file_path", target);
        world.settings(cfg);
        QStringList chosen;
        // Maps "{a.txt}" to the real path, since the temporary folder is not known when the cases
        // are written.
        QHash<QString, QString> names;
        // Three kinds of choice: content is written to a file, "folder.txt" becomes a directory
        // that exists but cannot be read as a file, and other names without content are left
        // missing.
        for (const auto &[name, content] : c.chosen) {
            QString path = world.tmp.file("chosen/" + name);
            if (content)
                path = world.tmp.write("chosen/" + name, *content);
            else if (name == QLatin1String("folder.txt"))
                QDir().mkpath(path);
            chosen.append(path);
            names.insert("{" + name + "}", path);
        }
        world.dialogs->queue(chosen);
        world.words().add_words_file();

        // Stops the case here, as taking the first of an empty list is undefined.
        ASSERT_FALSE(world.dialogs->prompts().isEmpty());
        const DialogPrompt &picker = world.dialogs->prompts().first();
        EXPECT_EQ(picker.kind, "open_files");
        EXPECT_EQ(picker.title, "Add Words File (txt; comma or newline separated)");
        EXPECT_EQ(picker.start, "");
        EXPECT_EQ(picker.filter, "Text files (*.txt);;All files (*.*)");

        const auto shown = prompts_after_picker(*world.dialogs);
        // One warning for each rejected file, in the order chosen, and then exactly one closing
        // box. The count is asserted because the loop below indexes by it.
        ASSERT_EQ(shown.size(), c.warnings.size() + 1);
        for (size_t i = 0; i < c.warnings.size(); ++i) {
            QString text = c.warnings[i].second;
            for (auto it = names.begin(); it != names.end(); ++it)
                text.replace(it.key(), it.value());
            EXPECT_EQ(shown[i].kind, "warning");
            EXPECT_EQ(shown[i].title, c.warnings[i].first);
            // Only the start is compared: after a failed read comes a reason whose wording depends
            // on the system.
            EXPECT_TRUE(shown[i].text.startsWith(text)) << shown[i].text.toStdString();
        }
        if (c.added == 0) {
            EXPECT_EQ(shown.back(), (Prompt{"information", "Words file", NOTHING_ADDED}));
            // Compared byte for byte, so rewriting the file with the same words in another layout
            // would fail too.
            EXPECT_EQ(read_bytes(target), c.existing.value_or(QByteArray()));
        } else {
            EXPECT_EQ(shown.back(),
                      (Prompt{"information", "Words added",
                              QStringLiteral("Added %1 new word(s) to:\n").arg(c.added) + target}));
            // Compared as parsed groups, which leaves the layout of the written file open but not
            // the order of the words in a group.
            EXPECT_EQ(parse_words_by_language(target), c.expected);
        }
    }
}

TEST(WordActions_AddWordsFile, ACancelledPickerDoesNothing)
{
    // No picker answer is queued, which stands for a cancel. The one prompt counted below is the
    // picker itself.
    WordsWorld world;
    const QString target = world.tmp.write("words.txt", "old\n");
    world.settings({{"words_file_path", target}});
    world.words().add_words_file();
    EXPECT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(read_bytes(target), QByteArray("old\n"));
}

TEST(WordActions_AddWordsFile, AnUnreadableWordsFileIsReportedAndNothingIsWritten)
{
    WordsWorld world;
    // A folder where the words file should be: the configured one and the
    // default one it falls back to.
    const QString configured = world.tmp.file("words.txt");
    ASSERT_TRUE(QDir().mkpath(configured));
    const QString fallback = _default_words_path();
    // mkpath fails where a plain file already has the name, so a default words file has to go
    // first.
    QFile::remove(fallback);
    ASSERT_TRUE(QDir().mkpath(fallback));
    world.settings({{"words_file_path", configured}});
    world.dialogs->queue(QStringList{world.tmp.write("a.txt", "heck\n")});
    world.words().add_words_file();

    const auto shown = prompts_after_picker(*world.dialogs);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "warning");
    EXPECT_EQ(shown[0].title, "Words file");
    // The path named is the fallback, which shows that the configured one was given up before the
    // read failed.
    EXPECT_TRUE(shown[0].text.startsWith("Failed to read:\n" + fallback + "\n\n"))
        << shown[0].text.toStdString();
    // Something must follow the fixed part, so the user is told a reason.
    EXPECT_GT(shown[0].text.size(), ("Failed to read:\n" + fallback + "\n\n").size());
    // Both folders still being empty shows that no words or partial files were written into them.
    for (const QString &folder : {configured, fallback}) {
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_TRUE(QDir(folder).isEmpty());
    }
}

// Calls the label update directly after placing raw bytes in the settings file, so broken and
// partial settings can be tried as well as good ones.
TEST(WordActions_DetectionLanguage, LabelShowsTheSavedSetting)
{
    struct Case
    {
        const char *name;
        std::optional<QByteArray> settings_file; // none: missing
        bool fast;
        QString expected;
    };
    // A missing, broken or non-object file falls back to mixed. Specific mode with an empty or
    // absent code falls back to English, and "DE" is read without regard to case.
    const std::vector<Case> cases = {
        {"missing settings file", std::nullopt, false, "Mixed (All Languages)"},
        {"broken settings file", QByteArray("{not json"), false, "Mixed (All Languages)"},
        {"not an object", QByteArray("[1, 2]"), false, "Mixed (All Languages)"},
        {"mixed mode", QByteArray(R"({"word_language_mode": "mixed"})"), false,
         "Mixed (All Languages)"},
        {"specific in capitals with blanks",
         QByteArray(R"({"word_language_mode": " Specific ", "word_language_code": "English"})"),
         false, "Specific (English)"},
        {"specific with an empty code",
         QByteArray(R"({"word_language_mode": "specific", "word_language_code": ""})"), true,
         "Specific (English)"},
        {"specific without a code", QByteArray(R"({"word_language_mode": "specific"})"), false,
         "Specific (English)"},
        {"specific German",
         QByteArray(R"({"word_language_mode": "specific", "word_language_code": "DE"})"), true,
         "Specific (German)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WordsWorld world;
        // Removed for each case, so that the one without content really starts without a file.
        QFile::remove(CONFIG_FILE());
        if (c.settings_file) {
            QFile f(CONFIG_FILE());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.settings_file);
        }
        {
            // The engine switch saves its own choice; only the label is read here.
            const QSignalBlocker quiet(world.w().ui().chk_mode_fast);
            world.w().ui().chk_mode_fast->setChecked(c.fast);
        }
        // The fast switch is on in some cases and off in others, yet the expected text follows the
        // saved language alone: both English fallbacks read the same with it on and off.
        world.words()._update_detection_language_label();
        EXPECT_EQ(world.w().ui().lbl_detection_language->text(),
                  "Audio / Subtitles Detection Language:\n" + c.expected);
    }
}

TEST(WordActions_EditWords, TheButtonOpensTheEditorOnTheConfiguredFileAndOkWritesIt)
{
    WordsWorld world;
    const QString target = world.tmp.write("words.txt", "@lang:en\ndamn\nhell\n");
    const QString import = world.tmp.write("import.txt", "crap\n");
    world.settings({{"words_file_path", target}});
    world.w().show();

    // Turns null by itself when the editor is deleted, which the end of the test relies on.
    QPointer<WordsEditorDialog> seen;
    QStringList words_shown;
    bool modal = false;
    bool handled = false;
    // Runs in place of the editor's own modal loop, while the click further down is still waiting.
    // The locals it captures by reference therefore outlive it.
    world.dialogs->queueHandler([&](const DialogPrompt &, QDialog *dialog) {
        auto *editor = qobject_cast<WordsEditorDialog *>(dialog);
        if (!editor)
            return QVariant(int(QDialog::Rejected));
        seen = editor;
        handled = true;
        modal = editor->isModal();
        EXPECT_EQ(editor->path, target);
        EXPECT_EQ(editor->parentWidget(), &world.w());
        // A busy cursor set while opening must be gone by the time the editor can be used.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // OK becomes enabled some time after the editor opens, so the list is read only after
        // waiting for it, ten seconds at most.
        EXPECT_TRUE(QTest::qWaitFor([editor] { return editor->btn_ok->isEnabled(); }, 10000));
        for (int i = 0; i < editor->list_words->count(); ++i)
            words_shown.append(editor->list_words->item(i)->text());
        // The editor with the window's look, for a look at its layout.
        const QString bin = qEnvironmentVariable("PURLO_TEST_BUILD_BIN");
        // The picture is taken only when the variable is set and the folder can be made. No check
        // depends on it.
        if (!bin.isEmpty() && QDir().mkpath(bin + "/../test-screenshots"))
            editor->grab().save(bin + "/../test-screenshots/words_editor_in_window.png");
        // The editor's own picker and box go through the window's dialogs.
        world.dialogs->queue(QStringList{import});
        // The import comes first and the typed word second, which fixes the order "crap", "heck"
        // expected in the file. OK comes last, as it ends the editing.
        QTest::mouseClick(editor->btn_import_lang_file, Qt::LeftButton);
        editor->input_words->setPlainText("heck");
        QTest::mouseClick(editor->btn_add, Qt::LeftButton);
        QTest::mouseClick(editor->btn_ok, Qt::LeftButton);
        // Hands the result set by the OK click back to the window as the outcome of the run.
        return QVariant(editor->result());
    });
    QTest::mouseClick(world.w().ui().btn_edit_words, Qt::LeftButton);

    // Without this, a click that opened no editor would leave the checks in the handler unrun and
    // unnoticed.
    ASSERT_TRUE(handled);
    EXPECT_TRUE(modal);
    EXPECT_EQ(words_shown, QStringList({"damn", "hell"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Old words keep their places, and the imported and typed ones follow under the same language.
    EXPECT_EQ(parse_words_by_language(target),
              WordGroups({{"mixed", {}}, {"en", {"damn", "hell", "crap", "heck"}}}));
    QStringList kinds;
    for (const DialogPrompt &p : world.dialogs->prompts())
        kinds.append(p.kind + ":" + p.title);
    // The import picker and its closing box are in the window's own record, after the editor's
    // entry.
    EXPECT_EQ(kinds, QStringList({"exec:Edit Custom Words",
                                  "open_files:Import Words for Language: English",
                                  "information:Words imported"}));

    // Deleted once its run returned, so openings do not pile up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deferred deletion normally waits for an event loop, so the posted events were sent by hand
    // just before.
    EXPECT_TRUE(seen.isNull());
    // A second opening with no handler queued: it too must leave no editor among the window's
    // children and no busy cursor.
    QTest::mouseClick(world.w().ui().btn_edit_words, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(world.w().findChildren<WordsEditorDialog *>().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WordActions_AddWordsFile, ThePlusButtonShowsTheWordsAddedBox)
{
    WordsWorld world;
    // "damn" is already in the file, so of the three chosen words only "hell" and "heck" count,
    // which gives the 2 in the box.
    const QString target = world.tmp.write("words.txt", "damn\n");
    world.settings({{"words_file_path", target}});
    world.w().show();
    world.dialogs->queue(QStringList{world.tmp.write("more.txt", "hell, damn, heck\n")});
    QTest::mouseClick(world.w().ui().btn_add_words_file, Qt::LeftButton);

    const auto shown = prompts_after_picker(*world.dialogs);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              (Prompt{"information", "Words added", "Added 2 new word(s) to:\n" + target}));
    EXPECT_EQ(parse_words_by_language(target), WordGroups({{"mixed", {"damn", "hell", "heck"}}}));
}

namespace {

// Names a widget in failure messages by class and button text. A widget that is no button gives
// its class name and a trailing blank.
QString widget_name(QWidget *w)
{
    // Nothing may have the focus when a check fails, and the message still has to be built.
    if (!w)
        return QStringLiteral("nothing");
    QString text;
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        text = b->text();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + text;
}

} // namespace

// The editor opened from the shown window: Tab leaves the words box (it
// types no tab), and every stop of the Tab chain is a control in view that
// shows it has the focus, so Tab, Tab, Return after Add presses what is seen.
TEST(WordActions_EditWords, TabLeavesTheWordsBoxAndEveryStopShowsItsFocus)
{
    WordsWorld world;
    const QString target = world.tmp.write("words.txt", "@lang:en\ndamn\n");
    world.settings({{"words_file_path", target}});
    world.w().show();
    // The window has to be on screen before the editor can become active above it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&world.w()));
    bool handled = false;
    world.dialogs->queueHandler([&](const DialogPrompt &, QDialog *dialog) {
        auto *editor = qobject_cast<WordsEditorDialog *>(dialog);
        if (!editor)
            return QVariant(int(QDialog::Rejected));
        handled = true;
        editor->activateWindow();
        // Keyboard focus belongs to the active window, so focusWidget() would not be reliable
        // before this.
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor));
        EXPECT_TRUE(QTest::qWaitFor([editor] { return editor->btn_ok->isEnabled(); }, 10000));

        // Tab and Shift+Tab leave the box; Tab types nothing into it.
        editor->input_words->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(editor->input_words, "heck");
        QTest::keyClick(editor->input_words, Qt::Key_Tab);
        EXPECT_EQ(editor->input_words->toPlainText(), QStringLiteral("heck"));
        EXPECT_EQ(QApplication::focusWidget(), editor->btn_add)
            << widget_name(QApplication::focusWidget()).toStdString();
        // Shift+Tab goes to whichever widget has the focus, so this also proves that Add passes it
        // back to the box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), editor->input_words);
        // Puts the focus on Add again, which the Return below needs.
        QTest::keyClick(editor->input_words, Qt::Key_Tab);

        // Return on Add adds the word; then every Tab stop, round the chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(editor->list_words->findItems("heck", Qt::MatchExactly).isEmpty());
        // Adding a word must leave the focus on Add. The walk starts there and ends when it comes
        // round to it.
        QWidget *start = QApplication::focusWidget();
        EXPECT_EQ(start, editor->btn_add);
        QList<QWidget *> stops;
        // The limit ends the walk if the chain never returns to Add. The eight stops expected fit
        // well within it.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::qWait(20);
            QWidget *now = QApplication::focusWidget();
            // Leaves before anything is grabbed when the round is complete or the focus is lost.
            if (now == start || !now)
                break;
            SCOPED_TRACE(widget_name(now).toStdString());
            EXPECT_EQ(now->window(), editor);
            EXPECT_TRUE(now->isVisible() && now->isEnabled() && now->width() > 0);
            // What it looks like with the focus against without it.
            const QImage focused = now->grab().toImage();
            // Takes the focus off the control so it can be painted without its mark. The two
            // pictures must differ, or a user could not see where the focus is.
            editor->setFocus(Qt::OtherFocusReason);
            now->clearFocus();
            QCoreApplication::processEvents();
            const QImage plain = now->grab().toImage();
            EXPECT_NE(focused, plain) << "no focus mark";
            // Given back with the Tab reason, since the next Tab must go on from this control.
            now->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            stops << now;
        }
        EXPECT_EQ(QApplication::focusWidget(), start) << "the chain comes back to Add";
        // Drawn order: the language row, the list, the box, Add, the buttons.
        const QList<QWidget *> expected{editor->btn_remove,           editor->btn_ok,
                                        editor->btn_cancel,           editor->lang_selector,
                                        editor->btn_import_lang_file, editor->btn_import_lang_info,
                                        editor->list_words,           editor->input_words};
        // The walk begins after Add, so the list opens with the buttons below it, wraps to the
        // language row at the top and ends on the words box just before Add.
        EXPECT_EQ(stops, expected);
        // Ends the editor's run, so the click that opened it can return.
        QTest::mouseClick(editor->btn_cancel, Qt::LeftButton);
        return QVariant(editor->result());
    });
    QTest::mouseClick(world.w().ui().btn_edit_words, Qt::LeftButton);
    // The checks above sit in the handler, so the test must fail if it never ran with an editor.
    EXPECT_TRUE(handled);
}

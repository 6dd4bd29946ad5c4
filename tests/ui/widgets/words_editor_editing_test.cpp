/*
 * Drives the words editor dialog through its own widgets and checks what the user would see, the
 * dirty flag, and what ends up on disk. Most tests go through Editor, which loads a file from a
 * temporary folder and records prompts instead of opening boxes; answers for the file picker must
 * be queued before the import button is clicked. The two tests at the end pass no prompts object,
 * so real modal boxes open, and there the answering poll has to be started before the click that
 * opens the box.
 */
#include "words_editor_test_support.h"

#include "runtime/file_writes.h"
#include "subtitles/custom_words.h"
#include "subtitles/words_file_location.h"
#include "temp_dir.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Opens without text mode, so line ends are compared exactly as stored. A file that cannot be
// opened gives the same empty result as an empty file, so a test that cares about the difference
// must also check existence.
QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An editor on `path`, shown and loaded, with recorded prompts.
struct Editor
{
    // The dialog holds a raw pointer to this. Members are destroyed in reverse order, so declaring
    // it before the dialog keeps it alive until the dialog is gone.
    RecordingPrompts prompts;
    std::unique_ptr<WordsEditorDialog> d;

    // ASSERT macros cannot be used in a constructor, so a load that times out is only recorded as
    // a failure here and the test body still runs.
    explicit Editor(const QString &path)
        : d(std::make_unique<WordsEditorDialog>(path, nullptr, &prompts, fixed_choices))
    {
        d->show();
        EXPECT_TRUE(wait_for_load(*d));
    }
    // Goes by code because positions depend on how the language names sort.
    void select(const QString &code)
    {
        d->lang_selector->setCurrentIndex(d->_find_lang_index_by_code(code));
    }
    // setPlainText replaces the field's content, so text left over from an earlier add never mixes
    // with this one.
    void type_and_add(const QString &text)
    {
        d->input_words->setPlainText(text);
        QTest::mouseClick(d->btn_add, Qt::LeftButton);
    }
};

} // namespace

TEST(WordsEditor_Editing, AddSplitsAtCommasAndLineBreaksAndSkipsDuplicates)
{
    struct Case
    {
        const char *name;
        QStringList existing;
        QString input;
        QStringList expected_list;
        bool expected_dirty;
        QString expected_input;
    };
    // In the first case the input splits into "damn", "hell" and "Damn"; the last matches the
    // first without regard to case, so two words are added. Input of commas and blanks adds
    // nothing yet is cleared, while input of blanks and line breaks alone is left in the field.
    // Neither marks the dialog dirty.
    const std::vector<Case> cases = {
        {"two words and a duplicate", {}, "damn, hell\nDamn", {"damn", "hell"}, true, ""},
        {"only separators", {}, " , , ", {}, false, ""},
        {"blank input stays", {}, "  \n  ", {}, false, "  \n  "},
        {"stored normalised", {}, "son  of  a", {"son of a"}, true, ""},
        {"case and inner blanks are duplicates",
         {"damn", "son of a"},
         "DAMN\nson  of  a",
         {"damn", "son of a"},
         false,
         ""},
        {"tabs and blanks do not split", {}, "go\tto\r\nhell", {"go to", "hell"}, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        // The words go under "en" because that is the language shown after loading. With no
        // existing words the join leaves a blank line, which must not load as a word.
        QByteArray file = "@lang:en\n" + c.existing.join("\n").toUtf8() + "\n";
        Editor e(tmp.write("words.txt", file));
        ASSERT_EQ(list_texts(e.d->list_words), c.existing);
        e.type_and_add(c.input);
        EXPECT_EQ(list_texts(e.d->list_words), c.expected_list);
        EXPECT_EQ(e.d->_dirty, c.expected_dirty);
        EXPECT_EQ(e.d->input_words->toPlainText(), c.expected_input);
    }
}

// "shit" stands before any marker and so belongs to "mixed", which is never shown here. The
// English words are added first and then hidden by the switch to "de", so the saved groups prove
// that OK writes the languages out of view as well as the one on screen.
TEST(WordsEditor_Editing, OkWritesEveryLanguageAndAccepts)
{
    TempDir tmp;
    const QString path = tmp.write("words.txt", "shit\n@lang:de\nmist\n");
    Editor e(path);
    e.type_and_add("damn, hell");
    e.select("de");
    e.d->list_words->item(0)->setSelected(true);
    QTest::mouseClick(e.d->btn_remove, Qt::LeftButton);
    e.type_and_add("scheisse");
    QTest::mouseClick(e.d->btn_ok, Qt::LeftButton);

    EXPECT_EQ(e.d->result(), QDialog::Accepted);
    EXPECT_FALSE(e.d->isVisible());
    EXPECT_FALSE(e.d->_dirty);
    const WordGroups saved = parse_words_by_language(path);
    EXPECT_EQ(saved,
              WordGroups({{"mixed", {"shit"}}, {"de", {"scheisse"}}, {"en", {"damn", "hell"}}}));
    EXPECT_TRUE(e.prompts.shown.empty());
}

TEST(WordsEditor_Editing, RemoveWithoutSelectionChangesNothing)
{
    TempDir tmp;
    Editor e(tmp.write("words.txt", "@lang:en\na\nb\nc\n"));
    QTest::mouseClick(e.d->btn_remove, Qt::LeftButton);
    EXPECT_FALSE(e.d->_dirty);
    // Rows 0 and 2 are not adjacent: once "a" is gone, "c" has moved from row 2 to row 1. Only "b"
    // may remain, so removal must not rely on row numbers taken before the first deletion.
    e.d->list_words->item(0)->setSelected(true);
    e.d->list_words->item(2)->setSelected(true);
    QTest::mouseClick(e.d->btn_remove, Qt::LeftButton);
    EXPECT_EQ(list_texts(e.d->list_words), QStringList({"b"}));
    EXPECT_TRUE(e.d->_dirty);
}

TEST(WordsEditor_Editing, ImportCountsEachNewWordOnceIntoTheShownLanguage)
{
    TempDir tmp;
    const QString path = tmp.write("words.txt", "@lang:en\ndamn\n");
    const QString one = tmp.write("one.txt", "hell, Damn\nheck\n");
    const QString two = tmp.write("two.txt", "HECK\ncrap\n");
    Editor e(path);
    // One queued answer holding two paths stands for a single picker in which two files were
    // chosen.
    e.prompts.file_answers.push_back({one, two});
    QTest::mouseClick(e.d->btn_import_lang_file, Qt::LeftButton);

    ASSERT_EQ(e.prompts.shown.size(), 2u);
    EXPECT_EQ(e.prompts.shown[0].kind, "open");
    EXPECT_EQ(e.prompts.shown[0].title, "Import Words for Language: English");
    EXPECT_EQ(e.prompts.shown[0].text, "Text files (*.txt);;All files (*.*)");
    EXPECT_EQ(e.prompts.shown[1].kind, "information");
    EXPECT_EQ(e.prompts.shown[1].title, "Words imported");
    // The first file brings "hell" and "heck", as "Damn" is already listed. In the second, "HECK"
    // repeats a word imported a moment earlier and only "crap" is new, which makes 3. The spelling
    // met first is the one kept.
    EXPECT_EQ(e.prompts.shown[1].text, "Imported 3 new word(s) into English.");
    EXPECT_EQ(list_texts(e.d->list_words), QStringList({"damn", "hell", "heck", "crap"}));
    EXPECT_EQ(e.d->lang_selector->currentText(), "English");
    EXPECT_TRUE(e.d->_dirty);
}

TEST(WordsEditor_Editing, ImportOfKnownWordsImportsNothingAndKeepsDirtyAsItWas)
{
    TempDir tmp;
    Editor e(tmp.write("words.txt", "@lang:en\ndamn\nhell\n"));
    const QString same = tmp.write("same.txt", "DAMN, hell\n");
    e.prompts.file_answers.push_back({same});
    QTest::mouseClick(e.d->btn_import_lang_file, Qt::LeftButton);
    ASSERT_EQ(e.prompts.of_kind("information").size(), 1u);
    EXPECT_EQ(e.prompts.of_kind("information")[0].text, "No new words were imported.");
    EXPECT_FALSE(e.d->_dirty);

    // A cancelled picker changes nothing and shows nothing more.
    QTest::mouseClick(e.d->btn_import_lang_file, Qt::LeftButton);
    // The queue of answers is used up by now, so the recorder returns an empty list, just as a
    // cancelled picker does. The count stays at the one message from the first import.
    EXPECT_EQ(e.prompts.of_kind("information").size(), 1u);
    EXPECT_EQ(list_texts(e.d->list_words), QStringList({"damn", "hell"}));
}

TEST(WordsEditor_Editing, ImportPutsEverySectionIntoTheShownLanguage)
{
    TempDir tmp;
    const QString path = tmp.write("words.txt", "");
    // The imported file has three groups: "top" without a marker, "mist" under "de" and "merde"
    // under "fr". Their markers are ignored on import, so all three words land in French and no
    // "de" group appears in the saved file.
    const QString sectioned = tmp.write("sectioned.txt", "top\n@lang:de\nmist\n@lang:fr\nmerde\n");
    Editor e(path);
    e.select("fr");
    e.prompts.file_answers.push_back({sectioned});
    QTest::mouseClick(e.d->btn_import_lang_file, Qt::LeftButton);
    EXPECT_EQ(e.d->lang_selector->currentText(), "French");
    EXPECT_EQ(list_texts(e.d->list_words), QStringList({"top", "mist", "merde"}));
    EXPECT_EQ(e.prompts.of_kind("information")[0].text, "Imported 3 new word(s) into French.");
    QTest::mouseClick(e.d->btn_ok, Qt::LeftButton);
    EXPECT_EQ(parse_words_by_language(path),
              WordGroups({{"mixed", {}}, {"fr", {"top", "mist", "merde"}}}));
}

TEST(WordsEditor_Editing, AnUnreadableImportIsReportedAndTheOthersStillImport)
{
    TempDir tmp;
    Editor e(tmp.write("words.txt", ""));
    const QString folder = tmp.file("folder.txt");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString good = tmp.write("good.txt", "damn\n");
    // The three paths cover three outcomes in one import: a missing file is passed over, a folder
    // exists but cannot be read as a file and gives the warning, and the good file must still be
    // imported after both.
    e.prompts.file_answers.push_back({tmp.file("missing.txt"), folder, good});
    QTest::mouseClick(e.d->btn_import_lang_file, Qt::LeftButton);

    const auto warnings = e.prompts.of_kind("warning");
    ASSERT_EQ(warnings.size(), 1u) << "a missing file is skipped silently";
    EXPECT_EQ(warnings[0].title, "Import words");
    EXPECT_TRUE(warnings[0].text.startsWith("Failed to read:\n" + folder + "\n\n"));
    // Some reason must follow the fixed part of the message. Its wording is left open and only its
    // presence is checked.
    EXPECT_GT(warnings[0].text.size(), ("Failed to read:\n" + folder + "\n\n").size());
    EXPECT_EQ(list_texts(e.d->list_words), QStringList({"damn"}));
    EXPECT_EQ(e.prompts.of_kind("information")[0].text, "Imported 1 new word(s) into English.");
}

TEST(WordsEditor_Editing, ASwitchAwayAndBackThenTheCloseControlWritesTheFile)
{
    TempDir tmp;
    const QString path = tmp.write("words.txt", "damn,hell\n");
    Editor e(path);
    e.select("de");
    e.select("en");
    // No word was changed, yet leaving a language and coming back counts as a change. That is what
    // makes the close below write the file.
    EXPECT_TRUE(e.d->_dirty);
    e.d->close();
    EXPECT_FALSE(e.d->isVisible());
    // The single line "damn,hell" comes back as a "mixed" section with one word per line. English
    // was shown but has no words, so it gets no section.
    EXPECT_EQ(read_bytes(path), platform_line_ends("@lang:mixed\ndamn\nhell\n"));
}

TEST(WordsEditor_Editing, CancelAfterEditsLeavesTheFileUnchanged)
{
    TempDir tmp;
    const QString path = tmp.write("words.txt", "damn,hell\n");
    Editor e(path);
    e.type_and_add("crap");
    // The switch takes "crap" out of the visible list before Cancel, so edits to a language no
    // longer shown must be discarded too.
    e.select("mixed");
    QTest::mouseClick(e.d->btn_cancel, Qt::LeftButton);
    EXPECT_FALSE(e.d->isVisible());
    EXPECT_EQ(e.d->result(), QDialog::Rejected);
    // A second close after Cancel must not save the edits that were thrown away. Any save would
    // have rewritten the one-line file with a marker and separate lines, as the previous test
    // shows.
    e.d->close();
    EXPECT_EQ(read_bytes(path), QByteArray("damn,hell\n"));
}

TEST(WordsEditor_Editing, AFailedSaveIsReportedWritesNoOtherFileAndKeepsTheDialogOpen)
{
    TempDir tmp;
    const QString path = tmp.write("words.txt", "damn\n");
    const QString default_path = _default_words_path();
    // The default words file may really exist on this machine. Its existence and its bytes are
    // both noted, since read_bytes alone cannot tell a missing file from an empty one, and both
    // must be the same after the failed save.
    const bool default_existed = QFileInfo::exists(default_path);
    const QByteArray default_before = read_bytes(default_path);
    Editor e(path);
    e.type_and_add("hell");
    // The words file becomes a folder while the editor is open.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));

    QTest::mouseClick(e.d->btn_ok, Qt::LeftButton);
    auto warnings = e.prompts.of_kind("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, "Edit Custom Words");
    EXPECT_TRUE(warnings[0].text.startsWith("Failed to save:\n" + path + "\n\n"));
    EXPECT_GT(warnings[0].text.size(), ("Failed to save:\n" + path + "\n\n").size());
    EXPECT_TRUE(e.d->isVisible());
    EXPECT_NE(e.d->result(), QDialog::Accepted);
    EXPECT_TRUE(e.d->_dirty);
    // A failed save must not move the dialog over to the default path.
    EXPECT_EQ(e.d->path, path);

    // A close request whose save fails is ignored.
    e.d->close();
    EXPECT_TRUE(e.d->isVisible());
    EXPECT_EQ(e.prompts.of_kind("warning").size(), 2u);

    // Cancel still discards.
    QTest::mouseClick(e.d->btn_cancel, Qt::LeftButton);
    EXPECT_FALSE(e.d->isVisible());
    // Still two warnings: one from OK and one from the close request. Cancel makes no attempt to
    // save and so adds none.
    EXPECT_EQ(e.prompts.of_kind("warning").size(), 2u);
    EXPECT_TRUE(QDir(path).isEmpty());
    EXPECT_EQ(QFileInfo::exists(default_path), default_existed);
    EXPECT_EQ(read_bytes(default_path), default_before);
}

TEST(WordsEditor_Editing, RealPickerAndInformationBoxImportAFile)
{
    TempDir tmp;
    const QString path = tmp.write("words.txt", "");
    const QString import = tmp.write("import.txt", "damn\nhell\n");
    WordsEditorDialog d(path, nullptr, nullptr, fixed_choices);
    d.show();
    ASSERT_TRUE(wait_for_load(d));

    QString picker_title;
    QString box_title, box_text;
    // Starts at a value the test does not expect, so a box that never appeared cannot pass the
    // format check.
    Qt::TextFormat box_format = Qt::RichText;
    // Set up before the click further down, because that click runs the picker's modal loop and
    // does not return until the picker and the message box are closed.
    answer_modal([&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        if (!fd)
            return false;
        picker_title = fd->windowTitle();
        fd->setDirectory(QFileInfo(import).absolutePath());
        // Typed into the name field, as a user would.
        if (auto *name = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(QFileInfo(import).fileName());
        // accept is protected in QFileDialog but public in QDialog, hence the cast; the call is
        // virtual and still reaches the file dialog's own version.
        static_cast<QDialog *>(fd)->accept();
        if (fd->isVisible())
            return false; // not taken yet: try again on the next tick
        // The message box opens only after the picker has closed and the files were read, so it
        // needs a second poll. That poll returns false for any other modal widget and keeps
        // waiting.
        answer_modal([&](QWidget *w2) {
            auto *box = qobject_cast<QMessageBox *>(w2);
            if (!box)
                return false;
            box_title = box->windowTitle();
            box_text = box->text();
            box_format = box->textFormat();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            return true;
        });
        return true;
    });
    QTest::mouseClick(d.btn_import_lang_file, Qt::LeftButton);

    EXPECT_EQ(picker_title, "Import Words for Language: English");
    EXPECT_EQ(box_title, "Words imported");
    EXPECT_EQ(box_text, "Imported 2 new word(s) into English.");
    EXPECT_EQ(box_format, Qt::PlainText);
    EXPECT_EQ(list_texts(d.list_words), QStringList({"damn", "hell"}));
    d._cancel_requested = true;
}

TEST(WordsEditor_Editing, RealWarningBoxShowsTheFailedSaveAsPlainText)
{
    TempDir tmp;
#ifdef Q_OS_WIN
    // A Windows name cannot hold "<" or ">": entities stand for the markup.
    const QString path = tmp.write("&lt;b&gt;words&amp;.txt", "damn\n");
#else
    // If the box took its text as rich text, the tags in this name would vanish from the shown
    // path. The text property reads the same either way, so the format check is the one that
    // guards the display.
    const QString path = tmp.write("<b>words</b>.txt", "damn\n");
#endif
    WordsEditorDialog d(path, nullptr, nullptr, fixed_choices);
    d.show();
    ASSERT_TRUE(wait_for_load(d));
    d.input_words->setPlainText("hell");
    QTest::mouseClick(d.btn_add, Qt::LeftButton);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));

    QString title, text;
    Qt::TextFormat format = Qt::RichText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    answer_modal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        icon = box->icon();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);

    EXPECT_EQ(title, "Edit Custom Words");
    EXPECT_TRUE(text.startsWith("Failed to save:\n" + path + "\n\n"));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(d.isVisible());
    d._cancel_requested = true;
}

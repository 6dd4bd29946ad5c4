/*
 * Checks the dialog from construction until its background load has ended, well or badly. The
 * constructor already starts a loader thread, whose result reaches the dialog only while the event
 * loop runs, so tests either wait for it or look at the loading state before any waiting. Language
 * lists come from small functions given to the constructor, which lets a test make an engine fail.
 * A folder placed where the words file should be serves as the unreadable file. The last test
 * calls the loader directly, without a thread or a dialog.
 */
#include "words_editor_test_support.h"

#include "env_guard.h"
#include "services/app_log.h"
#include "subtitles/custom_words.h"
#include "subtitles/words_file_location.h"
#include "temp_dir.h"

#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

using namespace purlo;
using namespace purlo::test;

namespace {

QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Cancel is expected to work in both states, so the dialog can be left while it loads and after a
// failed load. EXPECT rather than ASSERT lets one run report each control that is wrong.
void expect_editing_enabled(const WordsEditorDialog &d, bool enabled)
{
    EXPECT_EQ(d.list_words->isEnabled(), enabled);
    EXPECT_EQ(d.input_words->isEnabled(), enabled);
    EXPECT_EQ(d.btn_add->isEnabled(), enabled);
    EXPECT_EQ(d.btn_import_lang_file->isEnabled(), enabled);
    EXPECT_EQ(d.btn_remove->isEnabled(), enabled);
    EXPECT_EQ(d.btn_ok->isEnabled(), enabled);
    EXPECT_TRUE(d.btn_cancel->isEnabled());
}

} // namespace

TEST(WordsEditor_Loading, MissingFileOffersMixedSeparatorAndSortedEngineLanguagesOnEnglish)
{
    TempDir tmp;
    RecordingPrompts prompts;
    WordsEditorDialog d(tmp.file("custom_words.txt"), nullptr, &prompts, fixed_choices);
    ASSERT_TRUE(wait_for_load(d));

    EXPECT_EQ(d.windowTitle(), "Edit Custom Words");
    // "en" comes from both engines and keeps the first name, "English", not "English (fast)". "JA"
    // has a blank name, so its lower-case code is shown instead. Sorting ignores case: by plain
    // character codes "ja" would come after "Spanish".
    EXPECT_EQ(selector_texts(d.lang_selector), QStringList({"Mixed (All Languages)", "", "English",
                                                            "French", "German", "ja", "Spanish"}));
    // Index 1 is the separator, not a language.
    EXPECT_FALSE(d.lang_selector->itemData(1).isValid());
    EXPECT_EQ(d.lang_selector->currentText(), "English");
    EXPECT_EQ(d._selected_language_code(), "en");
    EXPECT_EQ(d._current_language, "en");
    EXPECT_EQ(d.list_words->count(), 0);
    EXPECT_FALSE(d._dirty);
    expect_editing_enabled(d, true);
    EXPECT_EQ(d.cursor().shape(), Qt::ArrowCursor);
    // Loading a missing file gives an empty list and must not create the file.
    EXPECT_FALSE(QFileInfo::exists(tmp.file("custom_words.txt")));
}

TEST(WordsEditor_Loading, InstalledEnginesAreTheDefaultLanguageSource)
{
    TempDir tmp;
    RecordingPrompts prompts;
    // No language source is passed, so the constructor's default is used. The exact list is not
    // fixed here, only its shape and its order.
    WordsEditorDialog d(tmp.file("custom_words.txt"), nullptr, &prompts);
    ASSERT_TRUE(wait_for_load(d));

    const QStringList texts = selector_texts(d.lang_selector);
    ASSERT_GT(texts.size(), 3);
    EXPECT_EQ(texts.at(0), "Mixed (All Languages)");
    EXPECT_EQ(texts.at(1), "");
    QStringList names = texts.mid(2);
    QStringList sorted = names;
    // The sort is stable, so names that are equal without regard to case stay as listed and cannot
    // fail the comparison.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.toCaseFolded() < b.toCaseFolded();
    });
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(d._selected_language_code(), "en");
}

TEST(WordsEditor_Loading, MixedWordsShowAfterChoosingMixedAndUnknownCodesKeepTheirBareCode)
{
    TempDir tmp;
    const QString path = tmp.write("words.txt", "damn, hell\n@lang:xx\nfoo\n@lang:de\nmist\n");
    RecordingPrompts prompts;
    WordsEditorDialog d(path, nullptr, &prompts, fixed_choices);
    d.show();
    ASSERT_TRUE(wait_for_load(d));

    // "xx" is no engine's language: listed under its code, sorted among names.
    EXPECT_EQ(selector_texts(d.lang_selector),
              QStringList({"Mixed (All Languages)", "", "English", "French", "German", "ja",
                           "Spanish", "xx"}));
    EXPECT_EQ(d.lang_selector->currentText(), "English");
    // "damn" and "hell" belong to "mixed" while English is shown, so the list is empty although
    // the file was read.
    EXPECT_EQ(d.list_words->count(), 0);
    EXPECT_FALSE(d._dirty);

    d.lang_selector->setCurrentIndex(0);
    EXPECT_EQ(list_texts(d.list_words), QStringList({"damn", "hell"}));
    d.lang_selector->setCurrentIndex(d._find_lang_index_by_code("xx"));
    EXPECT_EQ(list_texts(d.list_words), QStringList({"foo"}));
    d.lang_selector->setCurrentIndex(d._find_lang_index_by_code("de"));
    EXPECT_EQ(list_texts(d.list_words), QStringList({"mist"}));
    d._cancel_requested = true;
}

TEST(WordsEditor_Loading, BothEnginesFailingLeaveMixedSeparatorAndEnglish)
{
    TempDir tmp;
    const QString path = tmp.write("words.txt", "damn\n");
    RecordingPrompts prompts;
    // One engine throws and the other returns no languages, the two ways of having nothing to
    // offer. English must still be listed and selected, and the load must still count as a
    // success.
    auto broken = [](const QString &mode) -> std::vector<LanguageChoice> {
        if (mode == QLatin1String("accurate"))
            throw std::runtime_error("no WhisperX");
        return {};
    };
    WordsEditorDialog d(path, nullptr, &prompts, broken);
    ASSERT_TRUE(wait_for_load(d));

    EXPECT_EQ(selector_texts(d.lang_selector),
              QStringList({"Mixed (All Languages)", "", "English"}));
    EXPECT_EQ(d._selected_language_code(), "en");
    EXPECT_EQ(d.list_words->count(), 0);
}

TEST(WordsEditor_Loading, OneFailingEngineStillLeavesTheOthersLanguages)
{
    TempDir tmp;
    RecordingPrompts prompts;
    auto half = [](const QString &mode) -> std::vector<LanguageChoice> {
        // The engine that fails here is the other one, so between this test and the one before
        // each mode has thrown once.
        if (mode == QLatin1String("fast"))
            throw std::runtime_error("no faster-whisper");
        return {{"en", "English"}, {"de", "German"}};
    };
    WordsEditorDialog d(tmp.file("none.txt"), nullptr, &prompts, half);
    ASSERT_TRUE(wait_for_load(d));
    EXPECT_EQ(selector_texts(d.lang_selector),
              QStringList({"Mixed (All Languages)", "", "English", "German"}));
}

TEST(WordsEditor_Loading, SelectorWidthIsWidestItemPlus44WithinFloorAndCeiling)
{
    struct Case
    {
        const char *name;
        QString long_name;
        int pixel_size; // 0: the default font
        int expected;   // -1: widest + 44
    };
    // The first case is measured with the default font. A font of 1 pixel makes each item so
    // narrow that the floor of 120 applies, and a name of 200 wide letters runs far past the
    // ceiling of 340.
    const std::vector<Case> cases = {
        {"normal", "German", 0, -1},
        {"floor", "German", 1, 120},
        {"ceiling", QString(200, QChar(u'W')), 0, 340},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        RecordingPrompts prompts;
        const QString long_name = c.long_name;
        auto choices = [long_name](const QString &mode) -> std::vector<LanguageChoice> {
            if (mode == QLatin1String("accurate"))
                return {{"en", "English"}, {"de", long_name}};
            return {};
        };
        WordsEditorDialog d(tmp.file("none.txt"), nullptr, &prompts, choices);
        // The font is changed before the wait below runs the event loop, so the load result is
        // taken with the new font already in place.
        if (c.pixel_size > 0) {
            QFont font = d.lang_selector->font();
            font.setPixelSize(c.pixel_size);
            d.lang_selector->setFont(font);
        }
        ASSERT_TRUE(wait_for_load(d));
        int expected = c.expected;
        if (expected < 0) {
            const QFontMetrics fm = d.lang_selector->fontMetrics();
            int widest = 0;
            for (const QString &t : selector_texts(d.lang_selector))
                widest = std::max(widest, fm.horizontalAdvance(t));
            expected = widest + 44;
            // The result has to be under 220 for this case to show that the selector may be
            // narrower than that. For example, a widest item of 130 pixels gives 130 + 44 = 174.
            ASSERT_LT(expected, 220) << "the 220 px minimum no longer applies";
        }
        EXPECT_EQ(d.lang_selector->width(), expected);
        // Equal minimum, maximum and actual width mean that the selector is fixed, so a layout
        // cannot stretch or shrink it.
        EXPECT_EQ(d.lang_selector->minimumWidth(), expected);
        EXPECT_EQ(d.lang_selector->maximumWidth(), expected);
    }
}

TEST(WordsEditor_Loading, BeforeTheResultArrivesLoadingShowsEditingIsOffAndCancelCloses)
{
    TempDir tmp;
    const QString path = tmp.write("words.txt", "damn\n");
    RecordingPrompts prompts;
    auto *d = new WordsEditorDialog(path, nullptr, &prompts, fixed_choices);
    d->show();

    // No waiting has happened since construction, so the result cannot have been taken yet, even
    // if the loader has already finished. A wait added above these checks would break them.
    EXPECT_EQ(list_texts(d->list_words), QStringList({"Loading..."}));
    expect_editing_enabled(*d, false);
    EXPECT_EQ(d->lang_selector->count(), 0);
    EXPECT_TRUE(d->btn_import_lang_info->isEnabled());
    EXPECT_TRUE(d->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(d->cursor().shape(), Qt::WaitCursor);
    EXPECT_FALSE(d->_dirty);

    QTest::mouseClick(d->btn_cancel, Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    delete d;
    // Runs the event loop after the dialog is gone, giving a late result or the end of the thread
    // the chance to arrive with no dialog left to receive it.
    QTest::qWait(50);
    EXPECT_EQ(read_bytes(path), QByteArray("damn\n"));
}

TEST(WordsEditor_Loading, ARunningLoaderOutlivesItsDialogAndDeletesItself)
{
    TempDir tmp;
    // Big enough that the read is still running when the dialog goes.
    QByteArray big;
    for (int i = 0; i < 200000; ++i)
        big += "word" + QByteArray::number(i) + "\n";
    const QString path = tmp.write("big.txt", big);
    RecordingPrompts prompts;
    auto *d = new WordsEditorDialog(path, nullptr, &prompts, fixed_choices);
    // A QPointer turns null when its object is destroyed. These two therefore still answer safely
    // after the dialog is deleted and show whether the loader lives on.
    QPointer<QThread> thread = d->_load_thread.data();
    QPointer<QObject> worker = d->_load_worker.data();
    ASSERT_TRUE(thread);
    ASSERT_TRUE(thread->isRunning());
    delete d;

    ASSERT_TRUE(thread) << "a running loader thread is never destroyed";
    // A thread that still had the dialog as its parent would be destroyed with it, and destroying
    // a running QThread ends the program.
    EXPECT_EQ(thread->parent(), nullptr);
    // The wait runs the event loop, which deferred deletion needs. Both objects must go, the
    // thread as well as the worker; the long limit allows for slow machines.
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread.isNull() && worker.isNull(); }, 60000));
}

// The default words file made a folder for one test, in a data folder of its
// own when this process has not fixed its data folder yet.
class DefaultWordsFileAsFolder
{
public:
    DefaultWordsFileAsFolder()
    {
        // Must come before the path is asked for, or the path could be worked out from the user's
        // own data folder.
        env_.set("LOCALAPPDATA", QFile::encodeName(tmp_.path()));
        path = _default_words_path();
        if (QFileInfo::exists(path)) {
            // Reached when something already exists at the default path. It is renamed rather than
            // deleted, and an empty aside_ later means that there is nothing to put back.
            aside_ = path + QStringLiteral(".aside");
            QFile::rename(path, aside_);
        }
        QDir().mkpath(path);
    }
    ~DefaultWordsFileAsFolder()
    {
        // The folder has to go first, because QFile::rename does not replace something that
        // already exists. This body also runs before the members are destroyed, so the temporary
        // folder is still there.
        QDir(path).removeRecursively();
        if (!aside_.isEmpty())
            QFile::rename(aside_, path);
    }
    QString path;

private:
    TempDir tmp_;
    EnvGuard env_;
    QString aside_;
};

TEST(WordsEditor_Loading, AFailedReadShowsTheNoticeKeepsEditingOffAndNeverWrites)
{
    TempDir tmp;
    const QString log_path = tmp.file("app.log");
    _override_app_log_file_path_for_tests(log_path);
    // A folder where the words file should be: the configured one and the
    // default one it falls back to.
    DefaultWordsFileAsFolder default_folder;
    const QString configured = tmp.file("custom_words.txt");
    ASSERT_TRUE(QDir().mkpath(configured));

    RecordingPrompts prompts;
    auto *d = new WordsEditorDialog(configured, nullptr, &prompts, fixed_choices);
    // The configured path is a folder, so the constructor has already moved on to the default one.
    // That is a folder too, which is what makes the load fail.
    ASSERT_EQ(d->path, default_folder.path);
    d->show();
    // The notice is also a single row, so the wait ends here because the text is no longer
    // "Loading...", not because the row count changed.
    ASSERT_TRUE(wait_for_load(*d));

    EXPECT_EQ(list_texts(d->list_words), QStringList({"Failed to load words."}));
    expect_editing_enabled(*d, false);
    EXPECT_EQ(d->lang_selector->count(), 0);
    // With nothing in the selector, the language code falls back to "mixed".
    EXPECT_EQ(d->_selected_language_code(), "mixed");
    EXPECT_EQ(d->_current_language, "mixed");
    EXPECT_EQ(d->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(prompts.shown.empty());
    _close_app_log_text_handle();
    // The log has the system's line ends.
    const QByteArray log = read_bytes(log_path).replace("\r\n", "\n");
    // One separator means that the failure was logged once, not once for each folder.
    EXPECT_EQ(log.count("\n---\n"), 1);
    EXPECT_TRUE(log.contains(QFile::encodeName(default_folder.path)));

    // Even a marked change never writes from this state.
    d->_dirty = true;
    // Nothing was read, so the groups in memory say nothing about what is on disk, and writing
    // them could replace words that were never loaded. The refusal must hold even when the dirty
    // flag is set.
    EXPECT_FALSE(d->save_words());
    d->close();
    EXPECT_FALSE(d->isVisible());
    delete d;
    _override_app_log_file_path_for_tests({});

    for (const QString &folder : {configured, default_folder.path}) {
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_TRUE(QDir(folder).isEmpty());
    }
    EXPECT_TRUE(prompts.shown.empty());
}

TEST(WordsEditor_Loading, RendersToAnImage)
{
    TempDir tmp;
    const QString path = tmp.write("words.txt", "@lang:en\ndamn\nhell\nson of a\n");
    RecordingPrompts prompts;
    WordsEditorDialog d(path, nullptr, &prompts, fixed_choices);
    d.show();
    ASSERT_TRUE(wait_for_load(d));
    // Only checks that the dialog can be drawn and the picture saved. No pixels are compared, so a
    // change of style cannot fail this test.
    const QImage image = d.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(screenshot_path("words_editor.png")));
    d._cancel_requested = true;
}

TEST(WordsEditor_Loading, TheLoaderEmitsExactlyOneResult)
{
    TempDir tmp;
    const QString folder = tmp.file("folder.txt");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case
    {
        const char *name;
        QString path;
        // Also picks the branch below: a value expects one loaded signal and no failure, none
        // expects the reverse.
        std::optional<WordGroups> loaded; // none: fails
    };
    // A missing file gives no groups at all, not even an empty "mixed". In the second case "EN" is
    // stored as "en", and "b, B" gives one word because the two differ only in case.
    const std::vector<Case> cases = {
        {"missing file loads as no groups", tmp.file("missing.txt"), WordGroups{}},
        {"a file loads its groups", tmp.write("w.txt", "a\n@lang:EN\nb, B\n"),
         WordGroups{{"mixed", {"a"}}, {"en", {"b"}}}},
        {"a folder fails", folder, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WordsLoadWorker worker(c.path);
        std::vector<WordGroups> loaded;
        QStringList failed;
        QObject::connect(&worker, &WordsLoadWorker::loaded,
                         [&](const WordGroups &g) { loaded.push_back(g); });
        QObject::connect(&worker, &WordsLoadWorker::failed,
                         [&](const QString &m) { failed.append(m); });
        // Called on this thread, so the connected functions run directly inside it and both lists
        // are complete when it returns, with no event loop needed.
        worker.run();
        if (c.loaded) {
            ASSERT_EQ(loaded.size(), 1u);
            EXPECT_EQ(loaded[0], *c.loaded);
            EXPECT_TRUE(failed.isEmpty());
        } else {
            EXPECT_TRUE(loaded.empty());
            ASSERT_EQ(failed.size(), 1);
            EXPECT_TRUE(failed[0].contains(folder));
        }
    }
}

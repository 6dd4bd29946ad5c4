/*
 * Lets the user change the custom words file, in a modal editor or by merging chosen .txt files
 * into it, and shows the detection language on a label. The file path and timing mode come from
 * the options feature and the language from the saved settings; they are asked for at each use,
 * never kept here. A merge reads the present file, gathers words not yet in it and writes
 * everything back in one save at the end, so a failed read of that file stops it before anything
 * is written.
 */
#include "ui/window/words/word_actions.h"

#include "model/python_semantics.h"
#include "services/settings.h"
#include "subtitles/asr_languages.h"
#include "subtitles/custom_words.h"
#include "subtitles/language_codes.h"
#include "subtitles/text_file.h"
#include "subtitles/words_file_location.h"
#include "ui/widgets/words_editor_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/shell/window_dialogs.h"
#include "ui/window/words/window_words_editor_prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>

namespace purlo {

namespace {

const QString LABEL_HEADING = QStringLiteral("Audio / Subtitles Detection Language:");
const QString MIXED_TEXT = QStringLiteral("Mixed (All Languages)");
const QString WORDS_FILE_TITLE = QStringLiteral("Words file");

// Restores the override cursor when the scope ends, however it ends.
class OverrideCursorGuard
{
public:
    explicit OverrideCursorGuard(Qt::CursorShape shape)
    {
        QApplication::setOverrideCursor(QCursor(shape));
    }
    ~OverrideCursorGuard()
    {
        // A destructor is noexcept by default, so an exception leaving it would end the program.
        try {
            QApplication::restoreOverrideCursor();
        } catch (...) {
        }
    }
    // Qt stacks override cursors, so a copied guard would restore twice for one set and take away
    // a cursor pushed elsewhere.
    OverrideCursorGuard(const OverrideCursorGuard &) = delete;
    OverrideCursorGuard &operator=(const OverrideCursorGuard &) = delete;
};

// A missing key and a value that is blank after stripping both give the fallback, so callers never
// see an empty setting unless their fallback is empty.
QString setting_text(const QVariantMap &cfg, const QString &key, const QString &fallback)
{
    const QString value = py::strip(cfg.value(key).toString());
    return value.isEmpty() ? fallback : value;
}

// Lowercased so that a stored "Specific" matches the callers' test for "specific"; they treat all
// other values as mixed.
QString word_language_mode(const QVariantMap &cfg)
{
    return py::lower(
        setting_text(cfg, QStringLiteral("word_language_mode"), QStringLiteral("mixed")));
}

QString word_language_code(const QVariantMap &cfg)
{
    return _normalize_language_code(
        setting_text(cfg, QStringLiteral("word_language_code"), QStringLiteral("en")));
}

QString error_text(const std::exception &e)
{
    return QString::fromStdString(e.what());
}

} // namespace

WordActions::WordActions(MainWindow &w) : QObject(&w), w_(w) {}

// Defined here because the header only forward-declares WordsEditorPrompts, and unique_ptr needs
// the full type to delete it.
WordActions::~WordActions() = default;

QString WordActions::_words_file_setting_path() const
{
    return w_.options()._words_file_setting_path();
}

QString WordActions::_effective_word_timing_mode() const
{
    return w_.options()._effective_word_timing_mode();
}

void WordActions::edit_words()
{
    // Made on first use and kept for later edits. The editor receives a raw pointer to it, so it
    // has to outlive the editor.
    if (!editor_prompts_)
        editor_prompts_ = std::make_unique<WindowWordsEditorPrompts>(w_.dialogs());
    // Events run both in this block and in exec, and either could delete the editor. The QPointer
    // then turns null, which the two checks below rely on.
    QPointer<WordsEditorDialog> editor;
    {
        // The block ends before exec, so the wait cursor covers only the building and first
        // painting, not the time the user spends editing.
        const OverrideCursorGuard wait(Qt::WaitCursor);
        editor = new WordsEditorDialog(_words_file_setting_path(), &w_, editor_prompts_.get());
        // Running an already shown dialog would not make it modal.
        editor->setWindowModality(Qt::ApplicationModal);
        editor->show();
        // Paints at once while the words still load.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (!editor)
        return;
    // The editor saves on OK itself; the window reloads nothing.
    w_.dialogs().exec(editor);
    // Each call builds a new editor, so the closed one is released here; deleteLater puts that off
    // until control is back in the event loop.
    if (editor)
        editor->deleteLater();
}

// The text is a snapshot, so this has to be called again after a change of language mode, language
// code or timing mode.
void WordActions::_update_detection_language_label()
{
    QString value = MIXED_TEXT;
    // The mixed text stands unless the mode is "specific" and the whole name could be built; a
    // failure in reading the settings or finding the name shows up as mixed, not as an error.
    try {
        const QVariantMap cfg = _load_config();
        if (word_language_mode(cfg) == QLatin1String("specific")) {
            value = QStringLiteral("Specific (") +
                    _language_display_name(word_language_code(cfg), _effective_word_timing_mode()) +
                    QStringLiteral(")");
        }
    } catch (...) {
        value = MIXED_TEXT;
    }
    if (QLabel *label = w_.ui().lbl_detection_language)
        label->setText(LABEL_HEADING + QStringLiteral("\n") + value);
}

void WordActions::add_words_file()
{
    QWidget *parent = &w_;
    const QStringList paths = w_.dialogs().openFileNames(
        parent, QStringLiteral("Add Words File (txt; comma or newline separated)"), QString(),
        QStringLiteral("Text files (*.txt);;All files (*.*)"));
    if (paths.isEmpty())
        return;

    const QString target = _words_file_setting_path();
    // With no words file yet, the merge starts from this single empty mixed group, and the save
    // below creates the file.
    WordGroups groups{{MIXED_LANGUAGE_CODE, {}}};
    if (QFileInfo::exists(target)) {
        try {
            groups = parse_words_by_language(target);
        } catch (const std::exception &e) {
            // Never rewrite a file whose words could not be read.
            w_.dialogs().warning(parent, WORDS_FILE_TITLE,
                                 QStringLiteral("Failed to read:\n") + target +
                                     QStringLiteral("\n\n") + error_text(e));
            return;
        }
    }

    // Words of every language group go in, so a word listed under one language is not added again
    // under another. The keys made here must agree with the casefolded, normalized text looked up
    // further down, or duplicates would slip through.
    QSet<QString> seen;
    for (const auto &[code, words] : groups.entries()) {
        for (const QString &word : words) {
            if (!_normalize_custom_word_text(word).isEmpty())
                seen.insert(_custom_word_casefold_key(word));
        }
    }
    const QVariantMap cfg = _load_config();
    // New words all go to one group: the chosen language in specific mode, otherwise the mixed
    // group.
    const QString target_key = word_language_mode(cfg) == QLatin1String("specific")
                                   ? word_language_code(cfg)
                                   : MIXED_LANGUAGE_CODE;
    groups.group(target_key);

    QStringList added;
    // A file that is missing, has another extension or cannot be read gets its own warning and is
    // skipped; the remaining files are still merged.
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path)) {
            w_.dialogs().warning(parent, QStringLiteral("Words file missing"),
                                 QStringLiteral("File not found:\n") + path);
            continue;
        }
        if (file_extension_lower(path) != QLatin1String(".txt")) {
            w_.dialogs().warning(parent, WORDS_FILE_TITLE,
                                 QStringLiteral("Please select a .txt file:\n") + path);
            continue;
        }
        QStringList words;
        try {
            words = load_words(path);
        } catch (const std::exception &e) {
            w_.dialogs().warning(parent, WORDS_FILE_TITLE,
                                 QStringLiteral("Failed to read:\n") + path +
                                     QStringLiteral("\n\n") + error_text(e));
            continue;
        }
        for (const QString &raw : words) {
            const QString word = _normalize_custom_word_text(raw);
            const QString key = py::casefold(word);
            // Keys are recorded as words are taken, so repeats within and across the chosen files
            // drop out too. Of "Alpha" and "alpha", which fold to the same key, only the first met
            // is added.
            if (key.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            added.append(word);
        }
    }

    // Also reached when every chosen file was skipped with a warning. The words file stays
    // untouched.
    if (added.isEmpty()) {
        w_.dialogs().information(
            parent, WORDS_FILE_TITLE,
            QStringLiteral(
                "No new words were added (all words already exist or files were empty)."));
        return;
    }
    try {
        const QString folder = QFileInfo(target).absolutePath();
        // mkpath succeeds for a folder that already exists and reports failure by its return
        // value, so the throw sends that failure to the same warning as a failed save.
        if (!QDir().mkpath(folder))
            throw std::runtime_error(
                (QStringLiteral("Could not create the folder: ") + folder).toStdString());
        groups.group(target_key).append(added);
        // Saves all groups, those read at the start as well as the extended one, since the file is
        // written from this object alone.
        save_words_by_language(target, groups);
    } catch (const std::exception &e) {
        w_.dialogs().warning(parent, WORDS_FILE_TITLE,
                             QStringLiteral("Failed to update:\n") + target +
                                 QStringLiteral("\n\n") + error_text(e));
        return;
    }
    w_.dialogs().information(parent, QStringLiteral("Words added"),
                             QStringLiteral("Added %1 new word(s) to:\n").arg(added.size()) +
                                 target);
}

} // namespace purlo

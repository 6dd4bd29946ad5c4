// The editing half of the words editor: list and store, language switch, add,
// import, remove, save, OK, Cancel and close.

#include "ui/widgets/words_editor_dialog.h"

#include "model/python_semantics.h"
#include "subtitles/language_codes.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QRegularExpression>
#include <QSet>
#include <QSignalBlocker>
#include <QTextEdit>

namespace purlo {

namespace {

const QString EDITOR_TITLE = QStringLiteral("Edit Custom Words");
const QString TEXT_FILES_FILTER = QStringLiteral("Text files (*.txt);;All files (*.*)");

// Reads the message as UTF-8, which matches the toStdString() used for the folder error in
// save_words(), so a path with non-ASCII letters is shown intact.
QString error_text(const std::exception &e)
{
    return QString::fromStdString(e.what());
}

} // namespace

// Takes the language from the selector, which must already stand on the wanted row. Rows not yet
// captured into the store are lost here, so callers capture first when the list holds edits.
void WordsEditorDialog::_render_current_language_words()
{
    _current_language = _selected_language_code();
    list_words->clear();
    if (const QStringList *words = _words_by_lang.find(_current_language))
        list_words->addItems(*words);
}

// Replaces the current language's group with the visible rows. Empty words are dropped and
// duplicates are matched without regard to case, the first spelling winning: "Foo", "foo", "bar"
// are stored as "Foo", "bar".
void WordsEditorDialog::_capture_current_list_to_store()
{
    // Until the file's words are in, the list holds a notice, not words.
    if (!_load_succeeded)
        return;
    QStringList kept;
    QSet<QString> keys;
    for (int i = 0; i < list_words->count(); ++i) {
        const QString word = _normalize_custom_word_text(list_words->item(i)->text());
        const QString key = py::casefold(word);
        if (word.isEmpty() || keys.contains(key))
            continue;
        keys.insert(key);
        kept.append(word);
    }
    // Filed under `_current_language`, not the selector's code: during a language switch the
    // selector has already moved on while the list still shows the old language.
    _words_by_lang.group(_normalize_language_code(_current_language)) = kept;
}

// The order matters: the old list is captured under the old code before `_current_language`
// changes, and the new words are drawn last. A switch marks the dialog as changed even if no word
// was edited.
void WordsEditorDialog::_on_language_changed(int)
{
    if (!_load_succeeded)
        return;
    _capture_current_list_to_store();
    const QString code = _selected_language_code();
    _words_by_lang.group(code);
    _current_language = code;
    _rebuild_language_selector();
    _render_current_language_words();
    _dirty = true;
}

// Adds to the visible list alone; the store receives the words at the next capture. With "foo"
// already listed, the input "Foo,bar" adds just "bar". The box is emptied even if each piece was a
// duplicate.
void WordsEditorDialog::add_word()
{
    static const QRegularExpression separators(QStringLiteral("[,\\n\\r]+"));
    const QString text = py::strip(input_words->toPlainText());
    if (text.isEmpty())
        return;
    QSet<QString> keys;
    for (int i = 0; i < list_words->count(); ++i)
        keys.insert(_custom_word_casefold_key(list_words->item(i)->text()));
    int added = 0;
    for (const QString &piece : text.split(separators)) {
        const QString word = _normalize_custom_word_text(piece);
        const QString key = py::casefold(word);
        if (word.isEmpty() || keys.contains(key))
            continue;
        list_words->addItem(word);
        list_words->scrollToBottom();
        keys.insert(key);
        ++added;
    }
    if (added > 0)
        _dirty = true;
    input_words->clear();
}

// Merges words from the chosen files into the selected language. Nothing is changed until the user
// has picked a file, so cancelling the picker leaves list and store as they were.
void WordsEditorDialog::import_words_for_current_language()
{
    if (!_load_succeeded)
        return;
    QString target = lang_selector->currentData().toString();
    target = _normalize_language_code(target.isEmpty() ? _current_language : target);
    const QString display = _language_display_name(target);
    const QStringList files = prompts_->words_editor_open_files(
        this, QStringLiteral("Import Words for Language: ") + display, TEXT_FILES_FILTER);
    if (files.isEmpty())
        return;
    // Brings unsaved rows into the store first. The merged list starts from the stored group and
    // later replaces it whole, so rows not captured here would vanish.
    _capture_current_list_to_store();

    QStringList merged;
    if (const QStringList *existing = _words_by_lang.find(target))
        merged = *existing;
    QSet<QString> keys;
    for (const QString &word : merged) {
        const QString key = _custom_word_casefold_key(word);
        if (!key.isEmpty())
            keys.insert(key);
    }
    int added = 0;
    for (const QString &file : files) {
        if (!QFileInfo::exists(file))
            continue;
        QStringList words;
        // A file that cannot be read is reported and skipped; words from the other files are still
        // imported.
        try {
            words = load_words(file);
        } catch (const std::exception &e) {
            prompts_->words_editor_warning(this, QStringLiteral("Import words"),
                                           QStringLiteral("Failed to read:\n") + file +
                                               QStringLiteral("\n\n") + error_text(e));
            continue;
        }
        for (const QString &raw : words) {
            const QString word = _normalize_custom_word_text(raw);
            const QString key = py::casefold(word);
            // The keys are shared by all files. With "foo" stored, one file holding "Foo" and
            // "bar" and another holding "bar" add a single word.
            if (key.isEmpty() || keys.contains(key))
                continue;
            keys.insert(key);
            merged.append(word);
            ++added;
        }
    }

    _words_by_lang.group(target) = merged;
    _rebuild_language_selector();
    const int index = _find_lang_index_by_code(target);
    if (index >= 0) {
        // The list still shows the rows from before the import. If the language-change slot ran
        // now, it would capture them over the group just merged.
        const QSignalBlocker block(lang_selector);
        lang_selector->setCurrentIndex(index);
    }
    _current_language = target;
    _render_current_language_words();

    if (added > 0) {
        _dirty = true;
        prompts_->words_editor_information(
            this, QStringLiteral("Words imported"),
            QStringLiteral("Imported %1 new word(s) into %2.").arg(added).arg(display));
    } else {
        prompts_->words_editor_information(this, QStringLiteral("Words imported"),
                                           QStringLiteral("No new words were imported."));
    }
}

void WordsEditorDialog::remove_selected()
{
    const QList<QListWidgetItem *> selected = list_words->selectedItems();
    if (selected.isEmpty())
        return;
    for (QListWidgetItem *item : selected) {
        // The row is looked up anew for each item because every removal shifts the rows below it.
        // takeItem() hands the item over to the caller, hence the delete.
        const int row = list_words->row(item);
        if (row >= 0)
            delete list_words->takeItem(row);
    }
    _dirty = true;
}

bool WordsEditorDialog::save_words()
{
    // A store that never held the file's words is never written anywhere.
    if (!_load_succeeded)
        return false;
    _capture_current_list_to_store();
    try {
        const QString folder = QFileInfo(path).absolutePath();
        // mkpath() also succeeds when the folder already exists. A failure is thrown so that it
        // reaches the user through the same warning as a failed write.
        if (!QDir().mkpath(folder))
            throw std::runtime_error(
                (QStringLiteral("Could not create the folder: ") + folder).toStdString());
        save_words_by_language(path, _words_by_lang);
    } catch (const std::exception &e) {
        // Reported, and no other file is written in its place.
        prompts_->words_editor_warning(this, EDITOR_TITLE,
                                       QStringLiteral("Failed to save:\n") + path +
                                           QStringLiteral("\n\n") + error_text(e));
        return false;
    }
    _dirty = false;
    return true;
}

// Writes the store even when nothing was edited. After a failed save the dialog stays open with
// the words still in it.
void WordsEditorDialog::_on_ok_clicked()
{
    if (save_words())
        accept();
}

void WordsEditorDialog::_on_cancel_clicked()
{
    // Set before reject(), so that a close event arriving afterwards discards the edits instead of
    // saving them.
    _cancel_requested = true;
    reject();
}

// Closing the window saves pending changes, unlike Cancel. If that save fails, the event is
// ignored and the window stays open, so the edits are not lost.
void WordsEditorDialog::closeEvent(QCloseEvent *event)
{
    if (_cancel_requested || !_dirty || !_load_succeeded) {
        event->accept();
        return;
    }
    if (save_words())
        event->accept();
    else
        event->ignore();
}

} // namespace purlo

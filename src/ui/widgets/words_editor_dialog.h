#pragma once

// The words editor: the custom words of every language, loaded in the
// background, edited one language at a time and written back on OK.

#include "subtitles/asr_languages.h"
#include "subtitles/custom_words.h"
#include "ui/widgets/words_editor_prompts.h"
#include "ui/widgets/words_load_worker.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QCloseEvent;
class QComboBox;
class QListWidget;
class QPushButton;
class QTextEdit;
class QThread;
class QToolButton;

namespace purlo {

// The language choices of one engine mode ("accurate" or "fast"); may throw.
using LanguageChoicesProvider = std::function<std::vector<LanguageChoice>(const QString &mode)>;

class WordsEditorDialog : public QDialog
{
    Q_OBJECT
public:
    // `prompts` (not owned) shows the picker and boxes; none: real Qt dialogs.
    // `choices` gives the engines' languages; none: the installed engines'.
    explicit WordsEditorDialog(const QString &path, QWidget *parent = nullptr,
                               WordsEditorPrompts *prompts = nullptr,
                               LanguageChoicesProvider choices = {});
    ~WordsEditorDialog() override;

    // The words file this dialog loads and saves.
    QString path;
    // Changes not yet saved.
    bool _dirty = false;
    QPointer<QThread> _load_thread;
    QPointer<WordsLoadWorker> _load_worker;
    WordGroups _words_by_lang;
    QString _current_language;

    QComboBox *lang_selector = nullptr;
    QListWidget *list_words = nullptr;
    QTextEdit *input_words = nullptr;
    QPushButton *btn_add = nullptr;
    QPushButton *btn_import_lang_file = nullptr;
    QToolButton *btn_import_lang_info = nullptr;
    QPushButton *btn_remove = nullptr;
    QPushButton *btn_ok = nullptr;
    QPushButton *btn_cancel = nullptr;

    bool _cancel_requested = false;
    // The file's words are in the store: only then may the store be saved.
    bool _load_succeeded = false;

    QString _selected_language_code() const;
    std::vector<LanguageChoice> _language_selector_choices() const;
    int _find_lang_index_by_code(const QString &code) const;
    void _rebuild_language_selector();
    void _adjust_lang_selector_width();

    void _render_current_language_words();
    void _capture_current_list_to_store();
    // True once the store is written; a failure is shown and leaves `_dirty`.
    bool save_words();

public slots:
    void add_word();
    void import_words_for_current_language();
    void remove_selected();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void _on_words_loaded(const purlo::WordGroups &words);
    void _on_words_load_fail(const QString &message);
    void _on_language_changed(int index);
    void _on_ok_clicked();
    void _on_cancel_clicked();

private:
    void _start_load_words();
    void _set_editing_enabled(bool enabled);
    // Lets a still running loader finish on its own; its result reaches nobody.
    void _hand_off_load_thread();

    WordsEditorPrompts *prompts_ = nullptr;
    std::unique_ptr<WordsEditorPrompts> own_prompts_;
    LanguageChoicesProvider choices_;
};

} // namespace purlo

/*
 * Builds the words editor, reads the words file on a second thread and fills the language
 * selector. The constructor makes the controls and ends by starting the load; the worker's answer
 * comes back as a queued signal to either the loaded or the failed slot, so widgets are touched on
 * the GUI thread alone. A successful load puts the words into `_words_by_lang`, rebuilds the
 * selector and shows one language in the list. `_load_succeeded` tells the other half of the class
 * whether list and store hold real words. Code that moves the selector blocks its signals, because
 * the language-change slot would copy the visible list into the store.
 */
#include "ui/widgets/words_editor_dialog.h"

#include "model/python_semantics.h"
#include "services/app_log.h"
#include "services/icons.h"
#include "subtitles/code_points.h"
#include "subtitles/language_codes.h"
#include "subtitles/words_file_location.h"
#include "ui/widgets/words_editor_dialog_prompts.h"
#include "ui/widgets/words_load_worker.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace purlo {

namespace {

// Both notices are shown as ordinary rows of `list_words`. Code that reads the list has to check
// `_load_succeeded` first, or a notice would be stored as a custom word.
const QString LOADING_TEXT = QStringLiteral("Loading...");
const QString LOAD_FAILED_TEXT = QStringLiteral("Failed to load words.");
const QString MIXED_DISPLAY_NAME = QStringLiteral("Mixed (All Languages)");

} // namespace

WordsEditorDialog::WordsEditorDialog(const QString &requested_path, QWidget *parent,
                                     WordsEditorPrompts *prompts, LanguageChoicesProvider choices)
    : QDialog(parent), prompts_(prompts), choices_(std::move(choices))
{
    // `prompts_` is used in either case; `own_prompts_` holds just the fallback and frees it with
    // the dialog. An object passed in by the caller must therefore stay alive as long as the
    // dialog may show a prompt.
    if (!prompts_) {
        own_prompts_ = std::make_unique<QtWordsEditorPrompts>();
        prompts_ = own_prompts_.get();
    }
    if (!choices_)
        choices_ = _word_level_asr_language_choices;

    setWindowIcon(app_icon());
    setWindowTitle(QStringLiteral("Edit Custom Words"));

    // The writable path can differ from the requested one. Loading and saving both use `path`, so
    // the words go back to the file they were read from.
    path = _ensure_writable_words_path(requested_path);
    // A valid starting state for the time before the load ends: one empty mixed group, with that
    // group as the current language.
    _words_by_lang = WordGroups{{MIXED_LANGUAGE_CODE, {}}};
    _current_language = MIXED_LANGUAGE_CODE;

    lang_selector = new QComboBox(this);
    lang_selector->setEditable(false);
    lang_selector->setToolTip(QStringLiteral("Switch language view for custom words."));
    lang_selector->setMinimumWidth(220);
    lang_selector->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    list_words = new QListWidget(this);
    list_words->setSelectionMode(QAbstractItemView::ExtendedSelection);

    input_words = new QTextEdit(this);
    input_words->setAcceptRichText(false);
    input_words->setPlaceholderText(
        QStringLiteral("Paste or type words (one per line or comma-separated)"));
    input_words->setFixedHeight(70);
    // A box for words only: Tab moves on, as in every other field.
    input_words->setTabChangesFocus(true);

    btn_add = new QPushButton(QStringLiteral("Add"), this);
    btn_import_lang_file = new QPushButton(QStringLiteral("Import"), this);
    btn_import_lang_info = new QToolButton(this);
    btn_import_lang_info->setObjectName(QStringLiteral("infoBtn"));
    btn_import_lang_info->setText(QStringLiteral("i"));
    btn_import_lang_info->setAutoRaise(true);
    btn_import_lang_info->setCursor(Qt::WhatsThisCursor);
    btn_import_lang_info->setToolTip(
        QStringLiteral("Use a .txt file. Write one bad word per line, or separate words with "
                       "commas."));
    btn_remove = new QPushButton(QStringLiteral("Remove Selected"), this);
    btn_ok = new QPushButton(QStringLiteral("OK"), this);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto *layout = new QVBoxLayout(this);
    auto *lang_row = new QHBoxLayout();
    lang_row->setContentsMargins(0, 0, 0, 0);
    lang_row->setSpacing(6);
    lang_row->addWidget(new QLabel(QStringLiteral("Language:"), this));
    lang_row->addWidget(lang_selector);
    lang_row->addWidget(btn_import_lang_file);
    lang_row->addWidget(btn_import_lang_info);
    lang_row->addStretch(1);
    layout->addLayout(lang_row);
    layout->addWidget(list_words);
    auto *input_row = new QHBoxLayout();
    input_row->addWidget(input_words, 1);
    input_row->addWidget(btn_add);
    layout->addLayout(input_row);
    auto *button_row = new QHBoxLayout();
    button_row->addWidget(btn_remove);
    button_row->addStretch(1);
    button_row->addWidget(btn_ok);
    button_row->addWidget(btn_cancel);
    layout->addLayout(button_row);
    // Tab follows the rows as drawn, not the order the controls were made in.
    const QList<QWidget *> order{lang_selector,
                                 btn_import_lang_file,
                                 btn_import_lang_info,
                                 list_words,
                                 input_words,
                                 btn_add,
                                 btn_remove,
                                 btn_ok,
                                 btn_cancel};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(btn_add, &QPushButton::clicked, this, &WordsEditorDialog::add_word);
    connect(btn_import_lang_file, &QPushButton::clicked, this,
            &WordsEditorDialog::import_words_for_current_language);
    connect(btn_remove, &QPushButton::clicked, this, &WordsEditorDialog::remove_selected);
    connect(btn_ok, &QPushButton::clicked, this, &WordsEditorDialog::_on_ok_clicked);
    connect(btn_cancel, &QPushButton::clicked, this, &WordsEditorDialog::_on_cancel_clicked);
    // The selector is still empty here and stays enabled during the load, so the slot itself
    // checks `_load_succeeded` before it acts.
    connect(lang_selector, &QComboBox::currentIndexChanged, this,
            &WordsEditorDialog::_on_language_changed);

    // Must come last: it clears the list and disables controls that have to exist by now.
    _start_load_words();
}

WordsEditorDialog::~WordsEditorDialog()
{
    _hand_off_load_thread();
}

// Called from the destructor. A finished thread stays a child of the dialog and is deleted with
// it. A running one must be detached first, because destroying a QThread that still runs aborts
// the program.
void WordsEditorDialog::_hand_off_load_thread()
{
    QThread *thread = _load_thread;
    if (!thread || thread->isFinished())
        return;
    // Never destroyed while running: it deletes itself once the read ends.
    thread->setParent(nullptr);
    // The thread may end between the check at the top and this connect, and then the signal has
    // already gone by. The second isFinished() catches that case; if both paths fire, a repeated
    // deleteLater() does no harm.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished())
        thread->deleteLater();
    _load_thread.clear();
    _load_worker.clear();
}

// Cancel, the language selector and the info button are left out on purpose of the list, so they
// keep working while loading and after a failed load.
void WordsEditorDialog::_set_editing_enabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{list_words, input_words, btn_add,
                                                       btn_import_lang_file, btn_remove, btn_ok})
        w->setEnabled(enabled);
}

// Resets the load state, then wires a worker to a new thread. The order in which things end is:
// the worker reports, the thread quits, and the thread's finished signal deletes the worker.
void WordsEditorDialog::_start_load_words()
{
    list_words->clear();
    setCursor(Qt::WaitCursor);
    _set_editing_enabled(false);
    list_words->addItem(LOADING_TEXT);
    _dirty = false;
    _load_succeeded = false;

    auto *thread = new QThread(this);
    thread->setObjectName(QStringLiteral("PurloWordsLoad"));
    // Made without a parent, since Qt refuses to move an object that has one to another thread.
    // Its deletion therefore depends on the finished connection below.
    auto *worker = new WordsLoadWorker(path);
    worker->moveToThread(thread);
    _load_thread = thread;
    _load_worker = worker;
    connect(thread, &QThread::started, worker, &WordsLoadWorker::run);
    connect(worker, &WordsLoadWorker::loaded, this, &WordsEditorDialog::_on_words_loaded,
            Qt::QueuedConnection);
    connect(worker, &WordsLoadWorker::failed, this, &WordsEditorDialog::_on_words_load_fail,
            Qt::QueuedConnection);
    // The QThread object lives in the GUI thread although its event loop runs elsewhere, so quit()
    // is delivered through the GUI event loop. Both outcomes need the connection, or the loader
    // thread would idle on after its work.
    connect(worker, &WordsLoadWorker::loaded, thread, &QThread::quit);
    connect(worker, &WordsLoadWorker::failed, thread, &QThread::quit);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
}

// Cleans the loaded words before they become the store: surrounding white space is cut, blank
// entries are dropped and language keys are normalised. For example, " foo ", "" and "bar" become
// "foo" and "bar". Duplicates stay until the list is next captured.
void WordsEditorDialog::_on_words_loaded(const WordGroups &words)
{
    WordGroups store;
    for (const auto &[key, values] : words.entries()) {
        QStringList kept;
        for (const QString &value : values) {
            const QString text = py::strip(value);
            if (!text.isEmpty())
                kept.append(text);
        }
        store.group(_normalize_language_code(key)) = kept;
    }
    if (store.empty())
        store = WordGroups{{MIXED_LANGUAGE_CODE, {}}};
    // Called for its effect, not its result: the mixed group has to exist even when the file names
    // other languages alone.
    store.group(MIXED_LANGUAGE_CODE);
    _words_by_lang = store;
    _load_succeeded = true;

    _rebuild_language_selector();
    // The selector was empty until now, so the rebuild has just chosen the mixed row. English
    // takes its place if it is listed; otherwise the mixed view stays.
    const int english = _find_lang_index_by_code(QStringLiteral("en"));
    if (english >= 0) {
        // Without the blocker the language-change slot would run now. `_load_succeeded` is already
        // true and the list still shows the loading notice, so that text would be captured into
        // the mixed group and the dialog marked as changed.
        const QSignalBlocker block(lang_selector);
        lang_selector->setCurrentIndex(english);
    }
    _current_language = _selected_language_code();
    _render_current_language_words();
    _set_editing_enabled(true);
    unsetCursor();
    _dirty = false;
}

void WordsEditorDialog::_on_words_load_fail(const QString &message)
{
    // `_load_succeeded` is still false from the start of the load. That makes save_words() refuse
    // and lets the window close without a save.
    list_words->clear();
    list_words->addItem(LOAD_FAILED_TEXT);
    // The store never held the file's words: editing and saving stay off, so
    // nothing can replace the file with an empty list.
    _set_editing_enabled(false);
    unsetCursor();
    log_exception(QStringLiteral("Failed to load custom words: ") + message);
}

// Falls back step by step: no selected row gives the mixed code, a row without data is read by its
// visible text, and a code that normalises to nothing gives the mixed code again.
QString WordsEditorDialog::_selected_language_code() const
{
    const int index = lang_selector->currentIndex();
    if (index < 0)
        return MIXED_LANGUAGE_CODE;
    QString value = lang_selector->itemData(index).toString();
    if (value.isEmpty())
        value = lang_selector->itemText(index);
    const QString code = _normalize_language_code(value);
    return code.isEmpty() ? MIXED_LANGUAGE_CODE : code;
}

// Merges the languages of both engine modes with those that already have a group in the store. The
// first entry for a code wins, so when both modes list it, the name from "accurate" is kept. The
// mixed code is left out because the selector adds that row itself.
std::vector<LanguageChoice> WordsEditorDialog::_language_selector_choices() const
{
    std::vector<LanguageChoice> choices;
    auto known = [&choices](const QString &code) {
        return std::any_of(choices.begin(), choices.end(),
                           [&code](const LanguageChoice &c) { return c.first == code; });
    };
    for (const QString &mode : {QStringLiteral("accurate"), QStringLiteral("fast")}) {
        // The try block sits inside the loop, so a mode that throws does not cost the other mode
        // its languages.
        try {
            for (const auto &[raw_code, raw_name] : choices_(mode)) {
                const QString code = _normalize_language_code(raw_code);
                if (code == MIXED_LANGUAGE_CODE || known(code))
                    continue;
                // Two fallbacks are needed: an empty name is replaced by the code at once, while a
                // name of white space alone becomes empty after stripping and is replaced on the
                // next line.
                QString name = py::strip(raw_name.isEmpty() ? code : raw_name);
                choices.emplace_back(code, name.isEmpty() ? code : name);
            }
        } catch (...) {
            // An engine without a language list offers nothing.
        }
    }
    // Words stored for a language that no engine offers must stay reachable, so its code is listed
    // and doubles as its name.
    for (const QString &key : _words_by_lang.codes()) {
        const QString code = _normalize_language_code(key);
        if (code == MIXED_LANGUAGE_CODE || known(code))
            continue;
        choices.emplace_back(code, code);
    }
    if (choices.empty())
        choices.emplace_back(QStringLiteral("en"), QStringLiteral("English"));
    // Names are compared case-folded, so "english" and "English" count as equal, and the stable
    // sort then keeps them in the order they were added.
    std::stable_sort(choices.begin(), choices.end(),
                     [](const LanguageChoice &a, const LanguageChoice &b) {
                         return codepoint_less(py::casefold(a.second), py::casefold(b.second));
                     });
    return choices;
}

// Rows are found by code because positions do not match the choices: row 0 is the mixed entry and
// row 1 the separator, so the first language sits at row 2. Both sides are normalised before
// comparing; -1 means no such row.
int WordsEditorDialog::_find_lang_index_by_code(const QString &code) const
{
    const QString wanted = _normalize_language_code(code);
    for (int i = 0; i < lang_selector->count(); ++i) {
        if (_normalize_language_code(lang_selector->itemData(i).toString()) == wanted)
            return i;
    }
    return -1;
}

// Refills the selector and keeps its selection. The chosen code is read before clear() wipes it,
// and signals stay blocked throughout, since the language-change slot calls this method and would
// otherwise be entered again.
void WordsEditorDialog::_rebuild_language_selector()
{
    const QString remembered = _selected_language_code();
    const std::vector<LanguageChoice> choices = _language_selector_choices();
    {
        const QSignalBlocker block(lang_selector);
        lang_selector->clear();
        lang_selector->addItem(MIXED_DISPLAY_NAME, MIXED_LANGUAGE_CODE);
        if (!choices.empty())
            lang_selector->insertSeparator(1);
        for (const auto &[code, name] : choices)
            lang_selector->addItem(name, code);
        const QString target = remembered.isEmpty() ? MIXED_LANGUAGE_CODE : remembered;
        int index = _find_lang_index_by_code(target);
        // A selected language missing from the fresh choices is appended after the sorted rows, so
        // a rebuild does not silently move the user to another language.
        if (index < 0 && target != MIXED_LANGUAGE_CODE) {
            lang_selector->addItem(_language_display_name(target), target);
            index = _find_lang_index_by_code(target);
        }
        lang_selector->setCurrentIndex(index >= 0 ? index : 0);
    }
    _adjust_lang_selector_width();
}

void WordsEditorDialog::_adjust_lang_selector_width()
{
    try {
        const QFontMetrics metrics = lang_selector->fontMetrics();
        int widest = 0;
        for (int i = 0; i < lang_selector->count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(lang_selector->itemText(i)));
        // A widest text of 100 pixels gives 144, one of 50 gives 120 and one of 400 gives 340. A
        // fixed width sets minimum and maximum together, so it replaces the minimum of 220 set in
        // the constructor.
        lang_selector->setFixedWidth(std::clamp(widest + 44, 120, 340));
    } catch (...) {
        // The width stays as it was.
    }
}

} // namespace purlo

#pragma once

// Shared pieces of the words editor tests: prompts that record and answer,
// fixed engine language lists, waiting for the load, answering modal boxes.

#include "subtitles/asr_languages.h"
#include "ui/widgets/words_editor_dialog.h"
#include "ui/widgets/words_editor_prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace purlo::test {

struct ShownPrompt
{
    QString kind; // "open", "warning" or "information"
    QString title;
    QString text; // the filter for "open"
};

class RecordingPrompts : public WordsEditorPrompts
{
public:
    std::deque<QStringList> file_answers;
    std::vector<ShownPrompt> shown;

    QStringList words_editor_open_files(QWidget *, const QString &caption,
                                        const QString &filter) override
    {
        shown.push_back({QStringLiteral("open"), caption, filter});
        if (file_answers.empty())
            return {};
        QStringList answer = file_answers.front();
        file_answers.pop_front();
        return answer;
    }
    void words_editor_warning(QWidget *, const QString &title, const QString &text) override
    {
        shown.push_back({QStringLiteral("warning"), title, text});
    }
    void words_editor_information(QWidget *, const QString &title, const QString &text) override
    {
        shown.push_back({QStringLiteral("information"), title, text});
    }
    std::vector<ShownPrompt> of_kind(const QString &kind) const
    {
        std::vector<ShownPrompt> out;
        for (const auto &p : shown) {
            if (p.kind == kind)
                out.push_back(p);
        }
        return out;
    }
};

// Two small engines: a code both know ("en"), one name blank ("ja").
inline std::vector<LanguageChoice> fixed_choices(const QString &mode)
{
    if (mode == QLatin1String("accurate"))
        return {{"en", "English"}, {"de", "German"}, {"fr", "French"}};
    return {{"en", "English (fast)"}, {"es", "Spanish"}, {"JA", ""}};
}

inline QString list_item_text(const QListWidget *list, int row)
{
    return list->item(row)->text();
}

inline QStringList list_texts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

inline QStringList selector_texts(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out.append(combo->itemText(i));
    return out;
}

// Until the result of the background load has been taken.
inline bool wait_for_load(const WordsEditorDialog &dialog, int timeout_ms = 10000)
{
    return QTest::qWaitFor(
        [&dialog] {
            return dialog.list_words->count() != 1 ||
                   dialog.list_words->item(0)->text() != QLatin1String("Loading...");
        },
        timeout_ms);
}

// Polls the modal widget on show and hands it to `handler` until it returns
// true (handled) or the time runs out.
inline void answer_modal(std::function<bool(QWidget *)> handler, int timeout_ms = 10000)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(20);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handler, clock, timeout_ms] {
        QWidget *modal = QApplication::activeModalWidget();
        const bool handled = modal && handler(modal);
        if (!handled && clock->elapsed() > timeout_ms) {
            // A test that waits in vain fails instead of hanging.
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        }
        if (handled || clock->elapsed() > timeout_ms) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Screenshots go under the build tree.
inline QString screenshot_path(const QString &name)
{
    const QString bin = qEnvironmentVariable("PURLO_TEST_BUILD_BIN");
    QDir dir(bin.isEmpty() ? QDir::tempPath() : bin + QStringLiteral("/../test-screenshots"));
    dir.mkpath(QStringLiteral("."));
    return dir.absoluteFilePath(name);
}

} // namespace purlo::test

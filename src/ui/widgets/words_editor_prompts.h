#pragma once

// The questions and notices of the words editor, so that a host (the main
// window's dialogs) can show them its way and tests can answer them.

#include <QString>
#include <QStringList>

class QWidget;

namespace purlo {

class WordsEditorPrompts
{
public:
    virtual ~WordsEditorPrompts() = default;

    // Several existing files chosen by the user; empty when cancelled.
    virtual QStringList words_editor_open_files(QWidget *parent, const QString &caption,
                                                const QString &filter) = 0;
    // A standard warning box with one OK button; `text` is plain text.
    virtual void words_editor_warning(QWidget *parent, const QString &title,
                                      const QString &text) = 0;
    // The styled information box; `text` is plain text.
    virtual void words_editor_information(QWidget *parent, const QString &title,
                                          const QString &text) = 0;
};

} // namespace purlo

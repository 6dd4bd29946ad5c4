#pragma once

// The words editor's prompts shown through the window's dialogs, so that the
// editor's picker and boxes take the window's path (and its test recording).

#include "ui/widgets/words_editor_prompts.h"

namespace purlo {

class WindowDialogs;

class WindowWordsEditorPrompts final : public WordsEditorPrompts
{
public:
    explicit WindowWordsEditorPrompts(WindowDialogs &dialogs) : dialogs_(dialogs) {}

    QStringList words_editor_open_files(QWidget *parent, const QString &caption,
                                        const QString &filter) override;
    void words_editor_warning(QWidget *parent, const QString &title, const QString &text) override;
    void words_editor_information(QWidget *parent, const QString &title,
                                  const QString &text) override;

private:
    WindowDialogs &dialogs_;
};

} // namespace purlo

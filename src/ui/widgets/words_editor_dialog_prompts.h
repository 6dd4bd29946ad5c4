#pragma once

// The editor's prompts as real Qt dialogs: the open-files picker, the standard
// warning box and Purlo's information box, both showing plain text.

#include "ui/widgets/words_editor_prompts.h"

namespace purlo {

class QtWordsEditorPrompts final : public WordsEditorPrompts
{
public:
    QStringList words_editor_open_files(QWidget *parent, const QString &caption,
                                        const QString &filter) override;
    void words_editor_warning(QWidget *parent, const QString &title, const QString &text) override;
    void words_editor_information(QWidget *parent, const QString &title,
                                  const QString &text) override;
};

} // namespace purlo

/*
 * Hands the words editor's file picker and message boxes straight to the window's dialogs; it
 * keeps only a reference to them, so they must outlive this object.
 */
#include "ui/window/words/window_words_editor_prompts.h"

#include "ui/window/shell/window_dialogs.h"

namespace purlo {

QStringList WindowWordsEditorPrompts::words_editor_open_files(QWidget *parent,
                                                              const QString &caption,
                                                              const QString &filter)
{
    // The editor passes no start folder, so a null one goes in its place, as in
    // WordActions::add_words_file.
    return dialogs_.openFileNames(parent, caption, QString(), filter);
}

void WindowWordsEditorPrompts::words_editor_warning(QWidget *parent, const QString &title,
                                                    const QString &text)
{
    dialogs_.warning(parent, title, text);
}

void WindowWordsEditorPrompts::words_editor_information(QWidget *parent, const QString &title,
                                                        const QString &text)
{
    dialogs_.information(parent, title, text);
}

} // namespace purlo

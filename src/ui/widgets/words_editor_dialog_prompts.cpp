/*
 * Shows the words editor's prompts as modal Qt dialogs; the two message boxes are built on the
 * heap, filled with plain text and handed to one helper that runs and deletes them.
 */
#include "ui/widgets/words_editor_dialog_prompts.h"

#include "services/icons.h"
#include "services/message_boxes.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace purlo {

namespace {

// On the heap: a parent closed during the modal run takes the box with it.
void run_and_release(QPointer<QMessageBox> mb)
{
    mb->exec();
    // The guarded pointer turns null once the parent has destroyed the box, so the box is not
    // deleted a second time.
    if (mb)
        delete mb.data();
}

} // namespace

QStringList QtWordsEditorPrompts::words_editor_open_files(QWidget *parent, const QString &caption,
                                                          const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, QString(), filter);
}

void QtWordsEditorPrompts::words_editor_warning(QWidget *parent, const QString &title,
                                                const QString &text)
{
    QPointer<QMessageBox> mb = new QMessageBox(parent);
    mb->setWindowIcon(app_icon());
    mb->setIcon(QMessageBox::Warning);
    mb->setWindowTitle(title);
    // Paths and error texts come from outside.
    mb->setTextFormat(Qt::PlainText);
    mb->setText(text);
    mb->setStandardButtons(QMessageBox::Ok);
    // Returns only after the box is closed, so the caller waits here and must not rely on `parent`
    // still being alive afterwards.
    run_and_release(mb);
}

void QtWordsEditorPrompts::words_editor_information(QWidget *parent, const QString &title,
                                                    const QString &text)
{
    QPointer<QMessageBox> mb = new QMessageBox(parent);
    _style_info_message_box(mb);
    mb->setWindowTitle(title);
    mb->setTextFormat(Qt::PlainText);
    mb->setText(text);
    mb->setStandardButtons(QMessageBox::Ok);
    _fit_message_box_to_content(mb, {text}, 340, 760);
    run_and_release(mb);
}

} // namespace purlo

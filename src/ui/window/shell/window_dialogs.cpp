/*
 * Asks the user questions through Qt message boxes, file dialogs and input dialogs, or answers the
 * same calls from a script. RealWindowDialogs shows the dialogs and keeps last_folder_, so that a
 * file dialog opened without a folder can start where an earlier one ended. RecordingWindowDialogs
 * turns each call into a DialogPrompt and passes it to answer(), which stores it, calls the
 * prompted() hook and takes the next reply from answers_. With no reply queued, the callers fall
 * back on a result that mostly reads as a cancelled dialog. DismissingWindowDialogs uses the hook
 * to log what was not shown, and WindowDialogs holds shared default versions of a few calls.
 */
#include "ui/window/shell/window_dialogs.h"

#include "services/app_log.h"
#include "services/error_report_dialog.h"
#include "services/message_boxes.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>

namespace purlo {

namespace {

// Both the recorded button names and the sole-button fallback in RecordingWindowDialogs::box()
// walk this table. A standard button without a row here would be left out of the names and not
// counted by the fallback.
const std::pair<QMessageBox::StandardButton, const char *> kButtonNames[] = {
    {QMessageBox::Ok, "Ok"},           {QMessageBox::Save, "Save"},
    {QMessageBox::SaveAll, "SaveAll"}, {QMessageBox::Open, "Open"},
    {QMessageBox::Yes, "Yes"},         {QMessageBox::YesToAll, "YesToAll"},
    {QMessageBox::No, "No"},           {QMessageBox::NoToAll, "NoToAll"},
    {QMessageBox::Abort, "Abort"},     {QMessageBox::Retry, "Retry"},
    {QMessageBox::Ignore, "Ignore"},   {QMessageBox::Close, "Close"},
    {QMessageBox::Cancel, "Cancel"},   {QMessageBox::Discard, "Discard"},
    {QMessageBox::Help, "Help"},       {QMessageBox::Apply, "Apply"},
    {QMessageBox::Reset, "Reset"},     {QMessageBox::RestoreDefaults, "RestoreDefaults"},
};

// The box's own layout puts the end of its longest line at its right edge.
void keep_text_off_the_edge(QMessageBox &box)
{
    // qt_msgbox_label is the object name Qt gives the box's internal text label. If the lookup
    // finds nothing, the box simply keeps its normal margins.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setContentsMargins(0, 0, 18, 0);
}

// Texts carry paths, tool output and server messages: shown as plain text,
// never read as markup.
QMessageBox::StandardButton plain_box(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                      const QString &text, QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton default_button)
{
    QMessageBox box(icon, title, _with_line_break_chances(text), buttons, parent);
    // Without this, QMessageBox guesses the format from the text, and a message containing
    // something like <b> could be rendered as rich text.
    box.setTextFormat(Qt::PlainText);
    keep_text_off_the_edge(box);
    // NoButton means the caller has no preference, and Qt then picks the default button itself.
    if (default_button != QMessageBox::NoButton)
        box.setDefaultButton(default_button);
    // Has to come before exec(), which does not return until the box is closed.
    _keep_message_box_on_screen(&box);
    const int result = box.exec();
    // The clicked button is mapped back to its standard value. If the box ended without one, the
    // code returned by exec() is used instead.
    return box.clickedButton() ? box.standardButton(box.clickedButton())
                               : QMessageBox::StandardButton(result);
}

} // namespace

// Names come out in table order, whatever order the flags were combined in: Cancel | Ok gives
// "Ok", "Cancel". No flags give an empty list.
QStringList standard_button_names(QMessageBox::StandardButtons buttons)
{
    QStringList names;
    for (const auto &[button, name] : kButtonNames)
        if (buttons.testFlag(button))
            names.append(QString::fromLatin1(name));
    return names;
}

// --- Real dialogs.

QMessageBox::StandardButton RealWindowDialogs::question(QWidget *parent, const QString &title,
                                                        const QString &text,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton default_button)
{
    return plain_box(parent, QMessageBox::Question, title, text, buttons, default_button);
}

QMessageBox::StandardButton
RealWindowDialogs::information(QWidget *parent, const QString &title, const QString &text,
                               QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton default_button)
{
    // The program's notice look; paths and messages stay plain text.
    return show_info_dialog(parent, title, text, buttons, default_button, Qt::PlainText);
}

QMessageBox::StandardButton RealWindowDialogs::warning(QWidget *parent, const QString &title,
                                                       const QString &text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton default_button)
{
    return plain_box(parent, QMessageBox::Warning, title, text, buttons, default_button);
}

QMessageBox::StandardButton RealWindowDialogs::critical(QWidget *parent, const QString &title,
                                                        const QString &text,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton default_button)
{
    return plain_box(parent, QMessageBox::Critical, title, text, buttons, default_button);
}

// Shows a box with custom captions and returns the position of the clicked one in button_texts:
// with three captions, a click on the second returns 1. An index outside the list, such as -1,
// means no default or no escape button.
int RealWindowDialogs::choice(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                              const QString &text, const QStringList &button_texts,
                              int default_index, int escape_index)
{
    QMessageBox box(icon, title, _with_line_break_chances(text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    keep_text_off_the_edge(box);
    QList<QPushButton *> buttons;
    // The buttons are collected in the order of button_texts, so that a position in this list is
    // also a position in the caller's list.
    for (const QString &label : button_texts)
        buttons.append(box.addButton(label, QMessageBox::ActionRole));
    if (default_index >= 0 && default_index < buttons.size())
        box.setDefaultButton(buttons[default_index]);
    // Action-role buttons give Qt no cancel-like role to choose from. With two or more of them,
    // the Escape key and the window's close button work only if an escape button is named here.
    if (escape_index >= 0 && escape_index < buttons.size())
        box.setEscapeButton(buttons[escape_index]);
    _keep_message_box_on_screen(&box);
    box.exec();
    // If no button was clicked, the cast gives null, which is not in the list, so the result is
    // -1.
    return int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
}

// An explicit dir wins and is passed on without a check that it exists. The remembered folder is
// used only while it is still a directory, since it may have been removed or unmounted since;
// otherwise the home folder is used.
QString file_dialog_start_folder(const QString &dir, const QString &last_folder)
{
    if (!dir.isEmpty())
        return dir;
    if (!last_folder.isEmpty() && QFileInfo(last_folder).isDir())
        return last_folder;
    return QDir::homePath();
}

QString RealWindowDialogs::openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                        const QString &filter)
{
    const QString path = QFileDialog::getOpenFileName(
        parent, caption, file_dialog_start_folder(dir, last_folder_), filter);
    // A cancelled dialog returns an empty path and must not overwrite the remembered folder. For
    // "/data/in/a.txt" the folder kept is "/data/in".
    if (!path.isEmpty())
        last_folder_ = QFileInfo(path).absolutePath();
    return path;
}

QStringList RealWindowDialogs::openFileNames(QWidget *parent, const QString &caption,
                                             const QString &dir, const QString &filter)
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        parent, caption, file_dialog_start_folder(dir, last_folder_), filter);
    // The first path decides the remembered folder; the emptiness check also keeps first() from
    // being called on an empty list.
    if (!paths.isEmpty())
        last_folder_ = QFileInfo(paths.first()).absolutePath();
    return paths;
}

QString RealWindowDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                        const QString &filter)
{
    // Starts from last_folder_ but does not update it: only the open and folder dialogs move it.
    return QFileDialog::getSaveFileName(parent, caption,
                                        file_dialog_start_folder(dir, last_folder_), filter);
}

QString RealWindowDialogs::existingDirectory(QWidget *parent, const QString &caption,
                                             const QString &dir)
{
    const QString folder = QFileDialog::getExistingDirectory(
        parent, caption, file_dialog_start_folder(dir, last_folder_));
    // The chosen folder itself is remembered, not its parent as in the file dialogs.
    if (!folder.isEmpty())
        last_folder_ = folder;
    return folder;
}

QString RealWindowDialogs::text(QWidget *parent, const QString &title, const QString &label,
                                const QString &start_text, bool *ok)
{
    // An empty result can be a cancel or an accepted empty entry; *ok tells them apart.
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, start_text, ok);
}

int RealWindowDialogs::exec(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    _keep_message_box_on_screen(qobject_cast<QMessageBox *>(dialog));
    // The meaning of the result depends on the dialog: a QMessageBox with standard buttons returns
    // a StandardButton value, not Accepted or Rejected.
    return dialog->exec();
}

void RealWindowDialogs::featureWarning(QWidget *parent, const QString &title, const QString &text)
{
    show_warning_dialog(parent, title, text, 560, 760, Qt::PlainText);
}

// --- Recording dialogs.

QVariant RecordingWindowDialogs::answer(const DialogPrompt &prompt, QDialog *dialog)
{
    // The prompt is stored before any reply is looked up, so unanswered calls are recorded too.
    prompts_.append(prompt);
    prompted(prompt);
    // The invalid QVariant returned here tells callers that no reply was scripted. A queued 0 or
    // empty string is still valid and counts as a reply.
    if (answers_.empty())
        return {};
    // The entry is moved out and removed before its handler runs. A handler that triggers another
    // dialog therefore gets the following entry, not its own again.
    Answer next = std::move(answers_.front());
    answers_.pop_front();
    if (next.handler)
        return next.handler(prompt, dialog);
    return next.value;
}

// Unanswered boxes get the most cautious button on offer. Yes | No | Cancel gives Cancel, Yes | No
// gives No, Ok alone gives Ok, and Ok | Apply gives NoButton because neither is a clear way out.
QMessageBox::StandardButton RecordingWindowDialogs::box(const QString &kind, const QString &title,
                                                        const QString &text,
                                                        QMessageBox::StandardButtons buttons)
{
    const QVariant a = answer({kind, title, text, standard_button_names(buttons), {}, {}});
    if (a.isValid())
        return QMessageBox::StandardButton(a.toInt());
    for (const auto escape : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Close})
        if (buttons.testFlag(escape))
            return escape;
    // With no escape-like button, a reply is chosen only if exactly one button could have been
    // pressed.
    QMessageBox::StandardButton sole = QMessageBox::NoButton;
    int count = 0;
    for (const auto &[button, name] : kButtonNames)
        if (buttons.testFlag(button)) {
            sole = button;
            ++count;
        }
    return count == 1 ? sole : QMessageBox::NoButton;
}

// The default button is not passed on, so an unanswered Yes | No question gives No even when the
// caller's default is Yes.
QMessageBox::StandardButton RecordingWindowDialogs::question(QWidget *, const QString &title,
                                                             const QString &text,
                                                             QMessageBox::StandardButtons buttons,
                                                             QMessageBox::StandardButton)
{
    return box(QStringLiteral("question"), title, text, buttons);
}

QMessageBox::StandardButton
RecordingWindowDialogs::information(QWidget *, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton)
{
    return box(QStringLiteral("information"), title, text, buttons);
}

QMessageBox::StandardButton RecordingWindowDialogs::warning(QWidget *, const QString &title,
                                                            const QString &text,
                                                            QMessageBox::StandardButtons buttons,
                                                            QMessageBox::StandardButton)
{
    return box(QStringLiteral("warning"), title, text, buttons);
}

QMessageBox::StandardButton RecordingWindowDialogs::critical(QWidget *, const QString &title,
                                                             const QString &text,
                                                             QMessageBox::StandardButtons buttons,
                                                             QMessageBox::StandardButton)
{
    return box(QStringLiteral("critical"), title, text, buttons);
}

int RecordingWindowDialogs::choice(QWidget *, QMessageBox::Icon, const QString &title,
                                   const QString &text, const QStringList &button_texts, int,
                                   int escape_index)
{
    const QVariant a = answer({QStringLiteral("choice"), title, text, button_texts, {}, {}});
    // Without a reply the caller's escape_index comes back unchanged, even if it is -1.
    return a.isValid() ? a.toInt() : escape_index;
}

QString RecordingWindowDialogs::openFileName(QWidget *, const QString &caption, const QString &dir,
                                             const QString &filter)
{
    // An invalid reply converts to an empty string, the same result as a cancelled file dialog.
    return answer({QStringLiteral("open_file"), caption, {}, {}, dir, filter}).toString();
}

QStringList RecordingWindowDialogs::openFileNames(QWidget *, const QString &caption,
                                                  const QString &dir, const QString &filter)
{
    // A reply may be a string list or a single string, which QVariant converts to a list of one.
    return answer({QStringLiteral("open_files"), caption, {}, {}, dir, filter}).toStringList();
}

QString RecordingWindowDialogs::saveFileName(QWidget *, const QString &caption, const QString &dir,
                                             const QString &filter)
{
    return answer({QStringLiteral("save_file"), caption, {}, {}, dir, filter}).toString();
}

QString RecordingWindowDialogs::existingDirectory(QWidget *, const QString &caption,
                                                  const QString &dir)
{
    return answer({QStringLiteral("directory"), caption, {}, {}, dir, {}}).toString();
}

QString RecordingWindowDialogs::text(QWidget *, const QString &title, const QString &label,
                                     const QString &start_text, bool *ok)
{
    const QVariant a = answer({QStringLiteral("text"), title, label, {}, start_text, {}});
    // Any valid reply counts as accepted, including an empty string; no reply reads as a cancel.
    if (ok)
        *ok = a.isValid();
    return a.toString();
}

int RecordingWindowDialogs::exec(QDialog *dialog)
{
    DialogPrompt prompt{QStringLiteral("exec"),
                        dialog ? dialog->windowTitle() : QString(),
                        dialog ? dialog->objectName() : QString(),
                        {},
                        {},
                        {}};
    // The dialog is not run here. Its pointer goes to the handler, which can inspect or fill it
    // before returning the result code.
    const QVariant a = answer(prompt, dialog);
    return a.isValid() ? a.toInt() : int(QDialog::Rejected);
}

// The last part of dir is taken as the proposed file name: "/docs/report.txt" opens "/docs" with
// "report.txt" filled in.
QString WindowDialogs::saveFileNameWithSuffix(QWidget *parent, const QString &caption,
                                              const QString &dir, const QString &filter,
                                              const QString &default_suffix)
{
    // The folder is given as such: a native dialog opens in its own start
    // folder (the working directory) whatever folder a selected path names.
    const QFileInfo proposed(dir);
    QFileDialog dialog(parent, caption, proposed.absolutePath(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt appends this when the typed name has no suffix: "report" with "txt" is returned as
    // "report.txt".
    dialog.setDefaultSuffix(default_suffix);
    dialog.selectFile(proposed.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void WindowDialogs::featureWarning(QWidget *parent, const QString &title, const QString &text)
{
    // Default version: an ordinary warning with a single Ok button, whose result is dropped.
    // RealWindowDialogs replaces it with a different dialog.
    warning(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void WindowDialogs::errorReport(QWidget *parent, const QString &title,
                                const QString &technical_message, const QString &context)
{
    show_error_report_dialog(parent, title, technical_message, context);
}

// Called from answer() after the prompt is stored and before a reply is looked up, so it logs the
// prompt whether or not one is queued.
void DismissingWindowDialogs::prompted(const DialogPrompt &prompt)
{
    // A copy is needed because replace() edits in place and the prompt is const. Turning line
    // breaks into spaces keeps the message on one log line: "File\nlocked" is logged as "File
    // locked".
    QString text = prompt.text;
    _log_text_line(QStringLiteral("[shutdown] Box not shown while closing: ") + prompt.title +
                   (text.isEmpty() ? QString() : QStringLiteral(": ") + text.replace(u'\n', u' ')));
}

QString RecordingWindowDialogs::saveFileNameWithSuffix(QWidget *, const QString &caption,
                                                       const QString &dir, const QString &filter,
                                                       const QString &default_suffix)
{
    // Recorded under the same kind as saveFileName(), with the suffix in the text field to tell
    // them apart. The suffix is not added to the reply, so a scripted path must already carry it.
    return answer({QStringLiteral("save_file"), caption, default_suffix, {}, dir, filter})
        .toString();
}

void RecordingWindowDialogs::errorReport(QWidget *, const QString &title,
                                         const QString &technical_message, const QString &context)
{
    // The reply is ignored, but the call still takes an entry from the queue if there is one,
    // which matters when scripting replies for later dialogs.
    answer({QStringLiteral("error_report"), title, technical_message, {}, context, {}});
}

} // namespace purlo

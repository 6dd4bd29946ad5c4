#pragma once

// Every modal question, message box, file picker and modal dialog run of the
// window goes through one WindowDialogs object. The real one shows the Qt
// dialog; the recording one writes down the prompt and returns the answers a
// test queued, so no test blocks on exec.

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>

class QDialog;
class QWidget;

namespace purlo {

// One prompt as the user would have seen it.
struct DialogPrompt
{
    // "question", "information", "warning", "critical", "choice",
    // "open_file", "open_files", "save_file", "directory", "text", "exec".
    QString kind;
    QString title;
    QString text;
    // Standard button names ("Yes", "No", ...) or the custom button texts.
    QStringList buttons;
    // The folder or file a picker starts at, or the line edit's start text.
    QString start;
    // The picker's name filter.
    QString filter;
};

class WindowDialogs
{
public:
    virtual ~WindowDialogs() = default;

    // Standard message boxes; the answer is the button pressed.
    virtual QMessageBox::StandardButton
    question(QWidget *parent, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;
    virtual QMessageBox::StandardButton
    information(QWidget *parent, const QString &title, const QString &text,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;
    virtual QMessageBox::StandardButton
    warning(QWidget *parent, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;
    virtual QMessageBox::StandardButton
    critical(QWidget *parent, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons = QMessageBox::Ok,
             QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;

    // A message box with custom buttons; the answer is the index of the button
    // pressed, or -1 when the box was closed without one.
    virtual int choice(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                       const QString &text, const QStringList &button_texts, int default_index = 0,
                       int escape_index = -1) = 0;

    // File pickers: an empty answer means cancelled.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString existingDirectory(QWidget *parent, const QString &caption,
                                      const QString &dir) = 0;
    // A one-line text; `ok` false when cancelled.
    virtual QString text(QWidget *parent, const QString &title, const QString &label,
                         const QString &start_text, bool *ok) = 0;

    // Runs a dialog the window built modally and returns its result code
    // (QDialog::Accepted, Rejected or a done() value).
    virtual int exec(QDialog *dialog) = 0;

    // A save picker that adds `default_suffix` to a name without one and
    // confirms replacing the name it returns. Recorded as "save_file" with the
    // suffix as the prompt's text.
    virtual QString saveFileNameWithSuffix(QWidget *parent, const QString &caption,
                                           const QString &dir, const QString &filter,
                                           const QString &default_suffix);
    // A problem of an optional-feature install, in the wide warning look.
    // Recorded as "warning".
    virtual void featureWarning(QWidget *parent, const QString &title, const QString &text);
    // The error-report dialog. Recorded as "error_report": the technical
    // message as text, the context as start.
    virtual void errorReport(QWidget *parent, const QString &title,
                             const QString &technical_message, const QString &context);
};

class RealWindowDialogs : public WindowDialogs
{
public:
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton information(QWidget *parent, const QString &title,
                                            const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    int choice(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
               const QStringList &button_texts, int default_index, int escape_index) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                              const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
    QString text(QWidget *parent, const QString &title, const QString &label,
                 const QString &start_text, bool *ok) override;
    int exec(QDialog *dialog) override;
    void featureWarning(QWidget *parent, const QString &title, const QString &text) override;

private:
    // The folder a picker last returned from, for the pickers given no start folder.
    QString last_folder_;
};

// Where a file picker given `dir` opens. Given none, the toolkit would open in
// the working folder, which is the program's own: the folder the user last
// picked from instead, else the home folder.
QString file_dialog_start_folder(const QString &dir, const QString &last_folder);

// Records every prompt and answers from a queue, oldest first. A queued
// answer is a QVariant: a QMessageBox::StandardButton (as int) for the
// message boxes, an int for `choice` and `exec`, a QString for the pickers
// and `text`, a QStringList for `openFileNames`. A handler queued instead
// gets the prompt (and, for `exec`, the dialog, still hidden) and returns
// the answer. With nothing queued the prompt is dismissed: the escape
// answer (Cancel, No, Close or the sole button; -1; empty; Rejected).
class RecordingWindowDialogs : public WindowDialogs
{
public:
    using Handler = std::function<QVariant(const DialogPrompt &, QDialog *)>;

    void queue(const QVariant &answer) { answers_.push_back({answer, {}}); }
    void queueHandler(Handler handler) { answers_.push_back({{}, std::move(handler)}); }
    const QList<DialogPrompt> &prompts() const { return prompts_; }
    int pendingAnswers() const { return int(answers_.size()); }
    void clear()
    {
        prompts_.clear();
        answers_.clear();
    }

    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton information(QWidget *parent, const QString &title,
                                            const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    int choice(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
               const QStringList &button_texts, int default_index, int escape_index) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                              const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
    QString text(QWidget *parent, const QString &title, const QString &label,
                 const QString &start_text, bool *ok) override;
    int exec(QDialog *dialog) override;
    QString saveFileNameWithSuffix(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter, const QString &default_suffix) override;
    void errorReport(QWidget *parent, const QString &title, const QString &technical_message,
                     const QString &context) override;

protected:
    // Sees each prompt as it is recorded.
    virtual void prompted(const DialogPrompt &) {}

private:
    struct Answer
    {
        QVariant value;
        Handler handler;
    };
    // The next queued answer for this prompt, or an invalid QVariant.
    QVariant answer(const DialogPrompt &prompt, QDialog *dialog = nullptr);
    QMessageBox::StandardButton box(const QString &kind, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons);

    QList<DialogPrompt> prompts_;
    std::deque<Answer> answers_;
};

// What the window asks once it is shutting down: every prompt is dismissed
// as the recording form dismisses one with nothing queued, and logged, so no
// box holds the program's end.
class DismissingWindowDialogs : public RecordingWindowDialogs
{
protected:
    void prompted(const DialogPrompt &prompt) override;
};

// "Yes", "No", ... in the order of the buttons' values.
QStringList standard_button_names(QMessageBox::StandardButtons buttons);

} // namespace purlo

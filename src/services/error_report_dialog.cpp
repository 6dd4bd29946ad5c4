/*
 * Shows an error in a modal dialog and, if the user agrees, sends a diagnostic report without
 * blocking the GUI. show_error_report_dialog prepares the texts and runs the dialog; a click on
 * the send button starts a worker thread that builds and submits the report. The answer comes back
 * through a SendBridgeLink to the dialog's SendBridge and is handled on the GUI thread. A dialog
 * closed during a send stays allocated until the answer arrives, unless its parent destroys it
 * first; the link then drops the answer. The active flag and the replaceable sender are plain
 * globals without a lock, so they belong to the GUI thread.
 */
#include "services/error_report_dialog.h"

#include "services/error_report.h"
#include "services/icons.h"
#include "services/service_settings.h"

#include "model/app_constants.h"
#include "model/python_semantics.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

#include <memory>
#include <mutex>

namespace purlo {

namespace {

// Set around the dialog's exec(), whose nested event loop can bring up a second error while the
// first is still on screen.
bool _ERROR_REPORT_DIALOG_ACTIVE = false;
// Copied at each click on the send button, so replacing it does not affect a send already running.
ErrorReportSender test_sender;

const QString kInvalidEmail =
    QStringLiteral("Please enter a valid email address or leave it blank.");

// Last resort for showing an error, so it swallows every exception; callers rely on that to reach
// their own cleanup.
void show_critical_box(QWidget *parent, const QString &title, const QString &text)
{
    try {
        // exec() runs a nested event loop in which the parent may be destroyed and take the box
        // with it. The QPointer is then null, and the delete does nothing instead of freeing the
        // box twice.
        QPointer<QMessageBox> box =
            new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
        box->setTextFormat(Qt::PlainText);
        box->exec();
        delete box.data();
    } catch (...) {
    }
}

// What a report carries besides its texts, copied on the GUI thread so the
// sender thread reads no program-wide value (which may be gone at exit).
struct ReportIdentity
{
    SupportEndpoint endpoint;
    QString app_version;
    QString app_id;
    // Stands in as the sender when the user leaves the reply address blank.
    QString no_reply_sender;
};

ReportIdentity current_identity(const SupportEndpoint &endpoint)
{
    return {endpoint, APP_VERSION(), APP_NAME, _ERROR_REPORT_SENDER_PLACEHOLDER()};
}

// Declared ahead because the dialog's send_data() calls it, while the body follows the class.
ErrorReportSendResult send_report(const ReportIdentity &identity, const QString &simple_message,
                                  const QString &technical_message, const QString &context,
                                  const QString &reply_email);

// Lives on the heap and ends itself with deleteLater(), from whichever comes last: the end of the
// modal run or the answer of a send in flight.
class ErrorReportDialog : public QDialog
{
public:
    // The technical text appears in full in the details box, so the user can read it before
    // deciding to send.
    ErrorReportDialog(QWidget *parent, const QString &title, const QString &simple,
                      const QString &technical, const QString &context)
        : QDialog(parent), simple_(simple), technical_(technical), context_(context),
          bridge_(new SendBridge(this)), link_(std::make_shared<SendBridgeLink>(bridge_))
    {
        setWindowIcon(app_icon());
        setWindowTitle(title);
        setModal(true);
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        setMinimumWidth(560);

        auto *layout = new QVBoxLayout(this);
        auto *title_label = plain_label(QStringLiteral("Something went wrong."), "title_label");
        title_label->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: 700;"));
        layout->addWidget(title_label);
        layout->addWidget(plain_label(simple_, "summary_label", true));
        layout->addWidget(plain_label(
            QStringLiteral("You can send diagnostic data to Kelvaro at ") +
                SUPPORT_CONTACT_EMAIL() +
                QStringLiteral(" so this issue can be investigated. If you add an email address "
                               "below, they can reply there if possible."),
            "explain_label", true));
        layout->addWidget(plain_label(
            QStringLiteral("If you choose Send data, Purlo will send:\n- recent diagnostic log "
                           "lines from app.log\n- your device ID\n- your Purlo version\n- the "
                           "technical error details shown below\n- your email address only if "
                           "you enter it below"),
            "data_label", true));
        layout->addWidget(plain_label(QStringLiteral("Optional email for reply"), "email_label"));
        email_input_ = new QLineEdit(this);
        email_input_->setObjectName(QStringLiteral("email_input"));
        email_input_->setPlaceholderText(QStringLiteral("name@example.com"));
        layout->addWidget(email_input_);
        layout->addWidget(plain_label(QStringLiteral("Technical details"), "details_label"));
        auto *details_box = new QPlainTextEdit(this);
        details_box->setObjectName(QStringLiteral("details_box"));
        details_box->setReadOnly(true);
        details_box->setMinimumHeight(130);
        details_box->setPlainText(technical_);
        layout->addWidget(details_box);

        auto *row_btns = new QHBoxLayout();
        row_btns->addStretch(1);
        btn_send_ = new QPushButton(QStringLiteral("Send data"), this);
        btn_send_->setObjectName(QStringLiteral("btn_send"));
        btn_skip_ = new QPushButton(QStringLiteral("Don't send data"), this);
        btn_skip_->setObjectName(QStringLiteral("btn_skip"));
        row_btns->addWidget(btn_send_);
        row_btns->addWidget(btn_skip_);
        layout->addLayout(row_btns);

        connect(btn_send_, &QPushButton::clicked, this, [this] { send_data(); });
        connect(btn_skip_, &QPushButton::clicked, this, &QDialog::reject);
        // The signal is emitted on the sender thread while the dialog lives on the GUI thread, so
        // Qt queues the call and the widgets are touched only there. With the dialog as context
        // object, a queued call is discarded if the dialog is destroyed first.
        connect(bridge_, &SendBridge::finished, this,
                [this](bool ok, const QString &info) { on_send_finished(ok, info); });
    }

    // Runs before QObject's destructor deletes the child bridge, so the sender thread cannot emit
    // through a bridge that is gone.
    ~ErrorReportDialog() override { link_->cut(); }

    // The modal run is over: go now, or once the send in flight has reported.
    void release_after_run()
    {
        // Closing the window is still possible during a send although both buttons are disabled.
        // In that case the dialog is only hidden here, and on_send_finished() deletes it later.
        run_ended_ = true;
        if (!in_flight_)
            deleteLater();
    }

private:
    QLabel *plain_label(const QString &text, const char *name, bool wrap = false)
    {
        auto *label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        // Error texts and server messages are shown as written, never as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(wrap);
        return label;
    }

    // Reads the widgets and copies all texts before the thread starts, because the worker must not
    // touch the dialog. The address is only stripped here; send_report() checks it.
    void send_data()
    {
        const QString reply = py::strip(email_input_->text());
        // Disabled until on_send_finished(), so one dialog has at most one send in flight and a
        // single flag is enough to track it.
        btn_send_->setEnabled(false);
        btn_skip_->setEnabled(false);
        btn_send_->setText(QStringLiteral("Sending..."));
        in_flight_ = true;

        ErrorReportSender sender = test_sender;
        // The identity is captured while the lambda is created, which is still on the GUI thread;
        // only the call to send_report() happens on the worker.
        if (!sender)
            sender = [identity = current_identity(default_support_endpoint())](
                         const QString &s, const QString &t, const QString &c, const QString &r) {
                return send_report(identity, s, t, c, r);
            };
        _start_send_thread(
            link_, QStringLiteral("PurloErrorReportSender"),
            [sender, simple = simple_, technical = technical_, context = context_, reply] {
                // An exception leaving the thread function would end the program, so each one
                // becomes a failed answer. That answer is also what enables the buttons again.
                try {
                    const ErrorReportSendResult result = sender(simple, technical, context, reply);
                    return SendAnswer{result.ok, result.info};
                } catch (const std::exception &e) {
                    return SendAnswer{false, QStringLiteral("Could not send diagnostic data.\n\n") +
                                                 QString::fromUtf8(e.what())};
                } catch (...) {
                    return SendAnswer{false, QStringLiteral("Could not send diagnostic data.")};
                }
            });
    }

    // Runs on the GUI thread, possibly after the dialog was closed. Success closes the dialog;
    // failure leaves it open with the email text intact, so the user can correct it and send
    // again.
    void on_send_finished(bool ok, const QString &info)
    {
        in_flight_ = false;
        btn_send_->setEnabled(true);
        btn_skip_->setEnabled(true);
        btn_send_->setText(QStringLiteral("Send data"));
        if (ok) {
            // Without a main window as parent there is no status bar, and the dialog closes with
            // no confirmation text.
            if (auto *window = qobject_cast<QMainWindow *>(parentWidget())) {
                const QString text = py::strip(info);
                window->statusBar()->showMessage(
                    text.isEmpty() ? QStringLiteral("Diagnostic data sent.") : text, 5000);
            }
            accept();
        } else {
            QPointer<QMessageBox> box =
                new QMessageBox(QMessageBox::Warning, windowTitle(), info, QMessageBox::Ok, this);
            box->setTextFormat(Qt::PlainText);
            box->exec();
            delete box.data();
        }
        // True only when the dialog was closed before this point, so release_after_run() left the
        // deletion to this call. After a normal success it is still false: accept() lets exec()
        // return, and release_after_run() deletes the dialog.
        if (run_ended_)
            deleteLater();
    }

    QString simple_;
    QString technical_;
    QString context_;
    // Owned by the dialog as its child. It must stay declared before link_, which is initialised
    // from it.
    SendBridge *bridge_;
    // Shared with the sender thread, so the link and its mutex outlive the dialog if the answer is
    // late.
    std::shared_ptr<SendBridgeLink> link_;
    QLineEdit *email_input_ = nullptr;
    QPushButton *btn_send_ = nullptr;
    QPushButton *btn_skip_ = nullptr;
    bool in_flight_ = false;
    bool run_ended_ = false;
};

} // namespace

namespace {

// Blocks until the server answers or the attempt fails, so the dialog calls it on a worker thread.
// The address is checked first: a bad one returns before the log is read or anything is sent.
ErrorReportSendResult send_report(const ReportIdentity &identity, const QString &simple_message,
                                  const QString &technical_message, const QString &context,
                                  const QString &reply_email)
{
    const QString reply = py::strip(reply_email);
    const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    if (!reply.isEmpty() && !address.match(reply).hasMatch())
        return {false, kInvalidEmail};

    // The log excerpt is read now, at sending time, so it can hold lines written after the dialog
    // opened.
    const ErrorReportPayload report =
        _build_error_report_payload(simple_message, technical_message, context, reply);
    const QString sender = reply.isEmpty() ? identity.no_reply_sender : reply;

    QVariantMap answer;
    try {
        answer = submit_support_contact_with_server(identity.endpoint, sender, report.subject,
                                                    report.body, report.device_id,
                                                    identity.app_version, identity.app_id);
    } catch (const std::exception &e) {
        return {false, QStringLiteral("Could not send diagnostic data.\n\n") +
                           QString::fromUtf8(e.what())};
    }

    if (_support_reply_ok(answer)) {
        if (!reply.isEmpty())
            return {true, QStringLiteral("Diagnostic data was sent to Kelvaro. If possible, they "
                                         "can reply to the email address you provided.")};
        return {true, QStringLiteral("Diagnostic data was sent to Kelvaro.")};
    }
    // A refusal is explained by the server's own message if it has one, otherwise by its error
    // code. With no message, http_503 gives the text about a temporarily unavailable server, while
    // http_404 falls through to the last line and is shown as the code itself.
    QString code = _support_reply_text(answer, QStringLiteral("error"));
    if (code.isEmpty())
        code = QStringLiteral("support_send_failed");
    const QString note = _support_reply_text(answer, QStringLiteral("message"));
    if (!note.isEmpty())
        return {false, note};
    if (code == QLatin1String("missing_fields"))
        return {false, QStringLiteral(
                           "Could not send diagnostic data because required fields were missing.")};
    if (code == QLatin1String("invalid_email"))
        return {false, kInvalidEmail};
    if (code == QLatin1String("message_too_long"))
        return {false, QStringLiteral("The diagnostic message was too large to send.")};
    if (code == QLatin1String("support_send_failed"))
        return {false, QStringLiteral(
                           "Could not send diagnostic data right now. Please try again shortly.")};
    if (code.startsWith(QLatin1String("http_5")))
        return {false, QStringLiteral("The support server is temporarily unavailable. Please try "
                                      "again in a minute.")};
    return {false, QStringLiteral("Could not send diagnostic data.\n\nError: ") + code};
}

} // namespace

// Waits for a deliver() in progress; once it returns, nothing more is emitted through the bridge.
void SendBridgeLink::cut()
{
    std::lock_guard<std::mutex> lock(lock_);
    bridge_ = nullptr;
}

// Emits while holding the lock, so the bridge cannot be destroyed halfway. Call it from a thread
// other than the bridge's: the emit then only queues the slot, and the lock is held briefly. Run
// directly, a slot that destroyed the dialog would block in cut() on the same mutex.
void SendBridgeLink::deliver(bool ok, const QString &info)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (bridge_)
        emit bridge_->finished(ok, info);
}

void _start_send_thread(std::shared_ptr<SendBridgeLink> link, const QString &thread_name,
                        std::function<SendAnswer()> send)
{
    // The thread object has no parent and nobody waits for it. The lambda owns the link and the
    // send function, so both stay valid however long the send takes.
    QThread *thread = QThread::create([link = std::move(link), send = std::move(send)] {
        const SendAnswer answer = send();
        link->deliver(answer.ok, answer.info);
    });
    // The platform may shorten the name (15 characters on Linux).
    thread->setObjectName(thread_name);
    // Connected before start(), so that even a thread that ends at once is cleaned up.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// Synchronous: the calling thread waits for the whole exchange.
ErrorReportSendResult _send_error_report_to_support(const SupportEndpoint &endpoint,
                                                    const QString &simple_message,
                                                    const QString &technical_message,
                                                    const QString &context,
                                                    const QString &reply_email)
{
    return send_report(current_identity(endpoint), simple_message, technical_message, context,
                       reply_email);
}

ErrorReportSendResult _send_error_report_to_support(const QString &simple_message,
                                                    const QString &technical_message,
                                                    const QString &context,
                                                    const QString &reply_email)
{
    return _send_error_report_to_support(default_support_endpoint(), simple_message,
                                         technical_message, context, reply_email);
}

// Prepares three texts: the stripped technical message, the sentence for the user, and a fallback
// that joins both for the plain box. If preparing them fails, the fallback is the raw message.
void show_error_report_dialog(QWidget *parent, const QString &title,
                              const QString &technical_message, const QString &context)
{
    QString technical;
    QString simple;
    QString fallback;
    try {
        technical = py::strip(technical_message);
        if (technical.isEmpty())
            technical = QStringLiteral("Unknown error.");
        simple = _simple_error_explanation(technical, context);
        // When no simpler sentence was found, the explanation can equal the technical text; it is
        // then shown once instead of twice.
        fallback = simple == technical
                       ? simple
                       : simple + QStringLiteral("\n\nTechnical details:\n") + technical;
    } catch (...) {
        fallback = technical_message;
    }

    if (_ERROR_REPORT_DIALOG_ACTIVE) {
        show_critical_box(parent, title, fallback);
        return;
    }
    _ERROR_REPORT_DIALOG_ACTIVE = true;
    try {
        // If the parent is destroyed during exec(), the dialog goes with it and the pointer turns
        // null, hence the test before release_after_run().
        QPointer<ErrorReportDialog> dialog =
            new ErrorReportDialog(parent, title, simple, technical, context);
        dialog->exec();
        if (dialog)
            dialog->release_after_run();
    } catch (...) {
        show_critical_box(parent, title, fallback);
    }
    // Reached on success and after an exception alike, since the handler above does not throw.
    // Left set, the flag would reduce every later error to the plain box.
    _ERROR_REPORT_DIALOG_ACTIVE = false;
}

void show_error_report_dialog(QWidget *parent, const QString &title, const std::exception &error,
                              const QString &context)
{
    show_error_report_dialog(parent, title, QString::fromUtf8(error.what()), context);
}

bool _error_report_dialog_active()
{
    return _ERROR_REPORT_DIALOG_ACTIVE;
}

void _set_error_report_sender(ErrorReportSender sender)
{
    test_sender = std::move(sender);
}

} // namespace purlo

#pragma once

// The dialog through which an error reaches the user, with the offer to send
// a diagnostic report to support from a background thread.

#include "services/support_contact.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;

namespace purlo {

// Carries a send result from the sender thread back to the GUI thread.
class SendBridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void finished(bool ok, const QString &info);
};

// A send thread's only way back to its dialog: the dialog cuts it when it
// goes, so a late answer lands nowhere.
class SendBridgeLink
{
public:
    explicit SendBridgeLink(SendBridge *bridge) : bridge_(bridge) {}
    void cut();
    void deliver(bool ok, const QString &info);

private:
    std::mutex lock_;
    SendBridge *bridge_;
};

struct SendAnswer
{
    bool ok = false;
    QString info;
};

// Runs `send` on a thread of its own (named for the logs) and delivers its
// answer through `link`. `send` catches its own errors.
void _start_send_thread(std::shared_ptr<SendBridgeLink> link, const QString &thread_name,
                        std::function<SendAnswer()> send);

struct ErrorReportSendResult
{
    bool ok = false;
    QString info;
};

// Builds and sends one report; every failure becomes a ready message.
ErrorReportSendResult _send_error_report_to_support(const QString &simple_message,
                                                    const QString &technical_message,
                                                    const QString &context = {},
                                                    const QString &reply_email = {});
ErrorReportSendResult _send_error_report_to_support(const SupportEndpoint &endpoint,
                                                    const QString &simple_message,
                                                    const QString &technical_message,
                                                    const QString &context,
                                                    const QString &reply_email);

// Shows the dialog modally; while one is open, a further error gets a plain
// critical box instead. Never throws. GUI thread only.
void show_error_report_dialog(QWidget *parent, const QString &title,
                              const QString &technical_message, const QString &context = {});
void show_error_report_dialog(QWidget *parent, const QString &title, const std::exception &error,
                              const QString &context = {});

// True while an error-report dialog runs.
bool _error_report_dialog_active();

// What the dialog's sender thread calls; tests put their own in place. An
// empty function restores _send_error_report_to_support.
using ErrorReportSender =
    std::function<ErrorReportSendResult(const QString &simple, const QString &technical,
                                        const QString &context, const QString &reply_email)>;
void _set_error_report_sender(ErrorReportSender sender);

} // namespace purlo

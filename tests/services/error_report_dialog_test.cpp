/*
 * Drives the error report dialog as a user would, with a replaceable sender in place of the real
 * one. Showing the dialog blocks until it closes, so a test first registers with when_shown what
 * to do once a window appears, and then opens the dialog. Those callbacks type, click and register
 * further callbacks for the boxes that follow. The sender runs away from the interface thread,
 * which is why a dialog can be closed while a send is still waiting.
 */
#include "services/error_report_dialog.h"

#include "modal_driver.h"

#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace purlo;
using purlo::test::visible_message_box;
using purlo::test::visible_top_level;
using purlo::test::when_shown;

namespace
{

// Recognises the dialog by its btn_send child, so a message box that is open at the same time is
// not mistaken for it.
std::function<QWidget *()> report_dialog()
{
    return visible_top_level<QDialog>(
        [](QDialog *d) { return d->findChild<QPushButton *>("btn_send") != nullptr; });
}

// The names are Qt object names set by the dialog; renaming one there means renaming it here.
QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(name);
}

class Services_ErrorReportDialog : public ::testing::Test
{
protected:
    // Drops the test's own sender, which may hold references to locals of a test that has ended.
    void TearDown() override { _set_error_report_sender({}); }

    // Sends from the dialog with `email` typed in, and returns the text of the
    // warning box that reports the failure; the dialog is then dismissed.
    QString warning_after_send(const QString &email)
    {
        QString shown;
        // Starts at a value other than PlainText, so the check at the end also fails when no
        // warning box was seen.
        Qt::TextFormat format = Qt::AutoText;
        when_shown(report_dialog(), [&](QWidget *dialog) {
            dialog->findChild<QLineEdit *>("email_input")->setText(email);
            // Registered before the click that leads to the box. The dialog pointer is copied
            // because this callback runs after the outer one has returned; the other captures live
            // until the blocking call below ends.
            when_shown(visible_message_box(QMessageBox::Warning), [&, dialog](QWidget *w) {
                auto *box = static_cast<QMessageBox *>(w);
                shown = box->text();
                format = box->textFormat();
                box->button(QMessageBox::Ok)->click();
                // Back to Open: both buttons usable again.
                when_shown(
                    [dialog]() -> QWidget * {
                        // Null means not ready yet. Waiting for btn_send keeps the skip click from
                        // coming while the dialog is still handling the failure.
                        return button(dialog, "btn_send")->isEnabled() ? dialog : nullptr;
                    },
                    [](QWidget *d) {
                        EXPECT_EQ(button(d, "btn_send")->text(), "Send data");
                        button(d, "btn_skip")->click();
                    });
            });
            button(dialog, "btn_send")->click();
        });
        // Returns once btn_skip has been clicked in the innermost callback, and by then shown and
        // format are filled.
        show_error_report_dialog(nullptr, "Export", "Export failed badly", "export");
        EXPECT_EQ(format, Qt::PlainText);
        return shown;
    }
};

} // namespace

TEST_F(Services_ErrorReportDialog, SecondErrorGetsACriticalBox)
{
    // Set inside the callback, so a box that never appears fails the test.
    bool critical_seen = false;
    when_shown(report_dialog(), [&](QWidget *first) {
        EXPECT_TRUE(_error_report_dialog_active());
        // With one report dialog open, a second error falls back to a plain critical box. Its
        // callback must be registered before the call below, which blocks until Ok is clicked.
        when_shown(visible_message_box(QMessageBox::Critical), [&](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            EXPECT_EQ(box->windowTitle(), "Second");
            // The box has no details field, so the simple explanation and the raw error share its
            // text.
            EXPECT_EQ(box->text(), "Purlo couldn't find one of the required media tools."
                                   "\n\nTechnical details:\nffprobe not found");
            critical_seen = true;
            box->button(QMessageBox::Ok)->click();
        });
        show_error_report_dialog(nullptr, "Second", "ffprobe not found");
        // Counts visible windows that own a send button; a second report dialog would make this 2.
        int dialogs = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            dialogs += w->isVisible() && w->findChild<QPushButton *>("btn_send") ? 1 : 0;
        EXPECT_EQ(dialogs, 1);
        button(first, "btn_skip")->click();
    });
    show_error_report_dialog(nullptr, "First", "first failure");
    EXPECT_TRUE(critical_seen);
    // The active mark must be cleared on closing, or later errors would never get a dialog again.
    EXPECT_FALSE(_error_report_dialog_active());

    // Once closed, the next error gets a dialog again.
    bool dialog_again = false;
    when_shown(report_dialog(), [&](QWidget *d) {
        dialog_again = true;
        // An error text of nothing but blanks is shown as "Unknown error.".
        EXPECT_EQ(d->findChild<QPlainTextEdit *>("details_box")->toPlainText(), "Unknown error.");
        button(d, "btn_skip")->click();
    });
    show_error_report_dialog(nullptr, "Third", "   ");
    EXPECT_TRUE(dialog_again);
}

TEST_F(Services_ErrorReportDialog, InvalidAddressSendsNothing)
{
    // Atomic because the sender adds to it on another thread.
    std::atomic<int> network_calls{0};
    // Wraps the real send function, so its own address check runs. A request that got past the
    // check would fail with "Could not send" and be counted.
    _set_error_report_sender(
        [&](const QString &s, const QString &t, const QString &c, const QString &r) {
            // An address nobody listens on: any request would fail with a network error.
            const auto result = _send_error_report_to_support(
                SupportEndpoint{"https://127.0.0.1:9/unused", {}}, s, t, c, r);
            if (result.info.contains("Could not send"))
                ++network_calls;
            return result;
        });
    EXPECT_EQ(warning_after_send("  name@example  "),
              "Please enter a valid email address or leave it blank.");
    EXPECT_EQ(network_calls.load(), 0);
}

TEST_F(Services_ErrorReportDialog, MissingEndpointIsReported)
{
    _set_error_report_sender(
        [](const QString &s, const QString &t, const QString &c, const QString &r) {
            // A support address of nothing but blanks counts as missing and is reported before any
            // request.
            return _send_error_report_to_support(SupportEndpoint{"   ", {}}, s, t, c, r);
        });
    EXPECT_EQ(warning_after_send(""),
              "Could not send diagnostic data.\n\nError: support_contact_url_missing");
}

TEST_F(Services_ErrorReportDialog, ServerMessageIsShownLiterally)
{
    _set_error_report_sender(
        [](const QString &, const QString &, const QString &, const QString &) {
            return ErrorReportSendResult{false, "<b>Mailbox</b> full &amp; closed"};
        });
    // Tags and entities must come back unchanged; the helper also checks that the box shows plain
    // text, so a server cannot format it.
    EXPECT_EQ(warning_after_send("me@example.org"), "<b>Mailbox</b> full &amp; closed");
}

TEST_F(Services_ErrorReportDialog, SuccessClosesTheDialogAndTellsTheStatusBar)
{
    QMainWindow window;
    window.show();
    QString reply_seen;
    _set_error_report_sender(
        [&](const QString &, const QString &, const QString &, const QString &r) {
            // Written by the sender and read after the dialog has closed, when the send is over.
            reply_seen = r;
            return ErrorReportSendResult{true, " Diagnostic data was sent to Kelvaro. "};
        });
    when_shown(report_dialog(), [](QWidget *d) {
        d->findChild<QLineEdit *>("email_input")->setText("  me@example.org ");
        button(d, "btn_send")->click();
        // The click returns while the send is still pending, so the dialog must already be locked
        // against a second send.
        EXPECT_FALSE(button(d, "btn_send")->isEnabled());
        EXPECT_EQ(button(d, "btn_send")->text(), "Sending...");
    });
    show_error_report_dialog(&window, "Export", "boom");
    EXPECT_EQ(reply_seen, "me@example.org");
    // The outer blanks of the result are gone, as are those of the typed address above.
    EXPECT_EQ(window.statusBar()->currentMessage(), "Diagnostic data was sent to Kelvaro.");
}

TEST_F(Services_ErrorReportDialog, DialogClosedDuringASendStillShowsTheResult)
{
    std::promise<void> closed;
    // The sender must be copyable to be stored as a function. A shared_future can be copied, while
    // a plain future can't.
    std::shared_future<void> closed_future = closed.get_future().share();
    _set_error_report_sender(
        [closed_future](const QString &, const QString &, const QString &, const QString &) {
            closed_future.wait();
            return ErrorReportSendResult{false, "late failure"};
        });
    when_shown(report_dialog(), [](QWidget *d) {
        button(d, "btn_send")->click();
        // The sender is still waiting at this point, so the dialog closes with its result
        // outstanding.
        static_cast<QDialog *>(d)->reject();
    });
    show_error_report_dialog(nullptr, "Export", "boom");
    EXPECT_FALSE(_error_report_dialog_active());

    bool warned = false;
    // No dialog is running its own loop any more, so the test needs one through which the late
    // result can arrive.
    QEventLoop loop;
    when_shown(visible_message_box(QMessageBox::Warning), [&](QWidget *w) {
        auto *box = static_cast<QMessageBox *>(w);
        warned = box->text() == "late failure";
        box->button(QMessageBox::Ok)->click();
        loop.quit();
    });
    // Released after the callback for the warning box is in place; the loop below then runs until
    // that callback quits it.
    closed.set_value();
    loop.exec();
    EXPECT_TRUE(warned);
}

TEST_F(Services_ErrorReportDialog, SuccessWithoutParentJustCloses)
{
    _set_error_report_sender(
        [](const QString &, const QString &, const QString &, const QString &) {
            return ErrorReportSendResult{true, ""};
        });
    // Nothing clicks btn_skip here, so the return of the next call shows that success closes the
    // dialog by itself. With no parent there is no status bar to write to.
    when_shown(report_dialog(), [](QWidget *d) { button(d, "btn_send")->click(); });
    show_error_report_dialog(nullptr, "Export", "boom");
    EXPECT_FALSE(_error_report_dialog_active());
}

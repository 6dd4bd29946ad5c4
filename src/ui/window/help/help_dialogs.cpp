/*
 * Builds the quick guide, the About box and the contact form, together with the texts, sizes and
 * checks behind them. The free functions work out sizes, HTML, field errors and reply wording
 * without touching a widget, and the dialogs put the results on screen. A dialog runs modally
 * through the window's dialogs() and is disposed of afterwards. A contact message is checked first
 * and then sent on a thread of its own, whose answer returns through a bridge object to the form.
 * That form may outlive its modal run, so it goes only once the run has ended and no send is in
 * flight.
 */
#include "ui/window/help/help_dialogs.h"

#include "ui/window/main_window.h"
#include "ui/window/shell/settings_notice.h"

#include "media/faster_whisper_check.h"
#include "model/app_constants.h"
#include "model/python_semantics.h"
#include "runtime/pack_status.h"
#include "runtime/speech_env.h"
#include "services/app_log.h"
#include "services/device_id.h"
#include "services/error_report_dialog.h"
#include "services/icons.h"
#include "services/service_settings.h"
#include "services/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#ifndef PURLO_AUTHOR_LINE
// Used unless the build defines its own line. The About box escapes it, so it may hold characters
// that are special in HTML.
#define PURLO_AUTHOR_LINE "Kelvaro"
#endif

namespace purlo {

namespace {

const QString kSubtitleStyle = QStringLiteral("color: #5D4037; margin: 0px; padding: 0px;");

// The rule selects by object name, so the name must be the one the label was given.
// title_rule("helpTitle") styles just the label whose object name is helpTitle; a misspelt name
// styles nothing and raises no error.
QString title_rule(const QString &name)
{
    return QStringLiteral("QLabel#%1 { font-size: 16pt; font-weight: bold; color: %2; "
                          "margin: 0px; padding: 0px; }")
        .arg(name, ACCENT_DARK);
}

QString subtitle_rule(const QString &name)
{
    return QStringLiteral("QLabel#%1 { %2 }").arg(name, kSubtitleStyle);
}

// Frames the long text of a dialog. The padding and border add to the label's height, which is why
// fit_about_height polishes the label before measuring it.
QString details_rule(const QString &name)
{
    return QStringLiteral("QLabel#%1 { background: %2; border: 1px solid %3; border-radius: 6px; "
                          "padding: 8px; color: #4E342E; }")
        .arg(name, BG_COLOR, ACCENT_LIGHT);
}

// The object name ties the label to its style rule. The parent owns the label, so callers need not
// delete it.
QLabel *named_label(const QString &text, const QString &name, QWidget *parent, bool wrap = false)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(wrap);
    return label;
}

// The bold title over the brown subtitle that every small dialog starts with.
void add_title_block(QVBoxLayout *layout, QWidget *parent, const QString &title,
                     const QString &title_name, const QString &subtitle,
                     const QString &subtitle_name)
{
    auto *block = new QVBoxLayout();
    auto *title_label = named_label(title, title_name, parent);
    // Plain text, so a title with characters such as "<" is shown as written instead of being read
    // as markup.
    title_label->setTextFormat(Qt::PlainText);
    block->addWidget(title_label);
    block->addWidget(named_label(subtitle, subtitle_name, parent, true));
    layout->addLayout(block);
}

// The screen area left over by panels and taskbars, taken from the dialog's own screen or else the
// primary one. Without any screen the result is empty, and callers have to manage without a limit.
std::optional<QRect> available_area(QWidget *dialog)
{
    QScreen *screen = dialog->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

// Sizes the About box to the height its wrapped details need at its own width (a
// window on its own is otherwise given at most two thirds of the screen, and the
// last lines were cut), within the screen: what does not fit scrolls.
void fit_about_height(QDialog *dialog, QVBoxLayout *layout, QScrollArea *area, QLabel *details)
{
    // Polishing applies the style sheet, so fonts, padding and borders are part of the
    // measurements below. The style sheet must therefore be set before this function is called.
    dialog->ensurePolished();
    details->ensurePolished();
    // Squeezed to nothing for the moment, so that the layout's height below is that of everything
    // except the details.
    area->setFixedHeight(0);
    // Makes the layout take in the new height now instead of at the next event.
    layout->activate();
    const int width = std::max(dialog->minimumWidth(), layout->sizeHint().width());
    const QMargins margins = layout->contentsMargins();
    // The height of wrapped text depends on its width, so the dialog's side margins are taken off
    // first.
    const int needed = details->heightForWidth(width - margins.left() - margins.right());
    const int rest = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                 : layout->totalSizeHint().height();
    int room = needed;
    // The details get what they need, or what the screen leaves after 48 pixels and the other
    // rows, but at least 120. With 700 needed, 300 for the rest and a screen of 768, that is 768 -
    // 48 - 300 = 420, and the remaining text scrolls.
    if (const std::optional<QRect> screen = available_area(dialog))
        room = std::min(needed, std::max(120, screen->height() - 48 - rest));
    // Lifts the zero height set above. The upper limit is the full text height, so a taller dialog
    // does not stretch the area past its text.
    area->setMinimumHeight(room);
    area->setMaximumHeight(needed);
    dialog->resize(width, rest + room);
}

// The contact form, whose life may be longer than its modal run. Escape can end the run while a
// message is still being sent, so the form is deleted by whichever comes last: the end of the run
// or the report of the send.
class ContactForm : public QDialog
{
public:
    ContactForm(MainWindow &w, const SupportEndpoint &endpoint)
        : QDialog(&w), w_(w), endpoint_(endpoint), link_()
    {
        const QString default_subject =
            QStringLiteral("Regarding ") + APP_NAME + QStringLiteral(" v") + APP_VERSION();
        setObjectName(QStringLiteral("contactDialog"));
        setWindowIcon(app_icon());
        setWindowTitle(QStringLiteral("Contact"));
        setModal(true);
        setMinimumSize(560, 420);

        auto *layout = new QVBoxLayout(this);
        add_title_block(layout, this, QStringLiteral("Contact"), QStringLiteral("contactTitle"),
                        QStringLiteral("Report bugs or share feedback."),
                        QStringLiteral("contactSubtitle"));
        layout->addWidget(new QLabel(QStringLiteral("Your email ID *"), this));
        email_input = new QLineEdit(this);
        email_input->setObjectName(QStringLiteral("email_input"));
        email_input->setPlaceholderText(QStringLiteral("name@example.com"));
        layout->addWidget(email_input);
        layout->addWidget(new QLabel(QStringLiteral("Subject *"), this));
        subject_input = new QLineEdit(default_subject, this);
        subject_input->setObjectName(QStringLiteral("subject_input"));
        subject_input->setPlaceholderText(QStringLiteral("Enter subject"));
        layout->addWidget(subject_input);
        layout->addWidget(new QLabel(QStringLiteral("Message *"), this));
        message_input = new QTextEdit(this);
        message_input->setObjectName(QStringLiteral("message_input"));
        // Pasted text loses its formatting on the way in, so what the user sees matches the plain
        // text that is sent.
        message_input->setAcceptRichText(false);
        // Tab goes on to Send, as everywhere else; it never types into the message.
        message_input->setTabChangesFocus(true);
        message_input->setPlaceholderText(QStringLiteral("Describe your issue or feedback..."));
        message_input->setMinimumHeight(140);
        layout->addWidget(message_input);

        auto *buttons = new QHBoxLayout();
        btn_send = new QPushButton(QStringLiteral("Send"), this);
        btn_send->setObjectName(QStringLiteral("btn_send"));
        btn_close = new QPushButton(QStringLiteral("Close"), this);
        btn_close->setObjectName(QStringLiteral("btn_close"));
        buttons->addWidget(btn_send);
        buttons->addStretch(1);
        buttons->addWidget(btn_close);
        layout->addLayout(buttons);

        // The bridge is a child of the form and lives in the window's thread. The sending thread
        // is given the link rather than the form itself.
        send_bridge_ = new SendBridge(this);
        link_ = std::make_shared<SendBridgeLink>(send_bridge_);
        // The form is the context object, so the connection ends with it and a late report cannot
        // call into a deleted form.
        connect(send_bridge_, &SendBridge::finished, this,
                [this](bool ok, const QString &info) { _on_send_finished(ok, info); });
        connect(btn_send, &QPushButton::clicked, this, [this] { _send_email(); });
        connect(btn_close, &QPushButton::clicked, this, &QDialog::close);

        // The two names must match those given to add_title_block above, or the title and subtitle
        // lose their look.
        setStyleSheet(QStringLiteral("QDialog { background: %1; }\n").arg(PANEL_COLOR) +
                      title_rule(QStringLiteral("contactTitle")) + QLatin1Char('\n') +
                      subtitle_rule(QStringLiteral("contactSubtitle")));
    }

    // Cuts the link while the bridge still exists: Qt deletes child objects in the base class
    // destructor, which runs after this body.
    ~ContactForm() override { link_->cut(); }

    // The modal run is over: go now, or once the send in flight has reported.
    void release_after_run()
    {
        // Noted even while a send is in flight; _on_send_finished reads it and then does the
        // deleting.
        run_ended_ = true;
        if (!in_flight_)
            deleteLater();
    }

    QLineEdit *email_input = nullptr;
    QLineEdit *subject_input = nullptr;
    QTextEdit *message_input = nullptr;
    QPushButton *btn_send = nullptr;
    QPushButton *btn_close = nullptr;

private:
    void _send_email()
    {
        // The stripped values are both checked and sent, so a field of blanks counts as empty and
        // no stray space goes out with the address.
        const QString sender_email = py::strip(email_input->text());
        const QString subject = py::strip(subject_input->text());
        const QString message = py::strip(message_input->toPlainText());
        if (const auto error = _contact_validation_error(sender_email, subject, message)) {
            w_.dialogs().warning(&w_, QStringLiteral("Contact"), error->text);
            QWidget *fields[] = {email_input, subject_input, message_input};
            // The error's field number indexes this array, so its order must stay email, subject,
            // message, as _contact_validation_error numbers them. The clamp keeps an unexpected
            // number inside the array.
            fields[std::clamp(error->field, 0, 2)]->setFocus();
            return;
        }
        // Both buttons are locked until the answer arrives, which keeps a second click from
        // sending the message twice.
        btn_send->setEnabled(false);
        btn_close->setEnabled(false);
        btn_send->setText(QStringLiteral("Sending..."));
        // Set before the thread starts, so that a report can only come after it and a form closed
        // meanwhile is kept alive.
        in_flight_ = true;

        // The lambda holds its own copies of the endpoint and the texts and does not touch the
        // form, since it runs on another thread and may outlast it.
        _start_send_thread(
            link_, QStringLiteral("PurloSupportEmailSender"),
            [endpoint = endpoint_, sender_email, subject, message] {
                // An exception leaving a thread's function would end the program, so whatever gets
                // past _send_support_via_api is turned into a failed answer.
                try {
                    const ContactOutcome outcome =
                        _send_support_via_api(endpoint, sender_email, subject, message);
                    return SendAnswer{outcome.ok, outcome.text};
                } catch (...) {
                    return SendAnswer{false, QStringLiteral("Could not send message.")};
                }
            });
    }

    void _on_send_finished(bool ok, const QString &info)
    {
        // Cleared first: after a success, accept() below ends the modal run, and release_after_run
        // then finds nothing in flight and deletes the form.
        in_flight_ = false;
        try {
            btn_send->setEnabled(true);
            btn_close->setEnabled(true);
            btn_send->setText(QStringLiteral("Send"));
        } catch (...) {
        }
        // A failure leaves the form open with its texts, so the user can try again. A success
        // shows the confirmation and then closes the form.
        if (!ok) {
            w_.dialogs().warning(&w_, QStringLiteral("Contact"), info);
        } else {
            _show_message_sent();
            accept();
        }
        // True only if the modal run ended while the send was under way. Otherwise
        // release_after_run does the deleting later, so the form is scheduled for it from one
        // place or the other.
        if (run_ended_)
            deleteLater();
    }

    void _show_message_sent()
    {
        // A child of the main window rather than of the form, so it can also be shown after the
        // form itself has been closed.
        auto *sent = new QDialog(&w_);
        sent->setObjectName(QStringLiteral("contactSentDialog"));
        sent->setWindowIcon(app_icon());
        sent->setWindowTitle(QStringLiteral("Contact"));
        sent->setModal(true);
        sent->setMinimumWidth(380);
        auto *layout = new QVBoxLayout(sent);
        auto *row = new QHBoxLayout();
        auto *icon = new QLabel(sent);
        icon->setPixmap(_purple_info_icon_pixmap(56));
        icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        row->addWidget(icon);
        auto *column = new QVBoxLayout();
        column->addWidget(
            named_label(QStringLiteral("Contact"), QStringLiteral("contactSentTitle"), sent));
        column->addWidget(named_label(QStringLiteral("Message sent."),
                                      QStringLiteral("contactSentText"), sent, true));
        column->addStretch(1);
        row->addLayout(column, 1);
        layout->addLayout(row);
        auto *buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto *ok = new QPushButton(QStringLiteral("OK"), sent);
        connect(ok, &QPushButton::clicked, sent, &QDialog::accept);
        buttons->addWidget(ok);
        layout->addLayout(buttons);
        sent->setStyleSheet(
            QStringLiteral("QDialog { background: %1; }\n"
                           "QLabel#contactSentTitle { font-size: 12pt; font-weight: 700; color: "
                           "%2; }\nQLabel#contactSentText { color: #4E342E; }")
                .arg(PANEL_COLOR, ACCENT_DARK));
        // If the main window is destroyed during the run, it takes this child with it. The guard
        // is then null, and the delete below does nothing.
        QPointer<QDialog> guard(sent);
        w_.dialogs().exec(sent);
        delete guard.data();
    }

    MainWindow &w_;
    // The form's own copy, from which each send takes another for its thread.
    SupportEndpoint endpoint_;
    // Shared with the sending thread, so the link stays valid there after the form has gone.
    std::shared_ptr<SendBridgeLink> link_;
    SendBridge *send_bridge_ = nullptr;
    // This flag and the next decide together who deletes the form. Both are read and written in
    // the window's thread alone, so they need no lock.
    bool in_flight_ = false;
    bool run_ended_ = false;
};

} // namespace

// --- Pure parts.

QuickGuideSizes _quick_guide_sizes(bool has_picture, const std::optional<QRect> &available)
{
    // Without a picture the sizes stay as constructed, and show_help leaves the dialog to its
    // natural size.
    QuickGuideSizes sizes;
    if (!has_picture)
        return sizes;
    // No screen to measure, so a fixed size is used.
    if (!available) {
        sizes.dialog_width = 1450;
        sizes.dialog_height = 950;
    } else {
        const int aw = available->width();
        const int ah = available->height();
        // Takes 74% of the width and 84% of the height, held between 1200 and 1500 and between 820
        // and 980. A free area of 1920 x 1040 gives 1420 x 873, and the picture below is then 1278
        // wide.
        int width = std::min(1500, std::max(1200, int(0.74 * aw)));
        int height = std::min(980, std::max(820, int(0.84 * ah)));
        // Keeps 80 pixels free on small screens, though not below 900 x 700. At 1280 x 720 the
        // lines above give 1200 x 820; the width stays at 1200 and the height drops to 700.
        width = std::min(width, std::max(900, aw - 80));
        height = std::min(height, std::max(700, ah - 80));
        sizes.dialog_width = width;
        sizes.dialog_height = height;
    }
    sizes.picture_width = std::max(640, int(0.9 * sizes.dialog_width));
    return sizes;
}

int _quick_guide_max_height(int main_window_height, const std::optional<QRect> &available)
{
    // Follows the main window but does not fall below 420. A window 810 high gives 761; with just
    // 600 free on the screen the limit becomes 520.
    int max_height = std::max(420, int(0.94 * main_window_height));
    if (available)
        max_height = std::min(max_height, std::max(420, available->height() - 80));
    return max_height;
}

// The picture stands in for the two written steps, so exactly one of the two appears. The width is
// used only together with a picture.
QString _quick_guide_details_html(const std::optional<QString> &picture, int picture_width)
{
    QString html = QStringLiteral(
        "<b>What does this tool do?</b><br>Removes obscenity (bad scenes) from video and "
        "profanity (bad words) from audio & subtitles.<br><br>");
    html += QStringLiteral("<b>Quick steps</b><br>");
    if (picture) {
        // The path goes into an HTML attribute, so it gets forward slashes and has its special
        // characters escaped.
        html += QStringLiteral("<div align=\"center\"><img src=\"%1\" width=\"%2\"></div><br>")
                    .arg(QDir::fromNativeSeparators(*picture).toHtmlEscaped())
                    .arg(picture_width);
    } else {
        html += QStringLiteral("1. Click Add Media + Subtitle<br>2. Click Export.<br>");
    }
    // Items go in as HTML without escaping, so a new item containing "<" or "&" has to be written
    // as an entity.
    auto lines = [](const QStringList &items) {
        QString out;
        for (const QString &item : items)
            out += QStringLiteral("- ") + item + QStringLiteral("<br>");
        return out;
    };
    html += QStringLiteral("<br><b>Notes</b><br>") +
            lines({QStringLiteral("A/B/C control cut ranges by default. In mask mode, they "
                                  "control mask ranges."),
                   QStringLiteral("Cut ranges are removed from the final output."),
                   QStringLiteral("Hold Ctrl and drag on the video to create a mask. Release the "
                                  "mouse first, then Ctrl. Select a cut or mask range and press "
                                  "Delete to remove it."),
                   QStringLiteral("Timeline zoom: mouse wheel or Ctrl +/-; pan while zoomed with "
                                  "Shift + mouse wheel or Ctrl + Shift + Left/Right."),
                   QStringLiteral("Keep Smart Cut enabled for faster cutting."),
                   QStringLiteral("Word-level censor is optional.")});
    html +=
        QStringLiteral("<br><b>Batch (multiple files)</b><br>") +
        lines({QStringLiteral("Use Add Media + Subtitle to add media files and subtitles "
                              "(auto-check runs per file)."),
               QStringLiteral("Use Add Folder to scan a folder and subfolders for media files."),
               QStringLiteral("Click Export Batch to process all batch items.")});
    return html;
}

QString _yn(bool found)
{
    return found ? QStringLiteral("Detected") : QStringLiteral("Not detected");
}

QString _about_title(const QString &version)
{
    return APP_NAME + QStringLiteral("  (Version ") + version + QLatin1Char(')');
}

QString _about_details_html(const AboutStatus &status)
{
    QString note = QStringLiteral("Exports and censoring run locally on your computer.");
    // With no network use listed, the sentence about the Internet is left out altogether. With
    // several, they are joined by commas on the line below it.
    if (!status.network_uses.isEmpty())
        note += QStringLiteral(" Internet is only used for\n  ") +
                status.network_uses.join(QStringLiteral(", ")) + QLatin1Char('.');
    // Escaping has to come first: done the other way round, the inserted line breaks would be
    // escaped too and show up as text.
    note = note.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));

#ifdef Q_OS_WIN
    const QString build = QStringLiteral("- Build: Desktop (Windows)");
#else
    const QString build = QStringLiteral("- Build: Desktop (Linux)");
#endif
    // Each entry becomes one line, and the empty strings make the blank lines between sections.
    // Values that come from elsewhere are escaped one by one, because the entries themselves
    // contain markup.
    const QStringList parts = {
        QStringLiteral("<b>Version / Build</b>"),
        QStringLiteral("- Version: ") + status.version.toHtmlEscaped(),
        build,
        QString(),
        QStringLiteral("<b>Privacy + Local Processing</b>"),
        QStringLiteral("- ") + note,
        QString(),
        QStringLiteral("<b>Tool Status</b>"),
        QStringLiteral("- FFmpeg: ") + _yn(status.ffmpeg),
        QStringLiteral("- FFprobe: ") + _yn(status.ffprobe),
        QStringLiteral("- WhisperX (word-level Precise Mode): ") + _yn(status.whisperx),
        QStringLiteral("- faster-whisper (word-level Fast Mode): ") + _yn(status.faster_whisper),
        QStringLiteral("- Additional Features: ") + status.additional_features.toHtmlEscaped(),
        QString(),
        QStringLiteral("<b>Open-Source / Compliance</b>"),
        QStringLiteral("- Purlo ships the Qt runtime components as separate, dynamically linked "
                       "libraries. LGPL compliance and Qt source-offer documents are included "
                       "with the app."),
        QStringLiteral("- About links below open the shipped legal and compliance documents."),
        QString(),
        QStringLiteral("<b>Credits + Support</b>"),
        QStringLiteral("- Author: ") + QStringLiteral(PURLO_AUTHOR_LINE).toHtmlEscaped(),
        QStringLiteral("- Built with Qt 6, Qt Multimedia, optional external FFmpeg/FFprobe, "
                       "WhisperX, and faster-whisper."),
        QStringLiteral("- Support: ") + SUPPORT_CONTACT_EMAIL().toHtmlEscaped(),
    };
    return parts.join(QStringLiteral("<br>"));
}

// Reports the first problem in the order of the form, together with the number of the field to
// focus: 0 for email, 1 for subject, 2 for message. An empty result means the message may be sent.
std::optional<ContactFieldError> _contact_validation_error(const QString &sender_email,
                                                           const QString &subject,
                                                           const QString &message)
{
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QString email = py::strip(sender_email);
    if (email.isEmpty())
        return ContactFieldError{QStringLiteral("Your email ID is required."), 0};
    if (!address.match(email).hasMatch())
        return ContactFieldError{QStringLiteral("Please enter a valid email ID."), 0};
    if (py::strip(subject).isEmpty())
        return ContactFieldError{QStringLiteral("Subject is required."), 1};
    if (py::strip(message).isEmpty())
        return ContactFieldError{QStringLiteral("Message is required."), 2};
    return std::nullopt;
}

// Turns the server's reply into what the user reads. A message sent by the server beats the
// wording for known error codes, and an unknown code is shown as it is.
ContactOutcome _contact_outcome_from_reply(const QVariantMap &reply)
{
    if (_support_reply_ok(reply))
        return {true, QString()};
    // A failure without a code is treated as a general sending failure, so the user is told to try
    // again instead of seeing an empty error.
    QString error = _support_reply_text(reply, QStringLiteral("error"));
    if (error.isEmpty())
        error = QStringLiteral("support_send_failed");
    const QString message = _support_reply_text(reply, QStringLiteral("message"));
    if (!message.isEmpty())
        return {false, message};
    if (error == QLatin1String("missing_fields"))
        return {false,
                QStringLiteral("Could not send message because required fields were missing.")};
    if (error == QLatin1String("invalid_email"))
        return {false, QStringLiteral("Could not send message because your email ID is invalid.")};
    if (error == QLatin1String("support_send_failed"))
        return {false,
                QStringLiteral("Could not send message right now. Please try again shortly.")};
    // Matches by prefix, so http_500 and http_503 both read as trouble on the server's side.
    if (error.startsWith(QLatin1String("http_5")))
        return {false, QStringLiteral("Support server error. Please try again in a minute.")};
    return {false, QStringLiteral("Could not send message.\n\nError: ") + error};
}

// Does not return until the request is over, so the form calls it from its sending thread.
// Standard exceptions become a failed outcome here; others are left to the caller.
ContactOutcome _send_support_via_api(const SupportEndpoint &endpoint, const QString &sender_email,
                                     const QString &subject, const QString &message)
{
    // The identifier is optional: if it cannot be worked out, the message goes out with an empty
    // one.
    QString device_id;
    try {
        device_id = _get_device_fingerprint();
    } catch (...) {
        device_id.clear();
    }
    QVariantMap reply;
    try {
        reply = submit_support_contact_with_server(endpoint, sender_email, subject, message,
                                                   device_id, APP_VERSION(), APP_NAME);
    } catch (const std::exception &e) {
        return {false, QStringLiteral("Could not send message.\n\n") + QString::fromUtf8(e.what())};
    }
    return _contact_outcome_from_reply(reply);
}

// --- The dialogs.

HelpDialogs::HelpDialogs(MainWindow &w)
    : QObject(&w), w_(w), support_endpoint_(default_support_endpoint())
{
}

// Shows the guide and returns once it is closed. _maybe_show_first_run_help relies on this when it
// marks the guide as shown afterwards.
void HelpDialogs::show_help()
{
    auto *dialog = new QDialog(&w_);
    // Turns null if the main window destroys the dialog during the run, so the delete at the end
    // cannot hit it a second time.
    QPointer<QDialog> guard(dialog);
    dialog->setObjectName(QStringLiteral("helpDialog"));
    dialog->setWindowIcon(app_icon());
    dialog->setWindowTitle(QStringLiteral("Help"));
    dialog->setModal(true);
    dialog->setMinimumWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    add_title_block(layout, dialog, APP_NAME + QStringLiteral(" - Quick Guide"),
                    QStringLiteral("helpTitle"),
                    QStringLiteral("What this tool does and how to use it safely and effectively."),
                    QStringLiteral("helpSubtitle"));

    // A candidate list set on this object replaces the default search; without a picture the guide
    // falls back to its written steps.
    const std::optional<QString> picture = quick_guide_candidates_
                                               ? _quick_guide_image_path(*quick_guide_candidates_)
                                               : _quick_guide_image_path();
    // Worked out before the text is built, because the HTML needs the picture's width.
    QuickGuideSizes sizes;
    if (picture) {
        try {
            sizes = _quick_guide_sizes(true, available_area(dialog));
        } catch (...) {
            sizes = _quick_guide_sizes(true, std::nullopt);
        }
    }

    auto *details = named_label(_quick_guide_details_html(picture, sizes.picture_width),
                                QStringLiteral("helpDetails"), dialog, true);
    details->setTextFormat(Qt::RichText);
    auto *body = new QWidget(dialog);
    auto *body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    body_layout->addWidget(details);
    auto *scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("helpScrollArea"));
    // Lets the body follow the width of the area, so the label wraps again when the dialog is
    // resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    // The text takes all the spare height, which keeps the check box and Close in view below it.
    layout->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout();
    auto *dont_show = new QCheckBox(QStringLiteral("Don't show this again"), dialog);
    dont_show->setObjectName(QStringLiteral("chk_dont_show_again"));
    // Ticked from the start, so a plain click on Close stores the guide as seen. The user has to
    // untick it to get the guide again at the next start.
    dont_show->setChecked(true);
    footer->addWidget(dont_show);
    footer->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("btn_close"));
    footer->addWidget(close);
    layout->addLayout(footer);
    // Only this button stores the choice; the title bar's close does not.
    connect(close, &QPushButton::clicked, dialog, [dialog, dont_show] {
        try {
            // Loads the whole configuration and changes one key, so saving it keeps the other
            // settings.
            QVariantMap config = _load_config();
            config.insert(QStringLiteral("quick_guide_seen"), dont_show->isChecked());
            _save_config(config);
        } catch (...) {
            log_exception(std::current_exception());
        }
        // Outside the try block, so the dialog closes even if the choice could not be saved.
        dialog->accept();
    });

    dialog->setStyleSheet(
        QStringLiteral("QDialog { background: %1; }\n").arg(PANEL_COLOR) +
        title_rule(QStringLiteral("helpTitle")) + QLatin1Char('\n') +
        subtitle_rule(QStringLiteral("helpSubtitle")) + QLatin1Char('\n') +
        details_rule(QStringLiteral("helpDetails")) + QLatin1Char('\n') +
        // The text scrolls with the keys once the area has the focus: it shows
        // the ring then, in a border kept transparent so nothing moves.
        QStringLiteral("QScrollArea#helpScrollArea { background: transparent; border: 2px solid "
                       "transparent; border-radius: 6px; }\n"
                       "QScrollArea#helpScrollArea:focus { border-color: ") +
        INFO_PURPLE +
        QStringLiteral("; }\n"
                       "QScrollArea#helpScrollArea > QWidget > QWidget { background: "
                       "transparent; }"));

    // Zero stands for "no limit known"; the resize below then uses the computed height as it is.
    int max_height = 0;
    try {
        max_height = _quick_guide_max_height(w_.height(), available_area(dialog));
        dialog->setMaximumHeight(max_height);
    } catch (...) {
        max_height = 0;
    }
    if (picture && sizes.dialog_width > 0 && sizes.dialog_height > 0) {
        try {
            // The wanted height gives way to the limit taken from the main window: 873 wanted with
            // a limit of 761 opens at 761.
            int height = sizes.dialog_height;
            if (max_height > 0)
                height = std::min(height, max_height);
            dialog->resize(sizes.dialog_width, height);
        } catch (...) {
        }
    }
    w_.dialogs().exec(dialog);
    delete guard.data();
}

// Shows the guide at most once per session, and only if the settings do not say it was seen. While
// the moment is wrong it calls itself again by timer, so one call at start-up is enough.
void HelpDialogs::_maybe_show_first_run_help()
{
    WindowState &state = w_.state();
    if (state._startup_help_prompted || state._closing)
        return;
    // Another modal dialog is open, and the guide must not appear on top of it. The timer has this
    // object as context, so it lapses if the object is destroyed.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(1000, this, [this] { _maybe_show_first_run_help(); });
        return;
    }
    try {
        // The main window is not on screen yet, so it looks again half a second later.
        if (!w_.isVisible()) {
            QTimer::singleShot(500, this, [this] { _maybe_show_first_run_help(); });
            return;
        }
    } catch (...) {
    }
    // A reset of unreadable settings is why the guide shows again: said first.
    tell_kept_settings_copies(w_);
    try {
        if (_load_config().value(QStringLiteral("quick_guide_seen")).toBool()) {
            state._startup_help_prompted = true;
            return;
        }
        show_help();
        // Set only after the guide has closed. A call arriving while it is open meets the modal
        // test above, waits, and then finds this flag.
        state._startup_help_prompted = true;
    } catch (...) {
        log_exception(std::current_exception());
        // Set after a failure too, so a guide that cannot be shown is not attempted again in this
        // session.
        state._startup_help_prompted = true;
    }
}

void HelpDialogs::show_about()
{
    auto *dialog = new QDialog(&w_);
    QPointer<QDialog> guard(dialog);
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    dialog->setWindowIcon(app_icon());
    dialog->setWindowTitle(QStringLiteral("About"));
    dialog->setModal(true);
    dialog->setMinimumWidth(460);
    auto *layout = new QVBoxLayout(dialog);
    add_title_block(layout, dialog, _about_title(APP_VERSION()), QStringLiteral("aboutTitle"),
                    QStringLiteral("Version, tool status, privacy notes and support information."),
                    QStringLiteral("aboutSubtitle"));

    // Gathered anew at each opening, so a tool installed since the last time shows up as detected.
    AboutStatus status;
    status.version = APP_VERSION();
    const auto lookup = w_.seams().find_tool;
    const auto [ffmpeg, ffprobe] = _preferred_ffmpeg_tools(lookup);
    // A result counts as found only if it holds a path that is not empty.
    status.ffmpeg = ffmpeg && !ffmpeg->isEmpty();
    status.ffprobe = ffprobe && !ffprobe->isEmpty();
    const std::optional<QString> whisperx = lookup(QStringLiteral("whisperx"));
    status.whisperx = whisperx && !whisperx->isEmpty();
    status.faster_whisper = has_faster_whisper();
    status.additional_features = additional_features_status_text();
    if (ENABLE_UPDATER)
        status.network_uses.append(QStringLiteral("update checks"));

    auto *details =
        named_label(_about_details_html(status), QStringLiteral("aboutDetails"), dialog, true);
    details->setTextFormat(Qt::RichText);
    // The details scroll where the screen is too short for all of them.
    auto *details_area = new QScrollArea(dialog);
    details_area->setObjectName(QStringLiteral("aboutDetailsArea"));
    details_area->setFrameShape(QFrame::NoFrame);
    details_area->setWidgetResizable(true);
    // The label wraps to the width of the area, so there is nothing to scroll sideways.
    details_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab passes over the details and goes on to the link and the buttons.
    details_area->setFocusPolicy(Qt::NoFocus);
    // Together with the transparent rule in the style sheet, this lets the dialog's own background
    // show around the text.
    details_area->viewport()->setAutoFillBackground(false);
    details_area->setWidget(details);
    layout->addWidget(details_area, 1);

    const QString host = _MAKER_WEB_HOST();
    // The single argument fills both places, the link's target and its visible text, so the two
    // cannot differ.
    auto *link = named_label(
        QStringLiteral("Website: <a href=\"https://%1\">%1</a>").arg(host.toHtmlEscaped()),
        QStringLiteral("aboutLink"), dialog);
    link->setTextFormat(Qt::RichText);
    // Lets the link be reached and opened with the keyboard as well as the mouse; the line after
    // it has Qt open the address in the browser.
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setOpenExternalLinks(true);
    layout->addWidget(link);

    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // One document button: its caption, the file it opens, and its place in the grid.
    struct Doc
    {
        const char *label;
        const char *file;
        int row, column, column_span;
    };
    // Three columns per row. The last entry spans columns 0 and 1 of row 2, which leaves column 2
    // of that row for the Close button added below.
    const Doc docs[] = {
        {"EULA", "EULA.txt", 0, 0, 1},
        {"Privacy", "PRIVACY.txt", 0, 1, 1},
        {"Third-Party Notices", "THIRD_PARTY_NOTICES.txt", 0, 2, 1},
        {"Open Source Licenses", "OPEN_SOURCE_LICENSES.txt", 1, 0, 1},
        {"LGPL Compliance", "LGPL_COMPLIANCE.txt", 1, 1, 1},
        {"Qt Source Offer", "QT_SOURCE_OFFER.txt", 1, 2, 1},
        {"Replacing Qt Libraries", "REPLACING_QT_LIBRARIES.txt", 2, 0, 2},
    };
    for (const Doc &doc : docs) {
        auto *button = new QPushButton(QString::fromLatin1(doc.label), dialog);
        // Each button keeps its own copy of the name, which the click handler below captures by
        // value.
        const QString file_name = QString::fromLatin1(doc.file);
        // No existence test: a missing document simply does not open.
        connect(button, &QPushButton::clicked, dialog, [file_name] {
            const QFileInfo info(QDir(BASE_DIR()).filePath(file_name));
            // Empty if the file does not exist; the absolute path is used in that case.
            const QString resolved = info.canonicalFilePath();
            QDesktopServices::openUrl(
                QUrl::fromLocalFile(resolved.isEmpty() ? info.absoluteFilePath() : resolved));
        });
        grid->addWidget(button, doc.row, doc.column, 1, doc.column_span);
    }
    auto *close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("btn_close"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    grid->addWidget(close, 2, 2);
    layout->addLayout(grid);

    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }\n").arg(PANEL_COLOR) +
                          title_rule(QStringLiteral("aboutTitle")) + QLatin1Char('\n') +
                          subtitle_rule(QStringLiteral("aboutSubtitle")) + QLatin1Char('\n') +
                          details_rule(QStringLiteral("aboutDetails")) + QLatin1Char('\n') +
                          // The link line is a Tab stop: its ring sits in a border kept
                          // transparent until then, so nothing moves.
                          QStringLiteral("QLabel#aboutLink { color: #4E342E; margin-top: 2px; "
                                         "border: 2px solid transparent; border-radius: 6px; }\n"
                                         "QLabel#aboutLink:focus { border-color: ") +
                          INFO_PURPLE + QStringLiteral("; }") +
                          QStringLiteral("\nQScrollArea#aboutDetailsArea { background: "
                                         "transparent; }"));
    // Has to come after the last widget is added and the style sheet is set, since both change the
    // heights measured there.
    fit_about_height(dialog, layout, details_area, details);
    w_.dialogs().exec(dialog);
    delete guard.data();
}

// Runs the form, which is not deleted outright like the other dialogs, because its sending thread
// may still be at work.
void HelpDialogs::contact_support()
{
    // Turns null if the form is destroyed during the run, for example along with the main window.
    QPointer<ContactForm> form = new ContactForm(w_, support_endpoint_);
    w_.dialogs().exec(form);
    if (form)
        form->release_after_run();
}

} // namespace purlo

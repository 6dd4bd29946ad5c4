#pragma once

// The quick guide (also at first run), About and Contact dialogs of the
// main window. Every dialog and warning runs through the window's dialogs.

#include "services/support_contact.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace purlo {

class MainWindow;

class HelpDialogs : public QObject
{
    Q_OBJECT
public:
    explicit HelpDialogs(MainWindow &w);

    // Where Contact sends its messages (default_support_endpoint()).
    const SupportEndpoint &support_endpoint() const { return support_endpoint_; }
    void set_support_endpoint(const SupportEndpoint &endpoint) { support_endpoint_ = endpoint; }
    // The quick-steps picture files tried in order (the icons folder's).
    void set_quick_guide_image_candidates(const QStringList &candidates)
    {
        quick_guide_candidates_ = candidates;
    }

public slots:
    void show_help();
    void show_about();
    void contact_support();
    void _maybe_show_first_run_help();

private:
    MainWindow &w_;
    SupportEndpoint support_endpoint_;
    std::optional<QStringList> quick_guide_candidates_;
};

// The guide's sizes for a picture, given the screen's available area (none:
// no screen).
struct QuickGuideSizes
{
    int picture_width = 500;
    int dialog_width = 0;
    int dialog_height = 0;
};
QuickGuideSizes _quick_guide_sizes(bool has_picture, const std::optional<QRect> &available);
// The guide's maximum height for the main window's height and the screen.
int _quick_guide_max_height(int main_window_height, const std::optional<QRect> &available);
// The guide's rich text; the picture path is escaped.
QString _quick_guide_details_html(const std::optional<QString> &picture, int picture_width);

// What the About dialog shows of the tools and the program.
struct AboutStatus
{
    QString version;
    bool ffmpeg = false;
    bool ffprobe = false;
    bool whisperx = false;
    bool faster_whisper = false;
    QString additional_features;
    QStringList network_uses;
};
QString _yn(bool found);
QString _about_title(const QString &version);
// The details' rich text; outside texts are escaped.
QString _about_details_html(const AboutStatus &status);

// The Contact form's check, first failure only: its warning text and the
// field (0 address, 1 subject, 2 message) that takes the focus.
struct ContactFieldError
{
    QString text;
    int field = 0;
};
std::optional<ContactFieldError> _contact_validation_error(const QString &sender_email,
                                                           const QString &subject,
                                                           const QString &message);
struct ContactOutcome
{
    bool ok = false;
    QString text;
};
// The outcome a support reply stands for.
ContactOutcome _contact_outcome_from_reply(const QVariantMap &reply);
// Sends the trimmed values with the device identifier and the version; never
// throws for a failed send.
ContactOutcome _send_support_via_api(const SupportEndpoint &endpoint, const QString &sender_email,
                                     const QString &subject, const QString &message);

} // namespace purlo

/*
 * These tests open the quick guide, About and Contact dialogs on a real main window and check what
 * they show, store, send and leave behind. HelpWindow swaps in a recorder for dialogs: a handler
 * queued beforehand gets the live dialog, clicks and types in it, copies values out into locals,
 * and returns the result. Handlers must therefore be queued before the call or click that opens
 * the dialog, and the checks follow once that call is back. Contact tests talk to a local TLS
 * server with scripted replies, and the settings file is removed around each window so stored keys
 * come from the test itself. The last two tests measure focus marks and layout on shown dialogs.
 */
#include "ui/window/help/help_dialogs.h"
#include "ui/window/main_window.h"

#include "model/app_constants.h"
#include "services/settings.h"

#include "env_guard.h"
#include "fake_tool.h"
#include "focus_marks.h"
#include "temp_dir.h"
#include "tls_test_server.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

using namespace purlo;
using purlo::test::EnvGuard;
using purlo::test::TempDir;
using purlo::test::TlsTestServer;

namespace {

// Every process keeps its own settings file; within one process each test
// starts from what it sets.
struct OwnSettings
{
    OwnSettings()
    {
        // Static, so one directory serves every instance and stays until the process ends; the
        // settings path is then the same from test to test.
        static TempDir home;
        qputenv("LOCALAPPDATA", home.path().toUtf8());
        // The variable is set before CONFIG_FILE() is asked for the path. A file left by an
        // earlier test would otherwise bring its keys along.
        QFile::remove(CONFIG_FILE());
    }
    // Removed at the end too, so a key such as quick_guide_seen does not reach a test that builds
    // no OwnSettings.
    ~OwnSettings() { QFile::remove(CONFIG_FILE()); }
    QVariantMap read() const { return _load_config(); }
};

// Holds the settings, the recorder and the window in an order that matters: members are built from
// top to bottom and destroyed from bottom to top.
struct HelpWindow
{
    // First member, so the old settings file is gone before the window is built and the new one is
    // removed only after the window has been destroyed.
    OwnSettings settings;
    // Shared with the window's seams, so a test can queue handlers and read the prompts while the
    // window uses the same recorder.
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::function<std::optional<QString>(const QString &)> lookup;
    std::unique_ptr<MainWindow> window;

    explicit HelpWindow(std::function<std::optional<QString>(const QString &)> find = {})
    {
        WindowSeams seams = WindowSeams::scripted();
        seams.dialogs = dialogs;
        seams.tray_available = [] { return false; };
        // An empty function leaves the lookup that came with the seams; only a test that passes
        // its own replaces it.
        if (find)
            seams.find_tool = std::move(find);
        window = std::make_unique<MainWindow>(false, seams);
    }
    MainWindow &w() { return *window; }
    HelpDialogs &help() { return window->help(); }
    // Counts the recorded prompts whose kind and title both match exactly. The kinds used here are
    // "exec" for a dialog that was run and "warning" for a message.
    int count(const QString &kind, const QString &title) const
    {
        int n = 0;
        for (const DialogPrompt &p : dialogs->prompts())
            n += p.kind == kind && p.title == title;
        return n;
    }
};

// Polls the condition and keeps the event loop running between looks, so timers and network
// replies can arrive. A condition that already holds returns at once, and a false return means the
// time ran out; most callers assert on it.
bool wait_for(const std::function<bool()> &done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    // The condition is looked at before the deadline, so one that came true during the last wait
    // still counts.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Searches all descendants by type and object name and gives null when there is none. Renaming a
// widget in a dialog therefore breaks the tests that look it up here.
template <typename T> T *child(QDialog *dialog, const char *name)
{
    return dialog->findChild<T *>(QString::fromLatin1(name));
}

QString label_text(QDialog *dialog, const char *name)
{
    auto *label = child<QLabel>(dialog, name);
    // A missing label reads as empty text, so the comparison in the test fails instead of a null
    // pointer being followed.
    return label ? label->text() : QString();
}

// Finds a button by its exact caption, for those the tests know by text and not by object name.
// Null when no caption matches.
QPushButton *button(QDialog *dialog, const QString &text)
{
    for (auto *b : dialog->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// Takes the URLs the desktop would open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by its name through the meta-object, so it has to stay a
    // slot called "open" that takes a QUrl.
    void open(const QUrl &url) { urls.append(url); }
};

// --- Quick guide.

TEST(Help_QuickGuide, SizesFollowTheScreen)
{
    // The expected picture is nine tenths of the dialog's width: 1420 gives 1278 here, and below
    // 1450 gives 1305 and 900 gives 810.
    const QuickGuideSizes sized = _quick_guide_sizes(true, QRect(0, 0, 1920, 1040));
    EXPECT_EQ(sized.dialog_width, 1420);
    EXPECT_EQ(sized.dialog_height, 873);
    EXPECT_EQ(sized.picture_width, 1278);
    EXPECT_EQ(_quick_guide_max_height(1000, QRect(0, 0, 1920, 1040)), 940);
    // A window only 300 high still allows 420, so a small main window does not squeeze the guide
    // down to its own height.
    EXPECT_EQ(_quick_guide_max_height(300, std::nullopt), 420);

    const QuickGuideSizes no_screen = _quick_guide_sizes(true, std::nullopt);
    EXPECT_EQ(no_screen.dialog_width, 1450);
    EXPECT_EQ(no_screen.dialog_height, 950);
    EXPECT_EQ(no_screen.picture_width, 1305);

    // On an 800 by 600 area the result is larger than the screen: the smallest dialog size wins
    // over the room there is.
    const QuickGuideSizes small = _quick_guide_sizes(true, QRect(0, 0, 800, 600));
    EXPECT_EQ(small.dialog_width, 900);
    EXPECT_EQ(small.dialog_height, 700);
    EXPECT_EQ(small.picture_width, 810);

    // Without a picture the dialog sizes are 0 and the picture width is 500, even though a large
    // screen is given.
    const QuickGuideSizes none = _quick_guide_sizes(false, QRect(0, 0, 1920, 1040));
    EXPECT_EQ(none.picture_width, 500);
    EXPECT_EQ(none.dialog_width, 0);
    EXPECT_EQ(none.dialog_height, 0);
}

TEST(Help_QuickGuide, CloseStoresTheTickAndTheTitleBarStoresNothing)
{
    struct Case
    {
        bool untick;
        bool via_close_button;
        // Empty means that the key must be missing from the file, which is not the same as a
        // stored false.
        std::optional<bool> stored;
    };
    for (const Case &c :
         {Case{false, true, true}, Case{true, true, false}, Case{false, false, {}}}) {
        HelpWindow hw;
        bool started_ticked = false;
        QString details;
        hw.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
            auto *box = d->findChild<QCheckBox *>();
            started_ticked = box && box->isChecked();
            details = label_text(d, "helpDetails");
            // The recorder's handler stands in for the dialog's own loop, so it shows the dialog
            // itself before sending clicks and keys.
            d->show();
            if (c.untick)
                QTest::mouseClick(box, Qt::LeftButton);
            if (c.via_close_button)
                QTest::mouseClick(button(d, "Close"), Qt::LeftButton);
            else
                QTest::keyClick(d, Qt::Key_Escape);
            return QVariant(d->result());
        });
        // Runs the queued handler before it returns, so the locals are filled in from here on.
        hw.help().show_help();
        EXPECT_TRUE(started_ticked);
        EXPECT_TRUE(details.contains("<b>Quick steps</b><br>1. Click Add Media + Subtitle<br>2. "
                                     "Click Export.<br>"));
        const QVariantMap config = hw.settings.read();
        if (c.stored)
            EXPECT_EQ(config.value("quick_guide_seen"), QVariant(*c.stored));
        else
            EXPECT_FALSE(config.contains("quick_guide_seen"));
        EXPECT_EQ(hw.count("exec", "Help"), 1);
    }
}

TEST(Help_QuickGuide, PictureIsShownAtTheScreensSize)
{
    HelpWindow hw;
    TempDir dir;
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString file = dir.file("quick-steps.jpg");
    ASSERT_TRUE(picture.save(file));
    // Only the .jpg has been written. The .png named first does not exist, so the guide has to go
    // on to the next candidate.
    hw.help().set_quick_guide_image_candidates({dir.file("quick-steps.png"), file});
    // The window's height goes into the dialog's largest height below, so it is fixed before the
    // guide opens.
    hw.w().resize(1000, 700);

    QSize size;
    QString details;
    QRect area;
    hw.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        size = d->size();
        details = label_text(d, "helpDetails");
        // The area is taken from the screen the dialog is on, because the expected sizes are
        // worked out from it and differ from one machine to the next.
        area = (d->screen() ? d->screen() : QGuiApplication::primaryScreen())->availableGeometry();
        return QVariant(int(QDialog::Rejected));
    });
    hw.help().show_help();
    const QuickGuideSizes expected = _quick_guide_sizes(true, area);
    const int max_height = _quick_guide_max_height(hw.w().height(), area);
    // The width follows the screen alone, while the height is the smaller of the screen's share
    // and the limit set by the main window.
    EXPECT_EQ(size, QSize(expected.dialog_width, std::min(expected.dialog_height, max_height)));
    EXPECT_TRUE(
        details.contains(QStringLiteral("<div align=\"center\"><img src=\"%1\" width=\"%2\">"
                                        "</div><br>")
                             .arg(file.toHtmlEscaped())
                             .arg(expected.picture_width)))
        << details.toStdString();
}

TEST(Help_FirstRun, OpensOnceAfterStartAndStaysAwayOnceSeen)
{
    HelpWindow hw;
    hw.w().show();
    // Not at once: it comes from a timer of the start-up.
    EXPECT_EQ(hw.count("exec", "Help"), 0);
    ASSERT_TRUE(wait_for([&] { return hw.count("exec", "Help") == 1; }, 20000));
    EXPECT_TRUE(hw.w().state()._startup_help_prompted);
    // Once: a later attempt opens nothing.
    hw.help()._maybe_show_first_run_help();
    EXPECT_EQ(hw.count("exec", "Help"), 1);

    // A seen guide stays away at the next start.
    QVariantMap config = hw.settings.read();
    // Added to the settings as read, so the other keys are kept when the whole map is written
    // back.
    config.insert("quick_guide_seen", true);
    _save_config(config);
    // A recorder of its own, since the first window's already holds a "Help" prompt.
    auto dialogs = std::make_shared<RecordingWindowDialogs>();
    WindowSeams seams = WindowSeams::scripted();
    seams.dialogs = dialogs;
    seams.tray_available = [] { return false; };
    MainWindow again(false, seams);
    again.show();
    // The flag is set even when the guide is not opened, which shows that the attempt has been
    // made. Looking at the prompts before that would prove nothing.
    ASSERT_TRUE(wait_for([&] { return again.state()._startup_help_prompted; }, 20000));
    for (const DialogPrompt &p : dialogs->prompts())
        EXPECT_NE(p.title, "Help");
}

TEST(Help_FirstRun, WaitsForAModalDialogAndForAHiddenWindow)
{
    HelpWindow hw;
    // Hidden: an attempt waits.
    hw.help()._maybe_show_first_run_help();
    EXPECT_EQ(hw.count("exec", "Help"), 0);
    // Still false, so the attempt was put off and not used up.
    EXPECT_FALSE(hw.w().state()._startup_help_prompted);

    QDialog modal;
    modal.setModal(true);
    modal.show();
    hw.w().show();
    // The dialog has to be the active modal widget before the attempt, or the guide would be free
    // to open.
    ASSERT_TRUE(wait_for([] { return QApplication::activeModalWidget() != nullptr; }, 20000));
    // Shown, but under a modal dialog: an attempt waits again.
    hw.help()._maybe_show_first_run_help();
    EXPECT_EQ(hw.count("exec", "Help"), 0);
    EXPECT_FALSE(hw.w().state()._startup_help_prompted);
    modal.close();
    // The test makes no further attempt of its own after closing the dialog: the window has to try
    // again by itself.
    ASSERT_TRUE(wait_for([&] { return hw.count("exec", "Help") == 1; }, 20000));
}

TEST(Help_FirstRun, GuideOpenedByHandMakesThePromptWaitAndThenStayAway)
{
    HelpWindow hw;
    hw.w().show();
    // Starts as true so that the check below fails if the handler never ran.
    bool prompted_while_open = true;
    hw.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        d->show();
        // An attempt while the guide is open waits for it.
        hw.help()._maybe_show_first_run_help();
        prompted_while_open = hw.w().state()._startup_help_prompted;
        QTest::mouseClick(button(d, "Close"), Qt::LeftButton);
        return QVariant(d->result());
    });
    QTest::mouseClick(hw.w().ui().btn_help, Qt::LeftButton);
    EXPECT_FALSE(prompted_while_open);
    // The tick was left on, so Close has stored true. That is what the waiting prompt finds when
    // its turn comes.
    EXPECT_EQ(hw.settings.read().value("quick_guide_seen"), QVariant(true));
    ASSERT_TRUE(wait_for([&] { return hw.w().state()._startup_help_prompted; }, 20000));
    // The prompt has now had its turn, and the one "Help" is still the guide opened by hand.
    EXPECT_EQ(hw.count("exec", "Help"), 1);
}

// --- About.

TEST(Help_About, ToolStatusTitleAndDocuments)
{
    // Answers for ffmpeg alone, so the details must show FFmpeg as detected and FFprobe as not:
    // one does not stand for the other.
    HelpWindow hw([](const QString &name) -> std::optional<QString> {
        if (name == "ffmpeg")
            return QStringLiteral("/usr/bin/ffmpeg");
        return std::nullopt;
    });
    UrlRecorder recorder;
    // File URLs go to the recorder from here on, so the document buttons start no program on the
    // desktop.
    QDesktopServices::setUrlHandler("file", &recorder, "open");

    QString title, details, link;
    bool stayed_open = true;
    hw.dialogs->queueHandler([&](const DialogPrompt &p, QDialog *d) {
        EXPECT_EQ(p.title, "About");
        title = label_text(d, "aboutTitle");
        details = label_text(d, "aboutDetails");
        link = label_text(d, "aboutLink");
        d->show();
        for (const char *text : {"EULA", "Privacy", "Third-Party Notices", "Open Source Licenses",
                                 "LGPL Compliance", "Qt Source Offer", "Replacing Qt Libraries"}) {
            QTest::mouseClick(button(d, text), Qt::LeftButton);
            // Looked at after each click, so one button that closes the box is enough to make this
            // false for good.
            stayed_open = stayed_open && d->isVisible();
        }
        return QVariant(int(QDialog::Rejected));
    });
    QTest::mouseClick(hw.w().ui().btn_about, Qt::LeftButton);
    // The handler is taken away while the recorder still exists, as it is a local of this test.
    QDesktopServices::unsetUrlHandler("file");

    EXPECT_EQ(title, APP_NAME + "  (Version " + APP_VERSION() + ")");
    EXPECT_TRUE(details.contains("- FFmpeg: Detected<br>- FFprobe: Not detected<br>"));
    EXPECT_TRUE(details.contains("- WhisperX (word-level Precise Mode): Not detected"));
#ifdef Q_OS_WIN
    EXPECT_TRUE(details.contains("- Build: Desktop (Windows)<br>"));
#else
    EXPECT_TRUE(details.contains("- Build: Desktop (Linux)<br>"));
#endif
    EXPECT_TRUE(details.contains("- Exports and censoring run locally on your computer. Internet "
                                 "is only used for<br>  update checks.<br>"));
    EXPECT_TRUE(link.contains("Website: <a href=\"https://"));
    EXPECT_TRUE(stayed_open);
    QStringList opened;
    for (const QUrl &url : recorder.urls)
        opened << url.toLocalFile();
    QStringList expected;
    for (const char *file :
         {"EULA.txt", "PRIVACY.txt", "THIRD_PARTY_NOTICES.txt", "OPEN_SOURCE_LICENSES.txt",
          "LGPL_COMPLIANCE.txt", "QT_SOURCE_OFFER.txt", "REPLACING_QT_LIBRARIES.txt"})
        expected << QDir(BASE_DIR()).filePath(QString::fromLatin1(file));
    EXPECT_EQ(opened, expected);
}

TEST(Help_About, TitleForVersionOneAndEscapedOutsideText)
{
    EXPECT_EQ(_about_title("1.0.0"), "Purlo  (Version 1.0.0)");
    // Only two fields are filled in. The tools keep their defaults, which must read as "Not
    // detected".
    AboutStatus status;
    status.version = "1.0<b>";
    status.additional_features = "Installed (v<i>2</i>)";
    const QString html = _about_details_html(status);
    EXPECT_TRUE(html.contains("- Version: 1.0&lt;b&gt;<br>"));
    EXPECT_TRUE(html.contains("- Additional Features: Installed (v&lt;i&gt;2&lt;/i&gt;)"));
    EXPECT_TRUE(html.contains("- FFmpeg: Not detected<br>- FFprobe: Not detected<br>"));
    // Without network uses the note is the one sentence.
    EXPECT_TRUE(html.contains("- Exports and censoring run locally on your computer.<br><br>"));
}

TEST(Help_About, WhisperxOnThePathAloneIsNotDetected)
{
    TempDir dir;
    purlo::test::write_fake_tool(dir.path(), "whisperx", purlo::test::FakeStep{});
    EnvGuard env;
    // The fake tool's directory goes in front and the rest of PATH stays, so a search along PATH
    // would find this whisperx first.
    env.set("PATH", (QDir::toNativeSeparators(dir.path()) + QDir::listSeparator() +
                     qEnvironmentVariable("PATH"))
                        .toUtf8());
    HelpWindow hw; // the real lookup
    QString details;
    hw.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        details = label_text(d, "aboutDetails");
        return QVariant(int(QDialog::Rejected));
    });
    hw.help().show_about();
    EXPECT_TRUE(details.contains("- WhisperX (word-level Precise Mode): Not detected"))
        << details.toStdString();
}

// --- Contact.

TEST(Help_Contact, ValidationStopsAtTheFirstFieldAndFocusesIt)
{
    struct Case
    {
        QString email, subject, message;
        QString warning;
        const char *focus;
    };
    const std::vector<Case> cases = {
        {"   ", "s", "m", "Your email ID is required.", "email_input"},
        {"a@b", "s", "m", "Please enter a valid email ID.", "email_input"},
        {"a b@c.d", "s", "m", "Please enter a valid email ID.", "email_input"},
        {"a@b@c.d", "s", "m", "Please enter a valid email ID.", "email_input"},
        {"a@b.c", "", "m", "Subject is required.", "subject_input"},
        {"a@b.c", "s", "\n\n  \n", "Message is required.", "message_input"},
    };
    HelpWindow hw;
    for (const Case &c : cases) {
        // Each round counts from nothing: prompt 0 is then the form and prompt 1 the warning.
        hw.dialogs->clear();
        QWidget *focused = nullptr;
        QString state;
        hw.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
            d->show();
            child<QLineEdit>(d, "email_input")->setText(c.email);
            child<QLineEdit>(d, "subject_input")->setText(c.subject);
            child<QTextEdit>(d, "message_input")->setPlainText(c.message);
            QTest::mouseClick(child<QPushButton>(d, "btn_send"), Qt::LeftButton);
            // Read right after the click, since the warning and the change of focus both happen
            // within it. The dialog's own focus widget is used, which does not need an active
            // window.
            focused = d->focusWidget();
            state = child<QPushButton>(d, "btn_send")->text();
            return QVariant(int(QDialog::Rejected));
        });
        hw.help().contact_support();
        const auto &prompts = hw.dialogs->prompts();
        ASSERT_EQ(prompts.size(), 2) << c.email.toStdString();
        EXPECT_EQ(prompts[1].kind, "warning");
        EXPECT_EQ(prompts[1].title, "Contact");
        EXPECT_EQ(prompts[1].text, c.warning);
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->objectName(), c.focus) << c.warning.toStdString();
        // The caption still reads "Send", so no sending was begun.
        EXPECT_EQ(state, "Send");
    }
    EXPECT_EQ(_contact_validation_error("a@b.c", "s", "m"), std::nullopt);
}

TEST(Help_Contact, FailureTextsFromTheServer)
{
    struct Case
    {
        purlo::test::ScriptedReply reply;
        QString text;
    };
    // The replies run from bare status codes to coded errors. A message in the reply is shown
    // trimmed and goes before the text for its error code; without one the code picks the text,
    // also with status 400. A reply that is not JSON falls back to the status, as in http_404.
    const std::vector<Case> cases = {
        {{503, "{}"}, "Support server error. Please try again in a minute."},
        {{404, "<html>missing</html>"}, "Could not send message.\n\nError: http_404"},
        {{200, R"({"ok": false})"}, "Could not send message right now. Please try again shortly."},
        {{200, R"({"ok": false, "error": "invalid_email", "message": " Use your own address. "})"},
         "Use your own address."},
        {{200, R"({"ok": false, "error": "invalid_email"})"},
         "Could not send message because your email ID is invalid."},
        {{400, R"({"ok": false, "error": "missing_fields"})"},
         "Could not send message because required fields were missing."},
    };
    for (const Case &c : cases) {
        TempDir dir;
        TlsTestServer server(dir, {c.reply});
        const ContactOutcome outcome = _send_support_via_api(
            SupportEndpoint{server.url(), {server.trusted()}}, "me@example.org", "s", "m");
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.text, c.text) << c.reply.body.toStdString();
    }
    // An address of only spaces counts as missing and gives its own error.
    const ContactOutcome missing =
        _send_support_via_api(SupportEndpoint{"  ", {}}, "a@b.c", "s", "m");
    EXPECT_EQ(missing.text, "Could not send message.\n\nError: support_contact_url_missing");
}

TEST(Help_Contact, FailedSendWarnsAndKeepsTheFormOpen)
{
    TempDir dir;
    TlsTestServer server(dir, {{503, "{}"}});
    HelpWindow hw;
    hw.help().set_support_endpoint(SupportEndpoint{server.url(), {server.trusted()}});
    QString after_text;
    bool close_enabled = false;
    QString message_kept;
    hw.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        d->show();
        child<QLineEdit>(d, "email_input")->setText("me@example.org");
        // The subject is left alone: the form fills one in, so the check for an empty subject
        // passes.
        child<QTextEdit>(d, "message_input")->setPlainText("Hello");
        QTest::mouseClick(child<QPushButton>(d, "btn_send"), Qt::LeftButton);
        // The click returns before the reply is handled, so the form can be seen while it is
        // sending, with Close locked.
        EXPECT_EQ(child<QPushButton>(d, "btn_send")->text(), "Sending...");
        EXPECT_FALSE(child<QPushButton>(d, "btn_close")->isEnabled());
        // Runs the event loop so that the reply can come in. The result is not used here, as the
        // count is asserted after the form returns.
        wait_for([&] { return hw.count("warning", "Contact") == 1; });
        after_text = child<QPushButton>(d, "btn_send")->text();
        close_enabled = child<QPushButton>(d, "btn_close")->isEnabled();
        message_kept = child<QTextEdit>(d, "message_input")->toPlainText();
        // The form must still be open with its text, so the user can press Send again without
        // typing it anew.
        EXPECT_TRUE(d->isVisible());
        return QVariant(int(QDialog::Rejected));
    });
    hw.help().contact_support();
    ASSERT_EQ(hw.count("warning", "Contact"), 1);
    EXPECT_EQ(hw.dialogs->prompts().last().text,
              "Support server error. Please try again in a minute.");
    EXPECT_EQ(after_text, "Send");
    EXPECT_TRUE(close_enabled);
    EXPECT_EQ(message_kept, "Hello");
}

TEST(Help_Contact, SuccessShowsMessageSentAndClosesTheFormWithTrimmedFields)
{
    TempDir dir;
    TlsTestServer server(dir, {{200, R"({"ok": true})"}});
    HelpWindow hw;
    hw.help().set_support_endpoint(SupportEndpoint{server.url(), {server.trusted()}});
    QString sent_text;
    int form_result = -1;
    hw.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        d->show();
        // Spaces, a tab and line breaks around the fields must be gone from the request body
        // checked at the end.
        child<QLineEdit>(d, "email_input")->setText("  me@example.org ");
        child<QLineEdit>(d, "subject_input")->setText(" Crash on export\t");
        child<QTextEdit>(d, "message_input")->setPlainText("\n  It stopped.  \n");
        // Queued from inside the form's handler and before the click, so it answers the next
        // dialog, the one that reports the message as sent.
        hw.dialogs->queueHandler([&](const DialogPrompt &p, QDialog *sent) {
            EXPECT_EQ(p.title, "Contact");
            sent_text = label_text(sent, "contactSentText");
            return QVariant(int(QDialog::Accepted));
        });
        QTest::mouseClick(child<QPushButton>(d, "btn_send"), Qt::LeftButton);
        wait_for([&] { return !sent_text.isEmpty(); });
        // Read before the handler returns, so it is the result the form gave itself and not one
        // handed back by the test.
        form_result = d->result();
        return QVariant(d->result());
    });
    hw.help().contact_support();
    EXPECT_EQ(sent_text, "Message sent.");
    EXPECT_EQ(form_result, int(QDialog::Accepted));
    EXPECT_EQ(hw.count("warning", "Contact"), 0);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto body = nlohmann::json::parse(requests[0].body.toStdString());
    EXPECT_EQ(body["sender_email"], "me@example.org");
    EXPECT_EQ(body["subject"], "Crash on export");
    EXPECT_EQ(body["message"], "It stopped.");
    EXPECT_EQ(QString::fromStdString(body["app_version"]), APP_VERSION());
    EXPECT_EQ(body["app_id"], "Purlo");
}

TEST(Help_Contact, ClosingTheFormWhileSendingStillShowsTheOutcome)
{
    TempDir dir;
    TlsTestServer server(dir, {{200, R"({"ok": true})"}});
    HelpWindow hw;
    hw.help().set_support_endpoint(SupportEndpoint{server.url(), {server.trusted()}});
    QString default_subject;
    hw.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        default_subject = child<QLineEdit>(d, "subject_input")->text();
        child<QLineEdit>(d, "email_input")->setText("me@example.org");
        child<QTextEdit>(d, "message_input")->setPlainText("Hi");
        QTest::mouseClick(child<QPushButton>(d, "btn_send"), Qt::LeftButton);
        // Returns at once and so ends the form while the reply is still on its way. No handler is
        // queued for the dialog that follows.
        return QVariant(int(QDialog::Rejected));
    });
    hw.help().contact_support();
    EXPECT_EQ(default_subject, "Regarding Purlo v" + APP_VERSION());
    // The form is the first of the two and the report of the outcome the second, which opens
    // although the form has already ended.
    ASSERT_TRUE(wait_for([&] { return hw.count("exec", "Contact") == 2; }));
    EXPECT_EQ(hw.dialogs->prompts().last().text, "contactSentDialog");
    // The form is gone once its outcome was shown.
    ASSERT_TRUE(wait_for([&] { return hw.w().findChildren<QDialog *>().isEmpty(); }, 3000));
}

#include "help_dialogs_test.moc"

// Every stop of the help, About and contact dialogs shows that it has the
// focus, as the main window's do.
TEST(Help_Focus, EveryStopOfEachDialogShowsAMark)
{
    struct Case
    {
        const char *title;
        std::function<void(HelpWindow &)> open;
        // A lower bound that keeps an empty or cut-short list from passing. It fits the seven
        // document buttons and Close in About, and the three fields, Send and Close in Contact.
        int fewest_stops;
    };
    const Case cases[] = {
        {"Help", [](HelpWindow &hw) { hw.help().show_help(); }, 2},
        {"About", [](HelpWindow &hw) { hw.help().show_about(); }, 8},
        {"Contact Support", [](HelpWindow &hw) { hw.help().contact_support(); }, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        HelpWindow hw;
        hw.w().show();
        QList<QWidget *> stops;
        QStringList names, unmarked;
        hw.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
            d->show();
            d->activateWindow();
            // Keyboard focus belongs to the active window, so the marks can be judged only once
            // the dialog has become active.
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            QWidget *start = d->focusWidget();
            if (!start) {
                // A dialog may open with no widget focused; one Tab then gives the walk a place to
                // start.
                QTest::keyClick(d, Qt::Key_Tab);
                start = d->focusWidget();
            }
            EXPECT_TRUE(start);
            if (start) {
                stops = purlo::test::tab_stops_from(start);
                for (QWidget *w : stops)
                    names << QString::fromLatin1(w->metaObject()->className()) + " " +
                                 w->objectName();
                // Worked out while the dialog is up. After the call that opened it, only the
                // number of stops and the collected names are used.
                unmarked = purlo::test::stops_without_a_focus_mark(stops);
            }
            return QVariant(int(QDialog::Rejected));
        });
        c.open(hw);
        EXPECT_GE(stops.size(), c.fewest_stops) << names.join("\n").toStdString();
        EXPECT_EQ(unmarked, QStringList());
    }
}

// The About box is as tall as its wrapped text needs at its own width (its last
// credits line is not cut at its edge), within the screen.
TEST(Help_About, EveryLineOfTheDetailsIsShownWithinTheScreen)
{
    HelpWindow hw;
    int needed = 0, shown = 0, box_height = 0, room = 0;
    bool close_below = false;
    hw.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        d->show();
        // Gives the layout time to settle, since the heights read below are those of the laid-out
        // dialog.
        QTest::qWait(50);
        auto *details = d->findChild<QLabel *>("aboutDetails");
        auto *close = d->findChild<QPushButton *>("btn_close");
        EXPECT_TRUE(details && close);
        // EXPECT_TRUE lets the handler go on after a failure, so a missing widget has to be caught
        // here before it is used.
        if (!details || !close)
            return QVariant(int(QDialog::Rejected));
        // The height the wrapped text needs at the width the label really got. A narrower box
        // wraps into more lines and needs more.
        needed = details->heightForWidth(details->width());
        shown = details->height();
        // The frame is measured, title bar included, because all of it has to fit into the
        // screen's available height.
        box_height = d->frameGeometry().height();
        room = d->screen()->availableGeometry().height();
        close_below = close->geometry().bottom() <= d->rect().bottom();
        return QVariant(int(QDialog::Rejected));
    });
    hw.help().show_about();
    EXPECT_GE(shown, needed);
    EXPECT_LE(box_height, room);
    // Starts as false, so the test also fails when the handler did not run and the heights are all
    // still 0.
    EXPECT_TRUE(close_below);
}

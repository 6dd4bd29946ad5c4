/*
 * Sends error reports to a small local TLS server and checks both sides: the message the user
 * would see and the request that arrived. Each server plays a scripted list of replies, and the
 * endpoint passed to the send function carries the certificate to trust for it. Address errors
 * must be caught before any request is made, while a failed connection must still come back as a
 * result with a readable text.
 */
#include "services/app_log.h"
#include "services/device_id.h"
#include "services/error_report_dialog.h"

#include "model/app_constants.h"

#include "env_guard.h"
#include "temp_dir.h"
#include "tls_test_server.h"

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::EnvGuard;
using purlo::test::ScriptedReply;
using purlo::test::TempDir;
using purlo::test::TlsTestServer;

namespace {

// Keeps the machine's own setup out of the tests. Proxy settings could divert requests meant for
// the local server, and the report quotes the end of the application log, so that path is moved to
// a temporary folder.
class Services_ErrorReportSend : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            env_.unset(name);
        _override_app_log_file_path_for_tests(dir_.file("Purlo/app.log"));
    }
    void TearDown() override { _override_app_log_file_path_for_tests({}); }

    EnvGuard env_;
    TempDir dir_;
};

} // namespace

TEST_F(Services_ErrorReportSend, ServerAnswersBecomeMessages)
{
    struct Case
    {
        ScriptedReply reply;
        QString email;
        bool ok;
        QString info;
    };
    // A message from the server is trimmed and wins over its error code; without one the code
    // chooses the text, and after that the HTTP status. Status 200 alone is not success: the body
    // must be an object whose ok is true, so "[true]" fails too. A body that isn't JSON still
    // gives a message, naming the status, as in http_404.
    const std::vector<Case> cases{
        {{200, R"({"ok": true})"}, "", true, "Diagnostic data was sent to Kelvaro."},
        {{200, R"({"ok": true})"},
         "me@example.org",
         true,
         "Diagnostic data was sent to Kelvaro. If possible, they can reply to the email address "
         "you provided."},
        {{400, R"({"ok": false, "error": "invalid_email", "message": " Use another address. "})"},
         "",
         false,
         "Use another address."},
        {{200, R"({"ok": false, "error": "missing_fields"})"},
         "",
         false,
         "Could not send diagnostic data because required fields were missing."},
        {{413, R"({"ok": false, "error": "message_too_long"})"},
         "",
         false,
         "The diagnostic message was too large to send."},
        {{200, R"({"ok": false})"},
         "",
         false,
         "Could not send diagnostic data right now. Please try again shortly."},
        {{200, "[true]"},
         "",
         false,
         "Could not send diagnostic data right now. Please try again shortly."},
        {{503, "{}"},
         "",
         false,
         "The support server is temporarily unavailable. Please try again in a minute."},
        {{404, "<html>missing</html>"},
         "",
         false,
         "Could not send diagnostic data.\n\nError: http_404"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        // Each case has its own server with a single reply.
        TlsTestServer server(dir, {c.reply});
        const ErrorReportSendResult result =
            _send_error_report_to_support(SupportEndpoint{server.url(), {server.trusted()}},
                                          "Export failed.", "boom", "export", c.email);
        EXPECT_EQ(result.ok, c.ok) << c.reply.body.toStdString() << "\n"
                                   << result.info.toStdString();
        // Standard strings make a failed comparison print readable text.
        EXPECT_EQ(result.info.toStdString(), c.info.toStdString()) << c.reply.body.toStdString();
        // Exactly one request, so even a 503 is not tried again.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(Services_ErrorReportSend, ReportWithoutAddressUsesTheNoReplySender)
{
    // Gives the excerpt at the end of the message something to quote.
    _log_text_line("=== App start");
    TlsTestServer server(dir_, {{200, R"({"ok": true})"}});
    ASSERT_TRUE(_send_error_report_to_support(SupportEndpoint{server.url(), {server.trusted()}},
                                              "Export failed.", "boom", "", "")
                    .ok);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto body = nlohmann::json::parse(requests[0].body.toStdString());
    // The server still gets a sender when the user gave no address: the placeholder takes that
    // field.
    EXPECT_EQ(QString::fromStdString(body["sender_email"]), _ERROR_REPORT_SENDER_PLACEHOLDER());
    EXPECT_EQ(QString::fromStdString(body["subject"]), "Purlo error report - Export failed.");
    // The empty context and the empty address leave no heading behind; the log excerpt comes last,
    // without its line end.
    EXPECT_EQ(QString::fromStdString(body["message"]),
              "Automatic Purlo error report.\n\nSimple summary:\nExport failed.\n\n"
              "Technical details:\nboom\n\nRecent app log excerpt:\n=== App start");
    EXPECT_EQ(QString::fromStdString(body["app_version"]), APP_VERSION());
    EXPECT_EQ(QString::fromStdString(body["app_id"]), "Purlo");
    // This computer's identifier (on Windows its machine GUID, elsewhere a digest).
    EXPECT_EQ(QString::fromStdString(body["device_id"]), _get_device_fingerprint());
}

TEST_F(Services_ErrorReportSend, AddressesAreCheckedBeforeAnythingIsSent)
{
    // One reply is enough, because just the final call of this test may reach the server.
    TlsTestServer server(dir_, {{200, R"({"ok": true})"}});
    const SupportEndpoint endpoint{server.url(), {server.trusted()}};
    // In turn: no dot after the at sign, a blank inside, two at signs, and nothing before the at
    // sign.
    for (const QString bad : {"name@example", "na me@example.org", "a@b@example.org", "@x.org"}) {
        const auto result = _send_error_report_to_support(endpoint, "s", "t", "", bad);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.info, "Please enter a valid email address or leave it blank.");
    }
    // Checked before the good address is sent, since that call adds a request of its own.
    EXPECT_TRUE(server.requests().empty());
    // The same endpoint accepts a good address with blanks around it, so the refusals above came
    // from the addresses and not from the server.
    EXPECT_TRUE(_send_error_report_to_support(endpoint, "s", "t", "", "  me@example.org ").ok);
}

TEST_F(Services_ErrorReportSend, TransportFailureNamesTheError)
{
    // Nothing listens on the discard port of the loopback address.
    const auto result = _send_error_report_to_support(SupportEndpoint{"https://127.0.0.1:9/x", {}},
                                                      "s", "t", "", "");
    EXPECT_FALSE(result.ok);
    // Just the start is compared, because the rest is the network error's own text and differs
    // between systems.
    EXPECT_TRUE(result.info.startsWith("Could not send diagnostic data.\n\nNetwork error: "))
        << result.info.toStdString();
}

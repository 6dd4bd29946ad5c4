#include "services/https_client.h"
#include "services/json_values.h"
#include "services/support_contact.h"

#include "model/app_constants.h"

#include "env_guard.h"
#include "temp_dir.h"
#include "tls_test_server.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <variant>

using namespace purlo;
using nlohmann::ordered_json;
using purlo::test::EnvGuard;
using purlo::test::ScriptedReply;
using purlo::test::TempDir;
using purlo::test::TlsTestServer;

namespace
{

// Replies or failures in turn, with a record of each attempt and pause.
class ScriptedTransport : public HttpTransport
{
public:
    using Step = std::variant<HttpReply, std::string>;
    explicit ScriptedTransport(std::deque<Step> steps) : steps_(std::move(steps)) {}

    HttpReply send(const HttpAttempt &attempt) override
    {
        attempts.push_back(attempt);
        Step step = steps_.size() > 1 ? steps_.front() : steps_.back();
        if (steps_.size() > 1)
            steps_.pop_front();
        if (auto *failure = std::get_if<std::string>(&step))
            throw HttpRequestError(*failure);
        return std::get<HttpReply>(step);
    }
    void pause(double seconds) override { pauses.push_back(seconds); }

    std::vector<HttpAttempt> attempts;
    std::vector<double> pauses;

private:
    std::deque<Step> steps_;
};

QString route_text(const HttpAttempt &a)
{
    return a.url.toString() + (a.route == HttpRoute::SystemProxy ? " proxy" : " direct");
}

const ordered_json kPayload = {{"a", 1}};

void clear_proxy_variables(EnvGuard &env)
{
    for (const char *name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "http_proxy", "HTTP_PROXY"})
        env.unset(name);
}

} // namespace

TEST(Services_HttpsAddresses, SecondAddressTogglesOnlyTheHost)
{
    struct Case {
        QString url;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"https://www.example.com/api?x=1#f",
         {"https://www.example.com/api?x=1#f", "https://example.com/api?x=1#f"}},
        {"  https://example.com/api  ", {"https://example.com/api", "https://www.example.com/api"}},
        {"https://WWW.example.com/", {"https://WWW.example.com/", "https://www.WWW.example.com/"}},
        {"https://user@example.com:8443/p",
         {"https://user@example.com:8443/p", "https://user@www.example.com:8443/p"}},
        {"https://127.0.0.1:9443/p", {"https://127.0.0.1:9443/p"}},
        {"https://[::1]:9443/p", {"https://[::1]:9443/p"}},
        {"https://localhost/p", {"https://localhost/p"}},
        {"https:///nohost", {"https:///nohost"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_http_address_candidates(c.url), c.expected) << c.url.toStdString();
}

TEST(Services_HttpsAttempts, EachAddressIsTriedThroughProxyThenDirectTwiceEach)
{
    ScriptedTransport transport({std::string("refused")});
    try {
        _http_post_json("https://example.com/api", kPayload, 12, transport);
        FAIL() << "expected a failure";
    } catch (const HttpRequestError &e) {
        EXPECT_STREQ(e.what(), "refused");
    }
    QStringList order;
    for (const HttpAttempt &a : transport.attempts)
        order << route_text(a);
    EXPECT_EQ(
        order,
        (QStringList{"https://example.com/api proxy", "https://example.com/api proxy",
                     "https://example.com/api direct", "https://example.com/api direct",
                     "https://www.example.com/api proxy", "https://www.example.com/api proxy",
                     "https://www.example.com/api direct", "https://www.example.com/api direct"}));
    EXPECT_EQ(transport.pauses, std::vector<double>(8, 0.35));
    EXPECT_EQ(transport.attempts.front().timeout_s, 12);
}

TEST(Services_HttpsAttempts, ServerErrorMovesOnOnlyWhileAnotherAddressRemains)
{
    {
        ScriptedTransport transport({HttpReply{503, "{}"}, HttpReply{503, "{}"},
                                     HttpReply{503, "{}"}, HttpReply{503, "{}"},
                                     HttpReply{200, R"({"ok": true})"}});
        const QVariantMap answer =
            _http_post_json("https://example.com/api", kPayload, 12, transport);
        EXPECT_EQ(answer.value("ok"), QVariant(true));
        ASSERT_EQ(transport.attempts.size(), 5u);
        EXPECT_EQ(transport.attempts[4].url.host(), "www.example.com");
        EXPECT_EQ(transport.pauses.size(), 4u);
    }
    {
        ScriptedTransport transport({HttpReply{503, "<html>busy</html>"}});
        const QVariantMap answer =
            _http_post_json("https://example.com/api", kPayload, 12, transport);
        EXPECT_EQ(answer, (QVariantMap{{"ok", false}, {"error", "http_503"}}));
        EXPECT_EQ(transport.attempts.size(), 5u);
    }
}

TEST(Services_HttpsAttempts, SuccessBodyEndsTheCall)
{
    {
        ScriptedTransport transport({HttpReply{200, "not json"}});
        EXPECT_THROW(_http_post_json("https://example.com/api", kPayload, 12, transport),
                     HttpRequestError);
        EXPECT_EQ(transport.attempts.size(), 1u);
    }
    {
        ScriptedTransport transport({HttpReply{200, "[1, 2]"}});
        EXPECT_TRUE(_http_post_json("https://example.com/api", kPayload, 12, transport).isEmpty());
        EXPECT_EQ(transport.attempts.size(), 1u);
    }
    {
        ScriptedTransport transport({HttpReply{201, "\xEF\xBB\xBF{}"}});
        EXPECT_THROW(_http_post_json("https://example.com/api", kPayload, 12, transport),
                     HttpRequestError);
    }
}

TEST(Services_HttpsAttempts, RefusedAddressesSendNothing)
{
    for (const QString url :
         {"http://example.com/api", "", "example.com/api", "ftp://example.com"}) {
        ScriptedTransport transport({HttpReply{200, "{}"}});
        EXPECT_THROW(_http_post_json(url, kPayload, 12, transport), HttpRequestError)
            << url.toStdString();
        EXPECT_TRUE(transport.attempts.empty());
    }
}

TEST(Services_HttpsProxy, EnvironmentNamesTheProxyUnlessBypassed)
{
    EnvGuard env;
    clear_proxy_variables(env);
    const QUrl url("https://support.example.com/api");
    EXPECT_EQ(_http_proxy_for(url), "");
    env.set("ALL_PROXY", "socks5://all:1080");
    EXPECT_EQ(_http_proxy_for(url), "socks5://all:1080");
    env.set("HTTPS_PROXY", "http://upper:3128");
    EXPECT_EQ(_http_proxy_for(url), "http://upper:3128");
    env.set("https_proxy", "http://lower:3128");
    EXPECT_EQ(_http_proxy_for(url), "http://lower:3128");
    env.set("no_proxy", "other.org, .example.com");
    EXPECT_EQ(_http_proxy_for(url), "");
    env.set("no_proxy", "ample.com");
    EXPECT_EQ(_http_proxy_for(url), "http://lower:3128");
    env.set("no_proxy", "*");
    EXPECT_EQ(_http_proxy_for(url), "");
}

class Services_HttpsServer : public ::testing::Test
{
protected:
    void SetUp() override { clear_proxy_variables(env_); }

    HttpOptions trust(const TlsTestServer &server) { return HttpOptions{server.trusted()}; }

    EnvGuard env_;
    TempDir dir_;
};

TEST_F(Services_HttpsServer, SupportMessageArrivesAsOneLineWithItsHeaders)
{
    TlsTestServer server(dir_, {{200, R"({"ok": true})"}});
    const QVariantMap answer = submit_support_contact_with_server(
        SupportEndpoint{server.url(), trust(server)}, "  me@example.org ", "Hello",
        "Line one\nCaf\u00e9 \"two\"\n\n", "dev-1");
    EXPECT_EQ(answer, (QVariantMap{{"ok", true}}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/Purlo/api/support-contact.php");
    EXPECT_EQ(requests[0].body,
              QByteArray(R"({"sender_email": "me@example.org", "subject": "Hello", )"
                         R"("message": "Line one\nCaf\u00e9 \"two\"", "device_id": "dev-1", )"
                         R"("app_version": "", "app_id": "Purlo"})"));
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(requests[0].headers.value("accept"), "application/json");
    EXPECT_EQ(requests[0].headers.value("user-agent"), "Purlo/" + APP_VERSION());
}

TEST_F(Services_HttpsServer, ErrorStatusesAreAnswersAfterOneRequest)
{
    struct Case {
        ScriptedReply reply;
        QVariantMap expected;
    };
    const std::vector<Case> cases{
        {{403, R"({"ok": false, "error": "invalid_email"})"},
         {{"ok", false}, {"error", "invalid_email"}}},
        {{404, "<html><body>Not here</body></html>", {{"Content-Type", "text/html"}}},
         {{"ok", false}, {"error", "http_404"}}},
        // 127.0.0.1 has no second address, so a server error is final.
        {{503, R"({"message": "busy"})"},
         {{"ok", false}, {"error", "http_503"}, {"message", "busy"}}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        TlsTestServer server(dir, {c.reply});
        EXPECT_EQ(_http_post_json(server.url(), kPayload, 20, trust(server)), c.expected)
            << c.reply.status;
        EXPECT_EQ(server.requests().size(), 1u) << c.reply.status;
    }
}

TEST_F(Services_HttpsServer, SuccessBodiesAreReadOnce)
{
    {
        TlsTestServer server(dir_, {{200, "<html>ok</html>"}});
        EXPECT_THROW(_http_post_json(server.url(), kPayload, 20, trust(server)), HttpRequestError);
        EXPECT_EQ(server.requests().size(), 1u);
    }
    {
        TempDir dir;
        TlsTestServer server(dir, {{200, ""}});
        EXPECT_TRUE(_http_post_json(server.url(), kPayload, 20, trust(server)).isEmpty());
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(Services_HttpsServer, RepliesNestedTooDeeplyAreUnreadable)
{
    const int depth = kJsonMaxDepth + 10;
    const QByteArray deep = "{\"a\": " + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
    {
        // As a success body that does not parse.
        TlsTestServer server(dir_, {{200, deep}});
        EXPECT_THROW(_http_post_json(server.url(), kPayload, 20, trust(server)), HttpRequestError);
        EXPECT_EQ(server.requests().size(), 1u);
    }
    {
        // As an error body that does not parse: the status alone answers.
        TempDir dir;
        TlsTestServer server(dir, {{403, deep}});
        EXPECT_EQ(_http_post_json(server.url(), kPayload, 20, trust(server)),
                  (QVariantMap{{"ok", false}, {"error", "http_403"}}));
    }
}

TEST_F(Services_HttpsServer, UntrustedCertificateFails)
{
    TlsTestServer server(dir_, {{200, R"({"ok": true})"}});
    try {
        _http_post_json(server.url(), kPayload, 20);
        FAIL() << "an untrusted certificate was accepted";
    } catch (const HttpRequestError &e) {
        EXPECT_NE(std::string(e.what()).find("Network error"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Services_HttpsServer, RedirectsStayOnTheAddressHost)
{
    {
        TlsTestServer server(dir_, {{302, "", {{"Location", "https://127.0.0.2:1/elsewhere"}}}});
        EXPECT_EQ(_http_post_json(server.url(), kPayload, 20, trust(server)),
                  (QVariantMap{{"ok", false}, {"error", "http_302"}}));
        EXPECT_EQ(server.requests().size(), 1u);
    }
    {
        TempDir dir;
        TlsTestServer server(dir, {{303, "", {{"Location", "/answer"}}}, {200, R"({"ok": 1})"}});
        EXPECT_EQ(_http_post_json(server.url(), kPayload, 20, trust(server)),
                  (QVariantMap{{"ok", 1}}));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].path, "/answer");
    }
}

TEST_F(Services_HttpsServer, PlainHttpAddressMakesNoRequest)
{
    TlsTestServer server(dir_, {{200, R"({"ok": true})"}});
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(server.port());
    EXPECT_THROW(_http_post_json(url, kPayload, 20, trust(server)), HttpRequestError);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Services_HttpsServer, AThreadAskedToStopDropsAWaitingRequest)
{
    // A server that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    HttpAttempt attempt;
    attempt.url = QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(silent.serverPort()));
    attempt.route = HttpRoute::Direct;
    attempt.timeout_s = 30;
    std::atomic<bool> dropped{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            QtHttpTransport().send(attempt);
        } catch (const HttpRequestError &) {
            dropped = true;
        }
    }));
    thread->start();
    ASSERT_TRUE(silent.waitForNewConnection(10000));
    std::unique_ptr<QTcpSocket> held(silent.nextPendingConnection());
    QElapsedTimer asked;
    asked.start();
    thread->requestInterruption();
    ASSERT_TRUE(thread->wait(10000));
    EXPECT_TRUE(dropped);
    EXPECT_LT(asked.elapsed(), 5000);
}

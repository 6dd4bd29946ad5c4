#include "update/update_check.h"

#include "model/app_constants.h"
#include "services/json_values.h"

#include "temp_dir.h"
#include "tls_test_server.h"

#include <QVariantList>

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::RecordedRequest;
using purlo::test::ScriptedReply;
using purlo::test::TempDir;
using purlo::test::TlsTestServer;

namespace {

const QSet<QString> kHosts{"example.com", "www.example.com"};
const QString kSha = QString(64, QLatin1Char('a'));

UpdateSettings settings_for(const TlsTestServer &server)
{
    UpdateSettings s;
    s.manifest_url = server.url("/Purlo/version.json");
    s.allowed_hosts = {"127.0.0.1"};
    s.extra_ca_certificates = server.trusted();
    return s;
}

} // namespace

TEST(Update_AllowedAddress, OnlyHttpsOnAnAllowedHostWhole)
{
    const struct
    {
        QVariant url;
        bool allowed;
    } cases[] = {
        {"https://example.com/Purlo/version.json", true},
        {"https://www.example.com/x", true},
        {"  HTTPS://EXAMPLE.COM:8443/x?y#z  ", true},
        {"https://user:pw@example.com/x", true},
        {"http://example.com/x", false},
        {"https://cdn.example.com/x", false},
        {"https://example.com./x", false},
        {"https://example.com.evil.net/x", false},
        {"https://evil.net/example.com", false},
        {"https:///x", false},
        {"", false},
        {"   ", false},
        {QVariant(), false},
        {QVariant::fromValue(nullptr), false},
        {false, false},
        {"ftp://example.com/x", false},
        {"example.com/x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_is_allowed_update_url(c.url, kHosts), c.allowed)
            << c.url.toString().toStdString();
}

TEST(Update_FriendlyError, MapsStatusesAndTimeOuts)
{
    const QString denied = "Update server denied the request (403).\n"
                           "Please verify version.json is publicly accessible over HTTPS.";
    const struct
    {
        QString err, expected;
    } cases[] = {
        {"HTTP Error 403: Forbidden", denied},
        {"access FORBIDDEN here", denied},
        {"HTTP Error 404: Not Found", "Update manifest was not found (404)."},
        {"HTTP Error 500: Internal Server Error", "Update server is temporarily unavailable."},
        {"http error 503: x", "Update server is temporarily unavailable."},
        {"The read operation timed out", "Update check timed out. Please try again."},
        {"HTTP Error 401: Unauthorized", "HTTP Error 401: Unauthorized"},
        {"  Network error: refused  ", "Network error: refused"},
        {"", "Update check failed."},
        {"   ", "Update check failed."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_friendly_update_error(c.err), c.expected) << c.err.toStdString();
}

TEST(Update_UsableEntry, NeedsNewerAddressOnAllowedHostAndDigest)
{
    const QVariantMap good{
        {"update_available", true}, {"asset_url", "https://example.com/a.exe"}, {"sha256", kSha}};
    EXPECT_TRUE(_is_usable_update_entry(good, kHosts));
    const struct
    {
        const char *key;
        QVariant value;
    } spoilers[] = {
        {"update_available", false},
        {"asset_url", "  "},
        {"asset_url", "http://example.com/a.exe"},
        {"asset_url", "https://other.net/a.exe"},
        {"sha256", ""},
    };
    for (const auto &s : spoilers) {
        QVariantMap entry = good;
        entry.insert(s.key, s.value);
        EXPECT_FALSE(_is_usable_update_entry(entry, kHosts)) << s.key;
    }
}

TEST(Update_Check, SwitchedOffAnswersAtOnce)
{
    UpdateSettings s;
    s.enabled = false;
    s.manifest_url = "http://refused.invalid/";
    const QVariantMap result = check_for_updates("1.0.0", s);
    EXPECT_EQ(result, (QVariantMap{{"update_available", false}, {"disabled", true}}));
}

TEST(Update_Check, RefusedAddressesSendNoRequest)
{
    TempDir dir;
    TlsTestServer server(dir, {{200, "[]"}});
    for (const QString &url : {QString("http://127.0.0.1:%1/Purlo/version.json").arg(server.port()),
                               server.url("/x").replace("127.0.0.1", "localhost"), QString("  ")}) {
        UpdateSettings s = settings_for(server);
        s.manifest_url = url;
        const QVariantMap result = check_for_updates("1.0.0", s);
        EXPECT_EQ(result.value("error"), QVariant("update_manifest_url_not_allowed"))
            << url.toStdString();
        EXPECT_EQ(result.value("update_available"), QVariant(false));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(Update_Check, SendsOneGetWithTheThreeHeadersInOrder)
{
    TempDir dir;
    TlsTestServer server(dir, {{200, "[]"}});
    check_for_updates("1.0.0", settings_for(server));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest &r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/Purlo/version.json");
    EXPECT_EQ(r.headers.value("accept"), "application/json, text/plain, */*");
    EXPECT_EQ(r.headers.value("user-agent"), "Purlo/" + APP_VERSION());
    EXPECT_EQ(r.headers.value("cache-control"), "no-cache");
    EXPECT_FALSE(r.headers.contains("cookie"));
    EXPECT_FALSE(r.headers.contains("authorization"));
    EXPECT_TRUE(r.body.isEmpty());
    QStringList lower;
    for (const QString &name : r.header_names)
        lower.append(name.toLower());
    const auto accept = lower.indexOf("accept");
    const auto agent = lower.indexOf("user-agent");
    const auto cache = lower.indexOf("cache-control");
    ASSERT_GE(accept, 0);
    EXPECT_LT(accept, agent);
    EXPECT_LT(agent, cache);
}

TEST(Update_Check, ReadsListEntriesAndSingleManifests)
{
    TempDir dir;
    // The addresses only need the right host; the port is not compared.
    const QString a = "https://127.0.0.1:1/dl/Purlo-Setup.exe";
    const QByteArray list =
        QStringLiteral(R"([{"version": "0.9", "asset_url": "%1", "sha256": "%2"},
         "not an entry",
         {"version": "2.0.0", "asset_url": "%1", "sha256": " %2 "},
         {"version": "3.0.0", "asset_url": "%1"}])")
            .arg(a, kSha.toUpper())
            .toUtf8();
    const QByteArray entries =
        QStringLiteral(
            R"({"entries": [{"version": "2.0.0", "url": "%1", "sha256": "%2"}], "x": 1})")
            .arg(a, kSha)
            .toUtf8();
    const QByteArray single = QStringLiteral(R"({"version": "2.0.0", "asset_url": "%1",
         "sha256": "%2", "notes": "New", "error": "own", "disabled": true, "entries": {"a": 1}})")
                                  .arg(a, kSha)
                                  .toUtf8();
    const QByteArray older = R"([{"version": "0.5"}, {"version": "1.0.0"}])";
    TlsTestServer server(dir, {{200, list}, {200, entries}, {200, single}, {200, older}});
    const UpdateSettings s = settings_for(server);

    QVariantMap r = check_for_updates("1.0.0", s);
    EXPECT_EQ(r.value("update_available"), QVariant(true));
    EXPECT_FALSE(r.contains("error"));
    QVariantList got = r.value("entries").toList();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].toMap().value("version"), QVariant("0.9"));
    EXPECT_EQ(got[0].toMap().value("update_available"), QVariant(false));
    EXPECT_EQ(got[1].toMap().value("sha256"), QVariant(kSha));
    EXPECT_EQ(got[2].toMap().value("update_available"), QVariant(true));

    r = check_for_updates("1.0.0", s);
    EXPECT_EQ(r.value("update_available"), QVariant(true));
    got = r.value("entries").toList();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].toMap().value("asset_url"), QVariant(a));
    EXPECT_EQ(got[0].toMap().value("asset_name"), QVariant("Purlo-Setup.exe"));

    r = check_for_updates("1.0.0", s);
    EXPECT_EQ(r.value("update_available"), QVariant(true));
    EXPECT_EQ(r.value("notes"), QVariant("New"));
    EXPECT_EQ(r.value("error"), QVariant("own"));
    EXPECT_EQ(r.value("disabled"), QVariant(true));
    EXPECT_EQ(r.value("asset_name"), QVariant("Purlo-Setup.exe"));

    r = check_for_updates("1.0.0", s);
    EXPECT_EQ(r.value("update_available"), QVariant(false));
    EXPECT_FALSE(r.contains("error"));
    EXPECT_EQ(r.value("entries").toList().size(), 2);
}

TEST(Update_Check, ShapesWithoutUsableEntries)
{
    TempDir dir;
    const QString foreign = "https://other.example/dl/x.exe";
    const struct
    {
        QByteArray body;
        QVariantMap expected; // members that must match
    } cases[] = {
        {"[]", {{"error", "invalid_update_manifest"}}},
        {R"(["a", 2, null])", {{"error", "invalid_update_manifest"}}},
        {"7", {{"error", "invalid_update_manifest"}}},
        {QStringLiteral(R"([{"version": "2.0", "asset_url": "%1", "sha256": "%2"}])")
             .arg(foreign, kSha)
             .toUtf8(),
         {{"error", "missing_or_invalid_update_asset"}}},
        {R"({"version": "2.0", "asset_url": "https://127.0.0.1/x.exe"})",
         {{"error", "missing_or_invalid_update_asset"}}},
        {"", {{"update_available", false}, {"sha256", ""}}},
        {"{}", {{"update_available", false}, {"sha256", ""}}},
        {R"({"version": "0.1"})", {{"update_available", false}, {"version", "0.1"}}},
    };
    std::vector<ScriptedReply> replies;
    for (const auto &c : cases)
        replies.emplace_back(200, c.body);
    TlsTestServer server(dir, replies);
    const UpdateSettings s = settings_for(server);
    for (const auto &c : cases) {
        const QVariantMap r = check_for_updates("1.0.0", s);
        EXPECT_EQ(r.value("update_available"), QVariant(false)) << c.body.toStdString();
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(r.value(it.key()), it.value())
                << c.body.toStdString() << " " << it.key().toStdString();
        if (!c.expected.contains("error")) {
            EXPECT_FALSE(r.contains("error")) << c.body.toStdString();
        }
    }
}

TEST(Update_Check, BlankBodyIsAJsonError)
{
    TempDir dir;
    TlsTestServer server(dir, {{200, "   "}});
    const QVariantMap r = check_for_updates("1.0.0", settings_for(server));
    EXPECT_EQ(r.value("update_available"), QVariant(false));
    EXPECT_TRUE(r.value("error").toString().contains("parse error"))
        << r.value("error").toString().toStdString();
}

TEST(Update_Check, ManifestNestedTooDeeplyIsAJsonError)
{
    TempDir dir;
    const int depth = kJsonMaxDepth + 10;
    TlsTestServer server(dir, {{200, QByteArray(depth, '[') + QByteArray(depth, ']')}});
    const QVariantMap r = check_for_updates("1.0.0", settings_for(server));
    EXPECT_EQ(r.value("update_available"), QVariant(false));
    EXPECT_TRUE(r.value("error").toString().contains("nest too deeply"))
        << r.value("error").toString().toStdString();
}

TEST(Update_Check, HttpStatusesGiveTheirTexts)
{
    TempDir dir;
    TlsTestServer server(dir, {{404, "nope"}, {403, ""}, {503, ""}, {401, ""}});
    const UpdateSettings s = settings_for(server);
    const QString expected[] = {
        "Update manifest was not found (404).",
        "Update server denied the request (403).\n"
        "Please verify version.json is publicly accessible over HTTPS.",
        "Update server is temporarily unavailable.",
        "HTTP Error 401: Unauthorized",
    };
    for (const QString &text : expected) {
        const QVariantMap r = check_for_updates("1.0.0", s);
        EXPECT_EQ(r, (QVariantMap{{"update_available", false}, {"error", text}}));
    }
}

TEST(Update_Check, StalledReplyTimesOut)
{
    TempDir dir;
    ScriptedReply stalled(200, "[]");
    stalled.delay_s = 4.0;
    TlsTestServer server(dir, {stalled});
    const QVariantMap r = check_for_updates("1.0.0", settings_for(server), 1);
    EXPECT_EQ(r.value("error"), QVariant("Update check timed out. Please try again."));
}

TEST(Update_Check, UntrustedCertificateFails)
{
    TempDir dir;
    TlsTestServer server(dir, {{200, "[]"}});
    UpdateSettings s = settings_for(server);
    s.extra_ca_certificates.clear();
    const QVariantMap r = check_for_updates("1.0.0", s);
    EXPECT_EQ(r.value("update_available"), QVariant(false));
    const QString error = r.value("error").toString();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, "invalid_update_manifest");
    EXPECT_TRUE(server.requests().empty());
}

TEST(Update_Check, RedirectsOnlyToAnAllowedHost)
{
    TempDir dir;
    TlsTestServer server(dir, {{302, "", {{"Location", "https://localhost:1/elsewhere.json"}}},
                               {302, "", {{"Location", "/Purlo/moved.json"}}},
                               {200, R"({"version": "0.1"})"}});
    const UpdateSettings s = settings_for(server);
    QVariantMap r = check_for_updates("1.0.0", s);
    EXPECT_EQ(r.value("error"), QVariant("HTTP Error 302: Found"));
    ASSERT_EQ(server.requests().size(), 1u);

    r = check_for_updates("1.0.0", s);
    EXPECT_FALSE(r.contains("error"));
    EXPECT_EQ(r.value("version"), QVariant("0.1"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].path, "/Purlo/moved.json");
    EXPECT_EQ(requests[2].method, "GET");
}

#pragma once

// Posts one JSON object over HTTPS and returns the server's JSON object. Each
// call tries the address and its "www." twin, through the proxy settings and
// then directly, twice each. Error statuses are answers, not failures.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace purlo
{

// A call that produced no answer: refused address, transport failure of the
// last attempt, or a success body that is not JSON.
struct HttpRequestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// No data moved within the attempt's time-out, while connecting or reading.
struct HttpTimeoutError : HttpRequestError {
    using HttpRequestError::HttpRequestError;
};

enum class HttpRoute { SystemProxy, Direct };

enum class HttpMethod { Post, Get };

struct HttpOptions {
    // For tests only: roots trusted for this one call, beside the system's.
    QList<QSslCertificate> extra_ca_certificates;
};

struct HttpAttempt {
    QUrl url;
    HttpRoute route = HttpRoute::SystemProxy;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    double timeout_s = 12.0;
    // Hosts a redirect may lead to (over https only).
    QStringList redirect_hosts;
    // A GET sends no body and no Content-Type.
    HttpMethod method = HttpMethod::Post;
};

struct HttpReply {
    int status = 0;
    QByteArray body;
    // The server's reason phrase ("Not Found").
    QString reason{};
};

// One way of sending an attempt; tests script their own.
class HttpTransport
{
public:
    virtual ~HttpTransport() = default;
    // Any HTTP status is a reply; a failure to get one throws HttpRequestError.
    virtual HttpReply send(const HttpAttempt &attempt) = 0;
    virtual void pause(double seconds);
};

// The transport of real calls: Qt's network stack with TLS 1.2 or later and
// peer verification. Throws HttpRequestError when that floor cannot be set.
class QtHttpTransport : public HttpTransport
{
public:
    explicit QtHttpTransport(const HttpOptions &options = {});
    ~QtHttpTransport() override;
    HttpReply send(const HttpAttempt &attempt) override;

private:
    struct Impl;
    Impl *impl_;
};

// The trimmed address, then the same address with "www." added to or removed
// from its host (user part and port kept). IP literals and localhost have no
// second address.
QStringList _http_address_candidates(const QString &url);

// The proxy for `url` on the system-proxy route, from https_proxy, all_proxy
// and no_proxy (lower case first); empty for none.
QString _http_proxy_for(const QUrl &url);

QVariantMap _http_post_json(const QString &url, const nlohmann::ordered_json &payload,
                            double timeout_s = 12.0, const HttpOptions &options = {});
QVariantMap _http_post_json(const QString &url, const nlohmann::ordered_json &payload,
                            double timeout_s, HttpTransport &transport);

} // namespace purlo

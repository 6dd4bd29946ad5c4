#include "services/https_client.h"

#include "services/json_values.h"

#include "model/app_constants.h"
#include "model/python_semantics.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <memory>
#include <optional>

namespace purlo
{

using nlohmann::ordered_json;

namespace
{

constexpr double kPauseAfterFailure_s = 0.35;
// Counted within one send(): ten redirects are followed, and an eleventh is returned as an
// ordinary reply.
constexpr int kMaxRedirects = 10;

struct SplitUrl {
    QString scheme;
    bool has_authority = false;
    // Lets _http_address_candidates() replace the host in place and leave user info, port and path
    // as typed.
    qsizetype host_begin = 0; // position of the host inside the whole text
    QString host;
};

// Splits the text itself (Qt's parser would lower-case the host, and the
// "www." test is case-sensitive).
SplitUrl split_url(const QString &url)
{
    SplitUrl parts;
    static const QRegularExpression scheme_re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const auto match = scheme_re.match(url);
    if (!match.hasMatch())
        return parts;
    parts.scheme = match.captured(1);
    const qsizetype rest = match.capturedEnd(0);
    // An address such as mailto:x has a scheme but no host, so has_authority stays false.
    if (url.mid(rest, 2) != QLatin1String("//"))
        return parts;
    parts.has_authority = true;
    const qsizetype auth_begin = rest + 2;
    qsizetype auth_end = url.size();
    for (qsizetype i = auth_begin; i < url.size(); ++i) {
        const QChar c = url[i];
        if (c == u'/' || c == u'?' || c == u'#') {
            auth_end = i;
            break;
        }
    }
    const QString authority = url.mid(auth_begin, auth_end - auth_begin);
    // The last @ ends the user info. Without one, lastIndexOf gives -1 and the host starts at 0.
    const qsizetype at = authority.lastIndexOf(u'@');
    const qsizetype host_in_auth = at + 1;
    QString host_port = authority.mid(host_in_auth);
    QString host = host_port;
    // An IPv6 host holds colons of its own, so it ends at the bracket; the brackets stay part of
    // the host.
    if (host_port.startsWith(u'[')) {
        const qsizetype close = host_port.indexOf(u']');
        host = close < 0 ? host_port : host_port.left(close + 1);
    } else {
        const qsizetype colon = host_port.lastIndexOf(u':');
        if (colon >= 0)
            host = host_port.left(colon);
    }
    parts.host = host;
    parts.host_begin = auth_begin + host_in_auth;
    return parts;
}

std::optional<QString> alternative_host(const QString &host)
{
    if (host.isEmpty())
        return std::nullopt;
    QString bare = host;
    // QHostAddress does not take the brackets of an IPv6 literal, so they are removed for this
    // test only.
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    if (!QHostAddress(bare).isNull())
        return std::nullopt;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.compare(QLatin1String("localhost."), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    if (host.startsWith(QLatin1String("www.")))
        return host.mid(4);
    return QStringLiteral("www.") + host;
}

// A variable that is set but blank counts as unset, and the search goes on to the next name.
QString env_first(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Entries match the host itself or a parent domain: example.com covers api.example.com but not
// myexample.com, because the suffix test includes the dot.
bool bypasses_proxy(const QUrl &url)
{
    const QString no_proxy = env_first({"no_proxy", "NO_PROXY"});
    if (no_proxy.isEmpty())
        return false;
    const QString host = url.host().toLower();
    const QString host_port = host + QLatin1Char(':') + QString::number(url.port(443));
    for (QString entry : no_proxy.split(u',', Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry == QLatin1String("*"))
            return true;
        // Makes .example.com mean the same as example.com.
        while (entry.startsWith(u'.'))
            entry.remove(0, 1);
        if (entry.isEmpty())
            continue;
        // An entry with a port matches only that port; the address counts as port 443 when it
        // names none.
        const QString &subject = entry.contains(u':') ? host_port : host;
        if (subject == entry || subject.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}

// Text without a usable host gives NoProxy, so the request then goes out directly.
QNetworkProxy proxy_from_text(const QString &text)
{
    // Without a scheme in front, the host in proxy:3128 would be read as the scheme.
    QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
    if (!url.isValid() || url.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString scheme = url.scheme().toLower();
    const bool socks = scheme.startsWith(QLatin1String("socks"));
    QNetworkProxy proxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                        quint16(url.port(socks ? 1080 : 80)));
    // Credentials are percent-encoded in an address, so p%40ss must reach the proxy as p@ss.
    if (!url.userName().isEmpty()) {
        proxy.setUser(url.userName(QUrl::FullyDecoded));
        proxy.setPassword(url.password(QUrl::FullyDecoded));
    }
    return proxy;
}

// Python's json.loads on the decoded body: a leading byte-order mark is an
// error there, while nlohmann would skip it.
ordered_json parse_body(const QString &text)
{
    if (text.startsWith(QChar(0xFEFF)))
        throw HttpRequestError("Invalid JSON in the reply: unexpected byte-order mark");
    const std::string utf8 = text.toStdString();
    try {
        return ordered_json::parse(utf8);
    } catch (const std::exception &e) {
        throw HttpRequestError(std::string("Invalid JSON in the reply: ") + e.what());
    }
}

// The reply as a map; one nesting too deeply to convert is as unreadable as
// one that does not parse.
QVariantMap parse_body_map(const QString &text)
{
    const ordered_json doc = parse_body(text);
    try {
        return variant_map_from_json(doc);
    } catch (const ordered_json::exception &e) {
        throw HttpRequestError(std::string("Invalid JSON in the reply: ") + e.what());
    }
}

// Only https leaves the computer; anything else is refused before any traffic.
void check_address(const QString &trimmed)
{
    // Looks at the scheme only; _http_post_json() tests host and syntax for each candidate.
    const SplitUrl parts = split_url(trimmed);
    if (parts.scheme.isEmpty())
        throw HttpRequestError(QStringLiteral("unknown url type: '%1'").arg(trimmed).toStdString());
    if (parts.scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        throw HttpRequestError(
            QStringLiteral("Only https addresses are allowed: '%1'").arg(trimmed).toStdString());
}

bool is_redirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// How often a waiting send looks for a stop request, and so roughly the longest delay before it
// notices one.
constexpr int kStopWatchMs = 50;

void throw_if_thread_stopping()
{
    if (QThread::currentThread()->isInterruptionRequested())
        throw HttpRequestError("The request was dropped: its thread was asked to stop.");
}

} // namespace

// Blocks the calling thread; 0.35 s becomes 350 ms.
void HttpTransport::pause(double seconds)
{
    QThread::msleep(static_cast<unsigned long>(std::lround(seconds * 1000.0)));
}

// One manager and one TLS setup serve every attempt made through the transport.
struct QtHttpTransport::Impl {
    QNetworkAccessManager manager;
    QSslConfiguration tls;
};

QtHttpTransport::QtHttpTransport(const HttpOptions &options) : impl_(new Impl)
{
    if (!QSslSocket::supportsSsl() || !QSslSocket::isProtocolSupported(QSsl::TlsV1_2OrLater)) {
        // The destructor does not run when a constructor throws, so impl_ has to be freed by hand
        // here and below.
        delete impl_;
        throw HttpRequestError("TLS 1.2 or later is not available; nothing was sent.");
    }
    impl_->tls = QSslConfiguration::defaultConfiguration();
    impl_->tls.setProtocol(QSsl::TlsV1_2OrLater);
    impl_->tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Added to the default authorities, not put in their place.
    if (!options.extra_ca_certificates.isEmpty())
        impl_->tls.addCaCertificates(options.extra_ca_certificates);
    // Reads the setting back, so a TLS backend that did not accept it stops the call before any
    // traffic.
    if (impl_->tls.protocol() != QSsl::TlsV1_2OrLater) {
        delete impl_;
        throw HttpRequestError("TLS 1.2 or later could not be required; nothing was sent.");
    }
}

QtHttpTransport::~QtHttpTransport()
{
    delete impl_;
}

// Makes one attempt and returns the first reply that is not a permitted redirect, whatever its
// status. It throws only when no HTTP status arrived or the thread was asked to stop.
HttpReply QtHttpTransport::send(const HttpAttempt &attempt)
{
    QUrl url = attempt.url;
    bool post = attempt.method == HttpMethod::Post;
    for (int hop = 0;; ++hop) {
        QNetworkRequest request(url);
        for (const auto &header : attempt.headers) {
            // After a redirect has turned the POST into a GET there is no body left to describe.
            if (!post && header.first.compare("Content-Type", Qt::CaseInsensitive) == 0)
                continue;
            request.setRawHeader(header.first, header.second);
        }
        request.setSslConfiguration(impl_->tls);
        // Zero would switch Qt's transfer timeout off, so a tiny value such as 0.0002 s is raised
        // to 1 ms.
        request.setTransferTimeout(
            std::max(1, static_cast<int>(std::lround(attempt.timeout_s * 1000.0))));
        // Redirects are left to the loop below, which checks each target before anything is sent
        // there.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);

        // Chosen anew for each hop, since a redirect can lead to a host that bypasses the proxy.
        // An explicit NoProxy also keeps the manager from falling back to the application-wide
        // proxy.
        QNetworkProxy proxy(QNetworkProxy::NoProxy);
        if (attempt.route == HttpRoute::SystemProxy && !bypasses_proxy(url)) {
            const QString text = _http_proxy_for(url);
            if (!text.isEmpty())
                proxy = proxy_from_text(text);
        }
        impl_->manager.setProxy(proxy);

        throw_if_thread_stopping();
        std::unique_ptr<QNetworkReply> reply(post ? impl_->manager.post(request, attempt.body)
                                                  : impl_->manager.get(request));
        // A reply that has already finished will not emit finished again, and the loop would then
        // wait forever.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // A thread asked to stop (the program is ending) drops its request
            // rather than holding the program open, or outliving it.
            QTimer stop_watch;
            // abort() makes the reply emit finished, which ends the loop.
            QObject::connect(&stop_watch, &QTimer::timeout, reply.get(), [&reply] {
                if (QThread::currentThread()->isInterruptionRequested())
                    reply->abort();
            });
            stop_watch.start(kStopWatchMs);
            loop.exec();
        }
        // Must come before the status test: an aborted reply carries the same
        // OperationCanceledError as a timeout and would be reported as one.
        throw_if_thread_stopping();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            if (reply->error() == QNetworkReply::OperationCanceledError)
                throw HttpTimeoutError(
                    QStringLiteral("Network timeout: no reply from %1 within %2 s")
                        .arg(url.host(), py::repr_float(attempt.timeout_s))
                        .toStdString());
            throw HttpRequestError(
                QStringLiteral("Network error: %1").arg(reply->errorString()).toStdString());
        }
        const int code = status.toInt();
        const QByteArray body = reply->readAll();
        if (is_redirect(code) && hop < kMaxRedirects) {
            // Location may be relative, so it is resolved against the address just asked.
            const QUrl target = url.resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
            // The target must be https and one of the candidate hosts, so the payload does not
            // follow a redirect to another site.
            const bool allowed =
                target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                attempt.redirect_hosts.contains(target.host(), Qt::CaseInsensitive);
            if (allowed && reply->hasRawHeader("Location")) {
                url = target;
                // 303 continues as a GET, and so does a POST answered with 301 or 302. 307 and 308
                // keep the method and the body.
                if (code == 303 || ((code == 301 || code == 302) && post))
                    post = false;
                continue;
            }
        }
        // A redirect that was not followed ends here too, with its 3xx status, which
        // _http_post_json() treats as a failure.
        return {code, body,
                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()};
    }
}

QStringList _http_address_candidates(const QString &url)
{
    const QString first = py::strip(url);
    QStringList candidates{first};
    const SplitUrl parts = split_url(first);
    if (!parts.has_authority)
        return candidates;
    const auto alt = alternative_host(parts.host);
    if (!alt)
        return candidates;
    QString second = first;
    second.replace(parts.host_begin, parts.host.size(), *alt);
    if (!second.isEmpty() && second != first)
        candidates.append(second);
    return candidates;
}

// The variables for https win over the general ones; an empty result means a direct connection.
QString _http_proxy_for(const QUrl &url)
{
    if (bypasses_proxy(url))
        return {};
    const QString https = env_first({"https_proxy", "HTTPS_PROXY"});
    return https.isEmpty() ? env_first({"all_proxy", "ALL_PROXY"}) : https;
}

QVariantMap _http_post_json(const QString &url, const ordered_json &payload, double timeout_s,
                            const HttpOptions &options)
{
    // Body and address are checked before TLS is set up, as the call does.
    json_dump_line(payload);
    check_address(py::strip(url));
    QtHttpTransport transport(options);
    return _http_post_json(url, payload, timeout_s, transport);
}

// Tries each candidate by two routes, twice each, so two candidates allow up to eight sends. A
// success or a final refusal ends the call at once.
QVariantMap _http_post_json(const QString &url, const ordered_json &payload, double timeout_s,
                            HttpTransport &transport)
{
    // Serialised once, so every try sends the same bytes, and a payload that cannot be written
    // fails before any traffic.
    const QByteArray body = json_dump_line(payload);

    const QString trimmed = py::strip(url);
    check_address(trimmed);

    const QStringList candidates = _http_address_candidates(trimmed);
    // Redirects may lead only to these hosts, in practice between the two forms of the same name.
    QStringList redirect_hosts;
    for (const QString &candidate : candidates) {
        const QString host = QUrl(candidate).host();
        if (!host.isEmpty())
            redirect_hosts.append(host);
    }

    const QList<QPair<QByteArray, QByteArray>> headers{
        {"Content-Type", "application/json"},
        {"Accept", "application/json"},
        {"User-Agent", (APP_NAME + QLatin1Char('/') + APP_VERSION()).toUtf8()},
    };

    std::optional<std::string> last_error;
    for (qsizetype index = 0; index < candidates.size(); ++index) {
        const bool last_candidate = index == candidates.size() - 1;
        const QUrl address(candidates[index], QUrl::StrictMode);
        // Thrown outside the inner try, so a malformed address ends the call without further
        // tries.
        if (!address.isValid() || address.host().isEmpty())
            throw HttpRequestError(
                QStringLiteral("invalid address: '%1'").arg(candidates[index]).toStdString());
        for (HttpRoute route : {HttpRoute::SystemProxy, HttpRoute::Direct}) {
            for (int repeat = 0; repeat < 2; ++repeat) {
                HttpAttempt attempt{address, route, body, headers, timeout_s, redirect_hosts};
                HttpReply reply;
                try {
                    reply = transport.send(attempt);
                } catch (const HttpRequestError &e) {
                    // Kept for the final throw; each later failure replaces it.
                    last_error = e.what();
                    transport.pause(kPauseAfterFailure_s);
                    continue;
                }
                const QString text = decode_utf8_dropping_invalid(reply.body);
                if (reply.status >= 200 && reply.status <= 299) {
                    // A success ends the call: the server has taken the message.
                    if (text.isEmpty())
                        return {};
                    // An unreadable body throws out of the whole call rather than into the retry
                    // handler, so a message the server accepted is not posted again.
                    return parse_body_map(text);
                }
                QVariantMap answer;
                if (!text.isEmpty()) {
                    try {
                        // An error page is often not JSON; its status still matters, so the parse
                        // failure is dropped and the map stays empty.
                        answer = parse_body_map(text);
                    } catch (const HttpRequestError &) {
                        answer.clear();
                    }
                }
                // Fills only what the server left out, so callers can rely on both keys. A 404
                // with an empty body becomes ok false and error http_404.
                if (!answer.contains(QStringLiteral("ok")))
                    answer.insert(QStringLiteral("ok"), false);
                if (!answer.contains(QStringLiteral("error")))
                    answer.insert(QStringLiteral("error"),
                                  QStringLiteral("http_%1").arg(reply.status));
                // Server errors are retried only while another candidate remains: a first host
                // that keeps answering 503 uses its four tries, then the second host's turn comes.
                // On the last candidate a 5xx is returned at once, as is a 4xx on any candidate.
                if (reply.status >= 500 && !last_candidate) {
                    last_error = QStringLiteral("HTTP Error %1").arg(reply.status).toStdString();
                    transport.pause(kPauseAfterFailure_s);
                    continue;
                }
                return answer;
            }
        }
    }
    // Reached when every try on the last candidate failed without an HTTP status; the message is
    // that of the latest failure.
    throw HttpRequestError(last_error.value_or("no attempt was made"));
}

} // namespace purlo

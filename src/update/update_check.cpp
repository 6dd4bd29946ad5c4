/*
 * Fetches the update manifest over HTTPS and reduces it to a map saying whether an update is
 * available. `check_for_updates` wraps `check_body` and turns its exceptions into an error map.
 * Inside, the manifest address is checked first, then the body is fetched, decoded, parsed,
 * normalized and judged. One host list serves the manifest address, the redirects and the asset
 * addresses. `_friendly_update_error` recognises failures by their wording, so the texts thrown
 * here and the texts it looks for must change together.
 */
#include "update/update_check.h"

#include "update/update_manifest.h"

#include "services/https_client.h"
#include "services/json_values.h"

#include "model/python_semantics.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace purlo {

UpdateHttpError::UpdateHttpError(int status_code, const QString &reason)
    : std::runtime_error(
          QStringLiteral("HTTP Error %1: %2").arg(status_code).arg(reason).toStdString()),
      status(status_code)
{
}

QByteArray _http_get_bytes(const QString &url, int timeout_s, const QString &accept,
                           const UpdateSettings &settings)
{
    // Throws when TLS 1.2 cannot be required: then nothing is sent.
    QtHttpTransport transport(HttpOptions{settings.extra_ca_certificates});

    HttpAttempt attempt;
    attempt.url = QUrl(py::strip(url));
    attempt.route = HttpRoute::SystemProxy;
    attempt.method = HttpMethod::Get;
    attempt.timeout_s = double(timeout_s);
    attempt.headers = {
        {"Accept", accept.toUtf8()},
        {"User-Agent", (APP_NAME + QLatin1Char('/') + APP_VERSION()).toUtf8()},
        {"Cache-Control", "no-cache"},
    };
    for (const QString &host : settings.allowed_hosts)
        attempt.redirect_hosts.append(host);

    HttpReply reply;
    try {
        reply = transport.send(attempt);
    } catch (const HttpTimeoutError &) {
        // "timed out" is the phrase `_friendly_update_error` looks for. Other transport exceptions
        // pass through unchanged.
        throw std::runtime_error("The request timed out");
    }
    // A 3xx status that gets this far is thrown like a 4xx or 5xx, so the caller receives a body
    // only for 2xx.
    if (reply.status < 200 || reply.status > 299)
        throw UpdateHttpError(reply.status, reply.reason);
    return reply.body;
}

bool _is_allowed_update_url(const QVariant &url, const QSet<QString> &allowed_hosts)
{
    const QString text = py::strip(_manifest_text_or_empty(url));
    if (text.isEmpty())
        return false;
    const QUrl parsed(text);
    if (!parsed.isValid())
        return false;
    if (py::lower(py::strip(parsed.scheme())) != QLatin1String("https"))
        return false;
    const QString host = py::lower(py::strip(parsed.host()));
    if (host.isEmpty())
        return false;
    // An exact match: a subdomain of a listed host does not pass. The host was lower-cased but the
    // set is used as given, so its entries have to be in lower case.
    return allowed_hosts.contains(host);
}

QString _friendly_update_error(const QString &err)
{
    const QString message = py::strip(err);
    // Matching uses the lower-cased copy and the first hit wins. "http error 5" covers the 5xx
    // range by its first digit, so "HTTP Error 503: Busy" reads as temporarily unavailable. A text
    // that matches nothing is returned in its own case.
    const QString low = py::lower(message);
    if (low.contains(QLatin1String("http error 403")) || low.contains(QLatin1String("forbidden")))
        return QStringLiteral("Update server denied the request (403).\n"
                              "Please verify version.json is publicly accessible over HTTPS.");
    if (low.contains(QLatin1String("http error 404")))
        return QStringLiteral("Update manifest was not found (404).");
    if (low.contains(QLatin1String("http error 5")))
        return QStringLiteral("Update server is temporarily unavailable.");
    if (low.contains(QLatin1String("timed out")))
        return QStringLiteral("Update check timed out. Please try again.");
    return message.isEmpty() ? QStringLiteral("Update check failed.") : message;
}

bool _is_usable_update_entry(const QVariantMap &entry, const QSet<QString> &allowed_hosts)
{
    // False here means no update is offered; false further down means one is offered without a
    // digest or an allowed address. `check_body` tests the flag itself to tell the two apart.
    if (!_boolish(entry.value(QStringLiteral("update_available"))))
        return false;
    const QString asset_url =
        py::strip(_manifest_text_or_empty(entry.value(QStringLiteral("asset_url"))));
    if (asset_url.isEmpty())
        return false;
    if (_manifest_text_or_empty(entry.value(QStringLiteral("sha256"))).isEmpty())
        return false;
    return _is_allowed_update_url(asset_url, allowed_hosts);
}

namespace {

QVariantMap error_result(const QString &error)
{
    return {{QStringLiteral("update_available"), false}, {QStringLiteral("error"), error}};
}

QVariantMap check_body(const QString &current_version, const UpdateSettings &settings,
                       int timeout_s)
{
    // Done before any request. Codes returned from this function reach the caller as they are;
    // only thrown errors go through `_friendly_update_error`.
    if (!_is_allowed_update_url(settings.manifest_url, settings.allowed_hosts))
        return error_result(QStringLiteral("update_manifest_url_not_allowed"));

    const QByteArray body =
        _http_get_bytes(settings.manifest_url, timeout_s,
                        QStringLiteral("application/json, text/plain, */*"), settings);
    const QString text = decode_utf8_dropping_invalid(body);
    // An empty body becomes an empty map instead of a parse error. Malformed JSON throws and is
    // handled in `check_for_updates`.
    const QVariant manifest =
        text.isEmpty() ? QVariant(QVariantMap())
                       : variant_from_json(nlohmann::ordered_json::parse(text.toStdString()));

    const QString entries_key = QStringLiteral("entries");
    // Three shapes are told apart: a bare list, a map with a list under "entries", and anything
    // else, which is treated as one entry. An empty list still sets `candidates` and ends as
    // "invalid_update_manifest".
    std::optional<QVariantList> candidates;
    if (manifest.metaType().id() == QMetaType::QVariantList)
        candidates = manifest.toList();
    else if (manifest.metaType().id() == QMetaType::QVariantMap &&
             manifest.toMap().value(entries_key).metaType().id() == QMetaType::QVariantList)
        candidates = manifest.toMap().value(entries_key).toList();

    if (candidates) {
        QVariantList entries;
        bool usable = false;
        bool unusable = false;
        for (const QVariant &candidate : *candidates) {
            const auto entry = _normalize_update_manifest_entry(candidate, current_version);
            // A rejected entry is skipped, so it does not spoil the others.
            if (!entry)
                continue;
            entries.append(*entry);
            if (_boolish(entry->value(QStringLiteral("update_available")))) {
                if (_is_usable_update_entry(*entry, settings.allowed_hosts))
                    usable = true;
                else
                    unusable = true;
            }
        }
        if (entries.isEmpty())
            return error_result(QStringLiteral("invalid_update_manifest"));
        // One usable entry outweighs unusable ones. With two offers, one lacking "sha256", the
        // result says true and lists both, so whoever picks from the list has to apply
        // `_is_usable_update_entry` again.
        if (!usable && unusable)
            return error_result(QStringLiteral("missing_or_invalid_update_asset"));
        return {{QStringLiteral("update_available"), usable}, {entries_key, entries}};
    }

    const auto entry = _normalize_update_manifest_entry(manifest, current_version);
    if (!entry)
        return error_result(QStringLiteral("invalid_update_manifest"));
    // An entry that offers no update is returned without an error, whatever its asset fields hold.
    if (_boolish(entry->value(QStringLiteral("update_available"))) &&
        !_is_usable_update_entry(*entry, settings.allowed_hosts))
        return error_result(QStringLiteral("missing_or_invalid_update_asset"));
    return *entry;
}

} // namespace

QVariantMap check_for_updates(const QString &current_version, const UpdateSettings &settings,
                              int timeout_s)
{
    if (!settings.enabled)
        return {{QStringLiteral("update_available"), false}, {QStringLiteral("disabled"), true}};
    try {
        return check_body(current_version, settings, timeout_s);
    } catch (const std::exception &e) {
        return error_result(_friendly_update_error(QString::fromUtf8(e.what())));
    } catch (...) {
        // An empty text yields the general "Update check failed." message.
        return error_result(_friendly_update_error(QString()));
    }
}

} // namespace purlo

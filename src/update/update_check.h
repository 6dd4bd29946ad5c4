#pragma once

// The update manifest check and the HTTPS GET it shares with the installer
// download: one attempt on the system-proxy route, TLS 1.2 or later, https
// only, redirects only to an allowed host.

#include "model/app_constants.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <stdexcept>

namespace purlo {

// Where updates come from; the deployment's constants unless a test says
// otherwise.
struct UpdateSettings
{
    bool enabled = ENABLE_UPDATER;
    QString manifest_url = UPDATE_JSON_URL();
    QSet<QString> allowed_hosts = UPDATE_ALLOWED_HOSTS();
    // For tests only: roots trusted beside the system's.
    QList<QSslCertificate> extra_ca_certificates;
};

// A final status outside 200..299: "HTTP Error 404: Not Found".
struct UpdateHttpError : std::runtime_error
{
    UpdateHttpError(int status_code, const QString &reason);
    int status;
};

// The whole body of a 2xx answer. Sends Accept, "User-Agent: Purlo/<version>"
// and "Cache-Control: no-cache". Throws UpdateHttpError for another status,
// an error whose text contains "timed out" when no data came within
// `timeout_s`, and the client's own error otherwise.
QByteArray _http_get_bytes(const QString &url, int timeout_s = 10,
                           const QString &accept = QStringLiteral("*/*"),
                           const UpdateSettings &settings = {});

// https on one of `allowed_hosts`, compared whole (case and port ignored).
bool _is_allowed_update_url(const QVariant &url,
                            const QSet<QString> &allowed_hosts = UPDATE_ALLOWED_HOSTS());

// A short English text for a failure text.
QString _friendly_update_error(const QString &err);

// A normalised entry that is newer and can be fetched: an installer address
// on an allowed host and a digest.
bool _is_usable_update_entry(const QVariantMap &entry,
                             const QSet<QString> &allowed_hosts = UPDATE_ALLOWED_HOSTS());

// The result map of one check: `update_available`, and `disabled`, `error`,
// `entries` or the single entry's own members. Never throws for ordinary
// failures.
QVariantMap check_for_updates(const QString &current_version, const UpdateSettings &settings = {},
                              int timeout_s = 10);

} // namespace purlo

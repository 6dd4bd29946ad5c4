#pragma once

// Support messages to the maker's support-contact endpoint.

#include "services/https_client.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace purlo {

// Where and how messages go: SUPPORT_CONTACT_URL with the system's trust.
struct SupportEndpoint
{
    QString url;
    HttpOptions http;
};
SupportEndpoint default_support_endpoint();

inline constexpr double SUPPORT_CONTACT_TIMEOUT_S = 20.0;

// Posts the six text members and returns the server's answer untouched. An
// empty endpoint gives {ok: false, error: "support_contact_url_missing"} and
// sends nothing; transport failures throw HttpRequestError.
QVariantMap submit_support_contact_with_server(const QString &sender_email, const QString &subject,
                                               const QString &message,
                                               const QString &device_id = {},
                                               const QString &app_version = {},
                                               const QString &app_id = QStringLiteral("Purlo"));
QVariantMap submit_support_contact_with_server(const SupportEndpoint &endpoint,
                                               const QString &sender_email, const QString &subject,
                                               const QString &message,
                                               const QString &device_id = {},
                                               const QString &app_version = {},
                                               const QString &app_id = QStringLiteral("Purlo"));

// Reading the server's answer as Python would: the truth of "ok", and
// str(reply.get(key) or "").strip() of a member.
bool _support_reply_ok(const QVariantMap &reply);
QString _support_reply_text(const QVariantMap &reply, const QString &key);

// The request body, members in their fixed order.
nlohmann::ordered_json _support_contact_payload(const QString &sender_email, const QString &subject,
                                                const QString &message, const QString &device_id,
                                                const QString &app_version, const QString &app_id);

// Current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
QString _utc_now_iso();
// The same form for a given time.
QString _utc_iso(const QDateTime &time);

} // namespace purlo

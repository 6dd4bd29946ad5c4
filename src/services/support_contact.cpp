/*
 * Builds the JSON body of a support message, posts it through _http_post_json and reads members of
 * the reply by Python's truth rules. The overload without an endpoint fills in the default one and
 * hands on to the other, which trims the URL and answers locally when nothing is left. That local
 * answer has the same shape as a server reply, so the reply helpers can read both.
 */
#include "services/support_contact.h"

#include "model/app_constants.h"

#include "model/python_semantics.h"

#include <QDateTime>
#include <QTimeZone>

namespace purlo {

SupportEndpoint default_support_endpoint()
{
    return {SUPPORT_CONTACT_URL(), {}};
}

nlohmann::ordered_json _support_contact_payload(const QString &sender_email, const QString &subject,
                                                const QString &message, const QString &device_id,
                                                const QString &app_version, const QString &app_id)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so the order of these statements is the order of the
    // members in the posted text.
    body["sender_email"] = py::strip(sender_email).toStdString();
    body["subject"] = py::strip(subject).toStdString();
    body["message"] = py::strip(message).toStdString();
    body["device_id"] = py::strip(device_id).toStdString();
    body["app_version"] = py::strip(app_version).toStdString();
    body["app_id"] = py::strip(app_id).toStdString();
    return body;
}

QVariantMap submit_support_contact_with_server(const SupportEndpoint &endpoint,
                                               const QString &sender_email, const QString &subject,
                                               const QString &message, const QString &device_id,
                                               const QString &app_version, const QString &app_id)
{
    const QString url = py::strip(endpoint.url);
    // Tested after trimming, so a URL of blanks counts as missing too.
    if (url.isEmpty())
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"), QStringLiteral("support_contact_url_missing")}};
    return _http_post_json(
        url,
        _support_contact_payload(sender_email, subject, message, device_id, app_version, app_id),
        SUPPORT_CONTACT_TIMEOUT_S, endpoint.http);
}

QVariantMap submit_support_contact_with_server(const QString &sender_email, const QString &subject,
                                               const QString &message, const QString &device_id,
                                               const QString &app_version, const QString &app_id)
{
    return submit_support_contact_with_server(default_support_endpoint(), sender_email, subject,
                                              message, device_id, app_version, app_id);
}

namespace {

// Zero and empty text, lists and maps are false, but the texts "0" and "false" are true because
// they are not empty.
bool truthy(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QVariantList:
        return !value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return !value.toMap().isEmpty();
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    default:
        return value.toLongLong() != 0 || value.toULongLong() != 0;
    }
}

} // namespace

bool _support_reply_ok(const QVariantMap &reply)
{
    return truthy(reply.value(QStringLiteral("ok")));
}

QString _support_reply_text(const QVariantMap &reply, const QString &key)
{
    const QVariant value = reply.value(key);
    // A falsy member gives empty text, so a numeric 0 does not come back as "0".
    if (!truthy(value))
        return {};
    // QVariant would spell this "true"; a false value has already returned above.
    if (value.typeId() == QMetaType::Bool)
        return QStringLiteral("True");
    return py::strip(value.toString());
}

QString _utc_iso(const QDateTime &time)
{
    // The Z is appended as plain text, so the conversion to UTC must come first: 14:30:00 at
    // +02:00 gives 12:30:00Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QString _utc_now_iso()
{
    return _utc_iso(QDateTime::currentDateTimeUtc());
}

} // namespace purlo

#pragma once

// Settings that belong to the shared services alone.

#include <QByteArray>
#include <QString>

namespace purlo
{

// The maker's support mailbox shown in the error-report dialog.
QString SUPPORT_CONTACT_EMAIL();

// Key of the HMAC that turns the machine identifier into the device
// identifier, so the machine-id itself never leaves the computer.
inline const QByteArray DEVICE_ID_HMAC_KEY = QByteArrayLiteral("Purlo device identifier v1");

} // namespace purlo

/*
 * Computes an identifier for this computer from a DeviceIdSource. _get_device_fingerprint prefers
 * the machine identifier and falls back to a hash over five host facts. SystemDeviceIdSource reads
 * these values from the system through Qt, the environment and, outside Windows, the password
 * database. Nothing is cached, so each call reads them again.
 */
#include "services/device_id.h"

#include "services/service_settings.h"

#include "model/python_semantics.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QNetworkInterface>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>

#ifdef Q_OS_WIN
#include <QSettings>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace purlo
{

std::optional<QString> SystemDeviceIdSource::machine_identifier() const
{
#ifdef Q_OS_WIN
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography"),
                  QSettings::NativeFormat);
    const QString guid = key.value(QStringLiteral("MachineGuid")).toString();
    if (guid.isEmpty())
        return std::nullopt;
    return guid;
#else
    const QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty())
        return std::nullopt;
    // The keyed hash cannot be turned back into the machine id. A different DEVICE_ID_HMAC_KEY
    // would give every computer on this branch a new identifier.
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(id, DEVICE_ID_HMAC_KEY, QCryptographicHash::Sha256)
            .toHex());
#endif
}

QString SystemDeviceIdSource::os_name() const
{
#ifdef Q_OS_WIN
    return QStringLiteral("Windows");
#else
    const QString kernel = QSysInfo::kernelType();
    // Only the first letter is raised, "linux" to "Linux". The spelling enters the fallback hash,
    // so changing it changes that identifier.
    return kernel.isEmpty() ? kernel : kernel.left(1).toUpper() + kernel.mid(1);
#endif
}

QString SystemDeviceIdSource::host_name() const
{
    return QSysInfo::machineHostName();
}

QString SystemDeviceIdSource::architecture() const
{
    return QSysInfo::currentCpuArchitecture();
}

QString SystemDeviceIdSource::adapter_address() const
{
    // The first adapter by name, so the choice does not change between runs.
    QList<QNetworkInterface> adapters = QNetworkInterface::allInterfaces();
    std::sort(
        adapters.begin(), adapters.end(),
        [](const QNetworkInterface &a, const QNetworkInterface &b) { return a.name() < b.name(); });
    for (const QNetworkInterface &adapter : adapters) {
        if (adapter.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        QString hex = adapter.hardwareAddress();
        hex.remove(u':');
        // Accepts only 6-byte addresses, which are 12 hex digits once the colons are gone.
        if (hex.size() != 12)
            continue;
        bool ok = false;
        const qulonglong value = hex.toULongLong(&ok, 16);
        // An all-zero address says nothing about the computer, so the search goes on.
        // "00:00:00:00:01:0a" would return "266".
        if (ok && value != 0)
            return QString::number(value);
    }
    return {};
}

QString SystemDeviceIdSource::login_name() const
{
    // The first variable with a value wins, so the order of the names is part of the result.
    for (const char *name : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
#ifndef Q_OS_WIN
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
#endif
    throw DeviceIdError("No login name could be determined for the device identifier.");
}

QString _device_host_facts_text(const DeviceIdSource &source)
{
    // The order of the facts and the separator feed the hash and must stay fixed. A missing
    // adapter address leaves an empty field, so the other facts keep their places.
    return QStringList{source.os_name(), source.host_name(), source.architecture(),
                       source.adapter_address(), source.login_name()}
        .join(u'|');
}

QString _get_device_fingerprint(const DeviceIdSource &source)
{
    // A source that throws is treated like one without an identifier.
    try {
        if (const auto id = source.machine_identifier()) {
            const QString trimmed = py::strip(*id);
            if (!trimmed.isEmpty())
                return trimmed;
        }
    } catch (...) {
    }
    // Outside the try block, so a DeviceIdError from login_name reaches the caller.
    const QByteArray facts = _device_host_facts_text(source).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(facts, QCryptographicHash::Sha256).toHex());
}

QString _get_device_fingerprint()
{
    return _get_device_fingerprint(SystemDeviceIdSource());
}

} // namespace purlo

#pragma once

// The device identifier sent with support messages and error reports: stable
// on one computer, computed afresh on every call, never the raw machine-id.

#include <QString>

#include <optional>
#include <stdexcept>

namespace purlo
{

struct DeviceIdError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the identifier's facts come from; tests supply their own.
class DeviceIdSource
{
public:
    virtual ~DeviceIdSource() = default;
    // The machine identifier as it may be sent, or none. Windows: the
    // MachineGuid text; Linux: the keyed hash of machine-id.
    virtual std::optional<QString> machine_identifier() const = 0;
    virtual QString os_name() const = 0;
    virtual QString host_name() const = 0;
    virtual QString architecture() const = 0;
    // The 48-bit adapter address in decimal; empty when there is none.
    virtual QString adapter_address() const = 0;
    // Throws DeviceIdError when no login name can be found.
    virtual QString login_name() const = 0;
};

class SystemDeviceIdSource : public DeviceIdSource
{
public:
    std::optional<QString> machine_identifier() const override;
    QString os_name() const override;
    QString host_name() const override;
    QString architecture() const override;
    QString adapter_address() const override;
    QString login_name() const override;
};

// The five host facts joined with "|".
QString _device_host_facts_text(const DeviceIdSource &source);

QString _get_device_fingerprint();
// The machine identifier when it is not empty (trimmed), else the SHA-256 of
// the host facts in lower-case hexadecimal.
QString _get_device_fingerprint(const DeviceIdSource &source);

} // namespace purlo

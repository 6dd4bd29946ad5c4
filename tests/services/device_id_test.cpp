/*
 * Checks how this computer's identifier is chosen, first with made-up system facts and then on the
 * real machine. A machine identifier is used when the source has one; otherwise a digest of five
 * host facts takes its place. The last test runs this same program again as a child, to show that
 * two processes agree on the result.
 */
#include "services/device_id.h"
#include "services/service_settings.h"

#include "env_guard.h"
#include "media_fixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using namespace purlo;

namespace {

// Fixed host facts let the expected digest be worked out by hand. A test changes id to choose
// between the two paths, and clears has_login to make the login lookup fail.
class FakeSource : public DeviceIdSource
{
public:
    std::optional<QString> id;
    bool has_login = true;
    std::optional<QString> machine_identifier() const override { return id; }
    QString os_name() const override { return "Linux"; }
    QString host_name() const override { return "studio"; }
    QString architecture() const override { return "x86_64"; }
    QString adapter_address() const override { return "1234567890"; }
    QString login_name() const override
    {
        if (!has_login)
            throw DeviceIdError("no login name");
        return "ana";
    }
};

} // namespace

TEST(Services_DeviceId, MachineIdentifierIsUsedTrimmedAndUnchanged)
{
    FakeSource source;
    source.id = "  6F9619FF-8B86-D011-B42D-00C04FC964FF \n";
    // Only the outer blanks go; letter case and dashes stay as they were.
    EXPECT_EQ(_get_device_fingerprint(source), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

TEST(Services_DeviceId, WithoutMachineIdentifierTheHostDigestIsStable)
{
    FakeSource source;
    // A missing identifier and one of nothing but blanks must both lead to the digest.
    for (const std::optional<QString> &id :
         {std::optional<QString>(), std::optional<QString>("  ")}) {
        source.id = id;
        // The order of the facts and the bars between them are part of the identifier: changing
        // either would give computers a new one.
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash("Linux|studio|x86_64|1234567890|ana",
                                                         QCryptographicHash::Sha256)
                                    .toHex());
        EXPECT_EQ(_get_device_fingerprint(source), expected);
        EXPECT_EQ(_get_device_fingerprint(source), expected);
    }
    source.has_login = false;
    // The id still holds blanks from the loop, so the digest path runs and needs the login name.
    // The error reaches the caller instead of a digest made without that name.
    EXPECT_THROW(_get_device_fingerprint(source), DeviceIdError);
}

TEST(Services_DeviceId, SystemIdentifierIsStableAndNeverTheRawMachineId)
{
    const QString id = _get_device_fingerprint();
    // The child started below takes this branch. It must return here, or it would start a child of
    // its own.
    if (qEnvironmentVariableIsSet("PURLO_TEST_PRINT_DEVICE_ID")) {
        std::printf("DEVICE_ID=%s\n", qPrintable(id));
        return;
    }
    EXPECT_EQ(_get_device_fingerprint(), id);
#ifdef Q_OS_WIN
    // Windows: the system's machine GUID itself, as the registry holds it.
    wchar_t guid[256] = {};
    // RegGetValueW wants the size in bytes, which is 512 for 256 two-byte characters.
    DWORD size = sizeof guid;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                     RRF_RT_REG_SZ, nullptr, guid, &size) == ERROR_SUCCESS &&
        !QString::fromWCharArray(guid).trimmed().isEmpty()) {
        EXPECT_EQ(id, QString::fromWCharArray(guid).trimmed());
    } else {
        // A SHA-256 digest has 32 bytes, written as 64 hexadecimal digits.
        EXPECT_EQ(id.size(), 64);
    }
#else
    EXPECT_EQ(id.size(), 64);
    const QByteArray raw = QSysInfo::machineUniqueId();
    if (!raw.isEmpty()) {
        EXPECT_FALSE(id.contains(QString::fromLatin1(raw), Qt::CaseInsensitive));
        // The raw identifier is the message and DEVICE_ID_HMAC_KEY the key; swapping the two would
        // give another digest.
        EXPECT_EQ(id, QString::fromLatin1(QMessageAuthenticationCode::hash(
                                              raw, DEVICE_ID_HMAC_KEY, QCryptographicHash::Sha256)
                                              .toHex()));
    }
#endif

    // Another process computes the same identifier.
    purlo::test::EnvGuard env;
    env.set("PURLO_TEST_PRINT_DEVICE_ID", "1");
    QByteArray out;
    // The filter spells out this test's own name, so renaming the test means changing it here too.
    ASSERT_EQ(
        purlo::test::run_program(
            QCoreApplication::applicationFilePath(),
            {"--gtest_filter=Services_DeviceId.SystemIdentifierIsStableAndNeverTheRawMachineId"},
            &out),
        0);
    EXPECT_TRUE(out.contains("DEVICE_ID=" + id.toLatin1())) << out.toStdString();
}

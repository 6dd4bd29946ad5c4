#include "update/update_download.h"

#include "temp_dir.h"
#include "tls_test_server.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::TempDir;
using purlo::test::TlsTestServer;

namespace {

QString sha_of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class Update_Download : public ::testing::Test
{
protected:
    UpdateSettings settings(const TlsTestServer &server) const
    {
        UpdateSettings s;
        s.allowed_hosts = {"127.0.0.1"};
        s.extra_ca_certificates = server.trusted();
        return s;
    }
    TempDir dir_;
    const QByteArray body_ = QByteArray("#!/bin/sh\necho installer\n");
};

} // namespace

TEST_F(Update_Download, UpperCaseDigestVerifiesAndReplacesAnExistingFile)
{
    TlsTestServer server(dir_, {{200, body_}});
    const QString dest = dir_.write("out/Purlo-1.1-setup.sh", "old");
    ASSERT_TRUE(download_update(server.url("/dl/setup.sh"), sha_of(body_).toUpper(), dest, 20,
                                settings(server)));
    EXPECT_EQ(read_all(dest), body_);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.value("accept"),
              "application/octet-stream, application/x-msdownload, */*");
}

TEST_F(Update_Download, MissingParentFoldersAreCreated)
{
    TlsTestServer server(dir_, {{200, body_}});
    const QString dest = dir_.file("a/b/c/setup.sh");
    ASSERT_TRUE(
        download_update(server.url("/dl/setup.sh"), sha_of(body_), dest, 20, settings(server)));
    EXPECT_EQ(read_all(dest), body_);
}

TEST_F(Update_Download, MismatchOrBlankPaddedDigestLeavesAnExistingFileUnchanged)
{
    TlsTestServer server(dir_, {{200, body_}});
    const QString dest = dir_.write("setup.sh", "old");
    for (const QString &digest : {sha_of("other"), QString(" ") + sha_of(body_) + " "}) {
        EXPECT_FALSE(
            download_update(server.url("/dl/setup.sh"), digest, dest, 20, settings(server)));
        EXPECT_EQ(read_all(dest), QByteArray("old"));
    }
    const QString fresh = dir_.file("fresh.sh");
    EXPECT_FALSE(
        download_update(server.url("/dl/setup.sh"), sha_of("x"), fresh, 20, settings(server)));
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

TEST_F(Update_Download, EmptyBodyVerifiesOnlyAgainstTheEmptyDigest)
{
    TlsTestServer server(dir_, {{200, ""}});
    const QString dest = dir_.file("empty.bin");
    EXPECT_FALSE(download_update(server.url("/e"), sha_of("x"), dest, 20, settings(server)));
    EXPECT_FALSE(QFileInfo::exists(dest));
    ASSERT_TRUE(download_update(server.url("/e"),
                                "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855",
                                dest, 20, settings(server)));
    EXPECT_TRUE(QFileInfo(dest).isFile());
    EXPECT_EQ(QFileInfo(dest).size(), 0);
}

TEST_F(Update_Download, FailedWriteLeavesNoFile)
{
    TlsTestServer server(dir_, {{200, body_}});
    const QString blocker = dir_.write("plain-file", "x");
    const QString dest = blocker + "/sub/setup.sh";
    EXPECT_FALSE(
        download_update(server.url("/dl/setup.sh"), sha_of(body_), dest, 20, settings(server)));
    EXPECT_FALSE(QFileInfo::exists(dest));
    EXPECT_EQ(read_all(blocker), QByteArray("x"));
}

TEST_F(Update_Download, RefusedAddressOrNoDigestFetchesNothing)
{
    TlsTestServer server(dir_, {{200, body_}});
    const QString dest = dir_.file("setup.sh");
    const QString http = QString("http://127.0.0.1:%1/dl/setup.sh").arg(server.port());
    const QString foreign = server.url("/dl/setup.sh").replace("127.0.0.1", "localhost");
    EXPECT_FALSE(download_update(http, sha_of(body_), dest, 20, settings(server)));
    EXPECT_FALSE(download_update(foreign, sha_of(body_), dest, 20, settings(server)));
    EXPECT_FALSE(download_update(server.url("/dl/setup.sh"), "   ", dest, 20, settings(server)));
    EXPECT_FALSE(download_update(server.url("/dl/setup.sh"), "", dest, 20, settings(server)));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(QFileInfo::exists(dest));
}

TEST_F(Update_Download, HttpErrorGivesFalse)
{
    TlsTestServer server(dir_, {{404, body_}});
    const QString dest = dir_.file("setup.sh");
    EXPECT_FALSE(
        download_update(server.url("/dl/setup.sh"), sha_of(body_), dest, 20, settings(server)));
    EXPECT_FALSE(QFileInfo::exists(dest));
}

TEST(Update_DownloadName, SafeNamesHoldNoSeparator)
{
    const struct
    {
        QString version, asset, expected;
    } cases[] = {
        {"1.4.0", "Purlo-Setup.exe", "Purlo-1.4.0-Purlo-Setup.exe"},
        {"1.4.0", "../x y.exe", "Purlo-1.4.0-.._x_y.exe"},
        {"1.4.0", "a\\\\b//c.exe", "Purlo-1.4.0-a_b_c.exe"},
        {"", "Purlo-Setup.exe", "Purlo--Purlo-Setup.exe"},
        {"2.0 beta/1", "s.exe", "Purlo-2.0_beta_1-s.exe"},
        {"2.1", "Purlo-Setup-2.1.exe?build=7", "Purlo-2.1-Purlo-Setup-2.1.exe_build_7"},
        {"1", QString(200, QLatin1Char('n')), "Purlo-1-" + QString(120, QLatin1Char('n'))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_update_download_file_name(c.version, c.asset), c.expected)
            << c.asset.toStdString();
}

#pragma once

// A local HTTPS server (tls_test_server.py) with a certificate made by
// openssl for 127.0.0.1, scripted replies and a record of every request.
// The server is the Python of PURLO_TEST_PYTHON (else python3 on PATH).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <vector>

namespace purlo::test {

class TempDir;

struct ScriptedReply
{
    ScriptedReply(int status_code, QByteArray reply_body, QMap<QString, QString> reply_headers = {})
        : status(status_code), body(std::move(reply_body)), headers(std::move(reply_headers))
    {
    }
    int status;
    QByteArray body;
    QMap<QString, QString> headers;
    // When set, the body is this file's content, read when the request comes.
    QString body_file;
    // Seconds the server waits before it answers.
    double delay_s = 0.0;
    // When set, the server sends the status and headers at once and holds the
    // body until this file exists (or the server stops), sending a space each
    // second meanwhile: the client waits however long that takes, as no
    // inactivity limit runs out.
    QString hold_until_file;
};

struct RecordedRequest
{
    QString method;
    QString path;
    QMap<QString, QString> headers; // names lower-cased
    QByteArray body;
    // Header names as sent, in their order.
    QStringList header_names;
};

// The server's self-signed certificate and key for IP 127.0.0.1.
struct TestCertificate
{
    QString cert_file;
    QString key_file;
    QList<QSslCertificate> certificates() const;
};

class TlsTestServer
{
public:
    // Answers with `replies` in turn (the last repeats); stops by itself
    // after `max_requests` requests or two minutes.
    TlsTestServer(const TempDir &dir, const std::vector<ScriptedReply> &replies,
                  int max_requests = 20);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer &) = delete;
    TlsTestServer &operator=(const TlsTestServer &) = delete;

    int port() const { return port_; }
    QString url(const QString &path = QStringLiteral("/Purlo/api/support-contact.php")) const;
    // The roots a client must trust for this server.
    QList<QSslCertificate> trusted() const { return certificate_.certificates(); }
    std::vector<RecordedRequest> requests() const;

private:
    QString folder_;
    TestCertificate certificate_;
    QString record_file_;
    QProcess process_;
    int port_ = 0;
};

} // namespace purlo::test

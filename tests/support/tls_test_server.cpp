#include "tls_test_server.h"

#include "media_fixtures.h"
#include "temp_dir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <stdexcept>

namespace purlo::test
{

using nlohmann::json;

QList<QSslCertificate> TestCertificate::certificates() const
{
    return QSslCertificate::fromPath(cert_file, QSsl::Pem);
}

TestCertificate make_test_certificate(const QString &folder)
{
    QDir().mkpath(folder);
    TestCertificate cert{QDir(folder).filePath(QStringLiteral("cert.pem")),
                         QDir(folder).filePath(QStringLiteral("key.pem"))};
    const int rc =
        run_program(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                     QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                     QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                     QStringLiteral("-keyout"), cert.key_file, QStringLiteral("-out"),
                     cert.cert_file, QStringLiteral("-days"), QStringLiteral("2"),
                     QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                     QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (rc != 0 || !QFileInfo::exists(cert.cert_file))
        throw std::runtime_error("openssl could not make a test certificate");
    return cert;
}

TlsTestServer::TlsTestServer(const TempDir &dir, const std::vector<ScriptedReply> &replies,
                             int max_requests)
    : certificate_(make_test_certificate(dir.file(QStringLiteral("tls"))))
{
    json script = json::array();
    for (const ScriptedReply &reply : replies) {
        json item{{"status", reply.status},
                  {"body_b64", reply.body.toBase64().toStdString()},
                  {"headers", json::object()}};
        for (auto it = reply.headers.begin(); it != reply.headers.end(); ++it)
            item["headers"][it.key().toStdString()] = it.value().toStdString();
        if (!reply.body_file.isEmpty())
            item["body_file"] = reply.body_file.toStdString();
        if (reply.delay_s > 0.0)
            item["delay_s"] = reply.delay_s;
        script.push_back(item);
    }
    const QString script_file =
        dir.write(QStringLiteral("tls/script.json"), QByteArray::fromStdString(script.dump()));
    record_file_ = dir.file(QStringLiteral("tls/requests.jsonl"));
    const QString port_file = dir.file(QStringLiteral("tls/port"));

    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.start(QStringLiteral("python3"),
                   {QStringLiteral(PURLO_TEST_SUPPORT_DIR "/tls_test_server.py"),
                    QStringLiteral("--cert"), certificate_.cert_file, QStringLiteral("--key"),
                    certificate_.key_file, QStringLiteral("--script"), script_file,
                    QStringLiteral("--record"), record_file_, QStringLiteral("--port-file"),
                    port_file, QStringLiteral("--max-requests"), QString::number(max_requests),
                    QStringLiteral("--max-seconds"), QStringLiteral("120")});
    if (!process_.waitForStarted(30000))
        throw std::runtime_error("the test server did not start");
    const QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(port_file)) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            throw std::runtime_error("the test server did not report its port");
        QThread::msleep(20);
    }
    QFile file(port_file);
    if (file.open(QIODevice::ReadOnly))
        port_ = file.readAll().trimmed().toInt();
    if (port_ <= 0)
        throw std::runtime_error("the test server reported no port");
}

TlsTestServer::~TlsTestServer()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

QString TlsTestServer::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(path);
}

std::vector<RecordedRequest> TlsTestServer::requests() const
{
    std::vector<RecordedRequest> out;
    QFile file(record_file_);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const json item = json::parse(line.toStdString());
        RecordedRequest request;
        request.method = QString::fromStdString(item["method"].get<std::string>());
        request.path = QString::fromStdString(item["path"].get<std::string>());
        for (auto it = item["headers"].begin(); it != item["headers"].end(); ++it)
            request.headers.insert(QString::fromStdString(it.key()).toLower(),
                                   QString::fromStdString(it.value().get<std::string>()));
        request.body =
            QByteArray::fromBase64(QByteArray::fromStdString(item["body_b64"].get<std::string>()));
        if (item.contains("header_names"))
            for (const auto &name : item["header_names"])
                request.header_names.append(QString::fromStdString(name.get<std::string>()));
        out.push_back(request);
    }
    return out;
}

} // namespace purlo::test

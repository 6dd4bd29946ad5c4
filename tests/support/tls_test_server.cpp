/*
 * Runs a scripted HTTPS server as a child process and exchanges the script, port, requests and
 * stop signal with it through files in one folder. The constructor writes the replies as JSON,
 * starts Python and blocks until the port file appears, so a constructed object has a port to
 * connect to. requests() parses the record file, and the destructor creates the stop file and
 * waits for the ended file. The folder lies inside the caller's TempDir, which must therefore
 * outlive this object.
 */
#include "tls_test_server.h"

#include "temp_dir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <stdexcept>

namespace purlo::test {

using nlohmann::json;

QList<QSslCertificate> TestCertificate::certificates() const
{
    // Read from disk at each call; while the file does not exist the list is empty.
    return QSslCertificate::fromPath(cert_file, QSsl::Pem);
}

namespace {

// Passed to the server as names relative to its working folder, and looked up by the destructor
// under folder_; both must mean the same files.
const char kStopFile[] = "stop";
const char kEndedFile[] = "ended";

QString text_of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// certificate_ is built from folder_, so folder_ must stay declared before it in the class.
TlsTestServer::TlsTestServer(const TempDir &dir, const std::vector<ScriptedReply> &replies,
                             int max_requests)
    : folder_(dir.file(QStringLiteral("tls"))),
      certificate_{QDir(folder_).filePath(QStringLiteral("cert.pem")),
                   QDir(folder_).filePath(QStringLiteral("key.pem"))}
{
    QDir().mkpath(folder_);
    const QDir folder(folder_);
    json script = json::array();
    for (const ScriptedReply &reply : replies) {
        // JSON strings must be UTF-8 while a body may hold arbitrary bytes, hence base64: the body
        // "ok" is sent as "b2s=".
        json item{{"status", reply.status},
                  {"body_b64", reply.body.toBase64().toStdString()},
                  {"headers", json::object()}};
        for (auto it = reply.headers.begin(); it != reply.headers.end(); ++it)
            item["headers"][it.key().toStdString()] = it.value().toStdString();
        // The optional keys are written only when set. Paths are made relative to the server's
        // folder, so a file next to that folder becomes "../name".
        if (!reply.body_file.isEmpty())
            item["body_file"] = folder.relativeFilePath(reply.body_file).toStdString();
        if (reply.delay_s > 0.0)
            item["delay_s"] = reply.delay_s;
        if (!reply.hold_until_file.isEmpty())
            item["hold_until_file"] = folder.relativeFilePath(reply.hold_until_file).toStdString();
        script.push_back(item);
    }
    dir.write(QStringLiteral("tls/script.json"), QByteArray::fromStdString(script.dump()));
    record_file_ = folder.filePath(QStringLiteral("requests.jsonl"));
    const QString port_file = folder.filePath(QStringLiteral("port"));
    const QString ended_file = folder.filePath(QString::fromLatin1(kEndedFile));

    // Every file is named relative to the server's folder, its working
    // folder; the server says itself when it listens and when it ended.
    QString python = qEnvironmentVariable("PURLO_TEST_PYTHON");
    if (python.isEmpty())
        python = QStringLiteral("python3");
    process_.setWorkingDirectory(folder_);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With the null device as input the server cannot wait on the test program's own standard
    // input.
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.start(python, {QStringLiteral(PURLO_TEST_SUPPORT_DIR "/tls_test_server.py"),
                            QStringLiteral("--cert"), QStringLiteral("cert.pem"),
                            QStringLiteral("--key"), QStringLiteral("key.pem"),
                            QStringLiteral("--script"), QStringLiteral("script.json"),
                            QStringLiteral("--record"), QStringLiteral("requests.jsonl"),
                            QStringLiteral("--port-file"), QStringLiteral("port"),
                            QStringLiteral("--stop-file"), QString::fromLatin1(kStopFile),
                            QStringLiteral("--ended-file"), QString::fromLatin1(kEndedFile),
                            QStringLiteral("--max-requests"), QString::number(max_requests),
                            QStringLiteral("--max-seconds"), QStringLiteral("120")});
    if (!process_.waitForStarted(30000))
        throw std::runtime_error("the test server did not start: " +
                                 process_.errorString().toStdString());
    const QDeadlineTimer deadline(60000);
    // The port file is the sign that the server listens. Checking the ended file in the same loop
    // reports an early exit at once, with the server's own text, instead of after the full 60
    // seconds.
    while (!QFileInfo::exists(port_file)) {
        if (QFileInfo::exists(ended_file))
            throw std::runtime_error("the test server ended before it listened:\n" +
                                     text_of(ended_file).toStdString());
        if (deadline.hasExpired())
            throw std::runtime_error("the test server did not report its port");
        QThread::msleep(20);
    }
    // Unreadable or non-numeric text converts to 0, so the check below catches it as well.
    port_ = text_of(port_file).trimmed().toInt();
    if (port_ <= 0)
        throw std::runtime_error("the test server reported no port");
}

TlsTestServer::~TlsTestServer()
{
    // Asked through a file, which reaches the server where a signal or the
    // process handle may not; killed only if it does not end by itself.
    QFile stop(QDir(folder_).filePath(QString::fromLatin1(kStopFile)));
    stop.open(QIODevice::WriteOnly);
    stop.close();
    const QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(QDir(folder_).filePath(QString::fromLatin1(kEndedFile))) &&
           !deadline.hasExpired())
        QThread::msleep(20);
    // QProcess learns of an exit only when it handles it, so a server that has already ended may
    // still count as running here; waitForFinished() settles that. With the wait above, the
    // destructor can block for about 22 seconds at worst: 10, then 2, then 10 after the kill.
    if (process_.state() != QProcess::NotRunning) {
        if (!process_.waitForFinished(2000))
            process_.kill();
        process_.waitForFinished(10000);
    }
}

QString TlsTestServer::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(path);
}

// Reads the whole record again at each call, one JSON object per line; with no readable record
// file the result is empty.
std::vector<RecordedRequest> TlsTestServer::requests() const
{
    std::vector<RecordedRequest> out;
    QFile file(record_file_);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The newline that ends the last record leaves an empty piece after the split, which
    // json::parse would reject with an exception.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const json item = json::parse(line.toStdString());
        RecordedRequest request;
        request.method = QString::fromStdString(item["method"].get<std::string>());
        request.path = QString::fromStdString(item["path"].get<std::string>());
        // Names that differ only in case fall together into one entry, and the value inserted last
        // stays.
        for (auto it = item["headers"].begin(); it != item["headers"].end(); ++it)
            request.headers.insert(QString::fromStdString(it.key()).toLower(),
                                   QString::fromStdString(it.value().get<std::string>()));
        request.body =
            QByteArray::fromBase64(QByteArray::fromStdString(item["body_b64"].get<std::string>()));
        // Indexing a const json object with an absent key is undefined, so this optional key is
        // tested first.
        if (item.contains("header_names"))
            for (const auto &name : item["header_names"])
                request.header_names.append(QString::fromStdString(name.get<std::string>()));
        out.push_back(request);
    }
    return out;
}

} // namespace purlo::test

/*
 * Works out a socket name for this user, then either serves it or sends a request to the process
 * that does. start_listening goes through the names in order: it claims one exclusively, and where
 * that fails it sends its own request to whoever answers there. A false return therefore has two
 * meanings, which existing_instance_detected() tells apart. On the serving side a connection
 * passes from _on_new_connection through _read_request to _take_request, which queues the request
 * and emits the signals; the queues stay filled until the consume methods empty them. Sending
 * blocks with bounded waits, while receiving runs from the event loop.
 */
#include "app/single_instance_channel.h"

#include "app/single_instance_owner.h"

#include "model/app_constants.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "runtime/managed_runtime.h"
#include "runtime/session_temp.h"
#include "services/app_log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"
#endif

#include <memory>

namespace purlo {

namespace {

QString env_text(const char *name)
{
    return qEnvironmentVariable(name);
}

// Keeps 16 of the 40 hex digits, which is 64 bits. The result has a fixed length and holds only
// 0-9 and a-f, so any user name can go into a file or pipe name.
QString sha1_16(const QString &text)
{
    const QByteArray digest =
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QString::fromLatin1(digest.left(16));
}

// str() of a JSON member; missing, null, false and "" are the empty text.
QString member_text(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    // True is spelled as Python's str() spells it, so a path of true reads as the text "True".
    if (it->is_boolean())
        return it->get<bool>() ? QStringLiteral("True") : QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Numbers, arrays and objects become their JSON text: 12 reads as "12". The replace handler
    // substitutes bad UTF-8 where dump would otherwise throw.
    return QString::fromStdString(
        it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

QString _splitext_suffix(const QString &path)
{
    // Only the last path component counts, so the dot in "/a.b/clip" gives no suffix.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a name whose only dot comes first (0), such as ".mp4".
    if (dot <= 0)
        return {};
    // Something other than a dot must stand before the last dot: "..mp4" has no suffix, while
    // ".a.mp4" gives ".mp4".
    for (qsizetype i = 0; i < dot; ++i) {
        if (name.at(i) != QLatin1Char('.'))
            return name.mid(dot);
    }
    return {};
}

namespace {

// With UserAccessOption Qt binds beside the name and renames onto it, which
// would replace a socket another instance listens on; a name in use fails
// as a plain bind would. On Windows a pipe name takes any number of servers,
// of any account: the name is claimed as its first instance.
bool listen_exclusive(QLocalServer &server, const QString &name, QString &error, qintptr &early)
{
    // Only the Windows branch can hand back a pipe handle here; elsewhere it stays 0.
    early = 0;
#ifdef Q_OS_WIN
    if (_listen_as_first_pipe_instance(server, name, error, early))
        return true;
    error = py::strip(error);
    return false;
#else
    // exists() follows links and is false for a dangling one, so the link itself is asked about as
    // well. A leftover socket file also counts as in use; start_listening removes it before it
    // tries again.
    const QFileInfo existing(name);
    if (existing.exists() || existing.isSymLink()) {
        error = QStringLiteral("QLocalServer::listen: Address in use");
        return false;
    }
    if (server.listen(name))
        return true;
    error = py::strip(server.errorString());
    return false;
#endif
}

} // namespace

QString _single_instance_user_name()
{
    // The value goes into the server name, so two starts find each other only when they read the
    // same one here.
    for (const char *name : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
        const QString value = env_text(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString _single_instance_runtime_folder()
{
    const QString runtime = env_text("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    try {
        return _ensure_private_temp_base();
    } catch (...) {
        // An unusable base makes listening and the lock fail, which the
        // start-up reports; the name itself stays the same.
        return _purlo_temp_base_dir();
    }
}

QString _single_instance_server_name()
{
    QString anchor;
    try {
        // A packaged Purlo and one run from source get different names, so neither hands its
        // requests to the other.
        const QString install =
            _is_packaged_app() ? QStringLiteral("packaged") : QStringLiteral("source");
        anchor = COMPANY_NAME + QLatin1Char('|') + APP_NAME + QLatin1Char('|') + install;
    } catch (...) {
        anchor = APP_NAME;
    }
    // Pipe names are the machine's on Windows: the account's SID makes the
    // name this account's, whatever its user name.
    QString user = _single_instance_user_name();
    const QString sid = _single_instance_user_sid();
    if (!sid.isEmpty())
        user += QLatin1Char('|') + sid;
    // For user ann on Linux, run from source, the seed is
    // APP_NAME|ann|COMPANY_NAME|APP_NAME|source. Both starts must build the same text: a changed
    // part, order or separator gives another hash, and they no longer meet.
    const QString seed = APP_NAME + QLatin1Char('|') + user + QLatin1Char('|') + anchor;
    return APP_NAME.toLower() + QLatin1Char('_') + sha1_16(seed);
}

QStringList _single_instance_server_candidates()
{
    QStringList names;
    const QString base = py::strip(_single_instance_server_name());
#ifdef Q_OS_WIN
    // Pipe names; a second one for this Windows session.
    if (!base.isEmpty())
        names.append(base);
    // In session 2 the second name is the base with "_s2" added. It comes last because
    // start_listening turns to it only when the base name cannot be had.
    try {
        DWORD session = 0;
        if (::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) {
            const QString named = base + QStringLiteral("_s") + QString::number(session);
            if (!names.contains(named))
                names.append(named);
        }
    } catch (...) {
    }
#else
    // A full path is used by QLocalServer and QLocalSocket as it stands, whereas a bare name would
    // be placed in the temporary folder. listen_exclusive also needs the path to look for an
    // existing file.
    if (!base.isEmpty())
        names.append(QDir(_single_instance_runtime_folder()).filePath(base));
#endif
    return names;
}

QByteArray _single_instance_request_message(const std::optional<QString> &media_path)
{
    if (!media_path)
        return QByteArrayLiteral("activate\n");
    // dump() quotes and escapes the path, so a line feed inside a file name is sent as an escape.
    // The only raw line feed is then the one ending the message, which is where _read_request
    // stops.
    const nlohmann::json path = media_path->toStdString();
    const std::string text = std::string("{\"action\": \"open_media\", \"path\": ") +
                             path.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             "}\n";
    return QByteArray::fromStdString(text);
}

// None covers everything that is not a complete open request, broken JSON included, since parse
// throws into the catch below. _take_request still counts such a message as an activation, so a
// request cut short at least brings the window forward.
std::optional<QString> _media_path_from_single_instance_message(const QByteArray &payload)
{
    try {
        const QString text = py::strip(QString::fromUtf8(payload));
        if (text.isEmpty() || text.compare(QLatin1String("activate"), Qt::CaseInsensitive) == 0)
            return std::nullopt;
        const nlohmann::json value = nlohmann::json::parse(text.toStdString());
        if (!value.is_object())
            return std::nullopt;
        if (member_text(value, "action") != QLatin1String("open_media"))
            return std::nullopt;
        const QString path = py::strip(member_text(value, "path"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> _explorer_media_from_startup_args(const std::optional<QStringList> &argv,
                                                         const QString &start_dir)
{
    QStringList candidates;
    // A given but empty list means no candidates; only a missing one falls back to the process
    // arguments, whose first entry is the program path.
    if (argv)
        candidates = *argv;
    else if (QCoreApplication::instance())
        candidates = QCoreApplication::arguments().mid(1);
    for (const QString &item : candidates) {
        const QString raw = py::strip(item);
        // Anything with a leading dash is taken for an option, so a file "-a.mp4" has to be given
        // as "./-a.mp4".
        if (raw.isEmpty() || raw.startsWith(QLatin1Char('-')))
            continue;
        if (!SUPPORTED_MEDIA_EXTS.contains(_splitext_suffix(raw).toLower()))
            continue;
        try {
            const QFileInfo info =
                start_dir.isEmpty() ? QFileInfo(raw) : QFileInfo(QDir(start_dir), raw);
            if (!info.exists() || !info.isFile())
                continue;
            // The path may be opened by another process with its own current folder, so it has to
            // be absolute. canonicalFilePath() is empty when the file has vanished since the
            // check, and the next argument is then tried.
            const QString resolved = info.canonicalFilePath();
            if (!resolved.isEmpty())
                return resolved;
        } catch (...) {
        }
    }
    return std::nullopt;
}

// Names keep their order, which is the order in which they are tried. Null and blank values are
// dropped.
SingleInstanceChannel::SingleInstanceChannel(const QVariant &server_names, QObject *parent)
    : QObject(parent)
{
    QVariantList raw;
    const int type = server_names.typeId();
    if (type == QMetaType::QString)
        raw.append(server_names);
    else if (type == QMetaType::QStringList)
        for (const QString &s : server_names.toStringList())
            raw.append(s);
    else if (type == QMetaType::QVariantList)
        raw = server_names.toList();
    for (const QVariant &value : raw) {
        const QString name = value.isNull() ? QString() : py::strip(value.toString());
        if (!name.isEmpty())
            _server_names.append(name);
    }
    // The list is never empty: sending passes over the empty name, while start_listening still
    // makes its attempt and reports how it failed.
    if (_server_names.isEmpty())
        _server_names.append(QString());
}

unsigned long _allow_foreground_for_server(const QLocalSocket &socket)
{
#ifdef Q_OS_WIN
    // Windows gives the foreground only to the process the user worked in,
    // this one; the running window may take it only when it is passed on.
    ULONG pid = 0;
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    // Windows may refuse the grant, for instance when this process has no claim to the foreground
    // itself; that counts as 0 too, and the request is sent all the same.
    if (pipe && pipe != INVALID_HANDLE_VALUE && ::GetNamedPipeServerProcessId(pipe, &pid) &&
        pid != 0 && ::AllowSetForegroundWindow(pid))
        return pid;
#else
    Q_UNUSED(socket);
#endif
    return 0;
}

// True means that a process of this account was reached, and the caller should not open a window
// of its own. False leaves the name to be tried otherwise: nobody answered, the name is empty, or
// another account serves it.
bool SingleInstanceChannel::_request_existing_activation_for(
    const QString &server_name, int timeout_ms, const std::optional<QString> &media_path)
{
    const QString name = py::strip(server_name);
    if (name.isEmpty())
        return false;
    auto socket = std::make_unique<QLocalSocket>();
    bool result = false;
    try {
        socket->connectToServer(name);
        // The floor of 50 ms also keeps out negative values, which Qt takes as waiting without
        // limit.
        if (socket->waitForConnected(std::max(50, timeout_ms))) {
            // Nothing is written or granted to a process of another account:
            // this start goes on as the first.
            if (const std::optional<QString> refusal = _single_instance_server_refusal(*socket)) {
                // start_listening can come here four times for one name, once before its retries
                // and once in each of three, so the warning is kept to the first.
                if (!_refused_names.contains(name)) {
                    _refused_names.append(name);
                    _log_text_line(QStringLiteral("[WARN] Single-instance channel '") + name +
                                   QStringLiteral("' is not this user's: ") + *refusal +
                                   QStringLiteral("; nothing was handed over to it."));
                }
                socket->abort();
                return false;
            }
            // The grant goes out before the request, so that the receiver already has it when it
            // reads the message and raises its window.
            _allow_foreground_for_server(*socket);
            try {
                socket->write(_single_instance_request_message(media_path));
                socket->flush();
                // A busy receiver (its window loading a file) may take the
                // request later than at once: a Windows pipe's write ends only
                // when the receiver reads, and the abort below would drop it.
                QDeadlineTimer written(kRequestWriteWaitMs);
                // The time left can run out between the check and the call, so the wait is kept at
                // 1 ms or more. A failed wait, as after a disconnect, ends the loop as well.
                while (socket->bytesToWrite() > 0 && !written.hasExpired() &&
                       socket->waitForBytesWritten(
                           int(std::max<qint64>(1, written.remainingTime())))) {
                }
                if (socket->bytesToWrite() > 0)
                    _log_text_line(QStringLiteral("[WARN] The running Purlo did not take the "
                                                  "request within ") +
                                   QString::number(kRequestWriteWaitMs / 1000) +
                                   QStringLiteral(" s."));
            } catch (...) {
            }
            // disconnectFromServer() closes only after pending data is written, so up to 2 s are
            // given for that. A socket that is already unconnected has nothing to wait for.
            try {
                socket->disconnectFromServer();
                if (socket->state() != QLocalSocket::UnconnectedState)
                    socket->waitForDisconnected(2000);
            } catch (...) {
            }
            // Set even when the write timed out: a Purlo of this user is there, only busy, and a
            // second one must not start beside it.
            result = true;
        }
    } catch (...) {
        result = false;
    }
    try {
        socket->abort();
    } catch (...) {
    }
    return result;
}

bool SingleInstanceChannel::request_existing_activation(int timeout_ms,
                                                        const std::optional<QString> &media_path)
{
    // Stops at the first name that answers, so one request is not delivered twice.
    for (const QString &name : _server_names) {
        if (_request_existing_activation_for(name, timeout_ms, media_path))
            return true;
    }
    return false;
}

// True means this process now serves one of the names. False with existing_instance_detected()
// means that the request, with media_path, went to another Purlo; false without it means that no
// channel could be had at all.
bool SingleInstanceChannel::start_listening(const std::optional<QString> &media_path)
{
    // Cleared first, so that the flag speaks of this call and not of an earlier one.
    _existing_instance_detected = false;
    QStringList failures;
    for (qsizetype idx = 0; idx < _server_names.size(); ++idx) {
        const QString &name = _server_names.at(idx);
        auto *server = new QLocalServer(this);
        // Only this user may connect: another user must not drive the window.
        server->setSocketOptions(QLocalServer::UserAccessOption);
        // Before listen: on Windows a sender that connects while listen makes
        // its pipes is announced from inside listen, and never again.
        connect(server, &QLocalServer::newConnection, this,
                [this, server] { _on_new_connection(*server); });
        QString first_err;
        qintptr early = 0;
        if (!listen_exclusive(*server, name, first_err, early)) {
            // The holder is asked before anything is removed. Only when nobody of this account
            // answers does the name go on to the retries below.
            if (_request_existing_activation_for(name, 350, media_path)) {
                _existing_instance_detected = true;
                _log_text_line(QStringLiteral(
                    "Single-instance listen raced with another instance; activation sent."));
                return false;
            }
            QString last_err = first_err;
            // The pauses grow from 150 to 300 and 450 ms, 900 ms in all for a name, besides the
            // time spent connecting.
            for (int attempt = 1; attempt <= 3; ++attempt) {
                // On Unix this deletes the socket file that a crashed process left behind, without
                // which listen_exclusive would fail each time.
                QLocalServer::removeServer(name);
                QThread::msleep(150UL * ulong(attempt));
                if (listen_exclusive(*server, name, last_err, early)) {
                    _log_text_line(QStringLiteral("Single-instance listen recovered on retry ") +
                                   QString::number(attempt) + QLatin1Char('.'));
                    break;
                }
                // Another start may have claimed the name during the pause, so it is asked again
                // before the next removal.
                if (_request_existing_activation_for(name, 450, media_path)) {
                    _existing_instance_detected = true;
                    _log_text_line(QStringLiteral(
                        "Single-instance became available during retry; activation sent."));
                    return false;
                }
            }
            // Tells a retry that succeeded and broke out of the loop from three that failed.
            if (!server->isListening()) {
                failures.append(name + QStringLiteral(": first='") + first_err +
                                QStringLiteral("' last='") + last_err + QLatin1Char('\''));
                if (idx + 1 < _server_names.size())
                    _log_text_line(QStringLiteral("[WARN] Single-instance channel '") + name +
                                   QStringLiteral("' unavailable; trying fallback channel."));
                continue;
            }
        }
        // This sender connected before the QLocalServer had instances of its own, so newConnection
        // will not announce it. Its handle is wrapped here and read like the others.
        if (early) {
            auto *socket = new QLocalSocket(this);
            socket->setSocketDescriptor(early);
            _read_request(socket);
        }
        if (idx > 0)
            _log_text_line(QStringLiteral("[WARN] Single-instance fallback channel active: '") +
                           name + QLatin1Char('\''));
        return true;
    }
    if (!failures.isEmpty())
        _log_text_line(QStringLiteral("[WARN] Single-instance server listen failed: ") +
                       failures.join(QStringLiteral("; ")));
    return false;
}

void SingleInstanceChannel::stop_listening()
{
    // Servers whose listen failed are children too, and closing them does nothing. Connections
    // already handed out are not cut off, so a request being read can still finish.
    for (QLocalServer *server : findChildren<QLocalServer *>(Qt::FindDirectChildrenOnly))
        server->close();
}

int SingleInstanceChannel::consume_pending_activations()
{
    // Opens count as activations as well: two bare requests and one with a file give 3 here and
    // one path in consume_pending_media_paths(). Emptying one queue leaves the other as it is.
    const int count = _pending_activations;
    _pending_activations = 0;
    return count;
}

QStringList SingleInstanceChannel::consume_pending_media_paths()
{
    QStringList paths;
    paths.swap(_pending_media_paths);
    return paths;
}

void SingleInstanceChannel::_on_new_connection(QLocalServer &server)
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (server.hasPendingConnections()) {
        QLocalSocket *socket = server.nextPendingConnection();
        if (!socket)
            return;
        _read_request(socket);
    }
}

// A request is read to its line feed, the sender's disconnect or the time
// limit, without holding the event loop: a sender slowed by a busy machine
// may write its path well after it connected, and a single short wait would
// take its hand-off for a bare activation.
void SingleInstanceChannel::_read_request(QLocalSocket *socket)
{
    // The buffer and the flag are shared by the lambdas below, which run long after this method
    // has returned.
    auto payload = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    // The socket can be deleted before its last callback, for instance together with the server
    // that owns it.
    QPointer<QLocalSocket> guarded(socket);
    // Line feed, size limit, disconnect and timer can each end a request, and the flag lets only
    // the first count. It is set before _take_request because a slot there may run an event loop,
    // in which another of them arrives.
    const auto finish = [this, guarded, payload, done] {
        if (*done || !guarded)
            return;
        *done = true;
        try {
            payload->append(guarded->readAll());
        } catch (...) {
        }
        _take_request(*payload);
        try {
            guarded->disconnectFromServer();
            guarded->deleteLater();
        } catch (...) {
        }
    };
    const auto take_available = [guarded, payload, finish] {
        if (!guarded)
            return;
        try {
            payload->append(guarded->readAll());
        } catch (...) {
        }
        // Above 65536 bytes without a line feed the reading ends too, so a peer cannot make the
        // buffer grow on. What has come is then judged as it is.
        if (payload->contains('\n') || payload->size() > kRequestLimitBytes)
            finish();
    };
    connect(socket, &QLocalSocket::readyRead, this, take_available);
    connect(socket, &QLocalSocket::disconnected, this, finish);
    // With the socket as context, the timer is dropped when the socket is deleted.
    QTimer::singleShot(kRequestWaitMs, socket, finish);
    // Bytes that came before the connects above raise no further readyRead, so they are fetched by
    // hand.
    take_available();
    // Likewise, a sender that has already left gives no more disconnected signal; without this its
    // request would wait for the 5 s timer.
    if (guarded && !*done && guarded->state() == QLocalSocket::UnconnectedState)
        finish();
}

void SingleInstanceChannel::_take_request(const QByteArray &payload)
{
    const std::optional<QString> path = _media_path_from_single_instance_message(payload);
    // The count and the path are stored before either signal, so a slot that calls the consume
    // methods already finds this request.
    _pending_activations += 1;
    if (path)
        _pending_media_paths.append(*path);
    emit activation_requested();
    if (path)
        emit media_open_requested(*path);
}

} // namespace purlo

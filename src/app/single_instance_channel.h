#pragma once

// One running Purlo per user: a later start hands its request (bring the
// window forward, or open a media file) to the running one over a local
// socket in the user's own runtime folder (a named pipe on Windows), and
// ends. It hands it only to a process of its own account.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace purlo {

// The first non-empty of LOGNAME, USER, LNAME and USERNAME; "" when none.
QString _single_instance_user_name();

// The per-user folder of the channel socket and the fallback lock:
// $XDG_RUNTIME_DIR when set, else the private temporary base.
QString _single_instance_runtime_folder();

// "purlo_" and 16 hex digits of a SHA-1 over the application, the user and
// the install.
QString _single_instance_server_name();
// The socket paths to try, in order (Linux: the base name in the runtime
// folder only).
QStringList _single_instance_server_candidates();

// "activate\n", or the open-media JSON object and a line feed.
QByteArray
_single_instance_request_message(const std::optional<QString> &media_path = std::nullopt);
// The media path a received request asks to open, or none.
std::optional<QString> _media_path_from_single_instance_message(const QByteArray &payload);

// The extension with its dot, as splitext finds it: leading dots of the
// name do not count.
QString _splitext_suffix(const QString &path);

// The first argument naming an existing supported media file, absolute and
// resolved; none given: the process arguments after the program path. A
// relative one is taken from `start_dir` (the folder the program was started
// in) when given, else from the current folder.
std::optional<QString>
_explorer_media_from_startup_args(const std::optional<QStringList> &argv = std::nullopt,
                                  const QString &start_dir = QString());

// On Windows: lets the process serving the connected pipe take the
// foreground, as the window a request brings forward must; its process id,
// or 0 when nothing was allowed (always elsewhere).
unsigned long _allow_foreground_for_server(const QLocalSocket &socket);

class SingleInstanceChannel : public QObject
{
    Q_OBJECT
public:
    // `server_names`: one text, or a list or set of values; anything else
    // gives no names (and so one empty name).
    explicit SingleInstanceChannel(const QVariant &server_names, QObject *parent = nullptr);

    bool _request_existing_activation_for(const QString &server_name, int timeout_ms = 500,
                                          const std::optional<QString> &media_path = std::nullopt);
    bool request_existing_activation(int timeout_ms = 500,
                                     const std::optional<QString> &media_path = std::nullopt);
    bool start_listening(const std::optional<QString> &media_path = std::nullopt);
    // Takes no more requests: a later start then finds no Purlo and makes its own window.
    void stop_listening();
    bool existing_instance_detected() const { return _existing_instance_detected; }
    int consume_pending_activations();
    QStringList consume_pending_media_paths();

    const QStringList &server_names() const { return _server_names; }

signals:
    void activation_requested();
    void media_open_requested(const QString &path);

private:
    void _on_new_connection(QLocalServer &server);
    void _read_request(QLocalSocket *socket);
    void _take_request(const QByteArray &payload);

    // A request is one short line; a peer that sends nothing is let go.
    static constexpr int kRequestWaitMs = 5000;
    // How long a sender waits for the running Purlo to take its request.
    static constexpr int kRequestWriteWaitMs = 20000;
    static constexpr qsizetype kRequestLimitBytes = 64 * 1024;

    QStringList _server_names;
    int _pending_activations = 0;
    QStringList _pending_media_paths;
    bool _existing_instance_detected = false;
    // Names served by another account, logged once each.
    QStringList _refused_names;
};

} // namespace purlo

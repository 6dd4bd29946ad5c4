#pragma once

// Only this user's Purlo takes this user's requests. A sender asks who serves
// the name it reached before it writes or passes anything on; on Windows,
// where pipe names are the machine's, the first instance also makes the name
// its own, so that no other account can serve it beside this one.

#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace purlo {

// The account's SID as text ("S-1-5-21-..."); "" when it cannot be read, and
// always elsewhere than on Windows.
QString _single_instance_user_sid();

// Why the process serving the other end of `socket` is not this user's: it
// runs as another account, or who runs it cannot be told. None when it runs
// as this user.
std::optional<QString> _single_instance_server_refusal(const QLocalSocket &socket);

#ifdef Q_OS_WIN
// Listens on pipe `name` as its first instance: the pipe is made with
// FILE_FLAG_FIRST_PIPE_INSTANCE and an access list for this user only before
// `server` adds its own instances, so a name that exists already (another
// account's or another Purlo's) fails as a bound socket does on Linux. A
// sender that reached the first instance before `server` listened is returned
// in `early` (a pipe handle for QLocalSocket::setSocketDescriptor), else 0.
bool _listen_as_first_pipe_instance(QLocalServer &server, const QString &name, QString &error,
                                    qintptr &early);
#endif

} // namespace purlo

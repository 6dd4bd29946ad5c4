/*
 * Tells whether the process at the other end of a channel runs as this user, and on Windows claims
 * a pipe name for this account alone. The check takes the peer's identity from the system, not
 * from anything the peer sends, and an identity that cannot be read counts as a refusal. The claim
 * makes the first pipe instance itself, lets QLocalServer add its own to it, and gives the first
 * one up once they exist, unless a sender is already on it.
 */
#include "app/single_instance_owner.h"

#include <QLocalServer>
#include <QLocalSocket>

#ifdef Q_OS_WIN
#include "runtime/platform_win.h"
#include "runtime/user_sid.h"
#include "runtime/windows_api.h"

#include <sddl.h>

#include <iterator>
#include <string>
#include <vector>
#elif defined(Q_OS_LINUX)
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace purlo {

namespace {

#ifdef Q_OS_WIN
QString sid_text(std::vector<BYTE> &sid)
{
    LPWSTR text = nullptr;
    // The system allocates the text, so it is copied into the QString and then released with
    // LocalFree. An empty SID or a failed conversion gives "".
    if (sid.empty() || !::ConvertSidToStringSidW(sid.data(), &text))
        return {};
    const QString made = QString::fromWCharArray(text);
    ::LocalFree(text);
    return made;
}

// "DOMAIN\name (S-1-5-...)", or the SID alone when it names no known account.
QString account_text(std::vector<BYTE> &sid)
{
    wchar_t name[256];
    wchar_t domain[256];
    DWORD name_size = DWORD(std::size(name));
    DWORD domain_size = DWORD(std::size(domain));
    SID_NAME_USE use;
    const QString text = sid_text(sid);
    // A name too long for the buffers fails here as an unknown account does, and the SID stands
    // alone.
    if (!::LookupAccountSidW(nullptr, sid.data(), name, &name_size, domain, &domain_size, &use))
        return text;
    // After a successful lookup the sizes hold the lengths without the closing null, so they can
    // be used as they are.
    const QString account = QString::fromWCharArray(name, int(name_size));
    return (domain_size ? QString::fromWCharArray(domain, int(domain_size)) + u'\\' + account
                        : account) +
           QStringLiteral(" (") + text + u')';
}

// As QLocalServer names its pipe.
std::wstring full_pipe_name(const QString &name)
{
    // "purlo_x" becomes "\\.\pipe\purlo_x", and a name that has the prefix already is kept. It
    // must match what QLocalServer makes of the same name, or its instances would belong to
    // another pipe.
    const QString prefix = QStringLiteral("\\\\.\\pipe\\");
    return (name.startsWith(prefix) ? name : prefix + name).toStdWString();
}
#endif

} // namespace

QString _single_instance_user_sid()
{
#ifdef Q_OS_WIN
    std::vector<BYTE> sid = process_user_sid(::GetCurrentProcess());
    return sid_text(sid);
#else
    return {};
#endif
}

std::optional<QString> _single_instance_server_refusal(const QLocalSocket &socket)
{
#ifdef Q_OS_WIN
    ULONG pid = 0;
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    if (!pipe || pipe == INVALID_HANDLE_VALUE || !::GetNamedPipeServerProcessId(pipe, &pid) ||
        pid == 0)
        return QStringLiteral("the process serving it cannot be found");
    const QString process_text = QStringLiteral("process ") + QString::number(pid);
    // The limited query right is enough to look up the account and is granted for more processes
    // than full query access.
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    std::vector<BYTE> server = process_user_sid(process);
    if (process)
        ::CloseHandle(process);
    std::vector<BYTE> own = process_user_sid(::GetCurrentProcess());
    // An unreadable account on either side is a refusal: without both SIDs nothing shows that they
    // are equal.
    if (server.empty() || own.empty())
        return QStringLiteral("the account of ") + process_text +
               QStringLiteral(", which serves it, cannot be read");
    if (!::EqualSid(server.data(), own.data()))
        return process_text + QStringLiteral(", which serves it, runs as ") + account_text(server);
    return std::nullopt;
#elif defined(Q_OS_LINUX)
    ucred peer{};
    socklen_t size = sizeof peer;
    const qintptr fd = socket.socketDescriptor();
    // The kernel fills in these credentials itself. A shorter answer than the whole structure is
    // not used.
    if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return QStringLiteral("the process serving it cannot be found");
    // The peer's uid is an effective one, so it is compared with geteuid() and not with the real
    // user id.
    if (peer.uid != ::geteuid())
        return QStringLiteral("process ") + QString::number(peer.pid) +
               QStringLiteral(", which serves it, runs as user id ") + QString::number(peer.uid);
    return std::nullopt;
#else
    Q_UNUSED(socket);
    return std::nullopt;
#endif
}

#ifdef Q_OS_WIN
bool _listen_as_first_pipe_instance(QLocalServer &server, const QString &name, QString &error,
                                    qintptr &early)
{
    early = 0;
    // The access list below names this SID, so without it no pipe is made.
    const QString sid = _single_instance_user_sid();
    if (sid.isEmpty()) {
        error = QStringLiteral("this user's account cannot be read");
        return false;
    }
    // Full access for this account, and for no one else.
    const std::wstring sddl = (QStringLiteral("D:P(A;;GA;;;") + sid + u')').toStdWString();
    // Allocated by the conversion and needed until the pipe is made, then released with LocalFree.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        error = windows_error_message(::GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    const std::wstring pipe = full_pipe_name(name);
    // The kind of instance QLocalServer makes, so that its own join this one.
    HANDLE first = ::CreateNamedPipeW(
        pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 3000,
        &attributes);
    // Read before LocalFree, which may itself change the last error.
    const DWORD made = ::GetLastError();
    ::LocalFree(descriptor);
    if (first == INVALID_HANDLE_VALUE) {
        // With FILE_FLAG_FIRST_PIPE_INSTANCE, access denied is the answer for a name that exists
        // already, so the text says so.
        error = made == ERROR_ACCESS_DENIED ? QStringLiteral("the pipe exists already (") +
                                                  windows_error_message(made) + u')'
                                            : windows_error_message(made);
        return false;
    }
    // Until QLocalServer's instances exist this is the only one, and a sender
    // that reached it would wait for a reader that never comes: this process
    // holds it meanwhile, unless a sender was quicker.
    HANDLE self = ::CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    const bool listening = server.listen(name);
    if (!listening)
        error = server.errorString().trimmed();
    // Peeking fails on an instance without a client. Success here, when this process could not
    // connect itself, therefore means that a sender holds it. The handle stays open and passes to
    // the caller, which must read and close it.
    if (self == INVALID_HANDLE_VALUE && listening &&
        ::PeekNamedPipe(first, nullptr, 0, nullptr, nullptr, nullptr)) {
        early = reinterpret_cast<qintptr>(first);
        return true;
    }
    // When listening, QLocalServer's instances keep the name alive after these handles close. When
    // listen failed, closing them gives the name up, so that a retry can claim it as first again.
    if (self != INVALID_HANDLE_VALUE)
        ::CloseHandle(self);
    ::CloseHandle(first);
    return listening;
}
#endif

} // namespace purlo

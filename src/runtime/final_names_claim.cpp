/*
 * Claims final file names against other claimants, in this process or another, by holding a system
 * lock for each: a named mutex per name on Windows, a flock on the containing folder elsewhere.
 * take() turns names into lock keys and waits for each in turn, while try_take() tries one name
 * once. Both go through try_lock(), and the claim owns the resulting Held objects, whose
 * destruction releases the locks. Where locking is unsupported, the claim is still granted and the
 * reason is kept in `unheld_`.
 */
#include "runtime/final_names_claim.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <stdexcept>
#include <utility>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"

#include <QSet>

#include <mutex>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace purlo {

namespace {

// Busy is worth another try later; Unsupported means no lock can be had here, so callers go on
// without one.
enum class Try { Held, Busy, Unsupported };

} // namespace

#ifdef Q_OS_WIN

namespace {

// The names this process holds: a mutex is its thread's again and again, so a
// second claim here is told apart before the system is asked.
std::mutex &held_here_mutex()
{
    static std::mutex m;
    return m;
}

QSet<QString> &held_here()
{
    static QSet<QString> keys;
    return keys;
}

} // namespace

// ReleaseMutex works only for the owning thread, so a claim has to be destroyed on the thread that
// took it.
struct FinalNamesClaim::Held
{
    HANDLE mutex = nullptr;
    QString key;
    ~Held()
    {
        if (!mutex)
            return;
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        std::lock_guard lock(held_here_mutex());
        held_here().remove(key);
    }
};

namespace {

// The name's mutex, one for every session of the machine; its holder's end
// (a kill included) lets it go.
QString lock_key(const QString &final_path)
{
    // Different spellings of one path, in case, separators or "..", have to give the same key. The
    // hash keeps the mutex name short and free of backslashes, which are not allowed after the
    // "Global\" prefix.
    const QByteArray path =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(final_path).absoluteFilePath()))
            .toLower()
            .toUtf8();
    return QStringLiteral("Global\\Purlo-final-name-") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex());
}

Try try_lock(const QString &key, std::unique_ptr<FinalNamesClaim::Held> &out, QString *reason)
{
    std::lock_guard lock(held_here_mutex());
    if (held_here().contains(key))
        return Try::Busy;
    // Created without ownership, so a new mutex and one that already existed are both won through
    // the wait below.
    const HANDLE m = CreateMutexW(nullptr, FALSE, key.toStdWString().c_str());
    if (!m) {
        if (reason)
            *reason = QStringLiteral("system error %1").arg(GetLastError());
        return Try::Unsupported;
    }
    const DWORD r = WaitForSingleObject(m, 0);
    // An abandoned mutex, whose owner ended without releasing it, still passes to this thread and
    // counts as held.
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
        out = std::make_unique<FinalNamesClaim::Held>();
        out->mutex = m;
        out->key = key;
        held_here().insert(key);
        return Try::Held;
    }
    CloseHandle(m);
    return Try::Busy;
}

} // namespace

#else

struct FinalNamesClaim::Held
{
    int fd = -1;
    ~Held()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

// The folder that holds the name: a lock on it leaves nothing beside the
// user's files, and the system drops it with its holder.
QString lock_key(const QString &final_path)
{
    // Coarser than the Windows key: two different names in one folder share a lock and exclude
    // each other.
    return QDir::cleanPath(QFileInfo(final_path).absolutePath());
}

Try try_lock(const QString &key, std::unique_ptr<FinalNamesClaim::Held> &out, QString *reason)
{
    // O_CLOEXEC keeps a started program from inheriting the descriptor, which would hold the lock
    // beyond this claim. A folder that cannot be opened throws instead of counting as unsupported.
    const int fd = ::open(QFile::encodeName(key).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(QStringLiteral("Could not claim the final names in %1: %2")
                                     .arg(QDir::toNativeSeparators(key),
                                          QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
    // flock belongs to the opened descriptor, so a second claim in this same process is refused as
    // well and no table of held names is needed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        out = std::make_unique<FinalNamesClaim::Held>();
        out->fd = fd;
        return Try::Held;
    }
    // Saved because close() may change errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK || error == EINTR)
        return Try::Busy;
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(error));
    return Try::Unsupported;
}

} // namespace

#endif

// Popping one by one fixes the order, which a vector's own destructor does not promise.
FinalNamesClaim::~FinalNamesClaim()
{
    // Let go in the reverse order of taking.
    while (!held_.empty())
        held_.pop_back();
}

std::unique_ptr<FinalNamesClaim>
FinalNamesClaim::take(const QStringList &finals, const std::function<bool()> &stopping,
                      const std::function<void(const QString &)> &waiting)
{
    std::vector<std::pair<QString, QString>> locks; // key, a name it holds
    for (const QString &f : finals) {
        if (f.isEmpty())
            continue;
        const QString key = lock_key(f);
        // A repeated key would find the lock busy through this very claim and wait forever.
        // Outside Windows, /a/x, /a/y and /b/z give two locks, /a (named by /a/x) and /b.
        if (std::none_of(locks.begin(), locks.end(), [&](const auto &l) { return l.first == key; }))
            locks.emplace_back(key, f);
    }
    // With one common order, two claimants that want overlapping sets cannot each hold a lock the
    // other is waiting for.
    std::sort(locks.begin(), locks.end());
    std::unique_ptr<FinalNamesClaim> claim(new FinalNamesClaim);
    bool told = false;
    for (const auto &[key, name] : locks) {
        for (;;) {
            std::unique_ptr<Held> held;
            QString reason;
            const Try t = try_lock(key, held, &reason);
            if (t == Try::Held) {
                claim->held_.push_back(std::move(held));
                break;
            }
            if (t == Try::Unsupported) {
                claim->unheld_ << QStringLiteral("%1 could not be locked: %2")
                                      .arg(QDir::toNativeSeparators(name), reason);
                break;
            }
            // `waiting` is called once per take() at most, with the first name found busy, even if
            // later locks are busy too.
            if (!told && waiting) {
                told = true;
                waiting(name);
            }
            // Asked only after a busy try. Returning null destroys the partial claim and so frees
            // the locks already taken.
            if (stopping && stopping())
                return nullptr;
            QThread::msleep(50);
        }
    }
    return claim;
}

// Null means busy and nothing else; an unsupported lock still returns a claim, one that holds
// nothing.
std::unique_ptr<FinalNamesClaim> FinalNamesClaim::try_take(const QString &final_path)
{
    std::unique_ptr<Held> held;
    QString reason;
    std::unique_ptr<FinalNamesClaim> claim(new FinalNamesClaim);
    switch (try_lock(lock_key(final_path), held, &reason)) {
    case Try::Held:
        claim->held_.push_back(std::move(held));
        return claim;
    case Try::Unsupported:
        claim->unheld_ << reason;
        return claim;
    case Try::Busy:
        break;
    }
    return nullptr;
}

} // namespace purlo

#include "runtime/final_names_claim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <stdexcept>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace purlo {

namespace {

enum class Try { Held, Busy, Unsupported };

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

#ifdef Q_OS_WIN

struct FinalNamesClaim::Held
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Held()
    {
        // Closing the only handle removes the file.
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

namespace {

Try try_lock(const QString &lock_path, std::unique_ptr<FinalNamesClaim::Held> &out,
             QString *reason)
{
    // Open for no one else, and gone with its last handle: a killed holder
    // leaves nothing.
    const HANDLE h = CreateFileW(shown(lock_path).toStdWString().c_str(),
                                 GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        out = std::make_unique<FinalNamesClaim::Held>();
        out->handle = h;
        return Try::Held;
    }
    const DWORD error = GetLastError();
    // Held, or being removed by the holder that just let go (denied while it
    // is still there; a folder closed to this user denies it too).
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
        (error == ERROR_ACCESS_DENIED && QFileInfo::exists(lock_path)))
        return Try::Busy;
    if (reason)
        *reason = QStringLiteral("system error %1").arg(error);
    return Try::Unsupported;
}

} // namespace

#else

struct FinalNamesClaim::Held
{
    int fd = -1;
    QByteArray path;
    ~Held()
    {
        if (fd < 0)
            return;
        // Removed while held: a waiter that opened it finds on its turn that
        // the name no longer leads to it, and tries again.
        if (!path.isEmpty())
            ::unlink(path.constData());
        ::close(fd);
    }
};

namespace {

Try try_lock(const QString &lock_path, std::unique_ptr<FinalNamesClaim::Held> &out,
             QString *reason)
{
    const QByteArray path = QFile::encodeName(lock_path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            throw std::runtime_error(QStringLiteral("Could not claim %1: %2")
                                         .arg(shown(lock_path),
                                              QString::fromLocal8Bit(std::strerror(errno)))
                                         .toStdString());
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK || error == EINTR)
                return Try::Busy;
            if (reason)
                *reason = QString::fromLocal8Bit(std::strerror(error));
            // The file stays for no one: it is ours and holds nothing.
            ::unlink(path.constData());
            return Try::Unsupported;
        }
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            out = std::make_unique<FinalNamesClaim::Held>();
            out->fd = fd;
            out->path = path;
            return Try::Held;
        }
        // Its holder removed it before letting go: the name is free again.
        ::close(fd);
    }
    return Try::Busy;
}

} // namespace

#endif

FinalNamesClaim::~FinalNamesClaim()
{
    // Let go in the reverse order of taking.
    while (!held_.empty())
        held_.pop_back();
}

QString FinalNamesClaim::lock_path_of(const QString &final_path)
{
    return QFileInfo(final_path).absoluteFilePath() + QStringLiteral(".purlo-lock");
}

std::unique_ptr<FinalNamesClaim>
FinalNamesClaim::take(const QStringList &finals, const std::function<bool()> &stopping,
                      const std::function<void(const QString &)> &waiting,
                      const std::function<void(const QString &)> &before_each)
{
    QStringList locks;
    for (const QString &f : finals)
        if (!f.isEmpty() && !locks.contains(lock_path_of(f)))
            locks << lock_path_of(f);
    std::sort(locks.begin(), locks.end());
    std::unique_ptr<FinalNamesClaim> claim(new FinalNamesClaim);
    bool told = false;
    for (const QString &lock : locks) {
        if (before_each)
            before_each(lock);
        for (;;) {
            std::unique_ptr<Held> held;
            QString reason;
            const Try t = try_lock(lock, held, &reason);
            if (t == Try::Held) {
                claim->held_.push_back(std::move(held));
                break;
            }
            if (t == Try::Unsupported) {
                claim->unheld_ << QStringLiteral("%1 could not be locked: %2")
                                      .arg(shown(lock), reason);
                break;
            }
            if (!told && waiting) {
                told = true;
                waiting(lock.chopped(int(sizeof(".purlo-lock") - 1)));
            }
            if (stopping && stopping())
                return nullptr;
            QThread::msleep(50);
        }
    }
    return claim;
}

std::unique_ptr<FinalNamesClaim> FinalNamesClaim::try_take(const QString &final_path)
{
    std::unique_ptr<Held> held;
    QString reason;
    std::unique_ptr<FinalNamesClaim> claim(new FinalNamesClaim);
    switch (try_lock(lock_path_of(final_path), held, &reason)) {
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

bool FinalNamesClaim::remove_if_left(const QString &lock_path)
{
    if (!QFileInfo::exists(lock_path) || !lock_path.endsWith(QLatin1String(".purlo-lock")))
        return false;
    std::unique_ptr<Held> held;
    try {
        if (try_lock(lock_path, held, nullptr) != Try::Held)
            return false;
    } catch (const std::runtime_error &) {
        return false;
    }
    held.reset();
    return !QFileInfo::exists(lock_path);
}

} // namespace purlo

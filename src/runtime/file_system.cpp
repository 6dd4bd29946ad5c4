/*
 * Queries, replaces and syncs files through POSIX calls, with links followed in some and not in
 * others. The identity text and the sync observer are built on every platform, the rest only
 * outside Windows. All three sync functions tell the observer first and then end in the same fsync
 * step, so a test sees the order of syncs.
 */
#include "runtime/file_system.h"

#include <QFileDevice>

#include <functional>

namespace purlo {

// `file` has a colon of its own: "2049:77" with 10 bytes and 5000000020 ns gives
// "2049:77:10:5000000020", four fields rather than three.
QString FileIdentity::text() const
{
    return QStringLiteral("%1:%2:%3").arg(file).arg(size).arg(modified_ns);
}

namespace {

std::function<void(const QString &)> &sync_observer()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

} // namespace

void _set_sync_observer_for_tests(std::function<void(const QString &)> observer)
{
    sync_observer() = std::move(observer);
}

void _observe_sync(const QString &path)
{
    if (sync_observer())
        sync_observer()(path);
}

} // namespace purlo

// The Windows form lives in file_system_win.cpp.
#ifndef Q_OS_WIN

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace purlo {

namespace {

FileTime file_time(const struct timespec &t)
{
    return {qint64(t.tv_sec), qint64(t.tv_nsec)};
}

} // namespace

std::optional<FileStatus> file_status(const QString &path, QString *error)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    // Filled by position, modified before accessed as FileStatus declares them; swapped times
    // would still compile.
    return FileStatus{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                      file_time(st.st_mtim), file_time(st.st_atim)};
}

std::optional<FileIdentity> file_identity(const QString &path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)),
                        qint64(st.st_size), file_time(st.st_mtim).total_ns()};
}

namespace {

bool synced(int fd, QString *error)
{
    // A file system without the request (some FUSE ones) has nothing more to give.
    if (::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool sync_opened(const QString &path, int flags, QString *error)
{
    // Told before the open, so a path that then fails to open is reported too.
    _observe_sync(path);
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The reason is read from errno inside synced(), before close() can overwrite it.
    const bool ok = synced(fd, error);
    ::close(fd);
    return ok;
}

} // namespace

bool sync_file(QFileDevice &file, QString *error)
{
    // fsync sees only what has reached the kernel, so Qt's own buffer has to be emptied first.
    if (!file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    _observe_sync(file.fileName());
    return synced(file.handle(), error);
}

bool sync_file_at(const QString &path, QString *error)
{
    return sync_opened(path, O_RDONLY, error);
}

bool sync_folder(const QString &dir, QString *error)
{
    // O_DIRECTORY makes the open fail when `dir` names something other than a folder.
    return sync_opened(dir, O_RDONLY | O_DIRECTORY, error);
}

bool path_entry_exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// When `src` cannot be read, `dst` stays untouched. The mask drops the file type and keeps the
// setuid, setgid and sticky bits: 0100755 becomes 0755.
void copy_file_mode_and_times(const QString &src, const QString &dst)
{
    struct stat st
    {
    };
    const QByteArray s = QFile::encodeName(src);
    const QByteArray d = QFile::encodeName(dst);
    if (::stat(s.constData(), &st) != 0)
        return;
    ::chmod(d.constData(), st.st_mode & 07777);
    // utimensat takes the access time first, then the modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, d.constData(), times, 0);
}

bool replace_file(const QString &from, const QString &to, QString *error)
{
    // rename does not cross file systems: there it fails and `to` stays as it was.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

std::optional<QString> folder_write_problem(const QString &dir)
{
    // A new entry needs both write and search permission on the folder; nothing is created to find
    // out.
    if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0)
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace purlo

#endif

/*
 * Opens a file whose writes the system places at its end, and repeats partial writes until all
 * bytes are out. On Windows, write() holds a lock around write_all(), so the pieces of one text
 * stay together among appenders that take the same lock; elsewhere O_APPEND positions each system
 * write.
 */
#include "runtime/append_file.h"

#include "runtime/windows_api.h"

#include <QDir>
#include <QFile>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace purlo {

namespace {

constexpr std::intptr_t kClosed = -1;

} // namespace

std::unique_ptr<AppendFile> AppendFile::open(const QString &path)
{
#ifdef Q_OS_WIN
    // Sharing for delete lets others rename or remove the file while it is open here.
    const HANDLE h = ::CreateFileW(
        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
        // Read access only for the lock below; no write access but appending.
        FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::unique_ptr<AppendFile>(new AppendFile(reinterpret_cast<std::intptr_t>(h)));
#else
    // O_CLOEXEC keeps the descriptor out of programs that are started later.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<AppendFile>(new AppendFile(fd));
#endif
}

AppendFile::~AppendFile()
{
    close();
}

bool AppendFile::is_open() const
{
    return handle_ != kClosed;
}

bool AppendFile::write(const QByteArray &bytes)
{
    if (!is_open())
        return false;
#ifdef Q_OS_WIN
    // Every appender takes one byte far past any end as a lock: Wine's
    // append-only handles seek and write in two steps.
    OVERLAPPED region{};
    region.Offset = 0xFFFFFFFEu;
    region.OffsetHigh = 0x7FFFFFFFu;
    const bool locked = ::LockFileEx(reinterpret_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK,
                                     0, 1, 0, &region) != 0;
    // The bytes are written even when the lock was refused; the result tells only about the
    // writing.
    const bool ok = write_all(bytes);
    if (locked)
        ::UnlockFileEx(reinterpret_cast<HANDLE>(handle_), 0, 1, 0, &region);
    return ok;
#else
    return write_all(bytes);
#endif
}

bool AppendFile::write_all(const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
#ifdef Q_OS_WIN
        // Success with zero bytes counts as failure, since the loop would otherwise not advance.
        DWORD written = 0;
        if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), at, DWORD(left), &written, nullptr) ||
            written == 0)
            return false;
#else
        const ssize_t written = ::write(int(handle_), at, size_t(left));
        // An interrupted call wrote nothing and is repeated.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
#endif
        at += written;
        left -= qsizetype(written);
    }
    return true;
}

void AppendFile::close()
{
    if (!is_open())
        return;
#ifdef Q_OS_WIN
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    ::close(int(handle_));
#endif
    // Marks the handle as gone, so the destructor does not close it again after an explicit
    // close().
    handle_ = kClosed;
}

} // namespace purlo

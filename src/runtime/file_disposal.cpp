/*
 * Moves a file to the Trash or overwrites and deletes it, on systems other than Windows. Both
 * public functions check the path first, do the work, then use lstat to confirm that the name has
 * gone from its folder. Expected refusals are returned directly, while failed system calls in the
 * wipe are thrown and turned into a DisposalResult by failure().
 */
#include "runtime/file_disposal.h"

#include "model/python_semantics.h"
#include "runtime/trash_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

// The Windows Recycle Bin and wipe live in file_disposal_win.cpp.
#ifndef Q_OS_WIN
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace purlo {

namespace {

constexpr qint64 kDefaultChunk = 1048576;
// Lower bound for a block: a chunk_size of 100, or a negative one, still gives blocks of 4096
// bytes.
constexpr qint64 kSmallestBlock = 4096;

// The error number comes in as an argument, so the Qt calls made here cannot overwrite it. The
// error text and the path are filled in by a single arg call, so a path that itself contains "%3"
// is kept as it is.
std::runtime_error os_error(int err, const QString &path)
{
    return std::runtime_error(QStringLiteral("[Errno %1] %2: '%3'")
                                  .arg(err)
                                  .arg(QString::fromLocal8Bit(std::strerror(err)), path)
                                  .toStdString());
}

// A message that is empty after stripping gives way to `unknown`, so a failed result has a line to
// show.
DisposalResult failure(const std::exception &e, const char *unknown)
{
    const QString text = py::strip(QString::fromUtf8(e.what()));
    return {false, text.isEmpty() ? QString::fromLatin1(unknown) : text};
}

// stat follows links, so a link whose target is gone counts as missing, as does a path that cannot
// be looked up.
bool exists(const QByteArray &p)
{
    struct stat st;
    return ::stat(p.constData(), &st) == 0;
}

// This follows links too, so a link to a regular file passes here; the wipe makes its own check
// with lstat.
bool regular_file(const QByteArray &p)
{
    struct stat st;
    return ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Closes the descriptor when the scope is left, also by an exception; a negative value means there
// is nothing to close.
struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Writes all of `data`; a failed or empty write fails the wipe.
void write_fully(int fd, const char *data, qint64 n, const QString &path)
{
    qint64 done = 0;
    while (done < n) {
        // A write may take fewer bytes than asked: if 4096 of 10000 are taken, the next turn
        // writes 5904 from offset 4096. One interrupted by a signal before writing anything is
        // simply repeated.
        const ssize_t w = ::write(fd, data + done, size_t(n - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            throw os_error(errno, path);
        if (w == 0)
            throw std::runtime_error("The wipe could not write to the file.");
        done += w;
    }
}

// Qt tries one new name after another for the Trash's entry of a file as long
// as the entry cannot be made, whatever the reason, and so never returns when
// it cannot be made at all: a name too long for it (with the counter Qt may
// add), or a home Trash whose entries cannot be written.
std::optional<QString> trash_entry_problem(const QFileInfo &source, const QString &data_home)
{
    // The limit counts bytes of the encoded name, not characters, so accented letters may use up
    // more than one each.
    const qint64 name_bytes = QFile::encodeName(source.fileName()).size();
    long name_max = ::pathconf(QFile::encodeName(data_home).constData(), _PC_NAME_MAX);
    if (name_max <= 0)
        name_max = 255;
    // The longest addition allowed for is 15 bytes. With a limit of 255, a name of 240 bytes
    // passes and one of 241 is refused.
    const qint64 entry_bytes = name_bytes + qint64(std::strlen("-0000.trashinfo"));
    if (entry_bytes > name_max)
        return QStringLiteral("The file name is too long for the Trash (%1 bytes; the Trash "
                              "takes names of up to %2 bytes).")
            .arg(name_bytes)
            .arg(name_max - qint64(std::strlen("-0000.trashinfo")));
    const QString info = QDir(data_home).filePath(QStringLiteral("Trash/info"));
    struct stat file_st, home_st;
    // The home Trash matters only for a file on the same device as the data home, hence the
    // comparison of st_dev. An info folder that does not exist yet is no problem here, and a
    // failed stat skips the check.
    if (::stat(QFile::encodeName(source.absoluteFilePath()).constData(), &file_st) == 0 &&
        ::stat(QFile::encodeName(data_home).constData(), &home_st) == 0 &&
        file_st.st_dev == home_st.st_dev && QFileInfo(info).isDir() &&
        ::access(QFile::encodeName(info).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("The Trash folder %1 cannot be written to: %2")
            .arg(info, QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

} // namespace

DisposalResult _send_file_to_recycle_bin(const QString &path)
{
    try {
        const QByteArray p = QFile::encodeName(path);
        if (path.isEmpty() || !exists(p))
            return {false, QStringLiteral("File no longer exists.")};
        if (!regular_file(p))
            return {false, QStringLiteral("Only files can be recycled.")};
#ifndef Q_OS_WIN
        // Qt moves the file into the working folder when it cannot set up a
        // Trash; a data home that is no folder fails instead.
        const QString data_home =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data_home.isEmpty() || !QDir().mkpath(data_home) || !QFileInfo(data_home).isDir())
            return {false, QStringLiteral("The file could not be moved to the Trash.")};
#endif
        const QFileInfo source(path);
#ifndef Q_OS_WIN
        if (const std::optional<QString> problem = trash_entry_problem(source, data_home))
            return {false, *problem};
#endif
        // Both names are taken before the move, because canonicalFilePath returns an empty string
        // once the file is gone.
        const QStringList names{source.absoluteFilePath(), source.canonicalFilePath()};
        QString path_in_trash;
        if (!QFile::moveToTrash(path, &path_in_trash))
            return {false, QStringLiteral("The file could not be moved to the Trash.")};
        escape_trash_info_path(path_in_trash, names);
        struct stat st;
        // lstat looks at the entry itself, so a link left behind is noticed even if its target is
        // missing.
        if (::lstat(p.constData(), &st) == 0)
            return {false, QStringLiteral("Windows did not move the file.")};
        return {true, QString()};
    } catch (const std::exception &e) {
        return failure(e, "Unknown Recycle Bin error.");
    }
}

DisposalResult _secure_wipe_file_one_pass(const QString &path, std::optional<qint64> chunk_size)
{
    try {
        const QByteArray p = QFile::encodeName(path);
        if (path.isEmpty() || !exists(p))
            return {false, QStringLiteral("File no longer exists.")};
        struct stat lst;
        // A link is refused: wiping would overwrite its target and delete only the link.
        if (::lstat(p.constData(), &lst) != 0 || S_ISLNK(lst.st_mode) || !S_ISREG(lst.st_mode))
            return {false, QStringLiteral("Only files can be wiped.")};
        // The size read here fixes how many bytes are overwritten. An empty file has nothing to
        // overwrite and goes straight to the unlink.
        const qint64 size = qint64(lst.st_size);
        ::chmod(p.constData(), 0600);
        if (size > 0) {
            const qint64 chunk = chunk_size.value_or(0) == 0 ? kDefaultChunk : *chunk_size;
            const qint64 block = std::max(kSmallestBlock, chunk);
            // O_NOFOLLOW makes the open fail if the path has become a link since the lstat above.
            FdCloser f{::open(p.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)};
            if (f.fd < 0)
                throw os_error(errno, path);
            if (::lseek(f.fd, 0, SEEK_SET) < 0)
                throw os_error(errno, path);
            // Sized in 4-byte words, rounded up, and no larger than the file needs: for 10 bytes
            // it holds 3 words, of which 10 bytes are written.
            std::vector<quint32> buffer(size_t((std::min(block, size) + 3) / 4));
            qint64 remaining = size;
            while (remaining > 0) {
                const qint64 n = std::min(block, remaining);
                // The buffer is refilled for each block, so the random bytes are not repeated from
                // one block to the next.
                QRandomGenerator::system()->fillRange(buffer.data(), qsizetype((n + 3) / 4));
                write_fully(f.fd, reinterpret_cast<const char *>(buffer.data()), n, path);
                remaining -= n;
            }
            ::fsync(f.fd);
            const int fd = f.fd;
            // The guard gives up the descriptor before the explicit close, which is made here so
            // that its error can be reported; otherwise the descriptor would be closed twice.
            f.fd = -1;
            if (::close(fd) != 0)
                throw os_error(errno, path);
        }
        // Reached only after the overwrite and close succeeded; an earlier error leaves the file
        // under its name, possibly partly overwritten.
        if (::unlink(p.constData()) != 0)
            throw os_error(errno, path);
        struct stat after;
        if (::lstat(p.constData(), &after) == 0)
            return {false, QStringLiteral("Windows did not delete the wiped file.")};
        return {true, QString()};
    } catch (const std::exception &e) {
        return failure(e, "Unknown secure wipe error.");
    }
}

} // namespace purlo
#endif

/*
 * Writes report files without following a link put in the place of the file or its folder. The
 * folder is opened first and held, then the file is opened in it, made if missing, and checked
 * through its open handle before a byte is written. Failures come back as false or an invalid
 * handle. On Windows opening and writing are separate steps too, so a caller can keep a handle and
 * write through it later.
 */
#include "report_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace purlo::helper {

#ifdef Q_OS_WIN

namespace {

// Empty is INVALID_HANDLE_VALUE and not null, because that is what CreateFileW returns on failure.
struct Handle
{
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    bool valid() const { return h != INVALID_HANDLE_VALUE; }
};

// FILE_FLAG_OPEN_REPARSE_POINT: the entry itself; BACKUP_SEMANTICS: folders too.
HANDLE open_itself(const QString &path, DWORD access, DWORD share, DWORD disposition)
{
    return CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                       access, share, nullptr, disposition,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Also true when the entry cannot be examined. A file with a link count of 2 has a second name
// elsewhere, and writing here would change what is read there. Folders are not held to the count.
bool planted(HANDLE h, bool folder)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        return true;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return true;
    const bool is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return is_folder != folder || (!folder && info.nNumberOfLinks != 1);
}

} // namespace

void *_open_report_handle(const QString &path)
{
    // Held without delete sharing: the folder cannot be renamed or swapped
    // for a junction while the file is opened in it.
    Handle folder;
    folder.h = open_itself(QFileInfo(path).absolutePath(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!folder.valid() || planted(folder.h, true))
        return INVALID_HANDLE_VALUE;
    Handle file;
    // OPEN_ALWAYS makes a missing file but does not cut an existing one, whose content must stay
    // untouched until planted() has passed it.
    file.h = open_itself(path, GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS);
    if (!file.valid() || planted(file.h, false))
        return INVALID_HANDLE_VALUE;
    HANDLE kept = file.h;
    // Disarms the destructor: the caller owns the handle now and has to close it.
    file.h = INVALID_HANDLE_VALUE;
    return kept;
}

bool _write_report_handle(void *file, const QByteArray &bytes, bool append)
{
    if (!file || file == INVALID_HANDLE_VALUE)
        return false;
    // Replacing: the new text first, then the end cut after it, so a reader
    // sees a whole first line at every moment.
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file, zero, nullptr, append ? FILE_END : FILE_BEGIN))
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        // One call may write less than asked, so the loop goes on from there. Zero bytes count as
        // a failure, or it might never end.
        if (!WriteFile(file, bytes.constData() + done, DWORD(bytes.size() - done), &wrote,
                       nullptr) ||
            wrote == 0)
            return false;
        done += wrote;
    }
    // The position is just behind the last byte written: 3 new bytes over 10 old ones leave a file
    // of 3.
    return append || SetEndOfFile(file);
}

bool _write_report_file(const QString &path, const QByteArray &bytes, bool append)
{
    Handle file;
    file.h = _open_report_handle(path);
    return file.valid() && _write_report_handle(file.h, bytes, append);
}

#else

namespace {

struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool _write_report_file(const QString &path, const QByteArray &bytes, bool append)
{
    const QFileInfo info(path);
    Fd folder;
    folder.fd = ::open(QFile::encodeName(info.absolutePath()).constData(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.fd < 0)
        return false;
    Fd file;
    // Looks the name up in the folder held open, so a folder swapped at that path meanwhile
    // changes nothing. O_TRUNC is left out because the file may be cut only after the fstat check.
    file.fd = ::openat(folder.fd, QFile::encodeName(info.fileName()).constData(),
                       O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
    if (file.fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return false;
    if (!append && ::ftruncate(file.fd, 0) != 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            ::write(file.fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A signal came before any byte was written, so the same piece is tried again.
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

#endif

} // namespace purlo::helper

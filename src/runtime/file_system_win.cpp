#include <QtGlobal>

#ifdef Q_OS_WIN

// The Windows form: the file's information through a handle (links followed),
// its attributes without following a link, the times set through a handle,
// and MoveFileEx for the replacing rename.

#include "runtime/file_system.h"

#include "runtime/platform_win.h"

#include <QDir>
#include <QFileDevice>
#include <QUuid>

#include <io.h>

#include <string>

#include "runtime/windows_api.h"

namespace purlo {

namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr qint64 kUnixEpochTicks = 116444736000000000LL;

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

FileTime unix_time(const FILETIME &ft)
{
    const qint64 ticks =
        (qint64(ft.dwHighDateTime) << 32 | qint64(ft.dwLowDateTime)) - kUnixEpochTicks;
    qint64 sec = ticks / 10000000LL;
    qint64 rest = ticks % 10000000LL;
    if (rest < 0) {
        rest += 10000000LL;
        --sec;
    }
    return {sec, rest * 100};
}

struct Handle
{
    HANDLE h;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// Backup semantics: a folder opens as well as a file.
HANDLE open_for(const QString &path, DWORD access)
{
    return CreateFileW(native(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

bool replace_file(const QString &from, const QString &to, QString *error)
{
    if (MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    if (error)
        *error = windows_error_message(GetLastError());
    return false;
}

std::optional<FileStatus> file_status(const QString &path, QString *error)
{
    const Handle file{open_for(path, FILE_READ_ATTRIBUTES)};
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.h, &info)) {
        if (error)
            *error = windows_error_message(GetLastError());
        return std::nullopt;
    }
    const qint64 size = qint64(info.nFileSizeHigh) << 32 | qint64(info.nFileSizeLow);
    const quint64 index = quint64(info.nFileIndexHigh) << 32 | quint64(info.nFileIndexLow);
    return FileStatus{quint64(info.dwVolumeSerialNumber), index, size,
                      unix_time(info.ftLastWriteTime), unix_time(info.ftLastAccessTime)};
}

std::optional<FileIdentity> file_identity(const QString &path)
{
    // The entry itself: a link or junction is not followed.
    const Handle file{
        CreateFileW(native(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.h, &info))
        return std::nullopt;
    FileIdentity id;
    id.size = qint64(info.nFileSizeHigh) << 32 | qint64(info.nFileSizeLow);
    id.modified_ns = unix_time(info.ftLastWriteTime).total_ns();
    // The 128-bit id is the one ReFS keeps unique; the 64-bit index only
    // where the volume gives no other.
    FILE_ID_INFO full{};
    if (GetFileInformationByHandleEx(file.h, FileIdInfo, &full, sizeof full)) {
        id.file = QStringLiteral("%1:%2")
                      .arg(qulonglong(full.VolumeSerialNumber))
                      .arg(QString::fromLatin1(
                          QByteArray(reinterpret_cast<const char *>(full.FileId.Identifier),
                                     sizeof full.FileId.Identifier)
                              .toHex()));
    } else {
        id.file = QStringLiteral("%1:%2")
                      .arg(qulonglong(info.dwVolumeSerialNumber))
                      .arg(qulonglong(info.nFileIndexHigh) << 32 | info.nFileIndexLow);
    }
    return id;
}

namespace {

bool flushed(HANDLE handle, QString *error)
{
    // A file system without the request (some shares) has nothing more to give.
    if (FlushFileBuffers(handle) || GetLastError() == ERROR_INVALID_FUNCTION)
        return true;
    if (error)
        *error = windows_error_message(GetLastError());
    return false;
}

} // namespace

bool sync_file(QFileDevice &file, QString *error)
{
    if (!file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    _observe_sync(file.fileName());
    const intptr_t handle = _get_osfhandle(file.handle());
    if (handle == -1) {
        if (error)
            *error = windows_error_message(ERROR_INVALID_HANDLE);
        return false;
    }
    return flushed(reinterpret_cast<HANDLE>(handle), error);
}

bool sync_file_at(const QString &path, QString *error)
{
    _observe_sync(path);
    const Handle file{CreateFileW(native(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = windows_error_message(GetLastError());
        return false;
    }
    return flushed(file.h, error);
}

bool sync_folder(const QString &dir, QString *)
{
    // NTFS and ReFS journal the rename itself; a folder takes no flush here.
    _observe_sync(dir);
    return true;
}

std::optional<QString> folder_write_problem(const QString &dir)
{
    // A folder's read-only flag does not stop new files, and Qt reads no
    // access list: only a file made there answers. It goes when closed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString probe = QDir(dir).filePath(QStringLiteral("._purlo_write_test_") +
                                                 QUuid::createUuid().toString(QUuid::Id128));
        const HANDLE file = CreateFileW(
            native(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return std::nullopt;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS)
            return windows_error_message(code);
    }
    return windows_error_message(ERROR_FILE_EXISTS);
}

bool path_entry_exists(const QString &path)
{
    return GetFileAttributesW(native(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void copy_file_mode_and_times(const QString &src, const QString &dst)
{
    FILETIME accessed{}, written{};
    {
        const Handle in{open_for(src, FILE_READ_ATTRIBUTES)};
        if (in.h == INVALID_HANDLE_VALUE || !GetFileTime(in.h, nullptr, &accessed, &written))
            return;
        const Handle out{open_for(dst, FILE_WRITE_ATTRIBUTES)};
        if (out.h != INVALID_HANDLE_VALUE)
            SetFileTime(out.h, nullptr, &accessed, &written);
    }
    // The read-only attribute is the one permission bit Windows files carry.
    const DWORD from = GetFileAttributesW(native(src).c_str());
    const std::wstring target = native(dst);
    const DWORD to = GetFileAttributesW(target.c_str());
    if (from == INVALID_FILE_ATTRIBUTES || to == INVALID_FILE_ATTRIBUTES)
        return;
    const DWORD wanted = (to & ~DWORD(FILE_ATTRIBUTE_READONLY)) | (from & FILE_ATTRIBUTE_READONLY);
    if (wanted != to)
        SetFileAttributesW(target.c_str(), wanted);
}

} // namespace purlo

#endif

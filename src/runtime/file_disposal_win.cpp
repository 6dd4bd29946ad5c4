#include <QtGlobal>

#ifdef Q_OS_WIN

// The Windows Recycle Bin (the shell's file operation) and the one-pass wipe
// with the Windows file functions.

#include "runtime/file_disposal.h"

#include "model/python_semantics.h"
#include "runtime/platform_win.h"
#include "runtime/windows_process_plan.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/windows_api.h"

// Needs the types of windows.h first.
#include <shellapi.h>

namespace purlo {

namespace {

constexpr qint64 kDefaultChunk = 1048576;
constexpr qint64 kSmallestBlock = 4096;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DisposalResult failure(const std::exception &e, const char *unknown)
{
    const QString text = py::strip(QString::fromUtf8(e.what()));
    return {false, text.isEmpty() ? QString::fromLatin1(unknown) : text};
}

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

struct HandleCloser
{
    HANDLE h;
    ~HandleCloser()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// Opens the path's target (links followed) only to look at it.
HANDLE open_target(const std::wstring &path)
{
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Exists as os.path.exists sees it: a link counts by its target.
bool exists(const std::wstring &path)
{
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    HandleCloser target{open_target(path)};
    return target.h != INVALID_HANDLE_VALUE;
}

// The entry itself is there (a dangling link included).
bool lexists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The target is a file, not a folder (os.path.isfile).
bool target_is_file(const std::wstring &path)
{
    HandleCloser target{open_target(path)};
    if (target.h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(target.h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           GetFileType(target.h) == FILE_TYPE_DISK;
}

// The canonical absolute form with links resolved; the absolute path when the
// system cannot say (as a non-strict realpath does).
QString resolved_path(const QString &path)
{
    const std::wstring p = native(path);
    HandleCloser target{open_target(p)};
    if (target.h != INVALID_HANDLE_VALUE) {
        std::vector<wchar_t> buf(MAX_PATH + 1);
        for (int i = 0; i < 2; ++i) {
            const DWORD n = GetFinalPathNameByHandleW(target.h, buf.data(), DWORD(buf.size()),
                                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n == 0)
                break;
            if (n < buf.size())
                return strip_windows_extended_prefix(QString::fromWCharArray(buf.data(), int(n)));
            buf.resize(size_t(n) + 1);
        }
    }
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// What the wipe may touch: a file of its own, not a link, junction or folder.
bool plain_file(HANDLE h)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return false;
    // Links and junctions name something else; other reparse points (cloud
    // placeholders, deduplicated files) hold the file's own data.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag.ReparseTag & 0x20000000))
        return false;
    return GetFileType(h) == FILE_TYPE_DISK;
}

// Opens the entry itself, never a link's target.
HANDLE open_entry(const std::wstring &path, DWORD access, DWORD share)
{
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Writes all of `data`; a failed or empty write fails the wipe.
void write_fully(HANDLE h, const char *data, qint64 n, const QString &path)
{
    qint64 done = 0;
    while (done < n) {
        DWORD written = 0;
        const DWORD part = DWORD(std::min<qint64>(n - done, 1 << 30));
        if (!WriteFile(h, data + done, part, &written, nullptr))
            throw windows_os_error(GetLastError(), path);
        if (written == 0)
            throw std::runtime_error("The wipe could not write to the file.");
        done += qint64(written);
    }
}

std::mutex queries_lock;
std::optional<RecycleBinDriveQueries> test_queries;

// The root of the volume that holds `native_path`: a drive, a mounted folder
// or a share.
QString volume_root(const QString &native_path)
{
    const std::wstring p = native_path.toStdWString();
    std::vector<wchar_t> buf(std::max<size_t>(MAX_PATH, p.size() + 2));
    if (!GetVolumePathNameW(p.c_str(), buf.data(), DWORD(buf.size())))
        return {};
    return QString::fromWCharArray(buf.data());
}

// Files deleted with the bin's flag on a removable drive or a share are gone
// for good, and the shell reports success all the same: only a fixed drive
// whose bin answers keeps them.
bool drive_has_recycle_bin(const QString &root)
{
    std::optional<RecycleBinDriveQueries> q;
    {
        const std::lock_guard<std::mutex> guard(queries_lock);
        q = test_queries;
    }
    const std::wstring r = root.toStdWString();
    const unsigned type = q ? q->drive_type(root) : GetDriveTypeW(r.c_str());
    if (type != DRIVE_FIXED)
        return false;
    if (q)
        return q->bin_answers(root);
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    return SUCCEEDED(SHQueryRecycleBinW(r.c_str(), &info));
}

} // namespace

void _set_recycle_bin_drive_queries_for_tests(std::optional<RecycleBinDriveQueries> queries)
{
    const std::lock_guard<std::mutex> guard(queries_lock);
    test_queries = std::move(queries);
}

DisposalResult _send_file_to_recycle_bin(const QString &path)
{
    try {
        const std::wstring p = native(path);
        if (path.isEmpty() || !exists(p))
            return {false, QStringLiteral("File no longer exists.")};
        if (!target_is_file(p))
            return {false, QStringLiteral("Only files can be recycled.")};
        const QString resolved = resolved_path(path);
        if (!drive_has_recycle_bin(volume_root(resolved)))
            return {false, QStringLiteral("This drive has no Recycle Bin, so the file was kept.")};
        // The list ends in a double NUL; pFrom points at this buffer itself.
        const std::wstring source = windows_recycle_source_list(resolved).toStdWString();
        SHFILEOPSTRUCTW op{};
        op.hwnd = nullptr;
        op.wFunc = FO_DELETE;
        op.pFrom = source.c_str();
        op.pTo = nullptr;
        op.fFlags = FILEOP_FLAGS(FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI);
        const int rc = SHFileOperationW(&op);
        if (rc != 0)
            return {false, QStringLiteral("Windows returned error %1.").arg(rc)};
        if (op.fAnyOperationsAborted)
            return {false, QStringLiteral("The Recycle Bin operation was cancelled.")};
        if (exists(p))
            return {false, QStringLiteral("Windows did not move the file.")};
        return {true, QString()};
    } catch (const std::exception &e) {
        return failure(e, "Unknown Recycle Bin error.");
    }
}

DisposalResult _secure_wipe_file_one_pass(const QString &path, std::optional<qint64> chunk_size)
{
    try {
        const std::wstring p = native(path);
        if (path.isEmpty() || !exists(p))
            return {false, QStringLiteral("File no longer exists.")};
        qint64 size = 0;
        {
            // A link is refused: wiping would overwrite its target and delete only the link.
            HandleCloser entry{open_entry(p, FILE_READ_ATTRIBUTES, kShareAll)};
            if (entry.h == INVALID_HANDLE_VALUE || !plain_file(entry.h))
                return {false, QStringLiteral("Only files can be wiped.")};
            LARGE_INTEGER length{};
            if (GetFileSizeEx(entry.h, &length))
                size = qint64(length.QuadPart);
        }
        // Mode 600 here means: clear the read-only attribute.
        const DWORD attrs = GetFileAttributesW(p.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesW(p.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_READONLY));
        if (size > 0) {
            const qint64 chunk = chunk_size.value_or(0) == 0 ? kDefaultChunk : *chunk_size;
            const qint64 block = std::max(kSmallestBlock, chunk);
            HandleCloser f{
                open_entry(p, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE)};
            if (f.h == INVALID_HANDLE_VALUE)
                throw windows_os_error(GetLastError(), path);
            // Checked again on the handle written to, so a link swapped in meanwhile is not.
            if (!plain_file(f.h))
                return {false, QStringLiteral("Only files can be wiped.")};
            LARGE_INTEGER zero{};
            if (!SetFilePointerEx(f.h, zero, nullptr, FILE_BEGIN))
                throw windows_os_error(GetLastError(), path);
            std::vector<quint32> buffer(size_t((std::min(block, size) + 3) / 4));
            qint64 remaining = size;
            while (remaining > 0) {
                const qint64 n = std::min(block, remaining);
                QRandomGenerator::system()->fillRange(buffer.data(), qsizetype((n + 3) / 4));
                write_fully(f.h, reinterpret_cast<const char *>(buffer.data()), n, path);
                remaining -= n;
            }
            // Flushes and forces the data to the device; its failure alone is ignored.
            FlushFileBuffers(f.h);
            const HANDLE h = f.h;
            f.h = INVALID_HANDLE_VALUE;
            if (!CloseHandle(h))
                throw windows_os_error(GetLastError(), path);
        }
        if (!DeleteFileW(p.c_str()))
            throw windows_os_error(GetLastError(), path);
        if (lexists(p))
            return {false, QStringLiteral("Windows did not delete the wiped file.")};
        return {true, QString()};
    } catch (const std::exception &e) {
        return failure(e, "Unknown secure wipe error.");
    }
}

} // namespace purlo

#endif

#include <QtGlobal>

#ifdef Q_OS_WIN

// The Windows Recycle Bin (the shell's file operation) and the one-pass wipe
// with the Windows file functions.

#include "runtime/file_disposal.h"

#include "model/python_semantics.h"
#include "runtime/platform_win.h"
#include "runtime/user_sid.h"
#include "runtime/windows_process_plan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/windows_api.h"

// Needs the types of windows.h first.
#include <sddl.h>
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

std::optional<RecycleBinDriveQueries> queries_given()
{
    const std::lock_guard<std::mutex> guard(queries_lock);
    return test_queries;
}

std::optional<quint32> registry_dword(HKEY top, const QString &key, const wchar_t *name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    const std::wstring k = key.toStdWString();
    if (RegGetValueW(top, k.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return quint32(value);
}

// What Explorer keeps for the bin of the volume at `root`, and the policy
// that turns every bin off.
RecycleBinSettings system_bin_settings(const QString &root)
{
    const std::wstring r = root.toStdWString();
    wchar_t volume[64] = {};
    QString key;
    if (GetVolumeNameForVolumeMountPointW(r.c_str(), volume, DWORD(std::size(volume))))
        key = _recycle_bin_volume_key(QString::fromWCharArray(volume));
    std::optional<quint32> nuke, capacity;
    if (!key.isEmpty()) {
        nuke = registry_dword(HKEY_CURRENT_USER, key, L"NukeOnDelete");
        capacity = registry_dword(HKEY_CURRENT_USER, key, L"MaxCapacity");
    }
    const QString policy =
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer");
    bool no_recycle = false;
    for (HKEY top : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        no_recycle = no_recycle || registry_dword(top, policy, L"NoRecycleFiles").value_or(0) != 0;
    ULARGE_INTEGER total{};
    const qint64 volume_bytes =
        GetDiskFreeSpaceExW(r.c_str(), nullptr, &total, nullptr) ? qint64(total.QuadPart) : 0;
    return _recycle_bin_settings_from(nuke, capacity, no_recycle, volume_bytes);
}

std::optional<qint64> system_bin_items(const QString &root)
{
    const std::wstring r = root.toStdWString();
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    if (FAILED(SHQueryRecycleBinW(r.c_str(), &info)))
        return std::nullopt;
    return qint64(info.i64NumItems);
}

// Whether this user's bin on the volume at `root` holds a record of the file
// at `original`: "$I" files in <root>$Recycle.Bin\<SID>\. None when that
// folder cannot be read (a system that keeps its bin elsewhere).
std::optional<bool> system_bin_record(const QString &root, const QString &original)
{
    const std::vector<BYTE> sid = process_user_sid(GetCurrentProcess());
    LPWSTR sid_text = nullptr;
    if (sid.empty() || !ConvertSidToStringSidW(const_cast<BYTE *>(sid.data()), &sid_text))
        return std::nullopt;
    const QString folder = QDir(QDir::fromNativeSeparators(root))
                               .filePath(QStringLiteral("$Recycle.Bin/") +
                                         QString::fromWCharArray(sid_text));
    LocalFree(sid_text);
    const QDir bin(folder);
    if (!bin.exists() || !bin.isReadable())
        return std::nullopt;
    const QFileInfoList records = bin.entryInfoList(
        {QStringLiteral("$I*")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Time);
    for (const QFileInfo &info : records) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<QString> named = _recycle_bin_record_original(file.read(4096));
        if (named && named->compare(original, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Files deleted with the bin's flag on a removable drive or a share are gone
// for good, and the shell reports success all the same: only a fixed drive
// whose bin answers keeps them.
bool drive_has_recycle_bin(const std::optional<RecycleBinDriveQueries> &q, const QString &root)
{
    const std::wstring r = root.toStdWString();
    const unsigned type = q && q->drive_type ? q->drive_type(root) : GetDriveTypeW(r.c_str());
    if (type != DRIVE_FIXED)
        return false;
    if (q && q->bin_answers)
        return q->bin_answers(root);
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    return SUCCEEDED(SHQueryRecycleBinW(r.c_str(), &info));
}

qint64 file_size(const std::wstring &path)
{
    HandleCloser target{open_target(path)};
    LARGE_INTEGER length{};
    if (target.h == INVALID_HANDLE_VALUE || !GetFileSizeEx(target.h, &length))
        throw windows_os_error(GetLastError(), QString::fromStdWString(path));
    return qint64(length.QuadPart);
}

} // namespace

void _set_recycle_bin_drive_queries_for_tests(std::optional<RecycleBinDriveQueries> queries)
{
    const std::lock_guard<std::mutex> guard(queries_lock);
    test_queries = std::move(queries);
}

std::optional<QString> _recycle_bin_record_original(const QByteArray &record)
{
    // Version, size and deletion time, eight bytes each, then the path.
    constexpr qsizetype kHeader = 24;
    constexpr qsizetype kFixedChars = 260;
    if (record.size() < kHeader + 2)
        return std::nullopt;
    const auto read64 = [&](qsizetype at) {
        quint64 value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | quint8(record.at(at + i));
        return value;
    };
    const quint64 version = read64(0);
    qsizetype at = kHeader;
    qsizetype chars = kFixedChars;
    if (version == 2) {
        if (record.size() < kHeader + 4)
            return std::nullopt;
        chars = qsizetype(quint32(quint8(record.at(at))) | quint32(quint8(record.at(at + 1))) << 8 |
                          quint32(quint8(record.at(at + 2))) << 16 |
                          quint32(quint8(record.at(at + 3))) << 24);
        at += 4;
    } else if (version != 1) {
        return std::nullopt;
    }
    if (chars <= 0 || chars > 32768 || record.size() < at + 2 * chars)
        return std::nullopt;
    QString path;
    for (qsizetype i = 0; i < chars; ++i) {
        const char16_t c = char16_t(quint8(record.at(at + 2 * i)) |
                                    quint16(quint8(record.at(at + 2 * i + 1))) << 8);
        if (c == 0)
            break;
        path += QChar(c);
    }
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString _recycle_bin_volume_key(const QString &volume_name)
{
    static const QRegularExpression name(
        QStringLiteral(R"(^\\\\\?\\Volume(\{[0-9A-Fa-f-]{36}\})\\?$)"));
    const QRegularExpressionMatch m = name.match(volume_name);
    if (!m.hasMatch())
        return {};
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\"
                          "Volume\\") +
           m.captured(1);
}

RecycleBinSettings _recycle_bin_settings_from(std::optional<quint32> nuke_on_delete,
                                              std::optional<quint32> max_capacity_mb,
                                              bool no_recycle_policy, qint64 volume_bytes)
{
    constexpr qint64 kMegabyte = 1024 * 1024;
    constexpr qint64 kFirstPart = 40LL * 1024 * kMegabyte;
    RecycleBinSettings settings;
    settings.removes_at_once = no_recycle_policy || nuke_on_delete.value_or(0) != 0;
    if (max_capacity_mb)
        settings.max_bytes = qint64(*max_capacity_mb) * kMegabyte;
    else if (volume_bytes <= kFirstPart)
        settings.max_bytes = std::max<qint64>(volume_bytes, 0) / 10;
    else
        settings.max_bytes = kFirstPart / 10 + (volume_bytes - kFirstPart) / 20;
    return settings;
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
        const QString root = volume_root(resolved);
        const std::optional<RecycleBinDriveQueries> q = queries_given();
        if (!drive_has_recycle_bin(q, root))
            return {false, QStringLiteral("This drive has no Recycle Bin, so the file was kept.")};
        // Where the bin would not keep the file the shell deletes it, and
        // the confirmation that would say so is answered for us.
        const RecycleBinSettings bin =
            q && q->bin_settings ? q->bin_settings(root) : system_bin_settings(root);
        if (bin.removes_at_once)
            return {false, QStringLiteral("This drive's Recycle Bin is set to delete files at "
                                          "once, so the file was kept.")};
        if (file_size(native(resolved)) > bin.max_bytes)
            return {false, QStringLiteral("The file is larger than this drive's Recycle Bin "
                                          "holds (%1 MB), so the file was kept.")
                               .arg(bin.max_bytes / (1024 * 1024))};
        const auto bin_items = [&] {
            return q && q->bin_items ? q->bin_items(root) : system_bin_items(root);
        };
        const std::optional<qint64> items_before = bin_items();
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
        // Gone from its folder is not yet in the bin.
        // The file's own record in the bin says it is there: a full bin that
        // purged older items to take it holds no more items than before.
        const QString original = QDir::toNativeSeparators(resolved);
        const std::optional<bool> record = q && q->bin_record ? q->bin_record(root, original)
                                                              : system_bin_record(root, original);
        if (record)
            return *record ? DisposalResult{true, QString()}
                           : DisposalResult{false, QStringLiteral(
                                                       "Windows deleted the file instead of "
                                                       "moving it to the Recycle Bin.")};
        // Without records to read, only more items is a sign; fewer or as
        // many proves nothing either way.
        const std::optional<qint64> items_after = bin_items();
        if (items_before && items_after && *items_after > *items_before)
            return {true, QString()};
        return {false, QStringLiteral("The file was removed from its folder, but Purlo could not "
                                      "confirm that it is in the Recycle Bin.")};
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

#include <QtGlobal>

#ifdef Q_OS_WIN

// The Windows run folders under %TEMP%\Purlo and the removal that never
// follows a link or junction.

#include "runtime/session_temp.h"

#include "model/app_constants.h"
#include "runtime/created_files.h"
#include "runtime/platform_win.h"
#include "runtime/session_temp_entries.h"
#include "runtime/windows_process_plan.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/windows_api.h"

namespace purlo {

namespace {

std::mutex g_session_mutex;
std::optional<QString> g_session_dir;
// The base is made and its run folder in it, or the base is removed when
// empty: never the one between the other's two steps.
std::mutex g_base_mutex;

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// The entry's own attributes; a link or junction is not followed.
DWORD own_attributes(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str());
}

bool lexists(const QString &path)
{
    return own_attributes(native(path)) != INVALID_FILE_ATTRIBUTES;
}

bool is_real_folder(DWORD attrs)
{
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The base is used and cleaned only as a real folder: the clean-up must never
// delete through a junction somebody put in its place.
void ensure_base(const QString &base)
{
    QDir().mkpath(QFileInfo(base).absolutePath());
    const std::wstring p = native(base);
    if (!CreateDirectoryW(p.c_str(), nullptr)) {
        const DWORD err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS)
            throw windows_os_error(err, base);
    }
    if (!is_real_folder(own_attributes(p)))
        throw std::runtime_error(
            QStringLiteral("The temporary folder \"%1\" is not a private folder of this user; "
                           "Purlo will not use it.")
                .arg(QDir::toNativeSeparators(base))
                .toStdString());
}

void make_folder(const QString &path)
{
    if (!CreateDirectoryW(native(path).c_str(), nullptr)) {
        const DWORD err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS)
            throw windows_os_error(err, path);
    }
}

QString new_run_folder_name()
{
    return QStringLiteral("session-%1-%2-%3")
        .arg(QCoreApplication::applicationPid())
        .arg(qint64(std::time(nullptr)))
        .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

// A file or a link (to a file or a folder) goes as itself, never its target.
void remove_entry_itself(const std::wstring &path, DWORD attrs)
{
    if (attrs & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(path.c_str());
    else
        DeleteFileW(path.c_str());
}

// Removes what can be removed below `dir`, then `dir` if it came out empty.
void remove_tree(const std::wstring &dir)
{
    WIN32_FIND_DATAW entry{};
    const std::wstring pattern = dir + L"\\*";
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring full = dir + L"\\" + name;
            const DWORD attrs = entry.dwFileAttributes;
            if ((attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
                remove_tree(full);
            else
                remove_entry_itself(full, attrs);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
}

// Opens the entry's target (a link is followed), for its time and kind.
HANDLE open_target(const std::wstring &path)
{
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<qint64> target_mtime_ns(const std::wstring &path)
{
    HANDLE h = open_target(path);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    FILETIME written{};
    const BOOL ok = GetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    return windows_filetime_to_unix_ns((quint64(written.dwHighDateTime) << 32) |
                                       written.dwLowDateTime);
}

// A link whose target is a file (not a folder, not missing).
bool links_to_file(const std::wstring &path)
{
    HANDLE h = open_target(path);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A run folder belongs to a live run while its pid runs a process that
// started no later than the folder was named; a pid used again by a later
// process does not keep it. A process that may not be asked counts as live.
bool run_folder_owner_alive(qint64 pid, qint64 named_at)
{
    if (pid <= 0 || pid > 0xFFFFFFFFLL)
        return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!h)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    const bool timed = GetProcessTimes(h, &created, &exited, &kernel, &user);
    CloseHandle(h);
    if (!running)
        return false;
    if (!timed)
        return true;
    const qint64 started_s = windows_filetime_to_unix_ns((quint64(created.dwHighDateTime) << 32) |
                                                         created.dwLowDateTime) /
                             1000000000LL;
    return started_s <= named_at + 2;
}

void remove_base_if_empty()
{
    std::lock_guard lock(g_base_mutex);
    const std::wstring base = native(_purlo_temp_base_dir());
    if (is_real_folder(own_attributes(base)))
        RemoveDirectoryW(base.c_str());
}

bool same_path(const QString &a, const QString &b)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(a))
               .compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), Qt::CaseInsensitive) == 0;
}

} // namespace

QString _purlo_temp_base_dir()
{
    // %TEMP% is the user's own folder already.
    return QDir(QDir::tempPath()).filePath(APP_NAME);
}

QString _ensure_private_temp_base()
{
    const QString base = _purlo_temp_base_dir();
    ensure_base(base);
    return base;
}

QString _make_private_temp_dir(const QString &prefix)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QString base = _ensure_private_temp_base();
    DWORD err = ERROR_ALREADY_EXISTS;
    QString path;
    for (int attempt = 0; attempt < 100 && err == ERROR_ALREADY_EXISTS; ++attempt) {
        QString suffix;
        for (int i = 0; i < 8; ++i)
            suffix += QLatin1Char(kChars[QRandomGenerator::system()->bounded(62)]);
        path = QDir(base).filePath(prefix + suffix);
        if (CreateDirectoryW(native(path).c_str(), nullptr))
            return path;
        err = GetLastError();
    }
    throw windows_os_error(err, path);
}

QString _purlo_session_temp_dir()
{
    QString dir;
    {
        std::lock_guard lock(g_session_mutex);
        if (!g_session_dir)
            g_session_dir = QDir(_purlo_temp_base_dir()).filePath(new_run_folder_name());
        dir = *g_session_dir;
    }
    std::lock_guard lock(g_base_mutex);
    ensure_base(QFileInfo(dir).absolutePath());
    make_folder(dir);
    return dir;
}

QString _purlo_session_temp_subdir(const QString &name)
{
    const QString sub = QDir(_purlo_session_temp_dir()).filePath(_purlo_session_subdir_name(name));
    make_folder(sub);
    return sub;
}

void _safe_remove_path(const QString &path)
{
    try {
        if (path.isEmpty())
            return;
        const std::wstring p = native(path);
        const DWORD attrs = own_attributes(p);
        if (attrs == INVALID_FILE_ATTRIBUTES)
            return;
        if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link to a folder stays; a link to a file goes (the link itself).
            if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) && links_to_file(p))
                DeleteFileW(p.c_str());
            return;
        }
        if (attrs & FILE_ATTRIBUTE_DIRECTORY)
            remove_tree(p);
        else
            DeleteFileW(p.c_str());
    } catch (...) {
    }
}

void _cleanup_purlo_session_temp()
{
    try {
        std::lock_guard lock(g_session_mutex);
        if (g_session_dir) {
            // A worker still running may be moving the files its lines tell
            // of: the folder stays whole, for the next start to tidy up.
            if (_created_files_in_use())
                return;
            bool complete = true;
            const QDeadlineTimer deadline(5000);
            _undo_created_files(
                *g_session_dir, [&deadline] { return deadline.hasExpired(); }, &complete);
            if (!complete)
                return;
            _safe_remove_path(*g_session_dir);
            // What a still-running job held stays named, so the exit-time call retries it.
            if (!lexists(*g_session_dir))
                g_session_dir.reset();
        }
    } catch (...) {
    }
    try {
        remove_base_if_empty();
    } catch (...) {
    }
}

std::optional<std::vector<TempBaseEntry>> _list_temp_base_entries()
{
    const QString base = _purlo_temp_base_dir();
    const std::wstring b = native(base);
    if (!is_real_folder(own_attributes(b)))
        return std::nullopt;
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = b + L"\\*";
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<TempBaseEntry> entries;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            entries.push_back({name, QDir(base).filePath(name), {}});
    } while (FindNextFileW(find, &found));
    FindClose(find);
    for (TempBaseEntry &entry : entries)
        entry.modified_ns = target_mtime_ns(native(entry.path));
    return entries;
}

bool _run_folder_owner_alive(qint64 pid, qint64 named_at)
{
    return run_folder_owner_alive(pid, named_at);
}

std::optional<QString> _current_session_dir()
{
    std::lock_guard lock(g_session_mutex);
    return g_session_dir;
}

bool _same_temp_entry(const QString &a, const QString &b)
{
    return same_path(a, b);
}

void _remove_temp_base_if_empty()
{
    remove_base_if_empty();
}

void _cleanup_legacy_purlo_temp_caches()
{
    const QDir temp(QDir::tempPath());
    for (const char *name : {"old_subs", "old_embedded_subs"})
        _safe_remove_path(temp.filePath(QLatin1String(name)));
}

} // namespace purlo

#endif

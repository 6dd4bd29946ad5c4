#include "runtime/session_temp.h"

#include "model/app_constants.h"
#include "runtime/created_files.h"
#include "runtime/safe_names.h"
#include "runtime/session_temp_entries.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

// The Windows folders and removal live in session_temp_win.cpp.
#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif

namespace purlo {

#ifndef Q_OS_WIN
namespace {

std::mutex g_session_mutex;
std::optional<QString> g_session_dir;
// The base is made and its run folder in it, or the base is removed when
// empty: never the one between the other's two steps.
std::mutex g_base_mutex;

std::runtime_error os_error(int err, const QString &path)
{
    return std::runtime_error(QStringLiteral("[Errno %1] %2: '%3'")
                                  .arg(err)
                                  .arg(QString::fromLocal8Bit(std::strerror(err)), path)
                                  .toStdString());
}

bool lexists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The base is used only when it is a real folder (no link), owned by this
// user, with no access for group or others; a folder of ours that is too open
// is tightened.
bool base_is_private(const QString &base)
{
    const QByteArray p = QFile::encodeName(base);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0)
        return false;
    return true;
}

void ensure_private_base(const QString &base)
{
    const QByteArray p = QFile::encodeName(base);
    QDir().mkpath(QFileInfo(base).absolutePath());
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        throw os_error(errno, base);
    if (!base_is_private(base))
        throw std::runtime_error(
            QStringLiteral("The temporary folder \"%1\" is not a private folder of this user; "
                           "Purlo will not use it.")
                .arg(QDir::toNativeSeparators(base))
                .toStdString());
}

void make_folder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        throw os_error(errno, path);
}

QString new_run_folder_name()
{
    return QStringLiteral("session-%1-%2-%3")
        .arg(qint64(::getpid()))
        .arg(qint64(std::time(nullptr)))
        .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

// Removes the contents of the folder `name` under `parent_fd`, then the folder
// itself if it came out empty. Links are removed as links.
void remove_tree_at(int parent_fd, const char *name)
{
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    for (const std::string &entry : names) {
        struct stat st;
        if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            remove_tree_at(fd, entry.c_str());
        else
            ::unlinkat(fd, entry.c_str(), 0);
    }
    ::closedir(dir);
    ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

// When the process `pid` started, in Unix seconds; none when no such process
// runs (a zombie has ended). Unknown (0) when /proc does not tell.
std::optional<qint64> process_start_time(qint64 pid)
{
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return std::nullopt;
    QFile stat_file(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile boot_file(QStringLiteral("/proc/stat"));
    if (!stat_file.open(QIODevice::ReadOnly) || !boot_file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = stat_file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    // After the name: state (field 3) ... start time in clock ticks since boot (field 22).
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (close < 0 || fields.size() < 20)
        return 0;
    if (fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    qint64 boot = 0;
    for (const QByteArray &line : boot_file.readAll().split('\n'))
        if (line.startsWith("btime "))
            boot = line.mid(6).trimmed().toLongLong();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (boot <= 0 || ticks <= 0)
        return 0;
    return boot + fields[19].toLongLong() / ticks;
}

// A run folder belongs to a live run while its pid runs a process that
// started no later than the folder was named; a pid used again by a later
// process does not keep it.
bool run_folder_owner_alive(qint64 pid, qint64 named_at)
{
    const std::optional<qint64> started = process_start_time(pid);
    if (!started)
        return false;
    // The boot time is in whole seconds: allow for its rounding.
    return *started == 0 || *started <= named_at + 2;
}

void remove_base_if_empty()
{
    std::lock_guard lock(g_base_mutex);
    const QString base = _purlo_temp_base_dir();
    if (base_is_private(base))
        ::rmdir(QFile::encodeName(base).constData());
}

} // namespace

QString _purlo_temp_base_dir()
{
    // Like Python's gettempdir: TMPDIR only when it names a real folder, so the
    // base never becomes a relative path inside the working folder.
    QString root;
    for (const QString &candidate :
         {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        const QFileInfo info(candidate);
        if (!candidate.isEmpty() && info.isAbsolute() && info.isDir()) {
            root = candidate;
            break;
        }
    }
    if (root.isEmpty())
        root = QStringLiteral("/tmp");
    return QDir(root).filePath(APP_NAME + QStringLiteral("-") +
                               QString::number(qint64(::geteuid())));
}

QString _ensure_private_temp_base()
{
    const QString base = _purlo_temp_base_dir();
    ensure_private_base(base);
    return base;
}

QString _make_private_temp_dir(const QString &prefix)
{
    const QString base = _ensure_private_temp_base();
    QByteArray templ = QFile::encodeName(QDir(base).filePath(prefix + QStringLiteral("XXXXXXXX")));
    if (::mkdtemp(templ.data()) == nullptr)
        throw os_error(errno, QFile::decodeName(templ));
    return QFile::decodeName(templ);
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
    ensure_private_base(QFileInfo(dir).absolutePath());
    make_folder(dir);
    return dir;
}

#endif

QString _purlo_session_subdir_name(const QString &name)
{
    const QString safe = _safe_name_chars(name.isEmpty() ? QStringLiteral("work") : name);
    return safe.isEmpty() ? QStringLiteral("work") : safe;
}

#ifndef Q_OS_WIN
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
        const QByteArray p = QFile::encodeName(path);
        struct stat st;
        if (::lstat(p.constData(), &st) != 0)
            return;
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            // A link to a folder stays; a link to a file goes (the link itself).
            if (::stat(p.constData(), &target) == 0 && !S_ISDIR(target.st_mode))
                ::unlink(p.constData());
            return;
        }
        if (S_ISDIR(st.st_mode))
            remove_tree_at(AT_FDCWD, p.constData());
        else
            ::unlink(p.constData());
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
    if (!lexists(base) || !base_is_private(base))
        return std::nullopt;
    DIR *dir = ::opendir(QFile::encodeName(base).constData());
    if (!dir)
        return std::nullopt;
    std::vector<TempBaseEntry> entries;
    while (dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        TempBaseEntry entry{QFile::decodeName(e->d_name), {}, {}};
        entry.path = QDir(base).filePath(entry.name);
        struct stat st;
        if (::stat(QFile::encodeName(entry.path).constData(), &st) == 0)
            entry.modified_ns = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        entries.push_back(entry);
    }
    ::closedir(dir);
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
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

void _remove_temp_base_if_empty()
{
    remove_base_if_empty();
}

void _cleanup_legacy_purlo_temp_caches()
{
    // The caches of earlier releases existed only on Windows.
}
#endif

} // namespace purlo

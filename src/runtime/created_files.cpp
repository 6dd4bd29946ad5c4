#include "runtime/created_files.h"

#include "runtime/session_temp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>

#include <filesystem>
#include <mutex>
#include <system_error>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"
#else
#include <sys/stat.h>
#endif

namespace purlo {

namespace {

// One line per step, fields separated by tabs (no file name holds a tab or a
// line end that matters here: such a line is simply not understood):
//   C <path>                      about to be created
//   I <path> <identity>           created
//   B <backup> <final> <identity> the file <identity> moves onto <final>, whose
//                                 old file is kept as <backup> (empty: none)
//   K <final>                     that move is final
const char kListName[] = "created-files.txt";

std::mutex &list_mutex()
{
    static std::mutex m;
    return m;
}

std::filesystem::path fs_path(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

void append_line(const QStringList &fields)
{
    try {
        const QString list = QDir(_purlo_session_temp_dir()).filePath(QLatin1String(kListName));
        std::lock_guard lock(list_mutex());
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        // One write per line: a run killed mid-way leaves whole lines only.
        f.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
    } catch (...) {
    }
}

bool is_regular_file(const QString &path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(fs_path(path), ec).type() ==
           std::filesystem::file_type::regular;
}

bool exists_at_all(const QString &path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(fs_path(path), ec).type() !=
           std::filesystem::file_type::not_found;
}

bool same_file(const QString &a, const QString &b)
{
    std::error_code ec;
    return std::filesystem::equivalent(fs_path(a), fs_path(b), ec) && !ec;
}

// Whether the file at `path` is (still) the one with `identity`; a platform
// that gives no identity cannot tell them apart.
bool has_identity(const QString &path, const QString &identity)
{
    const QString now = _file_identity(path);
    return identity.isEmpty() || now.isEmpty() || now == identity;
}

void remove_file(const QString &path)
{
    std::error_code ec;
    std::filesystem::remove(fs_path(path), ec);
}

struct Replacement
{
    QString backup, final_path, identity;
    bool done = false;
};

} // namespace

QString _file_identity(const QString &path)
{
#ifdef Q_OS_WIN
    // The volume and the file index, of the entry itself (a link is not
    // followed), as device and inode are elsewhere.
    const HANDLE h = ::CreateFileW(
        QDir::toNativeSeparators(path).toStdWString().c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok)
        return {};
    return QStringLiteral("%1:%2")
        .arg(qulonglong(info.dwVolumeSerialNumber))
        .arg(qulonglong(info.nFileIndexHigh) << 32 | info.nFileIndexLow);
#else
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
#endif
}

void _record_created_file(const QString &path)
{
    append_line({QStringLiteral("C"), QFileInfo(path).absoluteFilePath()});
}

void _record_created_file_identity(const QString &path)
{
    const QString identity = _file_identity(path);
    if (!identity.isEmpty())
        append_line({QStringLiteral("I"), QFileInfo(path).absoluteFilePath(), identity});
}

void _record_replaced_file(const QString &backup, const QString &final_path,
                           const QString &replacement)
{
    append_line({QStringLiteral("B"),
                 backup.isEmpty() ? QString() : QFileInfo(backup).absoluteFilePath(),
                 QFileInfo(final_path).absoluteFilePath(), _file_identity(replacement)});
}

void _record_replacement_done(const QString &final_path)
{
    append_line({QStringLiteral("K"), QFileInfo(final_path).absoluteFilePath()});
}

void _undo_created_files(const QString &run_folder)
{
    try {
        QFile f(QDir(run_folder).filePath(QLatin1String(kListName)));
        if (!f.open(QIODevice::ReadOnly))
            return;
        QStringList created;
        QHash<QString, QString> identities;
        QList<Replacement> replacements;
        QSet<QString> done;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QStringList field = QString::fromUtf8(raw).split(QLatin1Char('\t'));
            const QString kind = field.value(0);
            if (kind == u"C" && field.size() == 2)
                created << field[1];
            else if (kind == u"I" && field.size() == 3)
                identities.insert(field[1], field[2]);
            else if (kind == u"B" && field.size() == 4)
                replacements << Replacement{field[1], field[2], field[3]};
            else if (kind == u"K" && field.size() == 2)
                done.insert(field[1]);
        }
        f.close();

        // Replacements first, latest first: a file the run was replacing is
        // back before its temporaries go.
        QSet<QString> finals;
        for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
            finals.insert(it->final_path);
            const bool placed = !it->identity.isEmpty() && is_regular_file(it->final_path) &&
                                _file_identity(it->final_path) == it->identity;
            if (it->backup.isEmpty()) {
                // Nothing was there before: the run's file goes unless its move was final.
                if (placed && !done.contains(it->final_path))
                    remove_file(it->final_path);
                continue;
            }
            if (!is_regular_file(it->backup))
                continue;
            if (done.contains(it->final_path) || same_file(it->backup, it->final_path)) {
                // Finished, or never begun (the backup is a second name of the same file).
                remove_file(it->backup);
            } else if (!exists_at_all(it->final_path) ||
                       (is_regular_file(it->final_path) &&
                        has_identity(it->final_path, it->identity))) {
                std::error_code ec;
                std::filesystem::rename(fs_path(it->backup), fs_path(it->final_path), ec);
            }
            // Otherwise somebody else's file is there now; the old one stays beside it.
        }
        for (const QString &path : created) {
            // Only the run's own temporary names, never a final name.
            if (!path.endsWith(QLatin1String(".part")) || finals.contains(path))
                continue;
            if (is_regular_file(path) && has_identity(path, identities.value(path)))
                remove_file(path);
        }
    } catch (...) {
    }
}

} // namespace purlo

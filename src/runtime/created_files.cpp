#include "runtime/created_files.h"

#include "runtime/file_system.h"
#include "runtime/session_temp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMultiHash>
#include <QSaveFile>
#include <QSet>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace purlo {

namespace {

// One line per step, fields separated by tabs (no file name holds a tab or a
// line end that matters here: such a line is simply not understood); <n> is
// the export's number:
//   C <n> <path>                  about to be created under a name that was free
//   P <n> <path> <file>           created empty, its file number
//   I <n> <path> <identity>       complete
//   B <n> <backup> <backup identity> <final> <identity>
//                                 the file <identity> moves onto <final>, whose
//                                 old file is kept as <backup> (empty: none)
//   K <n> <final>                 that move is final
const char kListName[] = "created-files.txt";

std::mutex &list_mutex()
{
    static std::mutex m;
    return m;
}

std::atomic<quint64> &next_number()
{
    static std::atomic<quint64> n{1};
    return n;
}

std::filesystem::path fs_path(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString list_path()
{
    return QDir(_purlo_session_temp_dir()).filePath(QLatin1String(kListName));
}

// False when the line is not (with `sync`: not surely) in the list.
bool append_line(const QStringList &fields, bool sync)
{
    try {
        const QString list = list_path();
        std::lock_guard lock(list_mutex());
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        // One write per line: a run killed mid-way leaves whole lines only.
        const QByteArray line = (fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8();
        if (f.write(line) != line.size())
            return false;
        // A rename in the user's folder reaches the disk soon; the line that
        // tells how to undo it must not come later.
        return !sync || sync_file(f);
    } catch (...) {
        return false;
    }
}

QString identity_text(const QString &path)
{
    const std::optional<FileIdentity> id = file_identity(path);
    return id ? id->text() : QString();
}

bool is_regular_file(const QString &path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(fs_path(path), ec).type() ==
           std::filesystem::file_type::regular;
}

// Whether the entry at `path` is surely the file `identity` names; a missing
// or unreadable identity is never taken for it.
bool is_file(const QString &path, const QString &identity)
{
    return !identity.isEmpty() && is_regular_file(path) && identity_text(path) == identity;
}

bool remove_file(const QString &path)
{
    std::error_code ec;
    return std::filesystem::remove(fs_path(path), ec);
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

struct Replacement
{
    QString number, backup, backup_identity, final_path, identity;
};

} // namespace

CreatedFilesRecord::CreatedFilesRecord() : number_(next_number().fetch_add(1)) {}

QString CreatedFilesRecord::claim_part_file(const QString &path)
{
    const QString n = QString::number(number_);
    const QString base = QFileInfo(path).absoluteFilePath();
    QString reason = QStringLiteral("every name is taken");
    for (int i = 0; i < 100; ++i) {
        const QString part =
            i == 0 ? base + QStringLiteral(".part") : base + QStringLiteral(".%1.part").arg(i);
        // A name that holds something (the user's own file) is passed over.
        if (path_entry_exists(part))
            continue;
        // Written down first: a run killed right after the file is made leaves no stray.
        append_line({QStringLiteral("C"), n, part}, false);
        QFile f(part);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            f.close();
            if (const std::optional<FileIdentity> id = file_identity(part))
                append_line({QStringLiteral("P"), n, part, id->file}, false);
            return part;
        }
        reason = f.errorString();
        // Made by someone else meanwhile: the next name.
        if (!path_entry_exists(part))
            break;
    }
    throw std::runtime_error(QStringLiteral("Could not create a temporary file beside %1: %2")
                                 .arg(base, reason)
                                 .toStdString());
}

void CreatedFilesRecord::created_file_complete(const QString &path, const QString &moving_in)
{
    const QString identity = identity_text(moving_in.isEmpty() ? path : moving_in);
    if (!identity.isEmpty())
        append_line({QStringLiteral("I"), QString::number(number_),
                     QFileInfo(path).absoluteFilePath(), identity},
                    false);
}

void CreatedFilesRecord::replacing(const QString &backup, const QString &final_path,
                                   const QString &replacement)
{
    const QString identity = identity_text(replacement);
    const QString backup_identity = backup.isEmpty() ? QString() : identity_text(final_path);
    if (identity.isEmpty() || (!backup.isEmpty() && backup_identity.isEmpty()))
        throw std::runtime_error(
            QStringLiteral("Could not read what %1 is.").arg(shown(final_path)).toStdString());
    if (!append_line({QStringLiteral("B"), QString::number(number_),
                      backup.isEmpty() ? QString() : QFileInfo(backup).absoluteFilePath(),
                      backup_identity, QFileInfo(final_path).absoluteFilePath(), identity},
                     true))
        throw std::runtime_error(
            QStringLiteral("Could not write down the replacement of %1 in Purlo's temporary "
                           "folder %2, so it could not be undone after a crash.")
                .arg(shown(final_path), shown(QFileInfo(list_path()).absolutePath()))
                .toStdString());
}

void CreatedFilesRecord::replacement_done(const QString &final_path)
{
    append_line(
        {QStringLiteral("K"), QString::number(number_), QFileInfo(final_path).absoluteFilePath()},
        true);
}

void CreatedFilesRecord::forget()
{
    try {
        const QString list = list_path();
        std::lock_guard lock(list_mutex());
        QFile f(list);
        if (!f.exists() || !f.open(QIODevice::ReadWrite))
            return;
        const QString n = QString::number(number_);
        QByteArray kept;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            if (!raw.isEmpty() && QString::fromUtf8(raw).split(QLatin1Char('\t')).value(1) != n)
                kept += raw + '\n';
        }
        if (kept.isEmpty()) {
            // Needs no room on a full disk.
            f.resize(0);
            sync_file(f);
            return;
        }
        f.close();
        QSaveFile out(list);
        if (out.open(QIODevice::WriteOnly) && out.write(kept) == kept.size())
            out.commit();
    } catch (...) {
    }
}

QStringList _undo_created_files(const QString &run_folder)
{
    QStringList done_steps;
    try {
        QFile f(QDir(run_folder).filePath(QLatin1String(kListName)));
        if (!f.open(QIODevice::ReadOnly))
            return done_steps;
        QStringList created;
        QMultiHash<QString, QString> whole, numbered; // path -> identity
        QList<Replacement> replacements;
        QSet<QString> done; // "<n>\t<final>"
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QStringList field = QString::fromUtf8(raw).split(QLatin1Char('\t'));
            const QString kind = field.value(0);
            if (kind == u"C" && field.size() == 3)
                created << field[2];
            else if (kind == u"P" && field.size() == 4)
                numbered.insert(field[2], field[3]);
            else if (kind == u"I" && field.size() == 4)
                whole.insert(field[2], field[3]);
            else if (kind == u"B" && field.size() == 6)
                replacements << Replacement{field[1], field[2], field[3], field[4], field[5]};
            else if (kind == u"K" && field.size() == 3)
                done.insert(field[1] + QLatin1Char('\t') + field[2]);
        }
        f.close();

        // Replacements first, latest first: a file the run was replacing is
        // back before its temporaries go.
        QSet<QString> finals;
        for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
            finals.insert(it->final_path);
            const bool finished = done.contains(it->number + QLatin1Char('\t') + it->final_path);
            const bool placed = is_file(it->final_path, it->identity);
            if (it->backup.isEmpty()) {
                // Nothing was there before: the run's file goes unless its move was final.
                if (placed && !finished && remove_file(it->final_path))
                    done_steps << QStringLiteral("Removed %1, the subtitle of an export that did "
                                                 "not finish.")
                                      .arg(shown(it->final_path));
                continue;
            }
            // Only the second name the run made of the replaced file, never another file.
            if (!is_file(it->backup, it->backup_identity))
                continue;
            if (finished || is_file(it->final_path, it->backup_identity)) {
                // Finished, or never begun (the backup is a second name of the same file).
                if (remove_file(it->backup))
                    done_steps << QStringLiteral("Removed %1, the second name of a replaced file.")
                                      .arg(shown(it->backup));
            } else if (placed || !path_entry_exists(it->final_path)) {
                std::error_code ec;
                std::filesystem::rename(fs_path(it->backup), fs_path(it->final_path), ec);
                if (!ec)
                    done_steps << QStringLiteral("Put back %1, which an export that did not "
                                                 "finish was replacing.")
                                      .arg(shown(it->final_path));
            }
            // Otherwise somebody else's file is there now; the old one stays beside it.
        }
        QSet<QString> seen;
        for (const QString &path : created) {
            // Only the run's own temporary names, never a final name.
            if (!path.endsWith(QLatin1String(".part")) || finals.contains(path) ||
                seen.contains(path) || !is_regular_file(path))
                continue;
            seen.insert(path);
            const std::optional<FileIdentity> now = file_identity(path);
            if (!now)
                continue;
            // Written down as the run's, or, killed right after the run made
            // it under a name that was free, still empty.
            const bool known = whole.contains(path) || numbered.contains(path);
            const bool ours = whole.values(path).contains(now->text()) ||
                              numbered.values(path).contains(now->file) ||
                              (!known && now->size == 0);
            if (ours && remove_file(path))
                done_steps << QStringLiteral("Removed %1, a temporary file of an export that did "
                                             "not finish.")
                                  .arg(shown(path));
        }
    } catch (...) {
    }
    return done_steps;
}

} // namespace purlo

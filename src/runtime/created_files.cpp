#include "runtime/created_files.h"

#include "runtime/file_system.h"
#include "runtime/final_names_claim.h"
#include "runtime/session_temp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMultiHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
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
//   V <n> <backup>                that backup is about to be made by a move
// An export whose media (a complete ".part" that is not one of its
// replacements) holds its final name has finished as a whole.
const char kListName[] = "created-files.txt";

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

std::mutex &list_mutex()
{
    static std::mutex m;
    return m;
}

std::atomic<int> &workers_in_use()
{
    static std::atomic<int> n{0};
    return n;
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

std::function<std::optional<FileIdentity>(const QString &)> &identity_source()
{
    static std::function<std::optional<FileIdentity>(const QString &)> source;
    return source;
}

std::optional<FileIdentity> read_identity(const QString &path)
{
    const auto &source = identity_source();
    return source ? source(path) : file_identity(path);
}

std::function<QString(const QString &)> &volume_kind_source()
{
    static std::function<QString(const QString &)> source;
    return source;
}

// FAT and exFAT number a file by where its entry lies, and anew at each
// mount: there a file number says nothing once the stick was out. A FUSE
// mount ("fuseblk", "fuse.<name>": exFAT and NTFS drivers among them) does
// not tell which it holds, and its driver may number anew too.
bool numbers_files_anew(const QString &path)
{
    const auto &source = volume_kind_source();
    const QString kind =
        source ? source(path)
               : QString::fromUtf8(QStorageInfo(QFileInfo(path).absolutePath()).fileSystemType());
    return kind.contains(QLatin1String("fat"), Qt::CaseInsensitive) ||
           kind.startsWith(QLatin1String("fuse"), Qt::CaseInsensitive);
}

QString identity_text(const QString &path)
{
    const std::optional<FileIdentity> id = read_identity(path);
    return id ? id->text() : QString();
}

bool is_regular_file(const QString &path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(fs_path(path), ec).type() ==
           std::filesystem::file_type::regular;
}

// "<volume>:<number>": some shares give every file the number 0, which
// tells no file from another.
bool is_trusted_number(const QString &file)
{
    const QString number = file.section(QLatin1Char(':'), 1);
    return std::any_of(number.cbegin(), number.cend(),
                       [](QChar c) { return c != u'0' && c != u':'; });
}

struct ParsedIdentity
{
    QString file;
    qint64 size = -1;
    qint64 modified_ns = 0;
};

// "<volume>:<number>:<size>:<modified_ns>"
std::optional<ParsedIdentity> parse_identity(const QString &text)
{
    const QStringList part = text.split(QLatin1Char(':'));
    if (part.size() != 4)
        return std::nullopt;
    bool size_ok = false, time_ok = false;
    ParsedIdentity id{part[0] + QLatin1Char(':') + part[1], part[2].toLongLong(&size_ok),
                      part[3].toLongLong(&time_ok)};
    if (!size_ok || !time_ok)
        return std::nullopt;
    return id;
}

// Whether the entry at `path` is surely the file `identity` names; a missing,
// unreadable or untrusted identity is never taken for it.
bool holds(const QString &path, const QString &identity)
{
    const std::optional<ParsedIdentity> want = parse_identity(identity);
    if (!want || !is_trusted_number(want->file) || !is_regular_file(path))
        return false;
    const std::optional<FileIdentity> now = read_identity(path);
    return now && is_trusted_number(now->file) && now->text() == identity;
}

// The same on its volume by size and modification time alone, for a name
// only the run used on a disk that numbers a moved file anew.
bool holds_loosely(const QString &path, const QString &identity)
{
    const std::optional<ParsedIdentity> want = parse_identity(identity);
    if (!want || !is_regular_file(path))
        return false;
    const std::optional<FileIdentity> now = read_identity(path);
    return now &&
           now->file.section(QLatin1Char(':'), 0, 0) ==
               want->file.section(QLatin1Char(':'), 0, 0) &&
           now->size == want->size && now->modified_ns == want->modified_ns;
}

// Why `path` is not the file `identity` names, for the log.
QString why_not(const QString &path, const QString &identity)
{
    if (!is_regular_file(path))
        return QStringLiteral("it is not a plain file");
    const std::optional<ParsedIdentity> want = parse_identity(identity);
    const std::optional<FileIdentity> now = read_identity(path);
    if (!want || !now)
        return QStringLiteral("what it is could not be read");
    if (!is_trusted_number(want->file) || !is_trusted_number(now->file))
        return QStringLiteral("its disk gives files no number that tells them apart");
    if (now->size != want->size || now->modified_ns != want->modified_ns)
        return QStringLiteral("it has been changed since");
    return QStringLiteral("it is another file");
}

// The names a run's "<final>.part" or "<final>.<i>.part" was to take.
QStringList final_names_of(const QString &part)
{
    static const QRegularExpression numbered(QStringLiteral("\\.\\d+\\.part$"));
    QStringList names;
    if (!part.endsWith(QLatin1String(".part")))
        return names;
    names << part.chopped(5);
    const QRegularExpressionMatch m = numbered.match(part);
    if (m.hasMatch())
        names << part.left(m.capturedStart());
    return names;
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

struct Written
{
    QString number, path, identity;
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
            if (const std::optional<FileIdentity> id = read_identity(part))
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

void CreatedFilesRecord::backup_by_move(const QString &backup)
{
    if (!append_line(
            {QStringLiteral("V"), QString::number(number_), QFileInfo(backup).absoluteFilePath()},
            true))
        throw std::runtime_error(
            QStringLiteral("Could not write down the backup %1 in Purlo's temporary folder %2, "
                           "so it could not be put back after a crash.")
                .arg(shown(backup), shown(QFileInfo(list_path()).absolutePath()))
                .toStdString());
}

void CreatedFilesRecord::replacement_done(const QString &final_path)
{
    append_line(
        {QStringLiteral("K"), QString::number(number_), QFileInfo(final_path).absoluteFilePath()},
        true);
}

CreatedFilesInUse::CreatedFilesInUse()
{
    workers_in_use().fetch_add(1);
}

CreatedFilesInUse::~CreatedFilesInUse()
{
    workers_in_use().fetch_sub(1);
}

bool _created_files_in_use()
{
    return workers_in_use().load() > 0;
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

void _set_created_files_identity_source(
    std::function<std::optional<FileIdentity>(const QString &)> source)
{
    identity_source() = std::move(source);
}

void _set_created_files_volume_kind_source(std::function<QString(const QString &)> source)
{
    volume_kind_source() = std::move(source);
}

QStringList _undo_created_files(const QString &run_folder, const std::function<bool()> &stopping,
                                bool *complete)
{
    QStringList steps;
    if (complete)
        *complete = true;
    try {
        QFile f(QDir(run_folder).filePath(QLatin1String(kListName)));
        if (!f.open(QIODevice::ReadOnly))
            return steps;
        QStringList created;
        QMultiHash<QString, QString> whole, numbered; // path -> identity
        QList<Written> completed;                     // in order, with their export
        QList<Replacement> replacements;
        QSet<QString> done;        // "<n>\t<final>"
        QSet<QString> moved;       // "<n>\t<backup>"
        QSet<QString> moving_runs; // exports that made a backup by a move
        int unread = 0;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            if (raw.isEmpty())
                continue;
            const QStringList field = QString::fromUtf8(raw).split(QLatin1Char('\t'));
            const QString kind = field.value(0);
            if (kind == u"C" && field.size() == 3) {
                created << field[2];
            } else if (kind == u"P" && field.size() == 4) {
                numbered.insert(field[2], field[3]);
            } else if (kind == u"I" && field.size() == 4) {
                whole.insert(field[2], field[3]);
                completed << Written{field[1], field[2], field[3]};
            } else if (kind == u"B" && field.size() == 6) {
                replacements << Replacement{field[1], field[2], field[3], field[4], field[5]};
            } else if (kind == u"K" && field.size() == 3) {
                done.insert(field[1] + QLatin1Char('\t') + field[2]);
            } else if (kind == u"V" && field.size() == 3) {
                moved.insert(field[1] + QLatin1Char('\t') + field[2]);
                moving_runs.insert(field[1]);
            } else {
                ++unread;
            }
        }
        f.close();
        if (unread)
            steps << QStringLiteral("Left %1 line(s) of %2 alone: they could not be understood.")
                         .arg(unread)
                         .arg(shown(f.fileName()));

        // An export whose media holds its final name is finished, whatever of
        // its done marks reached the disk: its subtitle stays with it. The
        // media is the file the export completed under a ".part" name in the
        // user's folders (not one of its working files in the run folder)
        // that is not one of its replacing subtitles.
        const QString inside =
            QDir::cleanPath(QFileInfo(run_folder).absoluteFilePath()) + QLatin1Char('/');
        QSet<QString> finished_runs;
        for (const Written &w : completed) {
            if (finished_runs.contains(w.number) ||
                QDir::cleanPath(w.path).startsWith(inside, kPathCase))
                continue;
            const bool is_subtitle =
                std::any_of(replacements.cbegin(), replacements.cend(), [&](const Replacement &r) {
                    return r.number == w.number && r.identity == w.identity;
                });
            if (is_subtitle)
                continue;
            const bool moving = moving_runs.contains(w.number);
            for (const QString &final_path : final_names_of(w.path)) {
                if (holds(final_path, w.identity) || ((moving || numbers_files_anew(final_path)) &&
                                                      holds_loosely(final_path, w.identity)))
                    finished_runs.insert(w.number);
            }
        }

        // Replacements first, latest first: a file the run was replacing is
        // back before its temporaries go.
        QSet<QString> finals;
        for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
            finals.insert(it->final_path);
            // Judged and done while no other export moves files onto the name.
            std::unique_ptr<FinalNamesClaim> claim;
            try {
                claim = FinalNamesClaim::take({it->final_path}, stopping);
            } catch (const std::runtime_error &) {
                // Its folder cannot be opened: what follows fails alike, or no
                // export can be writing there either.
                claim = FinalNamesClaim::take({}, {});
            }
            if (!claim) {
                steps << QStringLiteral("Left %1 as it is for the next start: another export "
                                        "is writing it.")
                             .arg(shown(it->final_path));
                if (complete)
                    *complete = false;
                return steps;
            }
            const bool whole_export = finished_runs.contains(it->number);
            const bool finished =
                whole_export || done.contains(it->number + QLatin1Char('\t') + it->final_path);
            // A disk without second names moves files, and may number them anew.
            const bool loose =
                moving_runs.contains(it->number) || numbers_files_anew(it->final_path);
            const bool placed = holds(it->final_path, it->identity) ||
                                (loose && holds_loosely(it->final_path, it->identity));
            if (it->backup.isEmpty()) {
                // Nothing was there before: the run's file goes unless its move was final.
                if (finished || !placed) {
                    if (!finished && path_entry_exists(it->final_path))
                        steps << QStringLiteral("Left %1 alone: it is no longer the subtitle an "
                                                "export that did not finish put there (%2).")
                                     .arg(shown(it->final_path),
                                          why_not(it->final_path, it->identity));
                    continue;
                }
                if (remove_file(it->final_path))
                    steps << QStringLiteral("Removed %1, the subtitle of an export that did "
                                            "not finish.")
                                 .arg(shown(it->final_path));
                else
                    steps << QStringLiteral("Could not remove %1, the subtitle of an export that "
                                            "did not finish.")
                                 .arg(shown(it->final_path));
                continue;
            }
            if (!path_entry_exists(it->backup))
                continue;
            // Only the second name the run made of the replaced file, never
            // another file; one the run moved there is known by its unique
            // name, its size and its modification time.
            const bool moved_backup = moved.contains(it->number + QLatin1Char('\t') + it->backup);
            if (!holds(it->backup, it->backup_identity) &&
                !(moved_backup && holds_loosely(it->backup, it->backup_identity))) {
                steps << QStringLiteral("Left %1 alone: it is no longer the copy an export that "
                                        "did not finish kept of %2 (%3).")
                             .arg(shown(it->backup), shown(it->final_path),
                                  why_not(it->backup, it->backup_identity));
                continue;
            }
            if (finished || holds(it->final_path, it->backup_identity)) {
                // Finished, or never begun (the backup is a second name of the same file).
                if (remove_file(it->backup))
                    steps << (whole_export && !done.contains(it->number + QLatin1Char('\t') +
                                                             it->final_path)
                                  ? QStringLiteral("Kept the new %1 beside the new media "
                                                   "that an export had already put in place; "
                                                   "removed %2, the earlier file it replaced.")
                                        .arg(shown(it->final_path), shown(it->backup))
                                  : QStringLiteral("Removed %1, the second name of a replaced "
                                                   "file.")
                                        .arg(shown(it->backup)));
            } else if (placed || !path_entry_exists(it->final_path)) {
                std::error_code ec;
                std::filesystem::rename(fs_path(it->backup), fs_path(it->final_path), ec);
                steps << (ec ? QStringLiteral("Could not put back %1 from %2: %3")
                                   .arg(shown(it->final_path), shown(it->backup),
                                        QString::fromStdString(ec.message()))
                             : QStringLiteral("Put back %1, which an export that did not "
                                              "finish was replacing.")
                                   .arg(shown(it->final_path)));
            } else {
                // Somebody else's file is there now; the old one stays beside it.
                steps << QStringLiteral("Left %1 beside %2: %2 holds another file since an export "
                                        "that did not finish replaced it.")
                             .arg(shown(it->backup), shown(it->final_path));
            }
        }
        QSet<QString> seen;
        for (const QString &path : created) {
            // Only the run's own temporary names, never a final name.
            if (seen.contains(path))
                continue;
            seen.insert(path);
            if (!path_entry_exists(path))
                continue;
            if (!path.endsWith(QLatin1String(".part")) || finals.contains(path)) {
                steps << QStringLiteral("Left %1 alone: it is no temporary name.").arg(shown(path));
                continue;
            }
            const std::optional<FileIdentity> now =
                is_regular_file(path) ? read_identity(path) : std::nullopt;
            if (!now) {
                steps << QStringLiteral("Left %1 alone: %2.")
                             .arg(shown(path), is_regular_file(path)
                                                   ? QStringLiteral("what it is could not be read")
                                                   : QStringLiteral("it is not a plain file"));
                continue;
            }
            // FAT and exFAT give it a new number at each mount: there it is
            // known by its size and time on its volume.
            const bool anew = numbers_files_anew(path);
            const bool own_number =
                numbered.values(path).contains(now->file) && is_trusted_number(now->file);
            const QStringList ids = whole.values(path);
            // Killed before anything was written or moved onto it: the empty
            // file the run made, under its number where that was written down.
            const bool placeholder =
                now->size == 0 && (own_number || anew || !numbered.contains(path));
            // Complete, as written down.
            const bool complete = std::any_of(ids.cbegin(), ids.cend(), [&](const QString &id) {
                return holds(path, id) || (anew && holds_loosely(path, id));
            });
            // Its own number: killed while it was written, or once written
            // whole while its times were being set.
            const bool written =
                own_number &&
                (ids.isEmpty() || std::any_of(ids.cbegin(), ids.cend(), [&](const QString &id) {
                     const std::optional<ParsedIdentity> want = parse_identity(id);
                     return want && want->size == now->size;
                 }));
            if (!placeholder && !complete && !written) {
                steps << QStringLiteral("Left %1 alone: it is not the temporary file an export "
                                        "that did not finish made there.")
                             .arg(shown(path));
                continue;
            }
            if (remove_file(path))
                steps << QStringLiteral("Removed %1, a temporary file of an export that did "
                                        "not finish.")
                             .arg(shown(path));
            else
                steps << QStringLiteral("Could not remove %1, a temporary file of an export that "
                                        "did not finish.")
                             .arg(shown(path));
        }
    } catch (...) {
    }
    return steps;
}

} // namespace purlo

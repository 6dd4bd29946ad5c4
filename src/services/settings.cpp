/*
 * Loads the JSON settings file whole and saves it by writing a new file that takes the old one's
 * place on commit. To a load, a missing and an unusable file look alike, an empty object; a save
 * tells them apart and first copies an unreadable file aside. The public save functions catch
 * failures, log them and return false. Kept copies and failure causes collect in lists guarded by
 * mutexes until a caller takes them.
 */
#include "services/settings.h"

#include "model/app_constants.h"
#include "runtime/file_system.h"
#include "runtime/file_writes.h"
#include "services/app_log.h"
#include "services/json_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <mutex>
#include <optional>
#include <stdexcept>

namespace purlo {

using nlohmann::ordered_json;

namespace {

// Unusable means that something exists at the path but gives no settings: it cannot be opened or
// parsed, nests too deeply, or holds another JSON value such as [1, 2].
enum class FileState { Missing, Object, Unusable };

struct ReadResult
{
    FileState state = FileState::Missing;
    // Starts as an empty object rather than JSON null, so callers get an object in every state.
    ordered_json object = ordered_json::object();
};

ReadResult read_config(const QString &path)
{
    ReadResult result;
    try {
        const QFileInfo info(path);
        if (!info.exists())
            return result;
        // Set before the first attempt to read, so each early return and each exception from here
        // on leaves the file marked unusable. An empty file ends here too, as the parser throws on
        // it.
        result.state = FileState::Unusable;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return result;
        const QByteArray bytes = file.readAll();
        // The parser would skip a byte-order mark that the format refuses.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return result;
        ordered_json parsed =
            ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
        // Nesting beyond the limit would overflow the readers that recurse.
        if (parsed.is_object() && !json_nesting_exceeds(parsed)) {
            result.state = FileState::Object;
            result.object = std::move(parsed);
        }
    } catch (...) {
    }
    return result;
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the unreadable file under the first free name of config.json.bad,
// config.json.bad.1, ...; a copy already kept with the same bytes is reused,
// so repeated failed saves do not pile up copies. Never replaces a copy.
QString keep_unreadable_copy(const QString &path)
{
    const QByteArray bytes = file_bytes(path);
    for (int n = 0; n <= 9999; ++n) {
        const QString kept = path + QStringLiteral(".bad") +
                             (n == 0 ? QString() : QStringLiteral(".") + QString::number(n));
        const QFileInfo info(kept);
        // exists() follows links and is false for a dangling one, so the link test is needed to
        // count that name as taken.
        if (info.exists() || info.isSymLink()) {
            if (info.isFile() && file_bytes(kept) == bytes)
                return kept;
            continue;
        }
        // The copy refuses an existing target, so a copy made meanwhile stays.
        if (QFile::copy(path, kept))
            return kept;
        // The copy failed though the name is still free, so another number would not help. If the
        // name was taken meanwhile, the loop goes on to the next.
        if (!QFileInfo(kept).exists())
            break;
    }
    throw std::runtime_error("Could not keep the unreadable settings file beside " +
                             path.toStdString());
}

std::mutex kept_copies_lock;
QStringList kept_copies;

std::mutex save_problems_lock;
QStringList save_problems;
// Keeps each cause for the whole run, while save_problems is emptied when taken; without it a
// repeated failure would be queued again after each take.
QStringList told_save_problems;

void write_config(const QString &path, const QByteArray &text)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            "Could not create the folder " + folder.toStdString() +
            (QFileInfo(folder).exists() ? ": something that is no folder is in its place" : ""));
    if (QFileInfo(path).isDir())
        throw std::runtime_error("Could not write " + path.toStdString() +
                                 ": a folder is in the settings file's place");

    // Read before anything is written, as the answer decides whether a copy is kept and what the
    // error text says.
    const bool unreadable =
        read_config(path).state == FileState::Unusable && QFileInfo(path).isFile();
    // A folder that takes no new file is named as the cause, not the file in it.
    const auto refused = [&](const std::string &what) {
        const std::optional<QString> problem = folder_write_problem(folder);
        if (!problem)
            return std::runtime_error(what);
        // The arguments go in with one arg() call, so a "%1" inside a path is not taken for a
        // placeholder.
        return std::runtime_error(
            QStringLiteral("The settings folder %1 cannot be written to (%2), so the settings "
                           "file %3 cannot be saved there.%4")
                .arg(QDir::toNativeSeparators(folder), *problem, QDir::toNativeSeparators(path),
                     unreadable ? QStringLiteral(" That file could not be read, so the settings "
                                                 "were reset to their defaults.")
                                : QString())
                .toStdString());
    };

    // A file that no load can read would be lost by the replace: keep it.
    QString kept;
    if (unreadable) {
        try {
            kept = keep_unreadable_copy(path);
        } catch (const std::exception &e) {
            throw refused(e.what());
        }
        _log_text_line(
            QStringLiteral("Settings file %1 could not be read; kept it as %2.").arg(path, kept));
    }

    // A text file in the system's line ends; the reader takes either.
    const QByteArray bytes = platform_line_ends(text);
    // Writes to a temporary file and renames it on commit, so the old settings stay whole until
    // then. Any throw before the commit discards the temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw refused("Could not open " + path.toStdString() +
                      " for writing: " + file.errorString().toStdString());
    if (file.write(bytes) != bytes.size())
        throw std::runtime_error("Could not write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    if (!file.commit())
        throw refused("Could not replace " + path.toStdString() + ": " +
                      file.errorString().toStdString());
    // Only now were the settings really reset.
    if (!kept.isEmpty()) {
        const std::lock_guard<std::mutex> lock(kept_copies_lock);
        kept_copies.append(kept);
    }
}

// Must be called from inside a catch block: it logs the exception in flight and rethrows it to get
// at its message. With no exception in flight, the bare throw would end the program.
void report_save_failure(const QString &path)
{
    log_exception(std::current_exception());
    _queue_runtime_warning(QStringLiteral("Could not save settings to %1.").arg(path));
    QString cause;
    try {
        throw;
    } catch (const std::exception &e) {
        cause = QString::fromUtf8(e.what());
    } catch (...) {
        cause = QStringLiteral("Could not save settings to %1.").arg(path);
    }
    // Each cause is told once a run, however often the settings are saved.
    const std::lock_guard<std::mutex> lock(save_problems_lock);
    if (!told_save_problems.contains(cause)) {
        told_save_problems.append(cause);
        save_problems.append(cause);
    }
}

} // namespace

QByteArray _config_json_text(const ordered_json &data)
{
    return json_dump_indented(data, 2);
}

ordered_json _load_config_json(const QString &path)
{
    return read_config(path).object;
}

ordered_json _load_config_json()
{
    return _load_config_json(CONFIG_FILE());
}

QVariantMap _load_config()
{
    return variant_map_from_json(_load_config_json());
}

bool _save_config_json(const QString &path, const ordered_json &data)
{
    try {
        // Refused because a later load would find such a file unusable.
        if (!data.is_object())
            throw JsonValueError("the settings must be a JSON object");
        write_config(path, _config_json_text(data));
        return true;
    } catch (...) {
        report_save_failure(path);
        return false;
    }
}

bool _save_config(const QString &path, const QVariantMap &data)
{
    try {
        // The present file is read for its key order; a missing or unusable one supplies an empty
        // object. A value that cannot be converted throws here, before the file is touched.
        const ordered_json object = json_from_variant_map(data, read_config(path).object);
        write_config(path, _config_json_text(object));
        return true;
    } catch (...) {
        report_save_failure(path);
        return false;
    }
}

QStringList _take_kept_settings_copies()
{
    const std::lock_guard<std::mutex> lock(kept_copies_lock);
    QStringList taken;
    // The swap hands over the texts and empties the shared list in one step under the lock, so an
    // entry added by another thread is neither lost nor returned twice.
    taken.swap(kept_copies);
    return taken;
}

QStringList _take_settings_save_problems()
{
    const std::lock_guard<std::mutex> lock(save_problems_lock);
    QStringList taken;
    taken.swap(save_problems);
    return taken;
}

bool _save_config_json(const ordered_json &data)
{
    return _save_config_json(CONFIG_FILE(), data);
}

bool _save_config(const QVariantMap &data)
{
    return _save_config(CONFIG_FILE(), data);
}

} // namespace purlo

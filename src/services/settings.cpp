#include "services/settings.h"

#include "model/app_constants.h"
#include "services/app_log.h"
#include "services/json_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <stdexcept>

namespace purlo
{

using nlohmann::ordered_json;

namespace
{

enum class FileState { Missing, Object, Unusable };

struct ReadResult {
    FileState state = FileState::Missing;
    ordered_json object = ordered_json::object();
};

ReadResult read_config(const QString &path)
{
    ReadResult result;
    try {
        const QFileInfo info(path);
        if (!info.exists())
            return result;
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

void write_config(const QString &path, const QByteArray &text)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Could not create the folder " + folder.toStdString());

    // A file that no load can read would be lost by the replace: keep it.
    if (read_config(path).state == FileState::Unusable && QFileInfo(path).isFile()) {
        const QString kept = path + QStringLiteral(".bad");
        QFile::remove(kept);
        if (QFile::copy(path, kept))
            _log_text_line(QStringLiteral("Settings file %1 could not be read; kept it as %2.")
                               .arg(path, kept));
        else
            throw std::runtime_error("Could not keep the unreadable settings file as " +
                                     kept.toStdString());
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("Could not open " + path.toStdString() +
                                 " for writing: " + file.errorString().toStdString());
    if (file.write(text) != text.size())
        throw std::runtime_error("Could not write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    if (!file.commit())
        throw std::runtime_error("Could not replace " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

void report_save_failure(const QString &path)
{
    log_exception(std::current_exception());
    _queue_runtime_warning(QStringLiteral("Could not save settings to %1.").arg(path));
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
        const ordered_json object = json_from_variant_map(data, read_config(path).object);
        write_config(path, _config_json_text(object));
        return true;
    } catch (...) {
        report_save_failure(path);
        return false;
    }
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

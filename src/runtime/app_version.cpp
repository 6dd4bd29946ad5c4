/*
 * Finds the program's version and picks a working directory. Both parts fall back step by step and
 * tell the caller through the return value, not through an exception or a message.
 */
#include "runtime/app_version.h"

#include "model/app_constants.h"
#include "model/python_ini.h"
#include "model/python_semantics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace purlo {

QString _load_app_version_from(const QString &ini_path, const QString &default_)
{
    // An exception from reading or parsing ends in the default, so a damaged file does not reach
    // the caller as an error.
    try {
        if (!QFileInfo::exists(ini_path))
            return default_;
        QFile file(ini_path);
        if (!file.open(QIODevice::ReadOnly))
            return default_;
        const py::IniDocument doc = py::IniDocument::parse_utf8(file.readAll());
        const std::optional<QString> value =
            doc.get(QStringLiteral("app"), QStringLiteral("version"));
        if (!value)
            return default_;
        const QString version = py::strip(*value);
        return version.isEmpty() ? default_ : version;
    } catch (const std::exception &) {
        return default_;
    }
}

QString _load_app_version(const QString &default_)
{
    return _load_app_version_from(QDir(BASE_DIR()).filePath(QStringLiteral("version.ini")),
                                  default_);
}

bool _normalize_process_working_directory_among(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        // The conditions run from left to right, so the directory is changed only after both
        // checks, and a folder that cannot be entered passes the turn to the next candidate.
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir() && QDir::setCurrent(candidate))
            return true;
    }
    return false;
}

bool _normalize_process_working_directory()
{
    const QString temp = QDir::tempPath();
    return _normalize_process_working_directory_among({BASE_DIR(), temp});
}

} // namespace purlo

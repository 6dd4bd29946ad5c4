#pragma once

// The program's version from version.ini beside it, and the move of the
// working directory away from wherever the program was started.

#include <QString>
#include <QStringList>

namespace purlo {

// [app] version from version.ini in the program folder, trimmed; `default_`
// when the file, section or key is missing, empty or unreadable.
QString _load_app_version(const QString &default_ = QStringLiteral("1.0.0"));
// The same for a given file.
QString _load_app_version_from(const QString &ini_path,
                               const QString &default_ = QStringLiteral("1.0.0"));

// Makes the program folder, else the system temporary folder, the working
// directory; false when neither worked.
bool _normalize_process_working_directory();
// The same over given candidates, first existing folder wins.
bool _normalize_process_working_directory_among(const QStringList &candidates);

} // namespace purlo

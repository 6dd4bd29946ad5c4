#pragma once

// Concat-demuxer list files of the cuts; their lines come from
// ffconcat_file_line.

#include <QString>
#include <QStringList>

namespace purlo {

// Writes `lines` joined by "\n" with one final "\n", UTF-8; throws
// std::runtime_error when the file cannot be written.
void _write_concat_list(const QString &path, const QStringList &lines);

} // namespace purlo

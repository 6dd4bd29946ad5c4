#pragma once

// Concat-demuxer list files of the cuts.

#include <QString>
#include <QStringList>

namespace purlo {

// One "file '...'" entry. An apostrophe is written as '\'' and a path with a
// line break is refused (std::invalid_argument). Windows paths get "/"
// separators; elsewhere a backslash is an ordinary file-name character,
// which FFmpeg reads literally inside the quotes.
QString _concat_list_file_line(const QString &path);

// Writes `lines` joined by "\n" with one final "\n", UTF-8; throws
// std::runtime_error when the file cannot be written.
void _write_concat_list(const QString &path, const QStringList &lines);

} // namespace purlo

#pragma once

// The ".trashinfo" entry that goes with a file moved to the Trash.

#include <QString>
#include <QStringList>

namespace purlo {

// Qt 6.4 writes the "Path=" line of the entry raw, while freedesktop's Trash
// format stores it URL-escaped ("/" kept as it is): other file
// managers would restore "a%41.mp4" as "aA.mp4", and may refuse names with
// blanks or non-ASCII letters. Escapes the line of the entry that belongs to
// `path_in_trash` (the file inside "<trash>/files") when it holds one of
// `original_paths` raw; an entry already escaped is left as it is.
void escape_trash_info_path(const QString &path_in_trash, const QStringList &original_paths);

} // namespace purlo

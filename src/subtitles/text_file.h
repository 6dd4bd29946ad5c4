#pragma once

// Reading and writing the text files of subtitles and word lists: UTF-8 with
// undecodable bytes dropped on the way in, whole-or-nothing on the way out.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace purlo {

// A file that could not be read, written or copied.
class TextFileError : public std::runtime_error
{
public:
    TextFileError(const QString &message, const QString &path);
    QString path;
};

QByteArray read_file_bytes(const QString &path);

// CR LF and lone CR made LF.
QString normalize_line_ends(const QString &text);

// A subtitle file as the parsers read it: a leading byte-order mark dropped,
// undecodable bytes dropped, line ends made LF.
QString read_subtitle_text(const QString &path);
// The same with a leading byte-order mark kept as a character.
QString read_text_keeping_bom(const QString &path);

// Writes `text` as UTF-8 without a byte-order mark, each LF as the platform's
// line end (CR LF on Windows). The file appears under its name only whole; a
// failed write leaves what was there before.
void write_text_file(const QString &path, const QString &text);
// Copies the bytes (line ends as they are) and the modification time of
// `source` to `target`, whole or not at all.
void copy_file_whole(const QString &source, const QString &target);
// The file exists and holds at least one byte; never fails.
bool file_has_content(const QString &path);

// The last dot-suffix of the file name, lower-cased, dot included; empty when
// the name's only dots lead it (".srt" has none).
QString file_extension_lower(const QString &path);
// The path with that suffix removed.
QString path_without_extension(const QString &path);

// Lines joined with LF, trailing white space of the whole removed, one LF
// appended: the closing form of every SRT text written here.
QString join_lines_with_final_newline(const QStringList &lines);

} // namespace purlo

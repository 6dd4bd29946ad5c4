/*
 * Reads whole files into text with LF line ends, and writes by filling a temporary file that takes
 * the target's name only when complete. A failed read, write or copy surfaces as TextFileError
 * with the path concerned. Text writing leaves the staging to QSaveFile, while the copy stages its
 * own temporary file and also carries over the source's times. The suffix and line-joining helpers
 * work on strings alone.
 */
#include "subtitles/text_file.h"

#include "model/python_semantics.h"
#include "runtime/file_system.h"
#include "runtime/file_writes.h"
#include "services/folder_sync.h"
#include "services/json_values.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <memory>

namespace purlo {

TextFileError::TextFileError(const QString &message, const QString &path)
    : std::runtime_error((message + QStringLiteral(": ") + path).toStdString()), path(path)
{
}

QByteArray read_file_bytes(const QString &path)
{
    QFile file(path);
    if (QFileInfo(path).isDir())
        throw TextFileError(QStringLiteral("Is a directory"), path);
    if (!file.open(QIODevice::ReadOnly))
        throw TextFileError(file.errorString(), path);
    QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading breaks off, so only the error state tells a
    // short read from a whole file.
    if (file.error() != QFileDevice::NoError)
        throw TextFileError(file.errorString(), path);
    return bytes;
}

QString normalize_line_ends(const QString &text)
{
    QString out = text;
    // Pairs go first: replacing lone CRs before them would turn one CR LF into two line ends.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QChar(u'\r'), QChar(u'\n'));
    return out;
}

QString read_subtitle_text(const QString &path)
{
    QString text = read_text_keeping_bom(path);
    // Only one mark is dropped; a second one stays in the text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QString read_text_keeping_bom(const QString &path)
{
    return normalize_line_ends(decode_utf8_dropping_invalid(read_file_bytes(path)));
}

void write_text_file(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw TextFileError(file.errorString(), path);
    const QByteArray bytes = platform_line_ends(text.toUtf8());
    if (!write_all(file, bytes)) {
        // cancelWriting() sets an error of its own, so the reason is taken before it.
        const QString why = file.errorString();
        file.cancelWriting();
        throw TextFileError(why, path);
    }
    // The commit writes the file through to the disk; its folder follows.
    if (!file.commit())
        throw TextFileError(file.errorString(), path);
    sync_folder_of_written(path);
}

void copy_file_whole(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw TextFileError(in.errorString(), source);
    const QFileInfo target_info(target);
    // QTemporaryFile::close() keeps the file open, and Windows renames no
    // file that is open: the handle goes only with the object.
    auto out = std::make_unique<QTemporaryFile>(target_info.absoluteDir().filePath(
        QStringLiteral(".") + target_info.fileName() + QStringLiteral(".XXXXXX.part")));
    if (!out->open())
        throw TextFileError(out->errorString(), target);
    QByteArray chunk;
    // Chunks are 65536 bytes. An empty one means either the end or a failed read, which the check
    // after the loop tells apart.
    while (!(chunk = in.read(1 << 16)).isEmpty()) {
        if (!write_all(*out, chunk))
            throw TextFileError(out->errorString(), target);
    }
    if (in.error() != QFileDevice::NoError)
        throw TextFileError(in.errorString(), source);
    // On the disk before it takes the target's name.
    QString unsynced;
    if (!sync_file(*out, &unsynced))
        throw TextFileError(unsynced, target);
    const QFileInfo source_info(source);
    // The times are set after the last write, because a later write would move the modification
    // time again.
    out->setFileTime(source_info.lastModified(), QFileDevice::FileModificationTime);
    out->setFileTime(source_info.lastRead(), QFileDevice::FileAccessTime);
    // QTemporaryFile creates its file for the owner alone; without this the copy would be
    // unreadable to other users.
    out->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    const QString partial = out->fileName();
    // Up to here a throw lets the object delete its file. From here on the file outlives the
    // object, so a failed replacement has to remove it by name.
    out->setAutoRemove(false);
    out.reset();
    QString why;
    if (!replace_file(partial, target_info.absoluteFilePath(), &why)) {
        QFile::remove(partial);
        throw TextFileError(QStringLiteral("Could not replace the file (") + why + u')', target);
    }
    sync_folder_of_written(target_info.absoluteFilePath());
}

bool file_has_content(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.size() > 0;
}

namespace {

// Position of the extension's dot in `path`, or -1.
qsizetype extension_dot(const QString &path)
{
    const qsizetype name_start = path.lastIndexOf(QChar(u'/')) + 1;
    // Leading dots belong to the name. For ".srt" the scan stops at 1 and the last dot is at 0,
    // giving -1; for ".a.srt" they are 1 and 2, so the suffix is ".srt". A dot in a folder name
    // lies before the scan's start and is rejected too.
    qsizetype first = name_start;
    while (first < path.size() && path.at(first) == QChar(u'.'))
        ++first;
    const qsizetype dot = path.lastIndexOf(QChar(u'.'));
    return dot > first ? dot : -1;
}

} // namespace

QString file_extension_lower(const QString &path)
{
    const qsizetype dot = extension_dot(path);
    return dot < 0 ? QString() : py::lower(path.mid(dot));
}

QString path_without_extension(const QString &path)
{
    const qsizetype dot = extension_dot(path);
    return dot < 0 ? path : path.left(dot);
}

QString join_lines_with_final_newline(const QStringList &lines)
{
    // An empty list still gives one LF, not an empty text.
    return py::rstrip(lines.join(QChar(u'\n'))) + QChar(u'\n');
}

} // namespace purlo

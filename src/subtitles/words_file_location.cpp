/*
 * Decides which custom words file is used and falls back to the default one when the configured
 * file will not do. An existing file is tested for writing, a missing one by creating a probe in
 * its folder. The default file is seeded once from a template and left alone afterwards. Failures
 * while seeding are swallowed, so callers must be ready for a returned path with no file behind
 * it.
 */
#include "subtitles/words_file_location.h"

#include "model/app_constants.h"
#include "subtitles/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace purlo {

namespace {

const QString WORDS_FILE_NAME = QStringLiteral("custom_words.txt");
const QString WRITE_PROBE_NAME = QStringLiteral("._purlo_write_test");

bool path_entry_exists(const QString &path)
{
    // A dangling link still occupies the name.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

QString resolve_rel_path(const QString &p)
{
    return QDir::isAbsolutePath(p) ? p : QDir(BASE_DIR()).filePath(p);
}

QString resolve_words_path(const QString &p)
{
    return QDir::isAbsolutePath(p) ? p : QDir(APP_DATA_DIR()).filePath(p);
}

QString _default_words_path()
{
    return QDir(APP_DATA_DIR()).filePath(WORDS_FILE_NAME);
}

QString _ensure_default_words_file()
{
    return _ensure_default_words_file_from(QDir(BASE_DIR()).filePath(WORDS_FILE_NAME));
}

QString _ensure_default_words_file_from(const QString &templ)
{
    QDir().mkpath(APP_DATA_DIR());
    const QString target = _default_words_path();
    // Whatever already has the name is kept, so the user's words are not overwritten by the
    // template.
    if (path_entry_exists(target))
        return target;
    try {
        QString text;
        if (QFileInfo::exists(templ)) {
            // ConvertInitialBom keeps a leading byte-order mark as a character instead of dropping
            // it.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                             QStringDecoder::Flag::Stateless);
            text = decoder.decode(read_file_bytes(templ));
            // Stricter than read_text_keeping_bom: a template with undecodable bytes is not seeded
            // in part, and the default file stays uncreated.
            if (decoder.hasError())
                return target;
            text = normalize_line_ends(text);
        }
        // Without a template the text is still empty here, so an empty file is created.
        write_text_file(target, text);
    } catch (const std::exception &) {
    }
    return target;
}

QString _ensure_writable_words_path(const QString &p)
{
    const QString target = resolve_words_path(p);
    const QFileInfo info(target);
    if (path_entry_exists(target)) {
        // Qt's test takes the wide path on Windows, where a narrow access()
        // would go through the ANSI code page.
        if (info.isFile() && info.isWritable())
            return target;
        return _ensure_default_words_file();
    }
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return _ensure_default_words_file();
    // Creating a file is the real test of the folder. The target itself is not created, only its
    // folder.
    const QString probe = QDir(folder).filePath(WRITE_PROBE_NAME);
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return _ensure_default_words_file();
    file.close();
    // A probe that cannot be removed also rules the folder out.
    if (QFileInfo::exists(probe) && !QFile::remove(probe))
        return _ensure_default_words_file();
    return target;
}

} // namespace purlo

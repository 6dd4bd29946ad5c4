/*
 * Turns one subtitle stream of a video into an SRT file by running ffmpeg with several stream
 * selectors and, for each, several output strategies until one yields content. The result is kept
 * under a name derived from the video's identity and the stream index, so a later call for the
 * same track returns it without running ffmpeg. Success is judged by whether the output file has
 * content, as the run helper hands back only the printed text. Intermediates share the cache
 * file's stem and are deleted when the call ends, by return or by exception.
 */
#include "subtitles/embedded_subtitle_extract.h"

#include "media/tool_lookup.h"
#include "model/python_semantics.h"
#include "runtime/file_system.h"
#include "runtime/safe_names.h"
#include "runtime/session_temp.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "subtitles/embedded_subtitle_streams.h"
#include "subtitles/subtitle_tool_limits.h"
#include "subtitles/text_file.h"
#include "subtitles/webvtt.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace purlo {

namespace {

const QString CACHE_FOLDER = QStringLiteral("embedded_subs");
// Must stay lower case: _is_purlo_embedded_extracted_subtitle looks for it in a casefolded file
// name.
const QString MARKER = QStringLiteral(".embedded-track");

// Removes leading and trailing characters that occur in `chars`, in whatever order; a text made
// only of them becomes empty.
QString strip_chars(const QString &text, const QString &chars)
{
    qsizetype a = 0;
    qsizetype b = text.size();
    while (a < b && chars.contains(text.at(a)))
        ++a;
    while (b > a && chars.contains(text.at(b - 1)))
        --b;
    return text.mid(a, b - a);
}

// Path, modification time and size together, so an edited or replaced video gets a new cache name.
// Without a file status or a resolved path, the given path alone is the identity.
QString media_identity(const QString &video)
{
    const std::optional<FileStatus> st = file_status(video);
    if (!st)
        return video;
    const QString resolved = QFileInfo(video).canonicalFilePath();
    if (resolved.isEmpty())
        return video;
    return resolved + QChar(u'|') + py::repr_float(st->modified.seconds()) + QChar(u'|') +
           QString::number(st->size);
}

// Letters and digits of all scripts, underscores, hyphens and blanks are kept; other runs become
// one "_". The second strip clears what that leaves at the ends: "Show: S1!" turns into "Show_
// S1_" and then "Show_ S1". An empty result falls back to "subtitle".
QString cache_base_name(const QString &video)
{
    static const QRegularExpression unsafe(QStringLiteral("[^\\w\\- ]+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString base = _safe_stem_for_path(video, QStringLiteral("subtitle"));
    if (base.isEmpty())
        base = py::strip(QFileInfo(video).fileName());
    base = strip_chars(base, QStringLiteral(" ."));
    base.replace(unsafe, QStringLiteral("_"));
    base = strip_chars(base, QStringLiteral(" ._-"));
    return base.isEmpty() ? QStringLiteral("subtitle") : base;
}

void safe_unlink(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

bool rename_into_place(const QString &from, const QString &to)
{
    return replace_file(from, to);
}

// Removes the intermediates of one call however it ends.
class IntermediateFiles
{
public:
    // Called before the file is written, so a partial output is removed even when the run throws.
    // Adding a path twice does no harm, since removal skips files that are gone.
    QString add(QString path)
    {
        paths_.append(path);
        return path;
    }
    ~IntermediateFiles()
    {
        for (const QString &path : paths_)
            safe_unlink(path);
    }

private:
    QStringList paths_;
};

} // namespace

// The name is built like "Movie.embedded-track3.<12 hex digits>.srt". The digest separates videos
// that share a base name, and it covers the stream index too.
QString _embedded_subtitle_extract_cache_path(const QString &video, long long stream_index)
{
    const QString key =
        media_identity(video) + QStringLiteral("|s:") + QString::number(stream_index);
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    const QString folder = _purlo_session_temp_subdir(CACHE_FOLDER);
    QDir().mkpath(folder);
    return QDir(folder).filePath(cache_base_name(video) + MARKER + QString::number(stream_index) +
                                 QChar(u'.') + digest + QStringLiteral(".srt"));
}

bool _is_purlo_embedded_extracted_subtitle(const QString &path)
{
    // Without a "/" the search gives -1, so the whole path is taken as the name.
    const QString name = py::casefold(path.mid(path.lastIndexOf(QChar(u'/')) + 1));
    return name.endsWith(QLatin1String(".srt")) && name.contains(MARKER);
}

QString _subtitle_copy_output_extension(const QString &codec_name, const QString &codec_id)
{
    struct Row
    {
        QStringList ids;
        QStringList names;
        const char *ext;
    };
    static const std::vector<Row> table = {
        {{"S_TEXT/UTF8", "S_TEXT/ASCII"}, {"subrip", "srt"}, ".srt"},
        {{"S_TEXT/ASS", "S_ASS"}, {"ass"}, ".ass"},
        {{"S_TEXT/SSA", "S_SSA"}, {"ssa"}, ".ssa"},
        {{"S_TEXT/USF"}, {"usf"}, ".usf"},
        {{"S_TEXT/WEBVTT"}, {"webvtt", "vtt"}, ".vtt"},
        {{"S_VOBSUB"}, {"dvd_subtitle", "vobsub"}, ".sub"},
        {{"S_HDMV/PGS"}, {"hdmv_pgs_subtitle", "pgssub"}, ".sup"},
    };
    const QString id = py::strip(codec_id).toUpper();
    const QString name = py::lower(py::strip(codec_name));
    // Either the id or the name is enough, and the first matching row wins. Empty or unlisted
    // values match no row and end at ".sub".
    for (const Row &row : table) {
        if (row.ids.contains(id) || row.names.contains(name))
            return QString::fromLatin1(row.ext);
    }
    return QStringLiteral(".sub");
}

// The order is the order of trying, with the stream index first. Index 3, ordinal 1 and an id "17"
// read as 17 give "0:3", "0:s:1", "0:i:17" and "0:i:0x11"; the second "0:i:17" is removed as a
// repeat.
QStringList _embedded_subtitle_map_specifiers(long long stream_index,
                                              std::optional<long long> subtitle_ordinal,
                                              const QString &stream_id)
{
    QStringList selectors{QStringLiteral("0:") + QString::number(stream_index)};
    if (subtitle_ordinal && *subtitle_ordinal >= 0)
        selectors.append(QStringLiteral("0:s:") + QString::number(*subtitle_ordinal));
    const QString id = py::strip(stream_id);
    if (!id.isEmpty()) {
        selectors.append(QStringLiteral("0:i:") + id);
        if (const auto n = _parse_any_int(id)) {
            selectors.append(QStringLiteral("0:i:") + QString::number(*n));
            selectors.append(QStringLiteral("0:i:0x") + QString::number(*n, 16));
        }
    }
    selectors.removeDuplicates();
    return selectors;
}

std::optional<QString>
extract_embedded_subtitle_stream_to_srt(const QString &video, long long stream_index,
                                        std::optional<long long> subtitle_ordinal,
                                        const QString &codec_name, const QString &stream_id)
{
    if (stream_index < 0)
        return std::nullopt;
    const QString cache = _embedded_subtitle_extract_cache_path(video, stream_index);
    // Only a file with content counts as a hit; an empty one leads to a new extraction.
    if (file_has_content(cache))
        return cache;
    const QString ffmpeg = require_tool(QStringLiteral("ffmpeg"));
    const QString media = QFileInfo(video).absoluteFilePath();
    const QString stem = path_without_extension(cache);
    IntermediateFiles intermediates;

    // Error output is joined to standard output so that a failure can be logged with ffmpeg's own
    // message. The time limit applies to one run, not to the call: with two selectors up to ten
    // extraction runs can follow one another. "-y" keeps ffmpeg from asking before it overwrites.
    auto run = [&](const QString &map_selector, const QStringList &tail) {
        StartOptions options;
        options.stdout_ = Redirect::Pipe;
        options.stderr_ = Redirect::Stdout;
        options.text = true;
        options.timeout = Timeout::of(subtitle_tool_limits().extraction_s);
        QStringList cmd{ffmpeg,
                        QStringLiteral("-y"),
                        QStringLiteral("-i"),
                        media,
                        QStringLiteral("-map"),
                        map_selector,
                        QStringLiteral("-vn"),
                        QStringLiteral("-an"),
                        QStringLiteral("-dn")};
        cmd.append(tail);
        return _run(cmd, options).stdout_.as_text();
    };
    // The cache name only ever appears by renaming a whole file.
    auto copy_to_cache = [&](const QString &from) {
        try {
            copy_file_whole(from, cache);
        } catch (const std::exception &e) {
            log_exception(e);
        }
    };
    // Like copy_to_cache, reports nothing back: errors are logged, and the caller learns the
    // outcome by checking the cache file, then goes on to the next strategy.
    auto convert_to_cache = [&](const QString &intermediate) {
        if (!file_has_content(intermediate))
            return;
        QString converted;
        try {
            converted = convert_subtitle_to_srt(intermediate);
        } catch (const std::exception &e) {
            log_exception(e);
            return;
        }
        if (file_has_content(converted))
            copy_to_cache(converted);
    };

    const std::optional<long long> ordinal =
        subtitle_ordinal && *subtitle_ordinal >= 0 ? subtitle_ordinal : std::nullopt;
    for (const QString &selector :
         _embedded_subtitle_map_specifiers(stream_index, ordinal, stream_id)) {
        // Clears an empty leftover, so that content found under the cache name later comes from
        // this selector.
        safe_unlink(cache);
        QString last_output;

        // First strategy: copy the stream unchanged into a file type that suits its codec, then
        // convert it unless it is SRT already. An empty codec name gives ".sub".
        const QString copy_ext = _subtitle_copy_output_extension(codec_name);
        const QString copied = intermediates.add(stem + QStringLiteral(".copy") + copy_ext);
        safe_unlink(copied);
        last_output = run(selector, {QStringLiteral("-c:s"), QStringLiteral("copy"), copied});
        if (file_has_content(copied)) {
            if (copy_ext == QLatin1String(".srt"))
                copy_to_cache(copied);
            else
                convert_to_cache(copied);
        }
        safe_unlink(copied);
        if (file_has_content(cache))
            return cache;

        // Second strategy: ffmpeg writes SRT itself. The file lies beside the cache file and is
        // simply renamed; if that fails, the codec loop below still gets its turn.
        const QString direct = intermediates.add(stem + QStringLiteral(".direct.srt"));
        safe_unlink(direct);
        const QString direct_output =
            run(selector, {QStringLiteral("-c:s"), QStringLiteral("srt"), direct});
        if (!direct_output.isEmpty())
            last_output = direct_output;
        if (file_has_content(direct) && rename_into_place(direct, cache))
            return cache;
        safe_unlink(direct);

        // Third strategy: re-encode to each text codec in this order. Only "subrip" yields SRT
        // directly; the other two go through convert_to_cache.
        static const std::vector<std::pair<QString, QString>> codecs = {
            {QStringLiteral("webvtt"), QStringLiteral(".vtt")},
            {QStringLiteral("ass"), QStringLiteral(".ass")},
            {QStringLiteral("subrip"), QStringLiteral(".srt")}};
        for (const auto &[codec, ext] : codecs) {
            const QString out = intermediates.add(stem + QChar(u'.') + codec + ext);
            // An output left from the previous selector has the same name and would otherwise pass
            // for this run's result.
            safe_unlink(out);
            const QString output = run(selector, {QStringLiteral("-c:s"), codec, out});
            if (!output.isEmpty())
                last_output = output;
            if (!file_has_content(out))
                continue;
            if (ext == QLatin1String(".srt"))
                copy_to_cache(out);
            else
                convert_to_cache(out);
            safe_unlink(out);
            if (file_has_content(cache))
                return cache;
        }
        // One log line per failed selector, with the last 800 characters of the latest non-empty
        // output, as ffmpeg prints its final error at the end.
        if (!last_output.isEmpty()) {
            const QString tail = py::strip(last_output.right(800));
            _log_text_line(QStringLiteral("[embedded-subtitle] Extraction failed for ") +
                           QFileInfo(video).fileName() + QStringLiteral(" stream=") +
                           QString::number(stream_index) + QStringLiteral(" ordinal=") +
                           QString::number(ordinal.value_or(-1)) + QStringLiteral(" map=") + selector +
                           QStringLiteral(": ") + tail);
        }
    }
    safe_unlink(cache);
    return std::nullopt;
}

} // namespace purlo

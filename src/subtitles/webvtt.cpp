/*
 * Turns a subtitle file into SRT and keeps the result under a name derived from the source's path,
 * modification time and size. Text that looks like WebVTT goes through the reader here; if that
 * fails, or the file is something else, ffmpeg does the conversion. Both routes write a partial
 * file that is renamed to the final entry only when finished, so an entry that exists can be
 * returned without being checked. Real SRT files skip all this and are used in place.
 */
#include "subtitles/webvtt.h"

#include "media/tool_lookup.h"
#include "model/python_semantics.h"
#include "model/subtitle_patterns.h"
#include "runtime/file_system.h"
#include "runtime/safe_names.h"
#include "runtime/session_temp.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "subtitles/srt_parser.h"
#include "subtitles/subtitle_tool_limits.h"
#include "subtitles/text_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <stdexcept>

namespace purlo {

namespace {

// The pattern must match from the start of the stripped line. `match` is overwritten even when
// there is no match.
bool webvtt_timing_match(const QString &line, QRegularExpressionMatch *match = nullptr)
{
    const QRegularExpressionMatch m =
        _WEBVTT_TIME_RE().match(py::strip(line), 0, QRegularExpression::NormalMatch,
                                QRegularExpression::AnchorAtOffsetMatchOption);
    if (match)
        *match = m;
    return m.hasMatch();
}

bool starts_with_ascii_ci(const QString &text, QLatin1String prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

// `t` is the whole time and serves only the error message.
long long parse_time_field(const QString &field, const QString &t)
{
    const auto value = py::parse_int(field);
    if (!value)
        throw std::invalid_argument(
            ("invalid literal for int() with base 10: '" + field + "' in " + t).toStdString());
    return *value;
}

// A surrogate pair counts as one, so the cut does not fall inside a pair.
QString first_code_points(const QString &text, qsizetype count)
{
    qsizetype units = 0;
    qsizetype seen = 0;
    while (units < text.size() && seen < count) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        ++seen;
    }
    return text.left(units);
}

// Removes a conversion's unfinished output unless it was put in place.
class PartialFileGuard
{
public:
    explicit PartialFileGuard(QString path) : path_(std::move(path)) {}
    ~PartialFileGuard()
    {
        if (!path_.isEmpty())
            QFile::remove(path_);
    }
    // An empty path disarms the destructor; call it only after the file has been renamed.
    void release() { path_.clear(); }

private:
    QString path_;
};

} // namespace

// Accepts H:M:S and M:S, with a comma or a dot before the fraction. "01:02.5" has two parts, so
// hours become 0 and the result is 60 + 2 + 0.5 = 62.5.
double _webvtt_time_to_seconds(const QString &t)
{
    QString s = py::strip(t);
    s.replace(QChar(u','), QChar(u'.'));
    const QStringList parts = s.split(QChar(u':'));
    QString hours;
    QString minutes;
    QString rest;
    if (parts.size() == 3) {
        hours = parts[0];
        minutes = parts[1];
        rest = parts[2];
    } else if (parts.size() == 2) {
        hours = QStringLiteral("0");
        minutes = parts[0];
        rest = parts[1];
    } else {
        throw std::invalid_argument(("Invalid WebVTT time: " + t).toStdString());
    }
    QString seconds = rest;
    QString fraction = QStringLiteral("0");
    const qsizetype dot = rest.indexOf(QChar(u'.'));
    if (dot >= 0) {
        seconds = rest.left(dot);
        fraction = rest.mid(dot + 1);
    }
    // Padding and then cutting gives exactly three digits: "5" becomes "5000" and then "500",
    // while "1239" is cut to "123" and not rounded.
    const QString millis = first_code_points(fraction + QStringLiteral("000"), 3);
    return double(parse_time_field(hours, t)) * 3600.0 +
           double(parse_time_field(minutes, t)) * 60.0 + double(parse_time_field(seconds, t)) +
           double(parse_time_field(millis, t)) / 1000.0;
}

// Without the WEBVTT header, the first timing line among the first 80 lines decides: a dot in
// either time means WebVTT, while "00:00:01,000" with a comma is SRT.
bool _subtitle_text_looks_like_webvtt(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size()) {
        const char16_t c = text.at(start).unicode();
        if (c != 0xFEFF && c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            break;
        ++start;
    }
    const QString rest = text.mid(start);
    if (starts_with_ascii_ci(rest, QLatin1String("WEBVTT")))
        return true;
    const QStringList lines = py::splitlines(rest);
    for (qsizetype i = 0; i < lines.size() && i < 80; ++i) {
        QRegularExpressionMatch m;
        if (webvtt_timing_match(lines[i], &m)) {
            return m.captured(QStringLiteral("a")).contains(QChar(u'.')) ||
                   m.captured(QStringLiteral("b")).contains(QChar(u'.'));
        }
    }
    return false;
}

bool _subtitle_file_looks_like_webvtt(const QString &path)
{
    // The suffix alone settles it; the file is not opened.
    if (file_extension_lower(path) == QLatin1String(".vtt"))
        return true;
    try {
        // Only the first 16384 code points are judged. An unreadable file counts as not WebVTT, so
        // the failure is left to whoever reads it next.
        return _subtitle_text_looks_like_webvtt(first_code_points(read_subtitle_text(path), 16384));
    } catch (const std::exception &) {
        return false;
    }
}

// Walks the text block by block, with blank lines as separators. Header, comment, style and region
// blocks are skipped, and what remains is read as an optional label line, a timing line and text
// up to the next blank line. Cues keep their file order.
QString _webvtt_text_to_srt_text(const QString &text)
{
    QString normalized = normalize_line_ends(text);
    qsizetype boms = 0;
    while (boms < normalized.size() && normalized.at(boms) == QChar(0xFEFF))
        ++boms;
    normalized.remove(0, boms);
    const QStringList lines = normalized.split(QChar(u'\n'));
    const qsizetype n = lines.size();
    auto blank = [&](qsizetype i) { return py::strip(lines[i]).isEmpty(); };
    // Steps at least one line before looking for a blank, so the main loop advances whenever it
    // skips.
    auto skip_block = [&](qsizetype &i) {
        ++i;
        while (i < n && !blank(i))
            ++i;
    };
    qsizetype i = 0;
    if (n > 0) {
        QString first = lines[0];
        qsizetype b = 0;
        while (b < first.size() && first.at(b) == QChar(0xFEFF))
            ++b;
        // The header block goes as a whole, including metadata lines directly below WEBVTT.
        if (py::strip(first.mid(b)).toUpper().startsWith(QLatin1String("WEBVTT")))
            skip_block(i);
    }
    std::vector<SrtCue> cues;
    while (i < n) {
        while (i < n && blank(i))
            ++i;
        if (i >= n)
            break;
        const QString label = py::strip(lines[i]);
        const QString upper = label.toUpper();
        // NOTE is matched as a prefix because a comment may start on the same line; STYLE and
        // REGION must stand alone.
        if (upper.startsWith(QLatin1String("NOTE")) || upper == QLatin1String("STYLE") ||
            upper == QLatin1String("REGION")) {
            skip_block(i);
            continue;
        }
        QRegularExpressionMatch m;
        bool found = webvtt_timing_match(label, &m);
        // A line that is no timing line may be a cue's label, in which case the timing is expected
        // on the very next line.
        if (!found) {
            ++i;
            if (i >= n)
                break;
            found = webvtt_timing_match(lines[i], &m);
        }
        if (!found) {
            skip_block(i);
            continue;
        }
        double start = 0.0;
        double end = 0.0;
        // A time whose fields do not parse costs only its own cue, not the conversion.
        try {
            start = _webvtt_time_to_seconds(m.captured(QStringLiteral("a")));
            end = _webvtt_time_to_seconds(m.captured(QStringLiteral("b")));
        } catch (const std::exception &) {
            skip_block(i);
            continue;
        }
        ++i;
        QStringList collected;
        while (i < n && !blank(i))
            collected.append(py::rstrip(lines[i++]));
        // Tested after the text has been consumed, so a cue of zero or negative length is dropped
        // without its text being taken for the next block.
        if (end > start)
            cues.push_back(SrtCue{start, end, py::strip(collected.join(QChar(u'\n')))});
    }
    // Throwing here, instead of returning an empty text, is what sends convert_subtitle_to_srt on
    // to ffmpeg.
    if (cues.empty())
        throw std::invalid_argument("No WebVTT cues were found.");
    return srt_blocks_text(cues);
}

// Names the entry for the source's present state: an edit that changes size or modification time
// gives another digest, and so a fresh conversion. The source must exist, and the folder is
// created on the way.
QString _subtitle_conversion_cache_path(const QString &path)
{
    QString reason;
    const std::optional<FileStatus> st = file_status(path, &reason);
    if (!st)
        throw TextFileError(reason, path);
    const QFileInfo info(path);
    // Links are resolved, so the digest is the same whichever link leads to the file. The result
    // is empty when the path cannot be resolved, hence the fallback.
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty())
        resolved = info.absoluteFilePath();
    const QString key = resolved + QChar(u'|') + QString::number(st->modified.total_ns()) +
                        QChar(u'|') + QString::number(st->size);
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    const QString folder = _purlo_session_temp_subdir(QStringLiteral("subs"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(_safe_stem_for_path(path, QStringLiteral("subtitle")) +
                                 QChar(u'_') + digest + QStringLiteral(".srt"));
}

QString convert_subtitle_to_srt(const QString &path)
{
    const QString entry = _subtitle_conversion_cache_path(path);
    // An entry only ever appears by renaming a finished conversion.
    if (QFileInfo::exists(entry))
        return entry;
    // The random part keeps two simultaneous conversions of one source from writing into the same
    // file. Being next to the entry, the partial file needs only a rename.
    const QString partial = entry + QChar(u'.') +
                            QUuid::createUuid().toString(QUuid::Id128).left(12) +
                            QStringLiteral(".part");
    if (_subtitle_file_looks_like_webvtt(path)) {
        try {
            // The guard lives inside the try, so a failed attempt has removed its partial file
            // before ffmpeg is given the same name.
            PartialFileGuard guard(partial);
            write_text_file(partial, _webvtt_text_to_srt_text(read_subtitle_text(path)));
            if (!replace_file(partial, entry))
                throw TextFileError(QStringLiteral("Could not move the converted file"), entry);
            guard.release();
            return entry;
        } catch (const std::exception &e) {
            log_exception(e);
        }
    }
    const QString ffmpeg = require_tool(QStringLiteral("ffmpeg"));
    PartialFileGuard guard(partial);
    StartOptions options;
    options.stdout_ = Redirect::Pipe;
    // Error output joins standard output, so the exception below can quote what ffmpeg printed.
    options.stderr_ = Redirect::Stdout;
    options.text = true;
    options.timeout = Timeout::of(subtitle_tool_limits().conversion_s);
    // The format is named explicitly because ffmpeg could not infer it from the ".part" suffix.
    const ProcessResult result = _run({ffmpeg, QStringLiteral("-y"), QStringLiteral("-i"),
                                       QFileInfo(path).absoluteFilePath(), QStringLiteral("-f"),
                                       QStringLiteral("srt"), partial},
                                      options);
    // A zero exit code without an output file counts as a failure too.
    if (result.returncode != 0 || !QFileInfo::exists(partial))
        throw std::runtime_error(
            (QStringLiteral("Failed to convert subtitle to SRT:\n") + result.stdout_.as_text())
                .toStdString());
    if (!replace_file(partial, entry))
        throw TextFileError(QStringLiteral("Could not move the converted file"), entry);
    // Released only after the rename; any throw before this deletes the partial file.
    guard.release();
    return entry;
}

QString ensure_subtitle_file_is_srt(const QString &path)
{
    // The suffix is not enough: a ".srt" file that holds WebVTT is converted as well.
    if (file_extension_lower(path) == QLatin1String(".srt") &&
        !_subtitle_file_looks_like_webvtt(path))
        return path;
    return convert_subtitle_to_srt(path);
}

} // namespace purlo
